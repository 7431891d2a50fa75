/*
 * Exercises DecodirovanieUL end to end. Each test builds a status block with BlockBuilder, decodes
 * it into a StatusView under one fixed timestamp, and checks labels, grid texts, row colours,
 * panels, the configuration echo and the semicolon-separated log line in DecodeResult.
 * Parameterised suites cover the version gates that choose the temperature layout, the per-layout
 * temperature display rules and the link bits that blank rows. Later tests feed raw, Modbus,
 * truncated, garbled, lower-case and empty text, and several decode twice into one view to see
 * which cells a later block overwrites, clears or leaves alone.
 */
#include "status/StatusDecoder.h"
#include "BlockBuilder.h"

#include <gtest/gtest.h>

using namespace zvk;
using namespace zvk::StatusColour;
using zvk::test::BlockBuilder;

namespace {

// Every DecodeContext gets this same time, so the three date/time fields that open each log line
// never change between runs; afterDateTime relies on their fixed width.
const QDateTime Noon(QDate(2024, 3, 5), QTime(9, 7, 3));

// The reply form is decoded with crcDigits true, so its trailing CRC characters are not taken as
// block bytes. Echo defaults to off, which leaves view.echo empty.
DecodeResult decodeReply(const BlockBuilder& block, StatusView& view, bool echo = false) {
    return DecodirovanieUL(block.reply(), view, DecodeContext{true, echo, Noon});
}

// Passes text exactly as given. Callers say whether its last characters are CRC digits: false for
// modbus() and plain text(), true for AddCRC output.
DecodeResult decodeText(const QByteArray& text, StatusView& view, bool crcDigits, bool echo = false) {
    return DecodirovanieUL(text, view, DecodeContext{crcDigits, echo, Noon});
}

// Fields of a log line; every line ends with ";", which closes the last field.
int fieldCount(const QByteArray& line) {
    // A line without a final ';' is reported but still counted, so a malformed line also shows up
    // as a wrong field count.
    EXPECT_TRUE(line.endsWith(';')) << line.constData();
    // Each field is closed by one ';', so "A=;1;" counts as two fields; QByteArray::count returns
    // a size type, hence the cast.
    return int(line.count(';'));
}

QByteArray afterDateTime(const QByteArray& line) {
    // Only the literal's length matters: the 40 characters of the date, time and combined
    // date-time fields are skipped, whatever the decoder actually wrote there.
    return line.mid(QByteArrayLiteral("05.03.2024;09:07:03;05.03.2024 09:07:03;").size());
}

} // namespace

// The 32-bit value at byte 14 is shown in decimal (0x00BC614E is 12345678), and the same text is
// prefixed into statusPanel2 and copied into ControllerId. The version builder feeds sLabel2 with
// "major.minor" and sLabel8 with the subversion, and byte 11 lands in sLabel11.
TEST(StatusDecoder, HeaderLabelsAndIdentifier) {
    StatusView view;
    auto block = BlockBuilder().version(10, 1, 7).set(11, 5).set32(14, 0x00BC614E);
    decodeReply(block, view);
    EXPECT_EQ(view.sLabel2, QStringLiteral("10.1"));
    EXPECT_EQ(view.sLabel8, QStringLiteral("7"));
    EXPECT_EQ(view.sLabel11, QStringLiteral("5"));
    EXPECT_EQ(view.sEdit1, QStringLiteral("12345678"));
    EXPECT_EQ(view.statusPanel2, QStringLiteral("IMEI: 12345678"));
    EXPECT_EQ(view.ControllerId, QStringLiteral("12345678"));

    // All ones shows "-1", so the identifier is read as a signed 32-bit value, unlike the meter
    // reading at byte 42 further down.
    decodeReply(block.set32(14, 0xFFFFFFFF), view);
    EXPECT_EQ(view.sEdit1, QStringLiteral("-1"));
    EXPECT_EQ(view.ControllerId, QStringLiteral("-1"));
}

// A default-constructed view already holds the design-time texts, colours and panel states;
// ShortAndEmptyBlocks compares decoded views against this state to prove nothing was written.
TEST(StatusDecoder, DesignStateBeforeAnyBlock) {
    const StatusView view;
    EXPECT_EQ(view.ControllerId, QStringLiteral("22222222"));
    EXPECT_EQ(view.SG1.text(0, 1), QStringLiteral("D1"));
    EXPECT_EQ(view.SG1.text(1, 12), QStringLiteral("Дискретный вход № 12"));
    EXPECT_EQ(view.SG7.text(0, 16), QStringLiteral("OUT 16"));
    EXPECT_EQ(view.SG7.text(1, 3), QStringLiteral("Дискретный выход № 3"));
    EXPECT_EQ(view.SG6.text(0, 4), QStringLiteral("   - термодатчик T1 - 3"));
    EXPECT_EQ(view.SG6.text(0, 15), QStringLiteral("Термодатчик T2 - 4 (5М2 - 2)"));
    EXPECT_EQ(view.SG4.text(0, 5), QStringLiteral("T2 - 4"));
    EXPECT_EQ(view.SG5.text(3, 0), QStringLiteral("ВАП"));
    EXPECT_EQ(view.GroupBox10Caption, QStringLiteral(" Huawei  "));
    // Column 0 of grid 7 starts white; AlarmListsAndColours later expects it yellow once a link
    // bit is cleared.
    for (int row = 1; row <= 16; ++row)
        EXPECT_EQ(view.background(7, 0, row), White);
    EXPECT_FALSE(view.panel(2).visible);
    EXPECT_TRUE(view.panel(5).visible);
    EXPECT_EQ(view.panel(5).colour, ButtonFace);
    EXPECT_EQ(view.panel(14).colour, Lime);
}

// Version gates: the label shows the version as received; the layout follows the remapped minor.
struct GateCase {
    // label is the expected sLabel2 text, layout the expected DecodeResult::layout, and logFields
    // the expected number of ';'-closed fields in the log line.
    int major, minor, subversion;
    const char* label;
    TemperatureLayout layout;
    int logFields;
};

class VersionGates : public ::testing::TestWithParam<GateCase> {};

