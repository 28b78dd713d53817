/*
 * Walks the text once, keeping the current word and an inWord flag. Quoted and escaped parts are
 * appended to the word as they are met, and each unquoted blank ends the word in progress.
 */
#include "ShellWords.h"

#include <utility>

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n';
}

bool escapableInDoubleQuotes(QChar c)
{
    return c == u'$' || c == u'`' || c == u'"' || c == u'\\' || c == u'\n';
}

} // namespace

std::optional<QStringList> splitShellWords(const QString &text)
{
    QStringList words;
    QString word;
    bool inWord = false; // a quoted empty string still makes a word
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash-newline outside quotes vanishes rather than acting as a blank, so
        // "ab\<newline>cd" gives "abcd".
        if (c == u'\\' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            ++i; // a line continuation joins the lines
            continue;
        }
        if (isBlank(c)) {
            if (inWord)
                words.append(std::exchange(word, QString()));
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == u'\'') {
            // a'b c'd gives the single word "ab cd". An empty pair '' still sets inWord, so it
            // yields an empty word.
            const qsizetype close = text.indexOf(u'\'', i + 1);
            if (close < 0)
                return std::nullopt;
            word += QStringView(text).sliced(i + 1, close - i - 1);
            i = close;
        } else if (c == u'"') {
            for (++i;; ++i) {
                if (i >= text.size())
                    return std::nullopt;
                const QChar q = text.at(i);
                if (q == u'"')
                    break;
                // A backslash before any other character is kept along with it, so "\a" gives \a.
                // An escaped newline is dropped with its backslash.
                if (q == u'\\' && i + 1 < text.size() && escapableInDoubleQuotes(text.at(i + 1))) {
                    ++i;
                    if (text.at(i) != u'\n')
                        word += text.at(i);
                } else {
                    word += q;
                }
            }
        } else if (c == u'\\') {
            // A backslash at the very end makes the text invalid.
            if (++i >= text.size())
                return std::nullopt;
            word += text.at(i);
        } else {
            word += c;
        }
    }
    if (inWord)
        words.append(word);
    return words;
}
