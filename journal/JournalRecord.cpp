/*
 * Puts a WAN into its stored form: six hex pairs, each optionally followed by ':' or '-', become
 * upper-case pairs joined by colons, so "aabbcc-ddeeff" gives "AA:BB:CC:DD:EE:FF".
 */
#include "JournalRecord.h"

#include <QRegularExpression>

QString canonicalWan(const QString &wan)
{
    static const QRegularExpression mac(
        QStringLiteral("^([0-9A-Fa-f]{2})[:-]?([0-9A-Fa-f]{2})[:-]?([0-9A-Fa-f]{2})[:-]?"
                       "([0-9A-Fa-f]{2})[:-]?([0-9A-Fa-f]{2})[:-]?([0-9A-Fa-f]{2})$"));
    const QRegularExpressionMatch match = mac.match(wan);
    // Any other text, such as five pairs, is returned unchanged.
    if (!match.hasMatch())
        return wan;
    QStringList pairs;
    for (int i = 1; i <= 6; ++i)
        pairs.append(match.captured(i).toUpper());
    return pairs.join(u':');
}