// Builds names such as "Old_10_1_0". It indexes the array by the enum's integer value, so it
// assumes TemperatureLayout runs Unknown, Old, Intermediate, New as 0 to 3.
std::string gateName(const ::testing::TestParamInfo<GateCase>& info) {
    const GateCase& c = info.param;
    static const char* const layouts[] = {"Unknown", "Old", "Intermediate", "New"};
    return std::string(layouts[int(c.layout)]) + '_' + std::to_string(c.major) + '_' +
           std::to_string(c.minor) + '_' + std::to_string(c.subversion);
}

// r.complete is true only when every field could be read; on failure the names of the unread
// fields are printed.
TEST_P(VersionGates, LayoutAndLogFieldCount) {
    const GateCase& c = GetParam();
    StatusView view;
    const DecodeResult r = decodeReply(BlockBuilder().version(c.major, c.minor, c.subversion), view);
    EXPECT_TRUE(r.complete) << r.unreadNames().join(u',').toStdString();
    EXPECT_EQ(view.sLabel2, QString::fromLatin1(c.label));
    EXPECT_EQ(r.layout, c.layout);
    EXPECT_EQ(fieldCount(r.logLine), c.logFields);
}

// Minor 111 counts as 10 and 110 as 11; minor 11 needs subversion 4 to reach Intermediate, and
// minor 12 and above give New. Field counts: Old logs 3 date/time fields plus 8 flag pairs, which
// is 19. New logs 18 pairs, which is 39; 20.20 with subversion 1 adds two box-2 sensors, so 20
// pairs give 43. 20.19.5 and 20.20.0 stay at 39.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionGates,
    ::testing::Values(GateCase{10, 1, 0, "10.1", TemperatureLayout::Old, 19},
                      GateCase{10, 111, 9, "10.111", TemperatureLayout::Old, 19},          // 111 counts as 10
                      GateCase{20, 110, 4, "20.110", TemperatureLayout::Intermediate, 19}, // as 11
                      GateCase{20, 11, 3, "20.11", TemperatureLayout::Old, 19},
                      GateCase{20, 11, 4, "20.11", TemperatureLayout::Intermediate, 19},
                      GateCase{20, 12, 0, "20.12", TemperatureLayout::New, 39},
                      GateCase{20, 20, 0, "20.20", TemperatureLayout::New, 39},
                      GateCase{20, 20, 1, "20.20", TemperatureLayout::New, 43},
                      GateCase{20, 19, 5, "20.19", TemperatureLayout::New, 39}),
    gateName);

// With no flag bits set, the Old layout logs only the eight heater, freezer, free-cooling and
// mixer pairs, all 0, after the three date/time fields.
TEST(StatusDecoder, OldLayoutLogLine) {
    StatusView view;
    const DecodeResult r = decodeReply(BlockBuilder().version(20, 10, 0), view);
    EXPECT_EQ(r.logLine, QByteArrayLiteral("05.03.2024;09:07:03;05.03.2024 09:07:03;"
                                           "Heater-1=;0;Freezer-1=;0;FC=;0;MIXER=;0;Heater-2=;0;Freezer-2=;0;"
                                           "Heater-3=;0;Freezer-3=;0;"));
}

// Box 1 temperatures sit in bytes 23, 25, 103 and 3, box 2 in 137, 139, 141, 149 and 151, and box
// 3 in 143, 145 and 147. New reads them signed: 0xEC gives -20, 0x80 gives -128 and 0xFF gives -1.
// Flags come out as heater, free cooling and mixer in bits 0, 4 and 5 of byte 37 (0x31), box-2
// freezer in bit 1 of byte 36, and box-3 heater in bit 0 of byte 34.
TEST(StatusDecoder, NewLayoutLogLineOrder) {
    StatusView view;
    auto block = BlockBuilder().version(20, 20, 1).allLinks();
    block.set(23, 0xEC).set(25, 0x63).set(103, 1).set(3, 0x80);           // box 1
    block.set(137, 2).set(139, 3).set(141, 4).set(149, 5).set(151, 0xFF); // box 2
    block.set(143, 6).set(145, 7).set(147, 8);                            // box 3
    block.set(37, 0x31).set(36, 0x02).set(34, 0x01);
    const DecodeResult r = decodeReply(block, view);
    EXPECT_EQ(
        afterDateTime(r.logLine),
        QByteArrayLiteral("T1-1=;-20;T1-2=;99;T1sr=;1;T1-3=;-128;Heater-1=;1;Freezer-1=;0;FC=;1;MIXER=;1;"
                          "T2-1=;2;T2-2=;3;T2sr=;4;T2-3=;5;T2-4=;-1;Heater-2=;0;Freezer-2=;1;"
                          "T3-1=;6;T3-2=;7;T3sr=;8;Heater-3=;1;Freezer-3=;0;"));
    EXPECT_EQ(view.SG3.text(1, 1), QStringLiteral("-20"));
    // The value 99 stands for no reading on screen, yet the log keeps the raw number.
    EXPECT_EQ(view.SG3.text(1, 2), QStringLiteral("No inform.")); // 99 on screen, 99 in the log
    EXPECT_EQ(view.SG3.text(1, 4), QStringLiteral("-128"));
    EXPECT_EQ(view.SG4.text(1, 5), QStringLiteral("-1"));
    // Byte 147, the box-3 average, lands in row 3 of SG11.
    EXPECT_EQ(view.SG11.text(1, 3), QStringLiteral("8"));
}

// One temperature cell per layout and value: the three display rules and their source bytes.
struct TemperatureCase {
    // byte and value are written into the block; grid is the number passed to view.grid, and row
    // and shown give the cell in column 1 and its expected text.
    int minor, subversion;
    int byte, value;
    int grid, row;
    const char* shown;
};

class Temperatures : public ::testing::TestWithParam<TemperatureCase> {};

// Every link bit is set, so no link override can blank the cell being checked.
TEST_P(Temperatures, ShownByLayoutRule) {
    const TemperatureCase& c = GetParam();
    StatusView view;
    decodeReply(BlockBuilder().version(20, c.minor, c.subversion).allLinks().set(c.byte, c.value), view);
    EXPECT_EQ(view.grid(c.grid)->text(1, c.row), QString::fromUtf8(c.shown));
}

