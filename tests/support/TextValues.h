#pragma once
// What the suites compare texts and frames with: failures that print texts as text, a CRC of the
// tests' own (written out bit by bit, so a wrong checksum in the code under test cannot hide behind
// the same code in the expectation), and control values from plain literals.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <utility>

// Failures show texts as text, not as arrays of code units.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toPercentEncoding(" =+-.?:$,").toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}
inline void PrintTo(const QHash<QString, QString>& values, std::ostream* os) {
    QStringList pairs;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    pairs.sort();
    *os << '{' << pairs.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace zvk::test {

// CRC-16/MODBUS bit by bit: reflected polynomial 0xA001, initial 0xFFFF.
inline std::uint16_t referenceCrc16(const QByteArray& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? std::uint16_t((crc >> 1) ^ 0xA001u) : std::uint16_t(crc >> 1);
    }
    return crc;
}

// A text frame: the text followed by its CRC as four upper-case hex digits, high byte first.
inline QByteArray crcFramed(const QByteArray& text) {
    return text + QByteArray::number(referenceCrc16(text), 16).toUpper().rightJustified(4, '0');
}

// Control values (texts by control name) from alternating names and texts.
inline QHash<QString, QString> controls(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    QHash<QString, QString> values;
    for (const auto& [name, text] : pairs)
        values.insert(QString::fromLatin1(name), QString::fromUtf8(text));
    return values;
}

} // namespace zvk::test
