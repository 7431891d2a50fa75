/*
 * These tests pin down the conversions of config/Codecs. They cover integers typed in decimal or
 * prefixed hex, and fixed-width hex written and read inside a reply line. They also cover four hex
 * bytes shown as a dotted IP, and the dotted form turned back into bytes or an exact error text.
 * The rest covers MAC digit checks with their wire and display forms, and the half-to-even
 * rounding behind Modbus timeout steps. Each test runs a table of inputs through one function and
 * traces each case, so a failure names its input.
 */
#include "config/Codecs.h"

#include <climits>
#include <gtest/gtest.h>

using namespace zvk;

namespace {

TEST(ParseInt, AcceptsWhatTheEngineerMayType) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Hex takes one of the prefixes $, x, X, 0x or 0X, after an optional sign and leading spaces.
    // For example, "-$1F" reads 1F as 31 and negates it to -31. "$00000000FF" shows that extra
    // leading zeros are allowed while the value fits 32 bits.
    for (const Case& c : {Case{"42", 42}, Case{"   42", 42}, Case{"-5", -5}, Case{"+7", 7}, Case{"007", 7},
                          Case{"0", 0}, Case{"$1F", 31}, Case{"$1f", 31}, Case{"x1F", 31}, Case{"X1F", 31},
                          Case{"0x1F", 31}, Case{"0X1f", 31}, Case{"-$1F", -31}, Case{"  -0x10", -16},
                          Case{"-2147483648", INT_MIN}, Case{"2147483647", INT_MAX},
                          // Hex digits fill 32 bits and are read as two's complement.
                          Case{"$FFFFFFFF", -1}, Case{"0x80000000", INT_MIN}, Case{"$00000000FF", 255}}) {
        SCOPED_TRACE(c.text);
        const auto v = ParseInt(QString::fromLatin1(c.text));
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, c.value);
    }
}

TEST(ParseInt, RefusesEverythingElse) {
    // The refusals are: a trailing blank, a lone sign or prefix, decimals outside int32, hex over
    // 32 bits, inner blanks, hex without a prefix, fractions, and "00x1F", since only a leading 0x
    // counts. "\t42" shows that spaces are the only leading blanks allowed.
    for (const char* text : {"42 ",
                             "",
                             "   ",
                             "-",
                             "+",
                             "$",
                             "0x",
                             "-0x",
                             "x",
                             "2147483648",
                             "-2147483649",
                             "$100000000",
                             "99999999999999999999",
                             "4 2",
                             "- 5",
                             "+-5",
                             "1F",
                             "12a",
                             "$1G",
                             "0x 1",
                             "1.5",
                             "1,5",
                             "\t42",
                             "00x1F"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseInt(QString::fromLatin1(text)).has_value());
    }
    // Digits of other scripts are no digits here.
    EXPECT_FALSE(ParseInt(QStringLiteral("٤٢")).has_value());
    // Fullwidth digits, like the Arabic-Indic ones above, are digits in Unicode but must still be
    // refused.
    EXPECT_FALSE(ParseInt(QStringLiteral("４２")).has_value());
}

