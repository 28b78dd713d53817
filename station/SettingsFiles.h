#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// Settings kept in INI files at several levels, each file overriding the ones
// before it. A file that is absent counts as empty; a file that is there must
// read cleanly and hold only known keys, or nothing is read at all.
class SettingsFiles {
public:
    // A key's value and the file it was read from; both empty when no file
    // holds the key.
    struct Found {
        QVariant value;
        QString file;
        bool present() const { return !file.isEmpty(); }
    };

    // Reads the files, the one overridden by all others first. Returns nothing when a file
    // cannot be read, is not in INI form or holds a key outside knownKeys;
    // *error then names the file and, for an unknown key, the key.
    static std::optional<SettingsFiles> read(const QStringList &files, const QStringList &knownKeys,
                                             QString *error);

    // The key as the last file that holds it has it.
    Found find(const QString &key) const { return m_found.value(key); }

    // Where the settings were looked for, in the order given to read().
    const QStringList &files() const { return m_files; }

private:
    QStringList m_files;
    QHash<QString, Found> m_found;
};
