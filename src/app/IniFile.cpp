#include "app/IniFile.h"

#include "link/Frames.h"
#include "link/SafeFile.h"

#include <QFile>
#include <QStringDecoder>

namespace zvk {

namespace {
// Files written by the Windows tool are Windows-1251; files written here are UTF-8. A line that is
// not valid UTF-8 is taken as Windows-1251, so old paths with Cyrillic names survive.
QString decodeLine(const QByteArray& bytes) {
    // ConvertInitialBom: a mark at the start of a line is text (the file's own mark is taken off before).
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return fromWire(bytes);
}
} // namespace

IniFile IniFile::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray text = file.read(MaxFileSize + 1);
    const bool tooBig = text.size() > MaxFileSize;
    if (tooBig) {
        // Only whole lines: the one cut at the limit is not read.
        text.truncate(MaxFileSize);
        text.truncate(text.lastIndexOf('\n') + 1);
    }
    IniFile ini = parse(text);
    ini.m_truncated = tooBig;
    return ini;
}

IniFile IniFile::parse(const QByteArray& all) {
    IniFile ini;
    Section* current = nullptr;
    // A byte-order mark is only one at the start of the file; elsewhere it is part of the text.
    qsizetype from = all.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (from < all.size()) {
        qsizetype to = all.indexOf('\n', from);
        if (to < 0)
            to = all.size();
        QByteArray raw = all.mid(from, to - from);
        from = to + 1;
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = decodeLine(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = &ini.sectionFor(line.mid(1, line.size() - 2).trimmed());
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!current || eq <= 0)
            continue; // junk: a line outside any section or without a key
        put(*current, line.left(eq).trimmed(), line.mid(eq + 1));
    }
    return ini;
}

IniFile::Section& IniFile::sectionFor(const QString& name) {
    const QString folded = fold(name);
    if (const auto it = m_index.constFind(folded); it != m_index.cend())
        return m_sections[*it];
    m_index.insert(folded, m_sections.size());
    m_sections.append({name, {}, {}});
    return m_sections.last();
}

void IniFile::put(Section& section, const QString& key, const QString& value) {
    const QString folded = fold(key);
    if (const auto it = section.index.constFind(folded); it != section.index.cend()) {
        section.entries[*it].value = value; // a repeated key: the last one counts, in its first place
        return;
    }
    section.index.insert(folded, section.entries.size());
    section.entries.append({key, value});
}

const IniFile::Entry* IniFile::find(const QString& section, const QString& key) const {
    const auto s = m_index.constFind(fold(section));
    if (s == m_index.cend())
        return nullptr;
    const Section& found = m_sections[*s];
    const auto e = found.index.constFind(fold(key));
    return e == found.index.cend() ? nullptr : &found.entries[*e];
}

bool IniFile::contains(const QString& section, const QString& key) const {
    return find(section, key);
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    const Entry* e = find(section, key);
    return e ? e->value : def;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const {
    const Entry* e = find(section, key);
    if (!e)
        return def;
    bool ok = false;
    const QString v = e->value.trimmed();
    // Windows also reads hexadecimal integers written as 0x...
    const int n =
        v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? v.mid(2).toInt(&ok, 16) : v.toInt(&ok);
    return ok ? n : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    // A value must stay on its line.
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    put(sectionFor(section), key, clean);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QByteArray IniFile::serialize() const {
    QByteArray out;
    for (const Section& s : m_sections) {
        out += '[' + s.name.toUtf8() + "]\r\n";
        for (const Entry& e : s.entries)
            out += e.key.toUtf8() + '=' + e.value.toUtf8() + "\r\n";
        out += "\r\n";
    }
    return out;
}

bool IniFile::save(const QString& path, QString* error) const {
    return WriteFileWhole(path, serialize(), error);
}

} // namespace zvk