// Three rules appear here. New is signed (0xF6 gives -10, 0x7F gives 127) with 99 meaning no
// value. Intermediate is unsigned (0xEC gives 236, 0xFF gives 255), and 99 still means no value.
// Old shows 99 as a number and treats 255 as no value. The byte-to-cell map also moves between
// layouts: byte 23 is SG3 row 1 in New and Intermediate but row 2 in Old, where byte 22 fills row
// 1.
INSTANTIATE_TEST_SUITE_P(
    Table, Temperatures,
    ::testing::Values(
        TemperatureCase{12, 0, 23, 0xEC, 3, 1, "-20"},        // new: signed
        TemperatureCase{12, 0, 23, 0x63, 3, 1, "No inform."}, // new: 99
        TemperatureCase{12, 0, 3, 0x05, 3, 4, "5"}, TemperatureCase{12, 0, 141, 0xF6, 4, 3, "-10"},
        TemperatureCase{12, 0, 147, 0x7F, 11, 3, "127"},
        TemperatureCase{11, 4, 23, 0xEC, 3, 1, "236"}, // intermediate: unsigned
        TemperatureCase{11, 4, 25, 0x63, 3, 2, "No inform."}, TemperatureCase{11, 4, 143, 0xFF, 11, 1, "255"},
        TemperatureCase{11, 4, 103, 0x10, 3, 3, "16"},
        TemperatureCase{10, 0, 22, 0xFF, 3, 1, "No inform."}, // old: 255 is "no value"
        TemperatureCase{10, 0, 22, 0x63, 3, 1, "99"}, TemperatureCase{10, 0, 23, 0x15, 3, 2, "21"},
        TemperatureCase{10, 0, 24, 0x16, 4, 1, "22"}, TemperatureCase{10, 0, 25, 0x17, 4, 2, "23"},
        TemperatureCase{10, 0, 102, 0x18, 11, 1, "24"}, TemperatureCase{10, 0, 103, 0xEC, 11, 2, "236"}),
    [](const ::testing::TestParamInfo<TemperatureCase>& info) {
        // Builds names such as "V20_12_0_Byte23_Value236"; the minor keeps equal byte/value pairs
        // from different layouts apart.
        const TemperatureCase& c = info.param;
        return "V20_" + std::to_string(c.minor) + '_' + std::to_string(c.subversion) + "_Byte" +
               std::to_string(c.byte) + "_Value" + std::to_string(c.value);
    });

// Rows 1 to 5 of grids 3, 4 and 11 are pre-filled with "old", so each later decode shows which
// cells its layout writes, clears or leaves alone.
TEST(StatusDecoder, LayoutClearsAndKeepsRows) {
    StatusView view;
    for (int grid : {3, 4, 11})
        for (int row = 1; row <= 5; ++row)
            view.grid(grid)->setText(1, row, QStringLiteral("old"));

    // New layout without the extra box-2 sensors: SG4 rows 4 and 5 keep what they showed.
    decodeReply(BlockBuilder().version(20, 20, 0).allLinks(), view);
    EXPECT_EQ(view.SG4.text(1, 4), QStringLiteral("old"));
    EXPECT_EQ(view.SG4.text(1, 5), QStringLiteral("old"));
    // All temperature bytes are zero, so written cells read "0".
    EXPECT_EQ(view.SG4.text(1, 1), QStringLiteral("0"));

    // Intermediate: row 4 of SG3 and rows 4, 5 of SG4 are cleared.
    decodeReply(BlockBuilder().version(20, 11, 4).allLinks(), view);
    EXPECT_EQ(view.SG3.text(1, 4), QString());
    EXPECT_EQ(view.SG4.text(1, 4), QString());
    EXPECT_EQ(view.SG4.text(1, 5), QString());
    // Intermediate still writes the row-3 averages; only Old clears them.
    EXPECT_EQ(view.SG3.text(1, 3), QStringLiteral("0"));

    // Old: the averages are cleared too.
    for (int grid : {3, 4, 11})
        view.grid(grid)->setText(1, 3, QStringLiteral("old"));
    // The averages are refilled with "old" first, so an empty cell here can only come from the Old
    // decode clearing it.
    decodeReply(BlockBuilder().version(20, 10, 0).allLinks(), view);
    for (int grid : {3, 4, 11})
        EXPECT_EQ(view.grid(grid)->text(1, 3), QString()) << grid;
}

// The words at 18, 20 and 104 drive SG1, SG2 and SG10 bit by bit. Rows 3 and 5 invert the colour
// rule: a set bit turns them yellow with the НЕ ПОДКЛЮЧЕН text while the other rows turn green,
// and a clear bit turns them green while the others turn red. SG2 fills only rows 1 to 9 even with
// 0xFFFF at byte 20, leaving rows 10 to 12 empty and white.
TEST(StatusDecoder, DiscreteInputBits) {
    StatusView view;
    decodeReply(BlockBuilder().allLinks().set16(18, 0x0FFF).set16(20, 0xFFFF).set16(104, 0x0000), view);
    for (int row = 1; row <= 12; ++row) {
        const bool notConnected = row == 3 || row == 5;
        EXPECT_EQ(view.SG1.rowColour(row), notConnected ? Yellow : Green) << row;
    }
    EXPECT_EQ(view.SG1.text(1, 3), QStringLiteral("Датчик дыма 1 - НЕ ПОДКЛЮЧЕН"));
    EXPECT_EQ(view.SG1.text(1, 5), QStringLiteral("Датчик дыма 2 - НЕ ПОДКЛЮЧЕН"));
    EXPECT_EQ(view.SG1.text(1, 12), QStringLiteral("Лампы СОМ 2 - НОРМА"));

    EXPECT_EQ(view.SG2.text(1, 1), QStringLiteral("Дверь закрыта"));
    EXPECT_EQ(view.SG2.text(1, 9), QStringLiteral("Кондиционер - НОРМА"));
    for (int row = 10; row <= 12; ++row) {
        EXPECT_EQ(view.SG2.text(1, row), QString()) << row;
        EXPECT_EQ(view.SG2.rowColour(row), White) << row;
    }

    for (int row = 1; row <= 9; ++row) {
        const bool connectedDetector = row == 3 || row == 5;
        EXPECT_EQ(view.SG10.rowColour(row), connectedDetector ? Green : Red) << row;
    }
    EXPECT_EQ(view.SG10.text(1, 1), QStringLiteral("Дверь открыта"));
    EXPECT_EQ(view.SG10.text(1, 3), QStringLiteral("Датчик дыма 1 - ПОДКЛЮЧЕН"));
    EXPECT_EQ(view.SG10.text(1, 6), QStringLiteral("Выпрямитель ИВП - АВАРИЯ"));

    // A second decode into the same view rewrites SG1 from the new word, so nothing from the first
    // block survives in these rows.
    decodeReply(BlockBuilder().allLinks().set16(18, 0x0000), view);
    EXPECT_EQ(view.SG1.text(1, 5), QStringLiteral("Датчик дыма 2 - ПОДКЛЮЧЕН"));
    EXPECT_EQ(view.SG1.rowColour(5), Green);
    EXPECT_EQ(view.SG1.rowColour(1), Red);
    EXPECT_EQ(view.SG1.text(1, 11), QStringLiteral("Лампы СОМ 1 - АВАРИЯ"));
}

