#pragma once
// The settings file "INI/5099.ini" as one table of rows: section, key, how to read the value into
// the tool and how to write it out. Each part of the window adds the rows of its own controls, so
// restoring and saving walk one list in one order.

#include <QList>
#include <QString>
#include <functional>

namespace zvk {

class IniFile;

class SettingsTable {
public:
    // read gets the file's value or, when the key is missing, what the tool holds now (so a missing
    // key changes nothing); write gives the value to save.
    void addInteger(const QString& section, const QString& key, std::function<int()> write,
                    std::function<void(int)> read);
    void addBool(const QString& section, const QString& key, std::function<bool()> write,
                 std::function<void(bool)> read);
    void addString(const QString& section, const QString& key, std::function<QString()> write,
                   std::function<void(const QString&)> read);
    // A row whose value is read from, or written as, more than its own key.
    void add(const QString& section, const QString& key, std::function<void(const IniFile&)> read,
             std::function<void(IniFile&)> write);

    void restore(const IniFile& ini) const;
    void store(IniFile& ini) const;

    qsizetype size() const { return m_rows.size(); }

private:
    struct Row {
        QString section;
        QString key;
        std::function<void(const IniFile&)> read;
        std::function<void(IniFile&)> write;
    };
    QList<Row> m_rows;
};

} // namespace zvk
