// The adapter blocks as data: what each decoder makes of a block, byte for byte, and what it refuses.

#include "adapters/AdapterDecoders.h"
#include "AdapterFixture.h"
#include "adapters/ConditionerSettings.h"
#include "link/Outcome.h"

#include <gtest/gtest.h>

using namespace zvk;
using namespace zvk::test;
using namespace Qt::StringLiterals;

namespace {

// The fixed moment handed to ObnovSG14. The expected log lines begin with this date and time
// twice, once as "date;time;" and once as "date time;", so every log assertion depends on it.
const QDateTime Moment(QDate(2014, 3, 5), QTime(14, 7, 9));

// Decodes a conditioner reply and expects a ConditionView. On a refusal it records a failure
// carrying the refusal text, then returns an empty view so the calling test goes on instead of
// throwing from std::get.
ConditionView decoded(const QByteArray& line) {
    auto v = ObnovSG14(line, Moment);
    // gtest evaluates the streamed message only when the expectation fails, so std::get<QString>
    // runs only when the variant really holds the refusal text.
    EXPECT_TRUE(std::holds_alternative<ConditionView>(v)) << std::get<QString>(v).toStdString();
    return std::holds_alternative<ConditionView>(v) ? std::get<ConditionView>(v) : ConditionView{};
}

// Flattens each schematic entry to "text@x,y" so a whole drawing, positions and order included,
// can be compared as one list.
QStringList schematicTexts(const ConditionView& v) {
    QStringList out;
    for (const SchematicText& t : v.schematic)
        out << QStringLiteral("%1@%2,%3").arg(t.text).arg(t.x).arg(t.y);
    return out;
}

// The block of the log example: version 9, nothing switched on.
RegisterBlock exampleBlock() {
    // Byte 0 is the version; bytes 2 to 7 are T1 to T6 and byte 9 is T8, as the expected log
    // shows. Byte 1 (state flags) and byte 8 (mode flags) stay zero.
    RegisterBlock b(BlockConditioner);
    // The chained setters work because each returns the block itself.
    b.set(0, 9).set(2, 21).set(3, 19).set(4, 18).set(5, 25).set(6, 17).set(7, 12).set(9, 30);
    // setWord stores the high byte first, so 355 = 0x0163 becomes bytes 10 and 11 = 01 63. T7
    // reads this word in tenths, giving 35.5. Byte 77 (3) is Speed_inbox and byte 76 (0) is
    // Speed_out.
    b.setWord(10, 355).set(76, 0).set(77, 3);
    return b;
}

} // namespace

// Bit 7 is the sign and the low seven bits are the magnitude. An error is reported only when bits
// 7 and 6 are both set, and its code is the low six bits. So 0x7F reads +127 and 0xBF reads -63,
// but 0xC3 reads code 3.
TEST(SensorCode, SignAndMagnitudeOrAnErrorCode) {
    const std::pair<int, const char*> cases[] = {
        {0x19, "+ 25"}, {0x85, "- 5"},   {0xC3, "Error: code=3"}, {0x00, "+ 0"},
        {0x80, "- 0"},  {0x7F, "+ 127"}, {0xBF, "- 63"},          {0xFF, "Error: code=63"},
    };
    // The raw code is streamed so that a failing case names itself.
    for (const auto& [code, text] : cases)
        EXPECT_EQ(SensorCodeText(std::uint8_t(code)), QString::fromUtf8(text)) << code;
}