// With every link bit set, all 15 SG6 rows read "OK" in green, and SG1 is not replaced by the
// no-information text.
TEST(StatusDecoder, AllLinksUp) {
    StatusView view;
    decodeReply(BlockBuilder().allLinks(), view);
    for (int row = 1; row <= 15; ++row) {
        EXPECT_EQ(view.SG6.text(1, row), QStringLiteral("OK")) << row;
        EXPECT_EQ(view.SG6.rowColour(row), Green) << row;
    }
    EXPECT_NE(view.SG1.text(1, 1), QStringLiteral("No inform."));
}

// Each clear link bit empties its SG6 row and overrides its cabinet grid or temperature cell, in every
// layout, rows the layout leaves empty included.
struct LinkCase {
    // byte and bit locate the link flag, sg6Row is the SG6 row it controls, and grid/row give the
    // cabinet grid or temperature cell it overrides; grid 0 means the flag overrides nothing else.
    int byte, bit, sg6Row;
    int grid, row; // row 0: the whole discrete-input grid
};

class LinkOverrides : public ::testing::TestWithParam<LinkCase> {};

// Running minor 10 (Old) and minor 12 (New) shows that the override wins in both layouts, even on
// cells Old would otherwise clear, such as SG3 row 4.
TEST_P(LinkOverrides, ClearBit) {
    const LinkCase& c = GetParam();
    for (int minor : {10, 12}) {
        StatusView view;
        auto block = BlockBuilder().version(20, minor, 0).allLinks().set16(18, 0x0FFF).set16(20, 0x01FF);
        // Byte 33 starts from all eight bits set and byte 32 from the low seven, and then only the
        // bit under test is cleared; for case 32/3 that is 0x7F & ~0x08 = 0x77.
        block.set16(104, 0x01FF).set(c.byte, (c.byte == 33 ? 0xFF : 0x7F) & ~(1 << c.bit));
        decodeReply(block, view);
        EXPECT_EQ(view.SG6.text(1, c.sg6Row), QString());
        EXPECT_EQ(view.SG6.rowColour(c.sg6Row), White);
        for (int row = 1; row <= 15; ++row) {
            if (row != c.sg6Row) {
                EXPECT_EQ(view.SG6.text(1, row), QStringLiteral("OK")) << row;
            }
        }
        // Flags with grid 0 only blank their SG6 row, so there is nothing more to check.
        if (c.grid == 0)
            continue;
        const StatusGrid& grid = *view.grid(c.grid);
        // A flag for a discrete grid replaces all 12 rows with the no-information text on white,
        // while a flag for a temperature cell writes "No sensor" into that one cell.
        if (c.row == 0) {
            for (int row = 1; row <= 12; ++row) {
                EXPECT_EQ(grid.text(1, row), QStringLiteral("No inform.")) << row;
                EXPECT_EQ(grid.rowColour(row), White) << row;
            }
        } else {
            EXPECT_EQ(grid.text(1, c.row), QStringLiteral("No sensor")) << "minor " << minor;
        }
    }
}

// SG6 rows do not follow bit order: byte 33 bits 0 to 7 map to rows 1, 5, 2, 3, 6, 7, 8, 9, and
// byte 32 bits 0 to 6 to rows 10, 11, 12, 4, 13, 14, 15. Bit 0 of byte 33 guards SG1, bit 1 guards
// SG2 and bit 0 of byte 32 guards SG10; the rest guard temperature cells.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkOverrides,
    ::testing::Values(LinkCase{33, 0, 1, 1, 0}, LinkCase{33, 2, 2, 3, 1}, LinkCase{33, 3, 3, 3, 2},
                      LinkCase{33, 1, 5, 2, 0}, LinkCase{33, 4, 6, 4, 1}, LinkCase{33, 5, 7, 4, 2},
                      LinkCase{33, 6, 8, 0, 0}, LinkCase{33, 7, 9, 0, 0}, LinkCase{32, 0, 10, 10, 0},
                      LinkCase{32, 1, 11, 11, 1}, LinkCase{32, 2, 12, 11, 2}, LinkCase{32, 3, 4, 3, 4},
                      LinkCase{32, 4, 13, 0, 0}, LinkCase{32, 5, 14, 4, 4}, LinkCase{32, 6, 15, 4, 5}),
    [](const ::testing::TestParamInfo<LinkCase>& info) {
        // Each byte/bit pair appears once in the table, so these names are unique.
        return "Byte" + std::to_string(info.param.byte) + "_Bit" + std::to_string(info.param.bit);
    });

