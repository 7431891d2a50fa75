#include "app/IniFile.h"

#include "link/Frames.h"
#include "link/SafeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>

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
    if (!OpenRegularFile(file, QIODevice::ReadOnly, nullptr))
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

void IniFile::put(Section& section, const QString& key, const QString& value, bool written) {
    const QString folded = fold(key);
    if (const auto it = section.index.constFind(folded); it != section.index.cend()) {
        Entry& e = section.entries[*it];
        e.value = value; // a repeated key: the last one counts, in its first place
        e.written = e.written || written;
        return;
    }
    section.index.insert(folded, section.entries.size());
    section.entries.append({key, value, written});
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
    put(sectionFor(section), key, clean, true);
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

namespace {

// A line of the file as the reader sees it.
struct LineKind {
    enum Kind { Other, Blank, Header, Key } kind = Other;
    QString name; // the section of a header, the key of a key line
};

LineKind classify(QByteArray raw, bool firstLine) {
    if (firstLine && raw.startsWith("\xEF\xBB\xBF"))
        raw.remove(0, 3);
    while (raw.endsWith('\n') || raw.endsWith('\r'))
        raw.chop(1);
    const QString line = decodeLine(raw).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
        return {LineKind::Blank, {}};
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
        return {LineKind::Header, line.mid(1, line.size() - 2).trimmed()};
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return {};
    return {LineKind::Key, line.left(eq).trimmed()};
}

} // namespace

bool IniFile::rewrite(QIODevice& in, QIODevice& out) const {
    // A line longer than this is never one of ours, and is copied through in pieces.
    constexpr qint64 LongLine = MaxFileSize;
    bool ok = true;
    bool endsInNewline = true; // the last byte written so far
    const auto put = [&](const QByteArray& bytes) {
        if (bytes.isEmpty())
            return;
        ok = ok && out.write(bytes) == bytes.size();
        endsInNewline = bytes.endsWith('\n');
    };
    const auto newlineFirst = [&] {
        if (!endsInNewline)
            put("\r\n");
    };
    const auto keyLine = [](const Entry& e) { return e.key.toUtf8() + '=' + e.value.toUtf8(); };

    // The sections with keys written here, and which of those keys are already in the output.
    QList<QSet<QString>> done(m_sections.size());
    QList<bool> seen(m_sections.size(), false);
    const auto ours = [this](const QString& name) -> qsizetype {
        const auto it = m_index.constFind(fold(name));
        if (it == m_index.cend())
            return -1;
        for (const Entry& e : m_sections[*it].entries) {
            if (e.written)
                return *it;
        }
        return -1;
    };
    qsizetype current = -1;
    QByteArray pendingBlank; // blank and comment lines at the end of the current section
    const auto flushBlank = [&] {
        put(pendingBlank);
        pendingBlank.clear();
    };
    // Leaving one of our sections: its keys not in the file yet go before its trailing blank lines.
    const auto leaveSection = [&] {
        if (current >= 0) {
            for (const Entry& e : m_sections[current].entries) {
                if (e.written && !done[current].contains(fold(e.key))) {
                    newlineFirst();
                    put(keyLine(e) + "\r\n");
                    done[current].insert(fold(e.key));
                }
            }
        }
        flushBlank();
        current = -1;
    };

    bool first = true;
    while (ok) {
        QByteArray raw = in.readLine(LongLine);
        if (raw.isEmpty()) {
            if (in.atEnd())
                break;
            ok = false; // a read error
            break;
        }
        if (!raw.endsWith('\n') && !in.atEnd()) {
            // Never read by the reader (longer than it reads at all): copied as it is; one that looks
            // like a header ends our section, as no section of ours has such a name.
            const bool header = raw.trimmed().startsWith('[');
            if (header)
                leaveSection();
            flushBlank();
            put(raw);
            while (ok && !raw.endsWith('\n') && !in.atEnd()) {
                raw = in.readLine(LongLine);
                if (raw.isEmpty() && !in.atEnd())
                    ok = false;
                put(raw);
            }
            first = false;
            continue;
        }
        // Outside our sections only a header matters; a line that starts with a plain character other
        // than '[' is none, and is copied without being decoded (the bulk of a large foreign file).
        if (current < 0 && !first) {
            // What the reader trims as white space among the plain characters.
            const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
            const auto lead = std::find_if_not(raw.cbegin(), raw.cend(), space);
            if (lead != raw.cend() && *lead != '[' && static_cast<unsigned char>(*lead) < 0x80) {
                put(raw);
                continue;
            }
        }
        const LineKind line = classify(raw, first);
        first = false;
        switch (line.kind) {
        case LineKind::Blank:
            if (current >= 0 && pendingBlank.size() < LongLine) {
                pendingBlank += raw;
                continue;
            }
            flushBlank();
            put(raw);
            break;
        case LineKind::Header: {
            leaveSection();
            current = ours(line.name);
            if (current >= 0)
                seen[current] = true;
            put(raw);
            break;
        }
        case LineKind::Key:
            flushBlank();
            if (current >= 0) {
                const Section& section = m_sections[current];
                const auto it = section.index.constFind(fold(line.name));
                if (it != section.index.cend() && section.entries[*it].written) {
                    // Every occurrence gets the value: the reader takes the last one.
                    const QByteArray end = raw.endsWith("\r\n") ? "\r\n" : raw.endsWith('\n') ? "\n" : "";
                    put(keyLine(section.entries[*it]) + end);
                    done[current].insert(fold(line.name));
                    break;
                }
            }
            put(raw);
            break;
        case LineKind::Other:
            flushBlank();
            put(raw);
            break;
        }
    }
    if (!ok)
        return false;
    leaveSection();
    // Sections of ours the file did not have go at its end, as serialize() writes them.
    for (qsizetype i = 0; i < m_sections.size(); ++i) {
        if (seen[i] || ours(m_sections[i].name) != i)
            continue;
        newlineFirst();
        put('[' + m_sections[i].name.toUtf8() + "]\r\n");
        for (const Entry& e : m_sections[i].entries) {
            if (e.written)
                put(keyLine(e) + "\r\n");
        }
        put("\r\n");
    }
    return ok;
}

bool IniFile::save(const QString& path, QString* error) const {
    if (!QFileInfo::exists(path))
        return WriteFileWhole(path, serialize(), error);
    // Read as it is on disk now, however large: what another program keeps there is not ours to drop.
    QFile in(path);
    QString openError;
    if (!OpenRegularFile(in, QIODevice::ReadOnly, &openError)) {
        if (error)
            *error = openError;
        return false;
    }
    return WriteFileWhole(
        path,
        [&](QIODevice& out, QString* writeError) {
            if (rewrite(in, out))
                return true;
            if (in.error() != QFileDevice::NoError && writeError)
                *writeError = in.errorString();
            return false;
        },
        error);
}

} // namespace zvk