TEST(SensorBlocks, TheTwoModelsDecodeTheirOwnLayouts) {
    RegisterBlock m(Block5M);
    // In the TQ7710-5M layout the sensor codes run from byte 2, so byte 9 is the eighth row. Byte
    // 18 holds the count.
    m.set(2, 0x19).set(9, 0xC3).set(18, 0x06);
    // ROM slots are eight bytes each from byte 30. 30 + 8*2 is the third slot, so it shows up in
    // rows[2].
    m.setRom(30 + 8 * 2, {0x28, 0xFF, 0x6A, 0x0B, 0x41, 0x16, 0x03, 0x5C});
    const auto v5 = std::get<SensorGridView>(ObnovSG12(m.reply()));
    EXPECT_EQ(v5.rows[0]->code, QStringLiteral("19"));
    EXPECT_EQ(v5.rows[0]->value, QStringLiteral("19")) << "the TQ7710-5M code is shown raw";
    EXPECT_EQ(v5.rows[7]->value, QStringLiteral("C3"));
    EXPECT_EQ(v5.rows[2]->rom, QStringLiteral("28-FF-6A-0B-41-16-03-5C"));
    // A slot left at zero still shows eight "00" pairs rather than an empty text.
    EXPECT_EQ(v5.rows[1]->rom, QStringLiteral("00-00-00-00-00-00-00-00"));
    EXPECT_EQ(v5.count, QStringLiteral("6"));

    RegisterBlock m2(Block5M2);
    // The TQ7710-5M2 layout also starts its codes at byte 2, but its count is byte 11 and its
    // values pass through SensorCodeText.
    m2.set(2, 0x19).set(3, 0x85).set(4, 0xC3).set(11, 0x07);
    // Here the slots start at byte 12. 12 + 8*6 is the seventh slot, which ends at data byte 67.
    m2.setRom(12 + 8 * 6, {0x28, 1, 2, 3, 4, 5, 6, 0xAB});
    const auto v52 = std::get<SensorGridView>(ObnovSG13(m2.reply()));
    EXPECT_EQ(v52.rows[0]->value, QStringLiteral("+ 25"));
    EXPECT_EQ(v52.rows[1]->value, QStringLiteral("- 5"));
    EXPECT_EQ(v52.rows[2]->value, QStringLiteral("Error: code=3"));
    EXPECT_EQ(v52.rows[2]->code, QStringLiteral("C3"));
    EXPECT_EQ(v52.rows[6]->rom, QStringLiteral("28-01-02-03-04-05-06-AB"));
    EXPECT_FALSE(v52.rows[7].has_value()) << "the TQ7710-5M2 block has no eighth sensor";
    EXPECT_EQ(v52.count, QStringLiteral("7"));
}

TEST(ConditionerBlock, GridLogAndSchematicOfTheExample) {
    // The example block, decoded with Moment, gives the version label, the log line, the grid and
    // the schematic all at once.
    const ConditionView v = decoded(exampleBlock().reply());
    EXPECT_EQ(v.sLabel9, QStringLiteral("Версия ПО : 9"));
    // The temperatures are logged in the order T1 to T6, then T8, then T7 with one decimal. All
    // flags and mode fields are 0 because bytes 1 and 8 are zero and version 9 includes the mode
    // fields.
    EXPECT_EQ(
        QString::fromLatin1(v.logLine),
        QStringLiteral("05.03.2014;14:07:09;05.03.2014 14:07:09;T1=;21;T2=;19;T3=;18;T4=;25;T5=;17;T6=;12;"
                       "T8=;30;T7=;35.5;Compressor=;0;Maslo=;0;Drenaz=;0;FC=;0;T7_avar=;0;No_220V=;0;"
                       "Speed_inbox=;3;Speed_out=;0;TEST=;0;RTO-1=;0;RTO-2=;0;"));
    // Row 6 is T7. Its code is the word's four hex digits and its value is the word in tenths.
    EXPECT_EQ(v.grid.rows[6]->code, QStringLiteral("0163"));
    EXPECT_EQ(v.grid.rows[6]->value, QStringLiteral("35.5"));
    // The one-byte rows show the byte in hex as the code (0x15) and in decimal as the value (21).
    EXPECT_EQ(v.grid.rows[0]->code, QStringLiteral("15"));
    EXPECT_EQ(v.grid.rows[0]->value, QStringLiteral("21"));
    // With byte 1 zero the compressor is drawn switched off. The speed from byte 76 is drawn at
    // 167,281 and the speed from byte 77 at 712,285.
    EXPECT_EQ(schematicTexts(v),
              (QStringList{u"T1=21@555,346"_s, u"T2=19@473,108"_s, u"T3=18@567,108"_s, u"T4=25@761,90"_s,
                           u"T5=17@554,36"_s, u"T6=12@615,76"_s, u"T7=35.5@102,283"_s, u"T8=30@346,190"_s,
                           u"(Отключен)@327,252"_s, u"Speed=0@167,281"_s, u"Speed=3@712,285"_s}));
}

