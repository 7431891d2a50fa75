#pragma once
// The value encodings of the parameter groups: fixed-width upper-case hex fields on the wire, the
// integers the engineer types, addresses in their 15-character form, the Modbus timeout scale.
// Everything here is a pure function; a digit from outside is never trusted (a field past the end
// of a reply or with a character that is not a hex digit gives no value).

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace zvk {

// value in upper-case hex, left-padded with "0" to at least n digits; a value that needs more
// digits keeps them all, a negative one is its 32-bit two's complement (8 digits).
QByteArray FormatHex(std::int32_t value, int n);

// The n (1..8) characters of line from the 1-based position as a hex number (either case), taken as
// a 32-bit two's complement value. No value when the field runs past the line's end or holds a
// character that is not a hex digit.
std::optional<std::int32_t> HexAt(const QByteArray& line, int position, int n);

// The integer the engineer typed: leading spaces, one optional sign, then decimal digits or hex
// digits after "$", "x", "X", "0x" or "0X" (at most 32 bits, two's complement). Anything else,
// anywhere, gives no value, as does a decimal outside the 32-bit range.
std::optional<std::int32_t> ParseInt(const QString& text);

// An address as shown: four groups of three decimal digits joined by points (010.000.000.001).
// GetIP takes the 8 hex digits of line from the 1-based position, first octet first.
std::optional<QString> GetIP(const QByteArray& line, int position);

using IpBytes = std::array<std::uint8_t, 4>;
inline const QString IpCharsError = QStringLiteral(
    "Ошибка! Недопустимые символы в полях IP-сервера! Каждый байт должен состоять из 3 цифр (0..255), "
    "неиспользуемые позиции заполняйте нулями.");
inline const QString IpRangeError =
    QStringLiteral("Ошибка! Значение любого байта в полях IP-сервера не может превышать 255 !");
// The four bytes of an address field's 15 characters as displayed (an untyped position is a space),
// or the error text to show. Characters 4, 8 and 12 are not looked at.
std::variant<IpBytes, QString> DecodIP(const QString& field);

// The MAC form: six pairs joined by hyphens (17 characters) from the 12 characters of the wire.
QString MacText(const QByteArray& twelve);
// True when the 17-character field has a hex digit at each of its 12 digit positions.
bool MacDigitsValid(const QString& field);
// The 12 digit characters of a MAC field as they stand (hyphens left out).
QByteArray MacWire(const QString& field);

// A byte as a two's complement value, -128..127.
inline int SignedByte(std::int32_t byte) {
    return byte >= 128 ? byte - 256 : byte;
}

// num / den rounded to the nearest integer, an exact half to the even neighbour (den > 0).
std::int64_t RoundHalfEven(std::int64_t num, std::int64_t den);

// The controller's Modbus timeout counts steps of 69.44444 microseconds; both directions round as
// RoundHalfEven does, computed exactly.
std::int64_t ModbusStepsToMicros(std::int64_t steps);
std::int64_t ModbusMicrosToSteps(std::int64_t micros);

} // namespace zvk