// Flag bytes 37, 36 and 34 set panel visibility and colour. Both decodes reuse one view, and the
// second decode, with byte 34 zero, hides panel 10 again, so panels are re-evaluated on every
// block rather than latched.
TEST(StatusDecoder, ClimatePanels) {
    StatusView view;
    decodeReply(BlockBuilder().set(37, 0x3C).set(36, 0x30).set(34, 0x03), view);
    EXPECT_FALSE(view.panel(2).visible);
    EXPECT_FALSE(view.panel(3).visible);
    EXPECT_EQ(view.panel(5).colour, Red);
    EXPECT_EQ(view.panel(4).colour, Red);
    EXPECT_TRUE(view.panel(14).visible);
    EXPECT_TRUE(view.panel(15).visible);
    // Box 2 has no free cooling or mixer: bits 4 and 5 change nothing.
    EXPECT_FALSE(view.panel(6).visible);
    EXPECT_FALSE(view.panel(7).visible);
    EXPECT_EQ(view.panel(9).colour, ButtonFace);
    EXPECT_EQ(view.panel(8).colour, ButtonFace);
    EXPECT_TRUE(view.panel(10).visible);
    EXPECT_TRUE(view.panel(11).visible);

    const DecodeResult r = decodeReply(BlockBuilder().set(37, 0x3C), view);
    // Of 0x3C, only bits 4 and 5 reach the log (free cooling and mixer), while bits 2 and 3 leave
    // Heater-1 and Freezer-1 at 0. With the builder's default version no temperature fields come
    // first.
    EXPECT_TRUE(afterDateTime(r.logLine).startsWith("Heater-1=;0;Freezer-1=;0;FC=;1;MIXER=;1;"));
    EXPECT_FALSE(view.panel(10).visible);
}

TEST(StatusDecoder, AlarmListsAndColours) {
    // Builds a fresh view per call, with the alarm word at byte 38 and link byte 33, and returns
    // it for inspection.
    auto check = [](int major, int minor, int sub, quint16 word, int links1) {
        StatusView view;
        decodeReply(BlockBuilder().version(major, minor, sub).set16(38, word).set(33, links1), view);
        return view;
    };

    // Below major 20 only six rows are named: every set bit turns its row red, rows 7 to 16 stay
    // empty and white, and the output colour is left alone even though every link bit is clear.
    StatusView a = check(19, 20, 1, 0xFFFF, 0x00);
    EXPECT_EQ(a.SG7.text(1, 5), QStringLiteral("Датчик задымления"));
    EXPECT_EQ(a.SG7.text(1, 6), QStringLiteral("Неисправн. выпр. ИВП"));
    for (int row = 1; row <= 16; ++row) {
        EXPECT_EQ(a.SG7.rowColour(row), row <= 6 ? Red : White) << row;
        if (row >= 7) {
            EXPECT_EQ(a.SG7.text(1, row), QString()) << row;
        }
    }
    EXPECT_EQ(a.sg7OutputColour, White); // not touched below major 20

    // With 0xE000 only bits 13 to 15 are set. This list names 13 rows, so rows 14 to 16 turn red
    // with no text, while the named rows with clear bits turn green.
    StatusView b = check(20, 16, 9, 0xE000, 0xFF);
    EXPECT_EQ(b.SG7.text(1, 5), QStringLiteral("Датчик удара"));
    EXPECT_EQ(b.SG7.text(1, 13), QStringLiteral("Неисправн. блока управления ант. (RET)"));
    for (int row = 1; row <= 16; ++row) {
        EXPECT_EQ(b.SG7.rowColour(row), row >= 14 ? Red : Green) << row;
        if (row >= 14) {
            EXPECT_EQ(b.SG7.text(1, row), QString()) << row;
        }
    }
    EXPECT_EQ(b.sg7OutputColour, White);

    for (auto [minor, sub] : {std::pair{11, 4}, std::pair{17, 0}, std::pair{110, 4}}) {
        // Link byte 0xBF clears bit 6 of byte 33 (SG6 row 8), which turns the output colour and
        // all of column 0 yellow; alarm bit 0 alone turns row 1 red, and row 16 stays green.
        StatusView c = check(20, minor, sub, 0x0001, 0xBF);
        EXPECT_EQ(c.SG7.text(1, 2), QStringLiteral("Нарушение температ. ВАП аппарт. шкафа")) << minor;
        EXPECT_EQ(c.SG7.text(1, 16), QStringLiteral("Авария кондиционера")) << minor;
        EXPECT_EQ(c.SG7.rowColour(1), Red);
        EXPECT_EQ(c.SG7.rowColour(16), Green);
        EXPECT_EQ(c.sg7OutputColour, Yellow); // TQ7760-16 unreachable
        for (int row = 1; row <= 16; ++row)
            EXPECT_EQ(c.background(7, 0, row), Yellow);
    }

    // Minor 11 with subversion 3 gets a different list, one that leaves row 14 without a name.
    StatusView old = check(20, 11, 3, 0, 0xFF); // minor 11 below subversion 4: list B
    EXPECT_EQ(old.SG7.text(1, 2), QStringLiteral("Превышение температуры верхн. порог"));
    EXPECT_EQ(old.SG7.text(1, 14), QString());
}