TEST(ConditionerBlock, FlagsTemperaturesAndTheVersionGate) {
    struct Case {
        const char* name;
        std::function<void(RegisterBlock&)> set;
        std::vector<const char*> drawn;    // texts expected among the schematic's
        std::vector<const char*> notDrawn; // texts that must not be there
        std::vector<const char*> logged;   // fragments of the log line
        std::vector<const char*> notLogged;
    };
    // 0x81 sets bits 0 and 7 of byte 1, the compressor and the missing supply. 0x7E sets bits 1 to
    // 6 and leaves the compressor off. The mode flags in byte 8 count only from version 9: 0x07
    // sets all three, and 0x02 sets only RTO-2. For negative temperatures, 0xF6 read as signed is
    // -10, and the word 0xFF9C is -100 tenths.
    const Case cases[] = {
        {"compressor and no supply",
         [](RegisterBlock& b) { b.set(1, 0x81); },
         {"(Включен)", "Отсутствует 220 В !!!"},
         {"(Отключен)", "Подогрев!"},
         {"Compressor=;1;", "No_220V=;1;", "Maslo=;0;"},
         {}},
        {"every state flag",
         [](RegisterBlock& b) { b.set(1, 0x7E); },
         {"(Отключен)", "Подогрев!", "Подогрев дренажа!", "ON", "Запрет включения (7,5 мин.)!",
          "Запрет отключения (3 мин.)!", "Температура хладагента аварийна или недоступна - компрессор OFF !"},
         {"(Включен)"},
         {"Maslo=;1;Drenaz=;1;FC=;1;T7_avar=;1;No_220V=;0;"},
         {}},
        {"speeds",
         [](RegisterBlock& b) { b.set(76, 5).set(77, 3); },
         {"Speed=5", "Speed=3"},
         {},
         {"Speed_inbox=;3;Speed_out=;5;"},
         {}},
        {"negative temperatures",
         [](RegisterBlock& b) { b.set(2, 0xF6).setWord(10, 0xFF9C); },
         {"T1=-10", "T7=-10.0"},
         {},
         {"T1=;-10;", "T7=;-10.0;"},
         {}},
        {"version 8 has no mode flags",
         [](RegisterBlock& b) { b.set(0, 8).set(8, 0x07); },
         {},
         {"TEST MODE", "RTO-1", "RTO-2"},
         {"Speed_out=;0;"},
         {"TEST=", "RTO-1=", "RTO-2="}},
        {"version 9 has them",
         [](RegisterBlock& b) { b.set(0, 9).set(8, 0x07); },
         {"TEST MODE", "RTO-1", "RTO-2"},
         {},
         {"TEST=;1;RTO-1=;1;RTO-2=;1;"},
         {}},
        {"only RTO-2",
         [](RegisterBlock& b) { b.set(0, 10).set(8, 0x02); },
         {"RTO-2"},
         {"TEST MODE", "RTO-1"},
         {"TEST=;0;RTO-1=;0;RTO-2=;1;"},
         {}},
    };
    // Each case starts from an all-zero block, so only the bytes a case sets differ from zero, the
    // version included.
    for (const Case& c : cases) {
        // SCOPED_TRACE adds the case's name to any failure inside this iteration.
        SCOPED_TRACE(c.name);
        RegisterBlock b(BlockConditioner);
        c.set(b);
        const ConditionView v = decoded(b.reply());
        // Only the texts are gathered. Positions are checked by the example test.
        QStringList drawn;
        for (const SchematicText& t : v.schematic)
            drawn << t.text;
        for (const char* t : c.drawn)
            EXPECT_TRUE(drawn.contains(QString::fromUtf8(t))) << t;
        for (const char* t : c.notDrawn)
            EXPECT_FALSE(drawn.contains(QString::fromUtf8(t))) << t;
        const QString log = QString::fromLatin1(v.logLine);
        for (const char* t : c.logged)
            EXPECT_TRUE(log.contains(QString::fromUtf8(t))) << log.toStdString();
        for (const char* t : c.notLogged)
            EXPECT_FALSE(log.contains(QString::fromUtf8(t))) << log.toStdString();
    }
    // T7's row: its own four digits and tenths.
    RegisterBlock b(BlockConditioner);
    // The word 0xFF9C as a signed value is -100 tenths.
    b.setWord(10, 0xFF9C);
    const ConditionView v = decoded(b.reply());
    // The code keeps the raw word's digits even when the value is negative.
    EXPECT_EQ(v.grid.rows[6]->code, QStringLiteral("FF9C"));
    EXPECT_EQ(v.grid.rows[6]->value, QStringLiteral("-10.0"));
}

