/*
 * Converts between the fixed-width hex fields of a reply and the values the tab shows, and between
 * the Modbus timeout's steps and microseconds. HexAt is the single reader of wire digits; GetIP
 * calls it for each octet, so one bad digit loses the whole address. ParseInt reads what the
 * engineer typed, and DecodIP applies it to each three-character group of an address field. The
 * timeout scale runs through RoundHalfEven on exact integers in both directions.
 */
#include "config/Codecs.h"

#include "link/Frames.h"

#include <QStringList>

namespace zvk {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// One step of 69.44444 µs in units of 1e-5 µs, so the scale is exact integer arithmetic.
constexpr std::int64_t StepNumerator = 6944444;
// Their quotient is 69.44444: 10 steps give 69444440 / 100000 = 694.4444, rounded to 694 µs.
constexpr std::int64_t StepDenominator = 100000;
} // namespace

QByteArray FormatHex(std::int32_t value, int n) {
    // The unsigned cast makes a negative value print as its 32-bit pattern: -1 gives FFFFFFFF; 255
    // with n = 4 gives FF, padded to 00FF.
    QByteArray digits = QByteArray::number(static_cast<std::uint32_t>(value), 16).toUpper();
    if (digits.size() < n)
        digits.prepend(QByteArray(n - digits.size(), '0'));
    return digits;
}

std::optional<std::int32_t> HexAt(const QByteArray& line, int position, int n) {
    // With a 10-character line, position 9 and n = 2 end exactly at the line's end; n = 3 would
    // need an 11th character and is refused.
    if (position < 1 || n < 1 || n > 8 || qsizetype(position) - 1 + n > line.size())
        return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        const int digit = hexValue(line[position - 1 + i]);
        if (digit < 0)
            return std::nullopt;
        value = (value << 4) | std::uint32_t(digit);
    }
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ParseInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    bool hex = false;
    if (i < text.size() &&
        (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') || text[i] == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    if (i == text.size())
        return std::nullopt; // nothing after the spaces, the sign or the prefix
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        const int digit = c.unicode() < 0x80 ? hexValue(char(c.unicode())) : -1;
        // A trailing space, a point or any non-ASCII character fails here, as does a letter in
        // decimal.
        if (digit < 0 || (!hex && digit > 9))
            return std::nullopt;
        value = value * (hex ? 16 : 10) + std::uint64_t(digit);
        // Checked after every digit, so the 64-bit accumulator stays below 16 times 2^32 and
        // cannot overflow.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    if (hex) {
        const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        // Hex is a bit pattern: $FFFFFFFF is -1, and -$1 negates in unsigned arithmetic to the
        // same -1 without signed overflow.
        return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)) : v;
    }
    if (negative) {
        if (value > 2147483648ull)
            return std::nullopt;
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
    }
    if (value > 2147483647ull)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<QString> GetIP(const QByteArray& line, int position) {
    QStringList groups;
    for (int i = 0; i < 4; ++i) {
        const auto byte = HexAt(line, position + 2 * i, 2);
        if (!byte)
            return std::nullopt;
        groups << QStringLiteral("%1").arg(*byte, 3, 10, QLatin1Char('0'));
    }
    return groups.join(QLatin1Char('.'));
}

std::variant<IpBytes, QString> DecodIP(const QString& field) {
    std::array<std::int32_t, 4> values{};
    for (int i = 0; i < 4; ++i) {
        // Groups start at 0, 4, 8 and 12; leading spaces are skipped, so " 10" is 10, but "1 0" or
        // an all-space group gives the characters error.
        const auto v = ParseInt(field.mid(4 * i, 3));
        // A sign cannot be typed into the field; one that came from elsewhere is no byte either.
        if (!v || *v < 0)
            return IpCharsError;
        values[i] = *v;
    }
    IpBytes bytes{};
    // Range is checked in a second pass, so bad characters in any group win over an earlier value
    // above 255.
    for (int i = 0; i < 4; ++i) {
        if (values[i] > 255)
            return IpRangeError;
        bytes[i] = std::uint8_t(values[i]);
    }
    return bytes;
}

QString MacText(const QByteArray& twelve) {
    QStringList pairs;
    for (int i = 0; i < 6; ++i)
        pairs << fromWire(twelve.mid(2 * i, 2));
    return pairs.join(QLatin1Char('-'));
}

bool MacDigitsValid(const QString& field) {
    for (int pair = 0; pair < 6; ++pair) {
        for (int d = 0; d < 2; ++d) {
            const qsizetype at = 3 * pair + d;
            if (at >= field.size() || !IsHexChar(field[at]))
                return false;
        }
    }
    return true;
}

QByteArray MacWire(const QString& field) {
    QByteArray out;
    for (int pair = 0; pair < 6; ++pair)
        out += toWire(field.mid(3 * pair, 2));
    return out;
}

std::int64_t RoundHalfEven(std::int64_t num, std::int64_t den) {
    const bool negative = num < 0;
    // Rounding works on the magnitude, so -5/2 gives -2 like 5/2 gives 2; 7/2 has q 3, odd at an
    // exact half, so it becomes 4.
    const std::int64_t n = negative ? -num : num;
    std::int64_t q = n / den;
    const std::int64_t twice = 2 * (n % den);
    if (twice > den || (twice == den && (q & 1)))
        ++q;
    return negative ? -q : q;
}

std::int64_t ModbusStepsToMicros(std::int64_t steps) {
    return RoundHalfEven(steps * StepNumerator, StepDenominator);
}

std::int64_t ModbusMicrosToSteps(std::int64_t micros) {
    // 1000 µs: 100000000 / 6944444 is 14 remainder 2777784; twice that is below the denominator,
    // so 14 steps.
    return RoundHalfEven(micros * StepDenominator, StepNumerator);
}

} // namespace zvk