// The 16-bit voltages at 26, 28 and 30 are unsigned (0xFFFF shows 65535). The 32-bit meter value
// at 42 carries three implied decimals, so 1234567 becomes 1234.567. The powers at 46, 48 and 50
// are shown unscaled in watts. Byte 41 is the meter status shown in SG8 row 1, and the two set
// bits of byte 35 (0x21) colour exactly two SG5 cells red.
TEST(StatusDecoder, MeterAndPhaseVoltages) {
    StatusView view;
    auto block = BlockBuilder().version(20, 12, 0).allLinks();
    block.set16(26, 231).set16(28, 229).set16(30, 0xFFFF).set32(42, 1234567);
    block.set16(46, 1500).set16(48, 0).set16(50, 65535).set(35, 0x21);
    decodeReply(block, view);
    EXPECT_EQ(view.SG8.text(1, 1), QStringLiteral("0"));
    EXPECT_EQ(view.SG8.text(1, 2), QStringLiteral("1234.567  КВт * ч"));
    EXPECT_EQ(view.SG8.text(1, 3), QStringLiteral("1500  Ватт"));
    EXPECT_EQ(view.SG8.text(1, 5), QStringLiteral("65535  Ватт"));
    EXPECT_EQ(view.SG5.text(1, 1), QStringLiteral("231"));
    EXPECT_EQ(view.SG5.text(1, 3), QStringLiteral("65535"));
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            const bool red = (column == 2 && row == 1) || (column == 3 && row == 3);
            EXPECT_EQ(view.sg5CellColour(column, row), red ? Red : White) << column << "," << row;
        }
    }
    for (int row = 1; row <= 5; ++row)
        EXPECT_EQ(view.SG8.rowColour(row), White);

    // A meter error paints the meter and the whole voltage grid, and the phase flags count for nothing.
    decodeReply(block.set(41, 3).set32(42, 0xFFFFFFFF), view);
    EXPECT_EQ(view.SG8.text(1, 1), QStringLiteral("3"));
    EXPECT_EQ(view.SG8.rowColour(1), Red);
    for (int row = 2; row <= 5; ++row)
        EXPECT_EQ(view.SG8.rowColour(row), Yellow);
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ(view.sg5CellColour(column, row), Yellow);
    // 0xFFFFFFFF divided by 1000 gives 4294967.295, which shows that the meter field is read
    // unsigned.
    EXPECT_EQ(view.SG8.text(1, 2), QStringLiteral("4294967.295  КВт * ч")); // unsigned field

    // Below major 20 the section only clears: meter empty and white, voltages kept, colours white.
    decodeReply(block.set(0, 19), view);
    for (int row = 1; row <= 5; ++row) {
        EXPECT_EQ(view.SG8.text(1, row), QString());
        EXPECT_EQ(view.SG8.rowColour(row), White);
    }
    EXPECT_EQ(view.SG5.text(1, 1), QStringLiteral("231"));
    EXPECT_EQ(view.sg5CellColour(1, 2), White);
}

// Type byte 134 selects the naming: 0x10 names 13 rows, 0x01 and 0x11 name 9, and 0x02 names none
// and keeps the design caption with its two trailing spaces. Row 13 is pre-filled, so the test
// also checks that rows beyond the chosen count lose both name and value.
TEST(StatusDecoder, RectifierType) {
    for (auto [type, caption, rows] : {std::tuple{0x10, " Emerson ", 13}, std::tuple{0x01, " Huawei ", 9},
                                       std::tuple{0x11, " Huawei ", 9}, std::tuple{0x02, " Huawei  ", 0}}) {
        StatusView view;
        view.SG9.setText(1, 13, QStringLiteral("old"));
        decodeReply(BlockBuilder().allLinks().set(134, type), view);
        EXPECT_EQ(view.GroupBox10Caption, QString::fromLatin1(caption)) << type;
        for (int row = 1; row <= 13; ++row) {
            // A row's name is empty exactly when the row lies beyond the count for its type.
            EXPECT_EQ(view.SG9.text(0, row).isEmpty(), row > rows) << type << " row " << row;
            if (row > rows) {
                EXPECT_EQ(view.SG9.text(1, row), QString());
            }
        }
    }
}

// With the builder's default type byte, the 13-row naming applies. 32-bit values at 58 and 62 are
// signed with three decimals: 54000 gives 54.000 V and 0xFFFFFF9C, which is -100, gives -0.100 A.
// 87 at 66 is shown unscaled, and 0x80000000 at 90 gives the most negative value, -2147483.648.
// The codes at 56, 98 and 100 gain a text suffix only for values the decoder knows; 11 at 56 shows
// a bare number.
TEST(StatusDecoder, RectifierScalingAndTexts) {
    StatusView view;
    auto block = BlockBuilder().allLinks().set32(58, 54000).set32(62, 0xFFFFFF9C).set32(66, 87);
    block.set32(82, 4).set16(56, 11).set16(98, 2).set16(100, 13).set32(90, 0x80000000);
    decodeReply(block, view);
    EXPECT_EQ(view.SG9.text(0, 2), QStringLiteral("systemVoltage"));
    EXPECT_EQ(view.SG9.text(1, 2), QStringLiteral("54.000  V"));
    EXPECT_EQ(view.SG9.text(0, 3), QStringLiteral("systemCurrent "));
    EXPECT_EQ(view.SG9.text(1, 3), QStringLiteral("-0.100  A"));
    EXPECT_EQ(view.SG9.text(1, 4), QStringLiteral("87  %"));
    EXPECT_EQ(view.SG9.text(1, 1), QStringLiteral("11"));
    EXPECT_EQ(view.SG9.text(1, 10), QStringLiteral("-2147483.648  °C"));
    EXPECT_EQ(view.SG9.text(1, 12), QStringLiteral("2 (normal)"));
    EXPECT_EQ(view.SG9.text(1, 13), QStringLiteral("13 (MasterBateryTesting)"));

    // The same rows with other codes: 2 and 3 gain their texts, while 1 at byte 100 has none and
    // shows the bare number.
    decodeReply(block.set16(56, 2).set16(98, 3).set16(100, 1), view);
    EXPECT_EQ(view.SG9.text(1, 1), QStringLiteral("2 (normal - there are no activated alarms)"));
    EXPECT_EQ(view.SG9.text(1, 12), QStringLiteral("3 (errors)"));
    EXPECT_EQ(view.SG9.text(1, 13), QStringLiteral("1"));

    // Type 0x01 scales the same raw bytes by ten with one decimal: 54000 gives 5400.0 V and -100
    // gives -10.0 A. Byte 82 becomes a count in row 6, and code 3 at byte 100 is described in row
    // 9.
    decodeReply(block.set(134, 0x01).set16(100, 3), view);
    EXPECT_EQ(view.SG9.text(0, 1), QStringLiteral("hwDcsTotalVoltage"));
    EXPECT_EQ(view.SG9.text(1, 1), QStringLiteral("5400.0  V"));
    EXPECT_EQ(view.SG9.text(1, 2), QStringLiteral("-10.0  A"));
    EXPECT_EQ(view.SG9.text(1, 6), QStringLiteral("4  шт."));
    EXPECT_EQ(view.SG9.text(0, 9), QStringLiteral("hwBattsChargeStatus)"));
    EXPECT_EQ(view.SG9.text(1, 9), QStringLiteral("3 (battery group in the discharging state)"));
}