TEST(ConditionerBlock, SettingsFieldsOfTheSecondTab) {
    RegisterBlock b(BlockConditioner);
    // Bytes 79 (0xFE) and 81 (0xD8) are read as signed, giving -2 and -40.
    b.set(78, 24).set(79, 0xFE).set(80, 10).set(81, 0xD8).set(82, 30).set(83, 20).set(84, 2).set(85, 5);
    b.set(86, 1).set(87, 2).set(88, 3).set(89, 4).set(104, 6);
    // setWord's shift keeps the sign, so -35 becomes 0xFFDD. The words are read in tenths: -35
    // gives "-3.5" and 450 gives "45.0".
    b.setWord(106, -35).setWord(108, 450).setWord(110, 600).setWord(112, -5);
    // A hash makes the comparison ignore order. A control named twice would keep only its last
    // text.
    QHash<QString, QString> fields;
    for (const auto& [control, text] : decoded(b.reply()).fields)
        fields.insert(control, text);
    const QHash<QString, QString> expected{
        {u"Edit30"_s, u"24"_s},   {u"Edit29"_s, u"-2"_s},   {u"Edit50"_s, u"10"_s},
        {u"Edit34"_s, u"-40"_s},  {u"Edit32"_s, u"30"_s},   {u"Edit31"_s, u"20"_s},
        {u"Edit40"_s, u"2"_s},    {u"Edit33"_s, u"5"_s},    {u"Edit35"_s, u"1"_s},
        {u"Edit36"_s, u"2"_s},    {u"Edit37"_s, u"3"_s},    {u"Edit38"_s, u"4"_s},
        {u"Edit60"_s, u"6"_s},    {u"Edit48"_s, u"-3.5"_s}, {u"Edit49"_s, u"45.0"_s},
        {u"Edit46"_s, u"60.0"_s}, {u"Edit47"_s, u"-0.5"_s},
    };
    EXPECT_EQ(fields, expected);
}

TEST(ConditionerBlock, DisplayTestReadsEveryByteAsFF) {
    // DisplayTestLine sets every data byte to 0xFF. So the version reads 255, a signed T1 reads
    // -1, and the T7 word 0xFFFF reads -1 tenth. Version 255 lets all three mode flags through.
    const ConditionView v = decoded(DisplayTestLine());
    EXPECT_EQ(v.sLabel9, QStringLiteral("Версия ПО : 255"));
    EXPECT_EQ(v.grid.rows[0]->value, QStringLiteral("-1"));
    EXPECT_EQ(v.grid.rows[6]->value, QStringLiteral("-0.1"));
    EXPECT_TRUE(v.logLine.endsWith("TEST=;1;RTO-1=;1;RTO-2=;1;"));
}

TEST(AdapterBlocks, ShortOrGarbledBlocksAreRefusedWhole) {
    const QByteArray sensors = RegisterBlock(Block5M).reply();
    const QByteArray sensors2 = RegisterBlock(Block5M2).reply();
    const QByteArray conditioner = RegisterBlock(BlockConditioner).reply();
    // Yields the refusal text, or an empty string when the decoder produced a view.
    const auto refusal = [](const auto& decoded) {
        return std::holds_alternative<QString>(decoded) ? std::get<QString>(decoded) : QString();
    };
    // The last data digit missing: the CRC's digits must not stand in for it.
    EXPECT_EQ(refusal(ObnovSG12(sensors.left(7 + 2 * Block5M - 1))), Outcome::BadLength);
    // The TQ7710-5M2's last ROM code ends at data byte 67, before the end of its block.
    EXPECT_EQ(refusal(ObnovSG13(sensors2.left(7 + 2 * 68 - 1))), Outcome::BadLength);
    // The decoder needs only the bytes it reads. A line ending right after data byte 67, with no
    // CRC digits, decodes.
    EXPECT_TRUE(refusal(ObnovSG13(sensors2.left(7 + 2 * 68))).isEmpty());
    EXPECT_EQ(refusal(ObnovSG14(conditioner.left(7 + 2 * BlockConditioner - 1), Moment)), Outcome::BadLength);
    // The adapter's error text and an empty line are both refused as too short, not as garbled.
    EXPECT_EQ(refusal(ObnovSG14("MBADRW=ERROR_READ", Moment)), Outcome::BadLength);
    EXPECT_EQ(refusal(ObnovSG14(QByteArray(), Moment)), Outcome::BadLength);
    // Exactly long enough decodes.
    EXPECT_TRUE(refusal(ObnovSG12(sensors.left(7 + 2 * Block5M))).isEmpty());
    QByteArray garbled = conditioner;
    // Index 7 + 2*50 is the first digit of data byte 50. A non-hex digit there gives a format
    // error, not a length error.
    garbled[7 + 2 * 50] = 'G';
    EXPECT_TRUE(refusal(ObnovSG14(garbled, Moment)).startsWith(QStringLiteral(" Ошибка формата ответа: ")));
    // One data byte is too few for an RTO-2 reply. The operations test decodes a two-byte reply.
    EXPECT_EQ(refusal(DecodeRto2("MBADRW=05")), Outcome::BadLength);
    // Three bytes are too few for CONDISH, which the Condish test decodes from four. A non-hex
    // pair of the right length is a format error instead.
    EXPECT_EQ(refusal(DecodeCondish("CONDISH=051E00")), Outcome::BadLength);
    EXPECT_TRUE(refusal(DecodeCondish("CONDISH=051E00X1ABCD")).startsWith(QStringLiteral(" Ошибка формата")));
}

