#pragma once
// The settings file in the plain Windows INI dialect: [Section] headers, key=value lines, no
// escaping, booleans as 1 and 0. Reading is forgiving (CR LF or LF, junk lines skipped, keys
// compared without case as Windows does); saving writes a temporary file and renames it, so a
// crash or a full disk never leaves half a settings file. Lookups go through a hash per section, so
// reading and writing cost time linear in the file, however many keys it has.
//
// The file is shared with whatever else keeps its sections there, and may be larger than what is
// read of it: saving changes only the lines of the keys written here (and adds the missing ones at
// the end of their section); every other byte of the file on disk, read or not, stays as it was.

#include <QHash>
#include <QList>
#include <QString>

class QIODevice;

namespace zvk {

class IniFile {
public:
    // A settings file is a few kilobytes; more than this is not ours, and only this much is read.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    // Reads path; a missing or unreadable file gives an empty IniFile. Of a file over MaxFileSize,
    // the lines within the first MaxFileSize bytes are read and truncated() tells so.
    static IniFile load(const QString& path);
    // Reads the text of a settings file.
    static IniFile parse(const QByteArray& text);
    bool truncated() const { return m_truncated; }

    bool contains(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& def) const;
    int readInteger(const QString& section, const QString& key, int def) const;
    bool readBool(const QString& section, const QString& key, bool def) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);

    // Writes the keys written here into the file at path, atomically; false with *error set on
    // failure. A missing file is made of the keys held (serialize()).
    bool save(const QString& path, QString* error = nullptr) const;
    QByteArray serialize() const;
    // Copies a settings file from in to out with the keys written here put in: their lines get the
    // new values, the missing ones go to the end of their section (or of the file, in a new one).
    // False when a read or a write fails.
    bool rewrite(QIODevice& in, QIODevice& out) const;

private:
    struct Entry {
        QString key;
        QString value;
        bool written = false; // by write*(), not only read
    };
    struct Section {
        QString name;
        QList<Entry> entries;
        QHash<QString, qsizetype> index; // folded key -> position in entries
    };
    // Windows compares section and key names without case.
    static QString fold(const QString& name) { return name.toCaseFolded(); }
    const Entry* find(const QString& section, const QString& key) const;
    Section& sectionFor(const QString& name);
    static void put(Section& section, const QString& key, const QString& value, bool written = false);

    QList<Section> m_sections;
    QHash<QString, qsizetype> m_index; // folded section name -> position in m_sections
    bool m_truncated = false;
};

} // namespace zvk