// Word 54 colours only the value column of the SG9 rows. Bit 0 has no visible effect, and 0x2002
// (bits 1 and 13) turns rows 1 and 13 yellow.
TEST(StatusDecoder, RectifierRowColours) {
    StatusView view;
    decodeReply(BlockBuilder().allLinks().set16(54, 0x0001), view);
    for (int row = 1; row <= 13; ++row)
        EXPECT_EQ(view.SG9.rowColour(row), White) << row;

    decodeReply(BlockBuilder().allLinks().set16(54, 0x2002), view);
    for (int row = 1; row <= 13; ++row)
        EXPECT_EQ(view.SG9.rowColour(row), row == 1 || row == 13 ? Yellow : White) << row;
    EXPECT_EQ(view.background(9, 0, 1), White); // the names column stays white

    // Clearing bit 7 of byte 33 (SG6 row 9) turns every rectifier row yellow, whatever word 54
    // holds.
    decodeReply(BlockBuilder().allLinks().set(33, 0x7F), view); // TQ7770 unreachable
    for (int row = 1; row <= 13; ++row)
        EXPECT_EQ(view.SG9.rowColour(row), Yellow) << row;

    // Under type 0x01 only its nine named rows turn yellow; rows 10 to 13 stay white.
    decodeReply(BlockBuilder().set(33, 0x7F).set(134, 1).set16(54, 0xFFFF), view);
    for (int row = 1; row <= 13; ++row)
        EXPECT_EQ(view.SG9.rowColour(row), row <= 9 ? Yellow : White) << row;
}

// Bytes 106 to 119 hold 6 to 19, so byte 106 shows up as Edit8 "6", 111 as Edit5 "11" and 119 as
// Edit18 "19". The words at 120 and 122 read unsigned (0xBEEF gives 48879), and byte 127 picks the
// RadioGroup1 item: 7 gives the last item, 3, and 2 gives 2. Bytes 40 and 134 together set the two
// radio buttons and RadioGroup2.
TEST(StatusDecoder, ConfigurationEcho) {
    auto block = BlockBuilder().allLinks();
    for (int k = 106; k <= 119; ++k)
        block.set(k, k - 100);
    block.set16(120, 260)
        .set16(122, 0xBEEF)
        .set(125, 7)
        .set(127, 7)
        .set(40, 2)
        .set16(132, 7778)
        .set(134, 0x10);

    StatusView view;
    // With echo off in the context, nothing is written to view.echo even for a full block.
    decodeReply(block, view, false);
    EXPECT_TRUE(view.echo.isEmpty());

    // The Modbus form carries no CRC digits, hence crcDigits false, and echo is on.
    decodeText(block.modbus(), view, false, true);
    const ConfigEcho& echo = view.echo;
    EXPECT_EQ(echo.Edit8, QStringLiteral("6"));
    EXPECT_EQ(echo.Edit5, QStringLiteral("11"));
    EXPECT_EQ(echo.Edit18, QStringLiteral("19"));
    EXPECT_EQ(echo.Edit10, QStringLiteral("260"));
    EXPECT_EQ(echo.Edit13, QStringLiteral("48879"));
    EXPECT_EQ(echo.Edit20, QStringLiteral("7"));
    EXPECT_EQ(echo.RadioGroup1, 3); // larger values select the last item
    EXPECT_EQ(echo.sRadioButton1, false);
    EXPECT_EQ(echo.sRadioButton2, true);
    EXPECT_EQ(echo.sEdit3, QStringLiteral("7778"));
    EXPECT_EQ(echo.RadioGroup2, 1);
    int i = 0;
    // ConfigEcho::edits() lists member pointers; after a complete block every listed edit must
    // hold a value.
    for (const auto& edit : ConfigEcho::edits())
        EXPECT_TRUE((echo.*edit.value).has_value()) << edit.objectName << i++;

    decodeText(block.set(40, 0).set(134, 0).set(127, 2).modbus(), view, false, true);
    EXPECT_EQ(view.echo.sRadioButton1, false);
    EXPECT_EQ(view.echo.sRadioButton2, false);
    EXPECT_EQ(view.echo.RadioGroup2, 0);
    EXPECT_EQ(view.echo.RadioGroup1, 2);

    // The echo describes one block: a later text reply carries none.
    decodeReply(block, view, false);
    EXPECT_TRUE(view.echo.isEmpty());
}

// The Modbus text of a 20.20.1 block ends before the box-2 and box-3 temperatures. The result is
// incomplete and past the end but not garbled, and it lists the eight unread sensors in block
// order. SG3 row 1 gets 21, SG4 row 1 keeps "old" because unread cells are not touched, and the
// link rows and echo are still filled.
TEST(StatusDecoder, ModbusBlockOfNewLayoutDecodesAsFarAsItGoes) {
    StatusView view;
    view.SG4.setText(1, 1, QStringLiteral("old"));
    auto block = BlockBuilder().version(20, 20, 1).allLinks().set(23, 21).set(137, 30).set(37, 1);
    const DecodeResult r = decodeText(block.modbus(), view, false, true);
    EXPECT_FALSE(r.complete);
    EXPECT_TRUE(r.pastEnd());
    EXPECT_FALSE(r.garbled());
    EXPECT_EQ(r.unreadNames(),
              (QStringList{QStringLiteral("T2 - 1"), QStringLiteral("T2 - 2"), QStringLiteral("T2, средняя"),
                           QStringLiteral("T2 - 3"), QStringLiteral("T2 - 4"), QStringLiteral("T3 - 1"),
                           QStringLiteral("T3 - 2"), QStringLiteral("T3, средняя")}));
    EXPECT_EQ(view.SG3.text(1, 1), QStringLiteral("21"));
    EXPECT_EQ(view.SG4.text(1, 1), QStringLiteral("old"));
    EXPECT_EQ(view.SG6.text(1, 15), QStringLiteral("OK"));
    EXPECT_FALSE(view.echo.isEmpty());
    // The fields that could not be read keep their place with an empty value.
    EXPECT_EQ(fieldCount(r.logLine), 43);
    EXPECT_TRUE(r.logLine.contains("T1-1=;21;"));
    EXPECT_TRUE(r.logLine.contains("T2-1=;;T2-2=;;T2sr=;;T2-3=;;T2-4=;;Heater-2=;0;"));
}