TEST(RomCodes, DigitsWritesAndTheSlotInABlock) {
    // The dashes are dropped and the letter case is kept as typed.
    EXPECT_EQ(RomDigits(QStringLiteral("28-ff-6A-0B-41-16-03-5C")), QByteArray("28ff6A0B4116035C"));
    // A non-hex digit, a short code and an empty field each yield an empty optional.
    for (const char* bad : {"28-FF-6A-0B-00-00-00-9G", "28-FF-6A-0B-00-00-00-9_", "28-FF-6A", ""})
        EXPECT_FALSE(RomDigits(QString::fromLatin1(bad))) << bad;

    QStringList writes;
    // Slot 3 of slave 10 takes four words, registers 3 to 6, holding two ROM bytes each. A fifth
    // write puts the slot number into register 7. chopped(4) removes the request's last four
    // characters, its CRC.
    for (const RegisterWrite& w : RomWrites(Tq7710_5M().rom, "28FF6A0B4116035C", 3))
        writes << QString::fromLatin1(AdapterBus::writeRequest(10, w).chopped(4));
    EXPECT_EQ(writes,
              (QStringList{u"ZVK+MBADWW=0A0328FF"_s, u"ZVK+MBADWW=0A046A0B"_s, u"ZVK+MBADWW=0A054116"_s,
                           u"ZVK+MBADWW=0A06035C"_s, u"ZVK+MBADWW=0A070003"_s}));
    // The read request is the slave (0A), the first register (00) and the count 0x2F = 47
    // registers, the whole 94-byte block, followed by "?".
    EXPECT_EQ(AdapterBus::readRequest(10, Tq7710_5M().rom.read), QByteArray("ZVK+MBADRW0A002F?"));

    RegisterBlock b(Block5M);
    b.setRom(30 + 16, {0x28, 0xFF, 0x6A, 0x0B, 0x41, 0x16, 0x03, 0x5C});
    const QByteArray line = b.reply();
    // Slot 3 begins at data byte 46, which is character 7 + 92 = 99 of the reply. The slot is
    // returned as those 16 characters of the line itself.
    EXPECT_EQ(RomInBlock(Tq7710_5M().rom, line, 3), line.mid(99, 16)) << "positions 100 to 115";
    EXPECT_EQ(RomInBlock(Tq7710_5M().rom, line, 3), QByteArray("28FF6A0B4116035C"));
    // Slot 8 lies outside a TQ7710-5M2 block, so there is nothing to compare and the result is
    // empty.
    EXPECT_FALSE(RomInBlock(Tq7710_5M2().rom, RegisterBlock(Block5M2).reply(), 8)) << "no slot 8 to compare";
}

