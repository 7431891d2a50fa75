/*
 * Each add call appends a row holding a read closure and a write closure over copies of the
 * section, key and accessors. restore() and store() run those closures in the order the rows were
 * added.
 */
#include "app/SettingsTable.h"

#include "app/IniFile.h"

namespace zvk {

// write() doubles as the default for the file read, so a missing key feeds the current value
// straight back through read.
void SettingsTable::addInteger(const QString& section, const QString& key, std::function<int()> write,
                               std::function<void(int)> read) {
    m_rows.append(
        {section, key,
         [section, key, write, read](const IniFile& ini) { read(ini.readInteger(section, key, write())); },
         [section, key, write](IniFile& ini) { ini.writeInteger(section, key, write()); }});
}

void SettingsTable::addBool(const QString& section, const QString& key, std::function<bool()> write,
                            std::function<void(bool)> read) {
    m_rows.append(
        {section, key,
         [section, key, write, read](const IniFile& ini) { read(ini.readBool(section, key, write())); },
         [section, key, write](IniFile& ini) { ini.writeBool(section, key, write()); }});
}

void SettingsTable::addString(const QString& section, const QString& key, std::function<QString()> write,
                              std::function<void(const QString&)> read) {
    m_rows.append(
        {section, key,
         [section, key, write, read](const IniFile& ini) { read(ini.readString(section, key, write())); },
         [section, key, write](IniFile& ini) { ini.writeString(section, key, write()); }});
}

void SettingsTable::add(const QString& section, const QString& key, std::function<void(const IniFile&)> read,
                        std::function<void(IniFile&)> write) {
    // Custom rows are stored as given; their closures handle any keys beyond the named one.
    m_rows.append({section, key, std::move(read), std::move(write)});
}

void SettingsTable::restore(const IniFile& ini) const {
    for (const Row& row : m_rows)
        row.read(ini);
}

void SettingsTable::store(IniFile& ini) const {
    for (const Row& row : m_rows)
        row.write(ini);
}

} // namespace zvk