// BlockBuilder(146) builds the shorter block. With crcDigits true, the last characters are set
// aside as CRC, so byte 145 reads 9 into SG11 row 2 while byte 147 is reported unread and its cell
// keeps "old".
TEST(StatusDecoder, CrcDigitsAreNotBlockData) {
    // A new-layout reply two bytes short: its CRC digits must not be taken for bytes 146 and 147.
    StatusView view;
    view.SG11.setText(1, 3, QStringLiteral("old"));
    auto block = BlockBuilder(146).version(20, 12, 0).allLinks().set(145, 9);
    const DecodeResult r = decodeReply(block, view);
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.unreadNames(), QStringList{QStringLiteral("T3, средняя")});
    EXPECT_EQ(view.SG11.text(1, 2), QStringLiteral("9"));
    EXPECT_EQ(view.SG11.text(1, 3), QStringLiteral("old"));
}

TEST(StatusDecoder, NonHexDigitSkipsOnlyItsField) {
    StatusView view;
    view.SG3.setText(1, 1, QStringLiteral("old"));
    QByteArray text = BlockBuilder().version(20, 12, 0).allLinks().set(25, 0x12).set(23, 0x34).text();
    // The text starts with three header characters followed by two hex digits per byte, so index 3
    // + 46 + 1 = 50 is the low digit of byte 23.
    text[3 + 2 * 23 + 1] = 'G';
    // AddCRC appends the CRC characters, so crcDigits is true.
    const DecodeResult r = decodeText(AddCRC(text), view, true);
    ASSERT_EQ(r.unread.size(), 1);
    // The bad digit costs only the one-byte field at 23; the false last member matches garbled()
    // being true and pastEnd() false.
    EXPECT_EQ(r.unread[0], (UnreadField{QStringLiteral("T1 - 1"), 23, 1, false}));
    EXPECT_TRUE(r.garbled());
    EXPECT_FALSE(r.pastEnd());
    EXPECT_EQ(view.SG3.text(1, 1), QStringLiteral("old"));
    // Byte 25 (0x12) is still read as 18, so decoding goes on after a garbled field.
    EXPECT_EQ(view.SG3.text(1, 2), QStringLiteral("18"));
    EXPECT_TRUE(r.logLine.contains("T1-1=;;T1-2=;18;"));
}

TEST(StatusDecoder, LowerCaseDigitsAreAccepted) {
    StatusView view;
    // toLower() also lowers the header characters, yet the block decodes completely.
    const QByteArray text = BlockBuilder().version(20, 12, 0).allLinks().set(23, 0xEC).text().toLower();
    const DecodeResult r = decodeText(text, view, false);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(view.SG3.text(1, 1), QStringLiteral("-20"));
}

// Texts from empty up to a header plus one digit decode nothing, leave the view equal to the
// design state, and report Unknown layout. The log still has 19 fields: 3 date/time fields plus
// the 8 flag pairs, whose values are empty.
TEST(StatusDecoder, ShortAndEmptyBlocks) {
    const StatusView design;
    for (const QByteArray& text : {QByteArray(), QByteArrayLiteral("ZV"), QByteArrayLiteral("ZVK"),
                                   QByteArrayLiteral("ZVK1"), QByteArrayLiteral("ZVK14")}) {
        StatusView view;
        const DecodeResult r = decodeText(text, view, false);
        EXPECT_FALSE(r.complete);
        EXPECT_TRUE(r.pastEnd());
        EXPECT_EQ(r.layout, TemperatureLayout::Unknown);
        EXPECT_TRUE(view == design) << text.constData();
        EXPECT_EQ(fieldCount(r.logLine), 3 + 8 + 4 + 4); // flags fields stay, with empty values
    }

    // Version only: the identifier is still shown, the layout-bound sections are skipped.
    StatusView view;
    // Eighteen bytes reach the identifier at 14 to 17 but not word 18, so SG1 keeps its design
    // text. SG7 row 1 still gets a name, since alarm names follow only the version.
    const DecodeResult r = decodeText(BlockBuilder(18).version(20, 12, 0).set32(14, 77).text(), view, false);
    EXPECT_EQ(view.sLabel2, QStringLiteral("20.12"));
    EXPECT_EQ(view.sEdit1, QStringLiteral("77"));
    EXPECT_EQ(view.SG7.text(1, 1), QStringLiteral("Пропадание 220 В"));
    EXPECT_EQ(view.SG1.text(1, 1), design.SG1.text(1, 1));
    EXPECT_FALSE(r.complete);
}

TEST(StatusDecoder, UnreadableVersionSkipsLayoutSections) {
    StatusView view;
    QByteArray text = BlockBuilder().allLinks().set16(18, 0x0FFF).set16(38, 0xFFFF).text();
    // Index 3 + 2 × 1 = 5 is the high digit of byte 1, the minor version.
    text[3 + 2] = 'x'; // minor
    const DecodeResult r = decodeText(text, view, false);
    EXPECT_EQ(r.layout, TemperatureLayout::Unknown);
    EXPECT_TRUE(r.unreadNames().contains(QStringLiteral("minor")));
    // Word 18 does not depend on the version, so SG1 is decoded even though the layout is Unknown.
    EXPECT_EQ(view.SG1.text(1, 1), QStringLiteral("Дверь закрыта"));    // layout-free sections still run
    EXPECT_EQ(view.SG7.text(1, 1), QStringLiteral("Пропадание 220 В")); // major 0 is known: list A
    EXPECT_EQ(view.SG7.rowColour(1), Red);
    // With the minor unreadable, the version label stays empty.
    EXPECT_EQ(view.sLabel2, QString());
}