TEST(SensorCount, ValidationOrderAndItsRegister) {
    // The checks run in order: not a plain non-negative integer (empty and "-1" included), then
    // zero, then above 8.
    const std::pair<const char*, QString> refused[] = {
        {"x", SensorCountText::NotInteger},  {"", SensorCountText::NotInteger},
        {"-1", SensorCountText::NotInteger}, {"0", SensorCountText::Zero},
        {"9", SensorCountText::Above},
    };
    for (const auto& [text, message] : refused)
        EXPECT_EQ(std::get<QString>(ValidateSensorCount(QString::fromLatin1(text))), message) << text;
    EXPECT_EQ(std::get<int>(ValidateSensorCount(QStringLiteral("8"))), 8);
    // The two models place the count differently. The TQ7710-5M2 puts it in the high byte of
    // register 4 and the TQ7710-5M in the low byte of register 2.
    EXPECT_EQ(AdapterBus::writeRequest(28, SensorCountWrite(Tq7710_5M2(), 6)).chopped(4),
              QByteArray("ZVK+MBADWW=1C040600"));
    EXPECT_EQ(AdapterBus::writeRequest(9, SensorCountWrite(Tq7710_5M(), 6)).chopped(4),
              QByteArray("ZVK+MBADWW=09020006"));
}

TEST(ConditionerSettings, DecimalsInTenthsHalvesToEven) {
    // Values are parsed to tenths, with exact halves going to the even neighbour: 0.25 is 2.5
    // tenths and becomes 2, 0.35 becomes 4, and -0.15 becomes -2. Spaces are trimmed, and a
    // leading plus, a bare ".5" and "5." are accepted. Commas, exponents, a second dot and the
    // ten-digit number are refused.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"-3.5", -35}, {"45", 450},   {"-5.5", -55}, {"0.25", 2},   {"0.35", 4}, {"0.251", 3},
        {"-0.05", 0},  {"-0.15", -2}, {" 2.5 ", 25}, {".5", 5},     {"5.", 50},  {"+1.04", 10},
        {"1,5", {}},   {"", {}},      {".", {}},     {"1.2.3", {}}, {"1e2", {}}, {"1234567890", {}},
    };
    for (const auto& [text, tenths] : cases)
        EXPECT_EQ(DecimalTenths(QString::fromLatin1(text)), tenths) << text;
}

// The button name must exist, because the looked-up setting is dereferenced without a check. Each
// request has its CRC removed so the requests can be compared as text.
QStringList requests(const char* button, const FieldValues& values) {
    QStringList out;
    for (const RegisterWrite& w :
         SettingWrites(*conditionerSettingButton(QString::fromLatin1(button)), values))
        out << QString::fromLatin1(AdapterBus::writeRequest(ConditionerSlave, w).chopped(4));
    return out;
}
QString check(const char* button, const FieldValues& values) {
    // An empty string means the values passed.
    return ValidateSetting(*conditionerSettingButton(QString::fromLatin1(button)), values)
        .value_or(QString());
}