TEST(FormatHex, UpperCaseLeftPaddedNeverTruncated) {
    struct Case {
        std::int32_t value;
        int width;
        const char* text;
    };
    // The width is a minimum, never a limit: 300 with width 2 gives 12C. A negative value prints
    // its whole 32-bit pattern, so -1 gives FFFFFFFF.
    for (const Case& c : {Case{10, 2, "0A"}, Case{300, 2, "12C"}, Case{-1, 2, "FFFFFFFF"}, Case{0, 4, "0000"},
                          Case{255, 2, "FF"}, Case{0xBC614E, 8, "00BC614E"}, Case{-1234567, 8, "FFED2979"},
                          Case{INT_MIN, 2, "80000000"}, Case{65536, 4, "10000"}, Case{0xAB, 1, "AB"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatHex(c.value, c.width), QByteArray(c.text));
    }
}

TEST(HexAt, ReadsFieldsInsideTheLineOnly) {
    // Positions are 1-based. In "VT=1E0A05ABCD", position 4 is the first character after '=', so
    // (4, 2) reads 1E = 30 and (10, 4) reads ABCD.
    const QByteArray vt = "VT=1E0A05ABCD";
    EXPECT_EQ(HexAt(vt, 4, 2), 30);
    EXPECT_EQ(HexAt(vt, 6, 2), 10);
    EXPECT_EQ(HexAt(vt, 8, 2), 5);
    EXPECT_EQ(HexAt(vt, 10, 4), 0xABCD) << "the last characters of the line";
    EXPECT_EQ(HexAt("x1e0a", 2, 4), 0x1E0A) << "either case";
    // Eight digits are taken as a 32-bit two's complement value.
    EXPECT_EQ(HexAt("FFFFFFFF", 1, 8), -1);
    EXPECT_EQ(HexAt("80000000", 1, 8), INT_MIN);

    struct Bad {
        const char* line;
        int position;
        int width;
    };
    // Each of these is refused. A field may not run past the end: 11 + 4 - 1 = 14 exceeds 13. The
    // position must be at least 1, and the width from 1 to 8. An empty line fails too.
    for (const Bad& b : {Bad{"VT=1E0A05ABCD", 11, 4}, Bad{"VT=1E", 4, 4}, Bad{"VT=1E", 6, 1}, Bad{"AB", 0, 2},
                         Bad{"AB", -1, 2}, Bad{"ABCDEF012", 1, 9}, Bad{"AB", 1, 0}, Bad{"", 1, 1},
                         // Not digits: a sign, a blank, a letter past F.
                         Bad{"+A", 1, 2}, Bad{" A", 1, 2}, Bad{"1G", 1, 2}, Bad{"0x1F", 1, 4}}) {
        SCOPED_TRACE(::testing::Message() << b.line << " @" << b.position << " w" << b.width);
        EXPECT_FALSE(HexAt(b.line, b.position, b.width).has_value());
    }
    // The end of the line is its size, whatever the memory after it holds.
    const char digits[] = "1E0A05";
    // fromRawData over two bytes makes a line of size 2. Reading four digits from position 1 must
    // therefore fail, even though "0A05" follows in memory.
    EXPECT_FALSE(HexAt(QByteArray::fromRawData(digits, 2), 1, 4).has_value());
    EXPECT_FALSE(GetIP(QByteArray::fromRawData(digits, 6), 1).has_value());
    // A NUL inside the line is no digit either.
    EXPECT_FALSE(HexAt(QByteArray("1\0", 2), 1, 2).has_value());
}

TEST(GetIP, FourZeroPaddedGroupsFirstOctetFirst) {
    // Each hex pair becomes one decimal group padded to three digits, in line order. For example,
    // 0A000001 gives 010.000.000.001.
    EXPECT_EQ(GetIP("0A000001", 1), QStringLiteral("010.000.000.001"));
    EXPECT_EQ(GetIP("FFFFFFFF", 1), QStringLiteral("255.255.255.255"));
    // Position 8 is the first character after the seven characters of "SRVAPN=".
    EXPECT_EQ(GetIP("SRVAPN=C0A80164", 8), QStringLiteral("192.168.001.100"));
    EXPECT_EQ(GetIP("..c0a80164", 3), QStringLiteral("192.168.001.100"));
    EXPECT_FALSE(GetIP("SRVAPN=C0A801", 8).has_value()) << "past the end";
    EXPECT_FALSE(GetIP("C0A8Z164", 1).has_value()) << "not a hex digit";
}

TEST(DecodIP, BytesOrTheErrorText) {
    struct Case {
        const char* field;
        std::optional<IpBytes> bytes; // none: the error text
        const QString* error;
    };
    // The cases fix four rules. Groups of three characters sit at fixed offsets, with the
    // separator columns ignored. Leading blanks in a group are skipped, but trailing ones are
    // errors. Any group that is not an integer gives the character error before a range check;
    // that is why "300" with a blank last group still gives IpCharsError.
    const Case cases[] = {
        {"010.000.000.001", IpBytes{0x0A, 0, 0, 1}, nullptr},
        {"192.168.001.100", IpBytes{0xC0, 0xA8, 0x01, 0x64}, nullptr},
        {"255.255.255.255", IpBytes{255, 255, 255, 255}, nullptr},
        // Leading blanks are skipped; the separators are not looked at.
        {" 12.  1.000.001", IpBytes{12, 1, 0, 1}, nullptr},
        {"010,000-000 001", IpBytes{10, 0, 0, 1}, nullptr},
        {"256.000.000.001", std::nullopt, &IpRangeError},
        {"000.000.000.999", std::nullopt, &IpRangeError},
        {"   .   .   .   ", std::nullopt, &IpCharsError},
        {"12 .000.000.001", std::nullopt, &IpCharsError}, // a trailing blank
        {"010.000.000.  ", std::nullopt, &IpCharsError},
        {"010.000.000", std::nullopt, &IpCharsError}, // too short: the last group is empty
        {"", std::nullopt, &IpCharsError},
        {"0A0.000.000.001", std::nullopt, &IpCharsError},
        // Every group must be an integer before any is compared with 255.
        {"300.000.000.   ", std::nullopt, &IpCharsError},
        {"-12.000.000.001", std::nullopt, &IpCharsError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const auto result = DecodIP(QString::fromLatin1(c.field));
        // A case with bytes expects IpBytes. A case without bytes expects exactly the error text
        // it points to.
        if (c.bytes) {
            ASSERT_TRUE(std::holds_alternative<IpBytes>(result)) << std::get<QString>(result).toStdString();
            EXPECT_EQ(std::get<IpBytes>(result), *c.bytes);
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(result));
            EXPECT_EQ(std::get<QString>(result), *c.error);
        }
    }
    // Both error texts are pinned word for word.
    EXPECT_EQ(IpCharsError,
              QStringLiteral("Ошибка! Недопустимые символы в полях IP-сервера! Каждый байт должен "
                             "состоять из 3 цифр (0..255), неиспользуемые позиции заполняйте "
                             "нулями."));
    EXPECT_EQ(IpRangeError,
              QStringLiteral("Ошибка! Значение любого байта в полях IP-сервера не может превышать 255 !"));
}

TEST(Mac, DigitPositionsAndWireForm) {
    // Only the twelve digit positions are examined, not the hyphens between them.
    for (const char* ok : {"00-1A-2B-3C-4D-5E", "0a-1b-2c-3d-4e-5f", "00:1A:2B:3C:4D:5E"}) {
        SCOPED_TRACE(ok);
        // Colons pass because only the twelve digit positions are tested.
        EXPECT_TRUE(MacDigitsValid(QString::fromLatin1(ok)));
    }
    // The twelve digits without hyphens put digits where the hyphens belong and run past the pairs.
    for (const char* bad : {"00-1A-2B-3C-4D-5G", "  -  -  -  -  -  ", "00-1A-2B-3C-4D-5", "00-1A", "",
                            "G0-1A-2B-3C-4D-5E", "00-1A-2B- C-4D-5E", "001A2B3C4D5E_____"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(MacDigitsValid(QString::fromLatin1(bad)));
    }
    EXPECT_FALSE(MacDigitsValid(QStringLiteral("00-1A-2B-3C-4D-5Е"))) << "a Cyrillic Е is no hex digit";

    // MacWire drops the separators and keeps the letter case as typed. MacText puts a hyphen after
    // every pair.
    EXPECT_EQ(MacWire(QStringLiteral("00-1A-2B-3C-4D-5E")), QByteArray("001A2B3C4D5E"));
    EXPECT_EQ(MacWire(QStringLiteral("0a-1b-2c-3d-4e-5f")), QByteArray("0a1b2c3d4e5f")) << "unchanged";
    EXPECT_EQ(MacText("001A2B3C4D5E"), QStringLiteral("00-1A-2B-3C-4D-5E"));
}

TEST(ModbusTimeout, StepsOf69_44444MicrosecondsRoundedHalfToEven) {
    struct Case {
        std::int64_t micros;
        std::int64_t steps;
    };
    // One step is 69.44444 µs. 35 µs is just over half a step, so it becomes 1, while 34 becomes
    // 0. 4551041 µs is 65535 steps, and 4551077 is the first to reach 65536, so the result is not
    // held to 16 bits. Negatives round symmetrically.
    for (const Case& c : {Case{70, 1}, Case{100, 1}, Case{34, 0}, Case{35, 1}, Case{0, 0}, Case{1000, 14},
                          Case{4550000, 65520}, Case{4551041, 65535}, Case{4551076, 65535},
                          Case{4551077, 65536}, Case{-34, 0}, Case{-35, -1}}) {
        SCOPED_TRACE(c.micros);
        EXPECT_EQ(ModbusMicrosToSteps(c.micros), c.steps);
    }
    struct Back {
        std::int64_t steps;
        std::int64_t micros;
    };
    // 12500 and 37500 steps are exact halves (868055.5 and 2604166.5): both go to the even neighbour.
    for (const Back& b : {Back{14, 972}, Back{65535, 4551041}, Back{1, 69}, Back{0, 0}, Back{12500, 868056},
                          Back{37500, 2604166}}) {
        SCOPED_TRACE(b.steps);
        EXPECT_EQ(ModbusStepsToMicros(b.steps), b.micros);
    }
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    struct Case {
        std::int64_t num, den, result;
    };
    // num/den is rounded to the nearest integer, and an exact half goes to the even neighbour, the
    // same way for negatives. So 5/2 gives 2, 7/2 gives 4 and -5/2 gives -2; 2/3 goes to 1, and
    // 10/5 is exactly 2.
    for (const Case& c :
         {Case{5, 2, 2}, Case{7, 2, 4}, Case{1, 2, 0}, Case{3, 2, 2}, Case{-5, 2, -2}, Case{-7, 2, -4},
          Case{1, 3, 0}, Case{2, 3, 1}, Case{-2, 3, -1}, Case{0, 7, 0}, Case{10, 5, 2}}) {
        SCOPED_TRACE(::testing::Message() << c.num << "/" << c.den);
        EXPECT_EQ(RoundHalfEven(c.num, c.den), c.result);
    }
}

TEST(SignedByte, TwosComplementOfOneByte) {
    // Bytes from 0x80 up are taken minus 256, so 0xD8, which is 216, gives -40.
    EXPECT_EQ(SignedByte(0xD8), -40);
    EXPECT_EQ(SignedByte(0x7F), 127);
    EXPECT_EQ(SignedByte(0x80), -128);
    EXPECT_EQ(SignedByte(0xFF), -1);
    EXPECT_EQ(SignedByte(0), 0);
}

} // namespace
