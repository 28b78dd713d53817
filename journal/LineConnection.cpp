/*
 * Parses a libpq key=value connection string with its own scanner, refusing URIs, password=, a bad
 * connect_timeout and ';' in any value, then re-quotes every pair for QPSQL's connect options and
 * registers a QPSQL connection with them. The parse runs before addDatabase, so a refused string
 * never leaves a connection of that name registered. passwordFileProblem parses the same string
 * again to explain a "no password supplied" failure from the password file libpq would read.
 */
#include "LineConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

bool isBlank(QChar c)
{
    return c.isSpace();
}

// Whole seconds only, after trimming: "2" and " 5 " pass; "0", "-1", "1.5" and "" fail, the last
// two because toInt reports no number.
bool connectTimeoutAccepted(const QString &value)
{
    bool whole = false;
    const int seconds = value.trimmed().toInt(&whole);
    return whole && seconds >= 1;
}

// The first pair with this key wins; an absent key gives an empty string, which the caller treats
// as not set.
QString valueOf(const ConnectionPairs &pairs, const QString &key)
{
    for (const auto &[k, value] : pairs) {
        if (k == key)
            return value;
    }
    return {};
}

} // namespace

std::optional<ConnectionPairs> parseLineConnection(const QString &conninfo, QString *error)
{
    // Only these two prefixes, in lower case, are taken for a URI.
    if (conninfo.startsWith(QStringLiteral("postgresql://")) || conninfo.startsWith(QStringLiteral("postgres://"))) {
        *error = QStringLiteral("Journal/Database: write the connection as key=value pairs "
                                "(host=... dbname=... user=...), not as a URI");
        return std::nullopt;
    }
    ConnectionPairs pairs;
    qsizetype i = 0;
    const qsizetype n = conninfo.size();
    // Each round skips blanks, reads one key, its '=' and its value; the loop ends when only
    // blanks remain, so an empty or blank string gives an empty list, not an error.
    while (true) {
        while (i < n && isBlank(conninfo[i]))
            ++i;
        if (i == n)
            break;
        QString key;
        while (i < n && conninfo[i] != u'=' && !isBlank(conninfo[i]))
            key += conninfo[i++];
        while (i < n && isBlank(conninfo[i]))
            ++i;
        static const QRegularExpression keyword(QStringLiteral("^[a-z_]+$"));
        // The key must be lower-case letters and underscores followed by '='; "Host=x" and "host
        // x" both fail here.
        if (!keyword.match(key).hasMatch() || i == n || conninfo[i] != u'=') {
            *error = QStringLiteral("Journal/Database: expected key=value at \"%1\"").arg(conninfo.mid(i - key.size()));
            return std::nullopt;
        }
        ++i;
        while (i < n && isBlank(conninfo[i]))
            ++i;
        QString value;
        // Quoted value: a backslash takes the next character as it is and the first unescaped
        // quote closes, so 'a\'b' gives a'b.
        if (i < n && conninfo[i] == u'\'') {
            ++i;
            bool closed = false;
            while (i < n && !closed) {
                if (conninfo[i] == u'\\' && i + 1 < n)
                    ++i;
                else if (conninfo[i] == u'\'') {
                    closed = true;
                    ++i;
                    break;
                }
                value += conninfo[i++];
            }
            if (!closed) {
                *error = QStringLiteral("Journal/Database: the quoted value of %1 is not closed").arg(key);
                return std::nullopt;
            }
        } else {
            while (i < n && !isBlank(conninfo[i])) {
                if (conninfo[i] == u'\\' && i + 1 < n)
                    ++i;
                value += conninfo[i++];
            }
        }
        // Checked after the value is read, so password= is refused whatever its value, even an
        // empty one.
        if (key == QStringLiteral("password")) {
            *error = QStringLiteral("Journal/Database carries password=, which is refused: put the password in "
                                    "libpq's password file (~/.pgpass, or the file PGPASSFILE names) instead");
            return std::nullopt;
        }
        if (key == QStringLiteral("connect_timeout") && !connectTimeoutAccepted(value)) {
            *error = QStringLiteral("Journal/Database: connect_timeout=%1 is refused: give whole seconds, at least 1 "
                                    "(0 would wait for ever)")
                         .arg(value);
            return std::nullopt;
        }
        if (value.contains(u';')) {
            *error = QStringLiteral("Journal/Database: the value of %1 holds ';', which Qt's PostgreSQL driver "
                                    "would change into a blank")
                         .arg(key);
            return std::nullopt;
        }
        // A repeated key is kept in order as a second pair and passed on as written.
        pairs.append({key, value});
    }
    return pairs;
}

// Every value becomes key='value' after escaping; a missing connect_timeout is added as 2, so
// "host=db" gives "host='db' connect_timeout='2'".
QString quotedConnectOptions(const ConnectionPairs &pairs)
{
    ConnectionPairs all = pairs;
    const bool hasTimeout = std::any_of(pairs.cbegin(), pairs.cend(),
                                        [](const auto &pair) { return pair.first == QStringLiteral("connect_timeout"); });
    if (!hasTimeout)
        all.append({QStringLiteral("connect_timeout"), QStringLiteral("2")});
    QStringList options;
    for (const auto &[key, value] : all) {
        QString quoted = value;
        // Backslashes are doubled before quotes are escaped; the other order would double the
        // backslash just added before a quote, leaving that quote free to end the value.
        quoted.replace(u'\\', QStringLiteral("\\\\"));
        quoted.replace(u'\'', QStringLiteral("\\'"));
        options.append(QStringLiteral("%1='%2'").arg(key, quoted));
    }
    return options.join(u' ');
}

// The connection is only registered and set up here, not opened.
std::optional<QSqlDatabase> addLineDatabase(const QString &conninfo, const QString &connection, QString *error)
{
    const std::optional<ConnectionPairs> pairs = parseLineConnection(conninfo, error);
    if (!pairs)
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    db.setConnectOptions(quotedConnectOptions(*pairs));
    return db;
}

QString passwordFileProblem(const QString &conninfo, const QString &failure)
{
    // Any other failure gets no explanation.
    if (!failure.contains(QStringLiteral("no password supplied")))
        return {};
    QString error;
    // A refused string yields no pairs, so the search falls back to PGPASSFILE and then ~/.pgpass.
    const ConnectionPairs pairs = parseLineConnection(conninfo, &error).value_or(ConnectionPairs{});
    QString file = valueOf(pairs, QStringLiteral("passfile"));
    if (file.isEmpty())
        file = qEnvironmentVariable("PGPASSFILE");
    if (file.isEmpty())
        file = QDir::homePath() + QStringLiteral("/.pgpass");
    const QFileInfo info(file);
    // A missing path or a directory counts as no password file.
    if (!info.isFile())
        return QStringLiteral("no password file at %1").arg(file);
    // Any group or other bit counts: a file at mode 0640 is reported, one at 0600 is not.
    const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (info.permissions() & others)
        return QStringLiteral("libpq ignores the password file %1 because others may read it: chmod 600 %1").arg(file);
    return {};
}