TEST(ConditionerSettings, EachButtonChecksInOrderThenWritesItsRegisters) {
    FieldValues v52{{u"Edit48"_s, u"-3.5"_s}, {u"Edit49"_s, u"45"_s}, {u"Edit50"_s, u"10"_s}};
    EXPECT_EQ(check("sBitBtn52", v52), QString());
    // The writes go to slave 0x26. -3.5 becomes -35 (FFDD) in register 0x13, 45 becomes 450 (01C2)
    // in 0x14, and the period 10 goes to 0x17, in that order.
    EXPECT_EQ(requests("sBitBtn52", v52),
              (QStringList{u"ZVK+MBADWW=2613FFDD"_s, u"ZVK+MBADWW=261401C2"_s, u"ZVK+MBADWW=2617000A"_s}));
    // The order of the checks: decimals, then the period's characters, then its range.
    const std::pair<FieldValues, QString> refused52[] = {
        {controls({{"Edit48", "-3,5"}, {"Edit49", "45"}, {"Edit50", "x"}}),
         ConditionerText::RefrigerantChars},
        {controls({{"Edit48", "-3.5"}, {"Edit49", "45"}, {"Edit50", "x"}}), ConditionerText::PeriodChars},
        {controls({{"Edit48", "-3.5"}, {"Edit49", "45"}, {"Edit50", "0"}}), ConditionerText::PeriodRange},
        {controls({{"Edit48", "-3.5"}, {"Edit49", "45"}, {"Edit50", "61"}}), ConditionerText::PeriodRange},
    };
    for (const auto& [values, message] : refused52)
        EXPECT_EQ(check("sBitBtn52", values), message);

    // A paired register takes its first field in the high byte: 24 (0x18) with -2 (0xFE), and 30
    // (0x1E) with 20 (0x14).
    EXPECT_EQ(requests("sBitBtn45", controls({{"Edit29", "-2"}, {"Edit30", "24"}})),
              QStringList{u"ZVK+MBADWW=260518FE"_s});
    EXPECT_EQ(requests("sBitBtn46", controls({{"Edit31", "20"}, {"Edit32", "30"}})),
              QStringList{u"ZVK+MBADWW=26071E14"_s});
    EXPECT_EQ(requests("sBitBtn47", controls({{"Edit33", "-5"}})), QStringList{u"ZVK+MBADWW=260800FB"_s});
    // 2.25 is 22.5 tenths and goes to the even 22 (0x16). Edit34 accepts 255 and writes it
    // unsigned.
    EXPECT_EQ(requests("sBitBtn48", controls({{"Edit46", "-5.5"}, {"Edit47", "2.25"}, {"Edit34", "255"}})),
              (QStringList{u"ZVK+MBADWW=2615FFC9"_s, u"ZVK+MBADWW=26160016"_s, u"ZVK+MBADWW=260600FF"_s}));
    EXPECT_EQ(
        requests("sBitBtn49", controls({{"Edit35", "1"}, {"Edit36", "2"}, {"Edit37", "3"}, {"Edit38", "4"}})),
        (QStringList{u"ZVK+MBADWW=26090102"_s, u"ZVK+MBADWW=260A0304"_s}));
    EXPECT_EQ(requests("sBitBtn50", controls({{"Edit40", "5"}})), QStringList{u"ZVK+MBADWW=26180005"_s});
    EXPECT_EQ(requests("sBitBtn65", controls({{"Edit60", "6"}})), QStringList{u"ZVK+MBADWW=26120607"_s});
    // These two buttons need no fields. They write 1 and 0 to register 0x19.
    EXPECT_EQ(requests("sBitBtn64", {}), QStringList{u"ZVK+MBADWW=26190001"_s});
    EXPECT_EQ(requests("sBitBtn63", {}), QStringList{u"ZVK+MBADWW=26190000"_s});
    EXPECT_EQ(requests("sBitBtn62", controls({{"Edit64", "10"}, {"Edit65", "20"}})),
              QStringList{u"ZVK+MBADWW=261B0A14"_s});

    EXPECT_EQ(check("sBitBtn50", controls({{"Edit40", "6"}})), ConditionerText::SpeedRange);
    EXPECT_EQ(check("sBitBtn50", controls({{"Edit40", "a"}})), ConditionerText::Chars);
    EXPECT_EQ(
        check("sBitBtn49", controls({{"Edit35", "1"}, {"Edit36", ""}, {"Edit37", "3"}, {"Edit38", "4"}})),
        ConditionerText::CharsSpaced);
    // Edit34 takes whole numbers only, so "1.5" fails the character check.
    EXPECT_EQ(check("sBitBtn48", controls({{"Edit46", "1"}, {"Edit47", "2"}, {"Edit34", "1.5"}})),
              ConditionerText::Chars);
    EXPECT_EQ(check("sBitBtn64", {}), QString());
}

TEST(Condish, FieldsFlagsAndTheWrite) {
    // Byte 0x1E gives Edit63 as 30. The flag byte 0x81 sets td[0] and td[7], bits 0 and 7.
    const auto view = std::get<CondishView>(DecodeCondish(crcFramed("CONDISH=051E0081")));
    EXPECT_EQ(view.Edit62, QStringLiteral("5"));
    EXPECT_EQ(view.Edit63, QStringLiteral("30"));
    EXPECT_EQ(view.Label81, QStringLiteral("0"));
    EXPECT_EQ(view.td, (std::array<bool, 8>{true, false, false, false, false, false, false, true}));
    // -1 is written as one byte, FF. The request carries its CRC.
    EXPECT_EQ(CondishWrite(QStringLiteral("5"), QStringLiteral("-1")), crcFramed("ZVK+CONDISH=05FF"));
    // A non-integer yields no request at all.
    EXPECT_FALSE(CondishWrite(QStringLiteral("5"), QStringLiteral("1.5")));
}
