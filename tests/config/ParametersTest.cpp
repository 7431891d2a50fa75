/*
 * Table-driven tests fix how a parameter group's reply becomes control values, how control values
 * become a write request, and which check refuses a write first. Each of the three parameterised
 * suites takes a case struct, looks up the group's layout with parameterGroup, and calls
 * DecodeParameterReply, BuildParameterWrite or ValidateParameters. Their results are, in turn, a
 * variant of values or outcome text, a variant of bytes or outcome text, and an optional error
 * text. Expected replies and requests are framed with crcFramed, so a case states only its data.
 * The last test fixes the exact wording of the error boxes.
 */
#include "config/Parameters.h"
#include "ConfigFixture.h"
#include "config/Codecs.h"
#include "link/Frames.h"
#include "link/Outcome.h"

#include <gtest/gtest.h>

using namespace zvk;
using namespace zvk::test;

namespace {

namespace E = ParameterErrors;

// ---- Decoding of replies beyond the plain layouts -------------------------------------------------

struct DecodeCase {
    // Becomes the test-name suffix through the lambda at the end of the instantiation, so it must
    // be a unique identifier made of letters, digits and underscores, as googletest requires.
    const char* name;
    // Selects the layout under test through parameterGroup, so each case exercises the real table
    // for its group.
    Group group;
    // The whole reply as received, with its CRC when the group has one; most cases build it with
    // crcFramed or wrongCrc.
    QByteArray line;
    ParameterValues values; // filled on success
    QString failure;        // the outcome text instead; null: success
};
// Lets googletest print a failing parameter by its name instead of as the raw bytes of the struct.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

// Empty fixture: each case's data comes only from GetParam().
class DecodeReply : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeReply, FillsOnlyWhatAWholeRightReplyCarries) {
    const DecodeCase& c = GetParam();
    // The same group table drives both the decoder and the write builder below, so a layout change
    // shows up in both suites.
    const auto result = DecodeParameterReply(parameterGroup(c.group), c.line);
    // Only a null text, such as NoFailure, selects the success branch; an empty but non-null text
    // would still be treated as an expected failure.
    if (c.failure.isNull()) {
        // The streamed message is evaluated only when the assertion fails, which is exactly when
        // the variant holds a QString, so std::get cannot throw here.
        ASSERT_TRUE(std::holds_alternative<ParameterValues>(result))
            << std::get<QString>(result).toStdString();
        // The values compare as a whole. An extra or missing control fails the case, and an empty
        // expected set, as for TIPES=03, requires that nothing be filled.
        EXPECT_EQ(std::get<ParameterValues>(result), c.values);
    } else {
        // The variant cannot carry values together with an error, so a failing decode hands back
        // only its outcome text.
        ASSERT_TRUE(std::holds_alternative<QString>(result)) << "nothing may be filled";
        EXPECT_EQ(std::get<QString>(result), c.failure);
    }
}

QByteArray wrongCrc(const QByteArray& text) {
    QByteArray line = crcFramed(text);
    // crcFramed first gives a correct CRC; flipping only its last character between '0' and '1'
    // keeps the length right and makes the CRC certain to differ.
    line[line.size() - 1] = line.back() == '0' ? '1' : '0';
    return line;
}
QString badDigits(const QByteArray& line) {
    // The expected text is the BadDigits prefix followed by the whole framed line as fromWire
    // converts it, including the CRC digits.
    return ParameterText::BadDigits + fromWire(line);
}

// Default-constructed, so isNull() is true and the decode test takes its success branch.
const QString NoFailure;

INSTANTIATE_TEST_SUITE_P(
    Replies, DecodeReply,
    ::testing::Values(
        // Only the timeouts reply has a fixed length, and it is tested before the CRC.
        DecodeCase{"VtTwelveCharacters", Group::VT, crcFramed("VT=1E0A0"), {}, Outcome::BadLength},
        DecodeCase{"VtFourteenCharacters", Group::VT, crcFramed("VT=1E0A05F"), {}, Outcome::BadLength},
        DecodeCase{"VtShortAndWrongCrc", Group::VT, wrongCrc("VT=1E0A0"), {}, Outcome::BadLength},
        DecodeCase{"VtWrongCrc", Group::VT, wrongCrc("VT=1E0A05"), {}, Outcome::BadCrc},
        // The CRC of "VT=1E0A05" is B277: in lower case it does not match.
        DecodeCase{"VtLowerCaseCrc", Group::VT, "VT=1E0A05b277", {}, Outcome::BadCrc},
        DecodeCase{"VtLowerCaseData", Group::VT, crcFramed("VT=1e0a05"),
                   controls({{"Edit25", "30"}, {"Edit27", "10"}, {"Edit28", "5"}}), NoFailure},
        DecodeCase{"PgtWrongCrc", Group::PGT, wrongCrc("PGT=D87F80FF0019E7"), {}, Outcome::BadCrc},
        // A right CRC over too few characters: nothing is read past the end.
        DecodeCase{"PguShort", Group::PGU, crcFramed("PGU=0F00B4"), {}, Outcome::BadLength},
        DecodeCase{"PgtNoData", Group::PGT, crcFramed("PGT="), {}, Outcome::BadLength},
        DecodeCase{"LanMacOnly", Group::LAN, crcFramed("LAN=001A2B3C4D5E"), {}, Outcome::BadLength},
        DecodeCase{"LanPortCut",
                   Group::LAN,
                   crcFramed("LAN=001A2B3C4D5EFFFFFF00C0A80101C0A801641E6"),
                   {},
                   Outcome::BadLength},
        DecodeCase{"SrvapnNoPort", Group::SRVAPN, crcFramed("SRVAPN=C0A80164"), {}, Outcome::BadLength},
        DecodeCase{
            "ImeiEepromShort", Group::IMEI_EEPROM, crcFramed("IMEI_EEPROM=FFFF"), {}, Outcome::BadLength},
        DecodeCase{"TipesNoDigits", Group::TIPES, crcFramed("TIPES="), {}, Outcome::BadLength},
        // Characters that are not hex digits give no value at all.
        DecodeCase{"PgtLetterPastF",
                   Group::PGT,
                   crcFramed("PGT=D8G07F80FF0019"),
                   {},
                   badDigits(crcFramed("PGT=D8G07F80FF0019"))},
        DecodeCase{
            "PguBlank", Group::PGU, crcFramed("PGU= F00B40A"), {}, badDigits(crcFramed("PGU= F00B40A"))},
        DecodeCase{"ConsrvAddress",
                   Group::CONSRV,
                   crcFramed("CONSRV=0A0000Z11985"),
                   {},
                   badDigits(crcFramed("CONSRV=0A0000Z11985"))},
        DecodeCase{"LanPort",
                   Group::LAN,
                   crcFramed("LAN=001A2B3C4D5EFFFFFF00C0A80101C0A80164+E61"),
                   {},
                   badDigits(crcFramed("LAN=001A2B3C4D5EFFFFFF00C0A80101C0A80164+E61"))},
        DecodeCase{"MbCyrillic",
                   Group::MB,
                   crcFramed("MB=\xC0\xC1\xC2\xC3"),
                   {},
                   badDigits(crcFramed("MB=\xC0\xC1\xC2\xC3"))},
        // Longer than the layout is no error: the fields are where they are.
        DecodeCase{"PguLonger", Group::PGU, crcFramed("PGU=0F00B40A99"),
                   controls({{"Edit10", "240"}, {"Edit13", "180"}, {"Edit20", "10"}}), NoFailure},
        DecodeCase{"PguFullScale", Group::PGU, crcFramed("PGU=FFF000FF"),
                   controls({{"Edit10", "4095"}, {"Edit13", "0"}, {"Edit20", "255"}}), NoFailure},
        DecodeCase{"SrvapnEmptyApn", Group::SRVAPN, crcFramed("SRVAPN=C0A801640C97"),
                   controls({{"sMaskEdit1", "192.168.001.100"}, {"sEdit2", "3223"}, {"sEdit6", ""}}),
                   NoFailure},
        // The meter type is the second digit alone; another digit leaves both buttons as they are.
        DecodeCase{"TipesMercury", Group::TIPES, crcFramed("TIPES=02"),
                   controls({{"sRadioButton1", "0"}, {"sRadioButton2", "1"}}), NoFailure},
        DecodeCase{"TipesOtherType", Group::TIPES, crcFramed("TIPES=03"), {}, NoFailure},
        DecodeCase{"TipesFirstDigitIgnored", Group::TIPES, crcFramed("TIPES=F1"),
                   controls({{"sRadioButton1", "1"}, {"sRadioButton2", "0"}}), NoFailure},
        DecodeCase{"ModesBitZeroOnly", Group::MODES, crcFramed("MODES=02"), controls({{"sRadioGroup2", "0"}}),
                   NoFailure},
        DecodeCase{"ConfigPortZero", Group::MODECONFIGPORT, crcFramed("MODECONFIGPORT=00"),
                   controls({{"RadioGroup2", "0"}}), NoFailure},
        DecodeCase{"KolakbBeyondTheLastItem", Group::KOLAKB, crcFramed("KOLAKB=FF"),
                   controls({{"RadioGroup1", "3"}}), NoFailure},
        DecodeCase{"TipivpBeyondTheLastItem", Group::TIPIVP, crcFramed("TIPIVP=02"),
                   controls({{"RadioGroup3", "1"}}), NoFailure},
        DecodeCase{"GeneralModeFirst", Group::GENERAL_MODE, crcFramed("GENERAL_MODE=00"),
                   controls({{"sRadioGroup3", "0"}}), NoFailure},
        DecodeCase{"MbExactHalfToEven", Group::MB, crcFramed("MB=927C"), controls({{"Edit2", "2604166"}}),
                   NoFailure},
        DecodeCase{"UnitIdTopBit", Group::IMEI_EEPROM, crcFramed("IMEI_EEPROM=80000000"),
                   controls({{"sEdit7", "-2147483648"}}), NoFailure},
        DecodeCase{"UnitId", Group::IMEI_EEPROM, crcFramed("IMEI_EEPROM=00BC614E"),
                   controls({{"sEdit7", "12345678"}}), NoFailure},
        // The modem's IMEI has no CRC test: everything after "=" is shown, whatever it is.
        DecodeCase{"ImeiEmpty", Group::IMEI_MODEMA, "IMEI_MODEMA=", controls({{"sEdit8", ""}}), NoFailure},
        DecodeCase{"ImeiAsItStands", Group::IMEI_MODEMA, "IMEI_MODEMA=35693803564380 \xC8\xCC\xC5\xC9",
                   controls({{"sEdit8", "35693803564380 ИМЕЙ"}}), NoFailure}),
    [](const ::testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// ---- Write requests beyond the plain layouts ------------------------------------------------------

struct BuildCase {
    // Used as the test-name suffix, with the same identifier rules as in the decode cases.
    const char* name;
    Group group;
    // The control texts given to the request builder, keyed by control name through controls().
    ParameterValues values;
    QByteArray body; // the request without its CRC; empty: a failure naming the field
    // Null for a success case; otherwise a UTF-8 fragment, the field's name, that the failure text
    // must contain.
    const char* failureNames = nullptr;
};
// Prints a build case by its name, as for decode cases.
void PrintTo(const BuildCase& c, std::ostream* os) {
    *os << c.name;
}

// Empty fixture; the cases come from GetParam().
class BuildWrite : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildWrite, RequestFromTheControls) {
    const BuildCase& c = GetParam();
    // Built from the same group layout the decode suite uses.
    const auto request = BuildParameterWrite(parameterGroup(c.group), c.values);
    if (!c.failureNames) {
        ASSERT_TRUE(std::holds_alternative<QByteArray>(request)) << std::get<QString>(request).toStdString();
        // The expected body gets its CRC from crcFramed as well, so the comparison covers both the
        // data digits and the framing.
        EXPECT_EQ(std::get<QByteArray>(request), crcFramed(c.body));
    } else {
        ASSERT_TRUE(std::holds_alternative<QString>(request));
        const QString failure = std::get<QString>(request);
        // Only the leading space and the field name are fixed here; the rest of the wording can
        // change without breaking these cases.
        EXPECT_TRUE(failure.startsWith(QLatin1Char(' '))) << "an outcome text begins with a space";
        // fromUtf8 is needed because some field names, such as the LAN port's, contain Cyrillic
        // letters in the source literal.
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.failureNames))) << failure.toStdString();
    }
}

// The Modbus cases fit a count of the entered value times 0.0144, rounded to nearest. 34 gives
// 0.49 and so 0000, 35 gives 0.504 and so 0001, 100 gives 1.44 and so 0001, and 4550000 gives
// exactly 65520, FFF0. A negative unit ID goes out as 32-bit two's complement, so -1234567 becomes
// FFED2979. An empty APN adds nothing after the port digits, and a port that is empty or holds a
// letter or trailing blank fails at conversion.
INSTANTIATE_TEST_SUITE_P(
    Requests, BuildWrite,
    ::testing::Values(
        BuildCase{"Mb70", Group::MB, controls({{"Edit2", "70"}}), "ZVK+MB=0001"},
        BuildCase{"Mb100", Group::MB, controls({{"Edit2", "100"}}), "ZVK+MB=0001"},
        BuildCase{"Mb34", Group::MB, controls({{"Edit2", "34"}}), "ZVK+MB=0000"},
        BuildCase{"Mb35", Group::MB, controls({{"Edit2", "35"}}), "ZVK+MB=0001"},
        BuildCase{"MbLabelMaximum", Group::MB, controls({{"Edit2", "4550000"}}), "ZVK+MB=FFF0"},
        BuildCase{"UnitIdNegative", Group::IMEI_EEPROM, controls({{"sEdit7", "-1234567"}}),
                  "ZVK+IMEI_EEPROM=FFED2979"},
        BuildCase{"SrvapnEmptyApn", Group::SRVAPN,
                  controls({{"sMaskEdit1", "010.000.000.001"}, {"sEdit2", "3223"}, {"sEdit6", ""}}),
                  "ZVK+SRVAPN=0A0000010C97"},
        // Neither meter button chosen (a status block with another type): no data digits at all.
        BuildCase{"TipesNeitherButton", Group::TIPES,
                  controls({{"sRadioButton1", "0"}, {"sRadioButton2", "0"}}), "ZVK+TIPES="},
        BuildCase{"TipesEnergomera", Group::TIPES, controls({{"sRadioButton1", "1"}, {"sRadioButton2", "0"}}),
                  "ZVK+TIPES=01"},
        BuildCase{"ModesDirect", Group::MODES, controls({{"sRadioGroup2", "0"}}), "ZVK+MODES=00"},
        BuildCase{"KolakbThird", Group::KOLAKB, controls({{"RadioGroup1", "2"}}), "ZVK+KOLAKB=02"},
        BuildCase{"PortModeModbus", Group::MODECONFIGPORT, controls({{"RadioGroup2", "0"}}),
                  "ZVK+MODECONFIGPORT=00"},
        // Ports are only required to be integers when they are converted; they name their field.
        BuildCase{"SrvapnPortNotInteger",
                  Group::SRVAPN,
                  controls({{"sMaskEdit1", "010.000.000.001"}, {"sEdit2", "32a3"}, {"sEdit6", "apn"}}),
                  {},
                  "PORT server"},
        BuildCase{"ConsrvPortEmpty",
                  Group::CONSRV,
                  controls({{"sMaskEdit2", "010.000.000.001"}, {"sEdit3", ""}}),
                  {},
                  "PORT server"},
        BuildCase{"LanPortNotInteger",
                  Group::LAN,
                  controls({{"sMaskEdit6", "00-1A-2B-3C-4D-5E"},
                            {"sMaskEdit7", "255.255.255.000"},
                            {"sMaskEdit8", "192.168.001.001"},
                            {"sMaskEdit9", "192.168.001.100"},
                            {"sEdit5", "80 "}}),
                  {},
                  "PORT блока (server)"}),
    [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

// ---- Checks before a write, in their order ------------------------------------------------------

struct CheckCase {
    // Used as the test-name suffix, with the same identifier rules as above.
    const char* name;
    Group group;
    // Control texts checked by ValidateParameters.
    ParameterValues values;
    // Held by pointer so each expectation is the library's own constant, compared by value, and
    // null can mean that no error is expected.
    const QString* error; // null: the write may go ahead
};
// Prints a check case by its name.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// Empty fixture; the cases come from GetParam().
class ValidateWrite : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ValidateWrite, FirstFailingCheckIsTheOneReported) {
    const CheckCase& c = GetParam();
    const std::optional<QString> error = ValidateParameters(parameterGroup(c.group), c.values);
    if (!c.error) {
        // The message dereferences the optional, and it is evaluated only when the expectation
        // fails, that is, only when a value is present.
        EXPECT_FALSE(error.has_value()) << error->toStdString();
    } else {
        // Comparing the optional with a QString checks both that an error is reported and that it
        // is the text of the first failing check.
        EXPECT_EQ(error, *c.error);
    }
}

// The timeouts group's three controls in group order: registration, CONNECT wait and hold time.
ParameterValues vt(const char* registration, const char* connect, const char* hold) {
    return controls({{"Edit25", registration}, {"Edit27", connect}, {"Edit28", hold}});
}
// Upper threshold, lower threshold and hysteresis for the voltage group.
ParameterValues pgu(const char* upper, const char* lower, const char* hysteresis) {
    return controls({{"Edit10", upper}, {"Edit13", lower}, {"Edit20", hysteresis}});
}
// The five LAN controls. The port defaults to a valid value, so only cases that test the port need
// to give it.
ParameterValues lan(const char* mac, const char* mask, const char* gateway, const char* address,
                    const char* port = "7777") {
    return controls({{"sMaskEdit6", mac},
                     {"sMaskEdit7", mask},
                     {"sMaskEdit8", gateway},
                     {"sMaskEdit9", address},
                     {"sEdit5", port}});
}
// A well-formed MAC in the dash-separated layout of its mask edit.
const char* const Mac = "00-1A-2B-3C-4D-5E";
// A valid address in the zero-padded, three-digit-per-byte form the mask edit produces.
const char* const Ip = "192.168.001.100";
// An address edit left blank, with the mask's dots and blanks where digits go. It fails the
// character check, not the range check.
const char* const NoIp = "   .   .   .   ";

// Order traced from the cases: characters in every field come first, so an empty field, a trailing
// blank or a letter wins over 300 elsewhere. Next comes any field above 255, then registration
// below 20, then CONNECT below 5, then hold below 5. 20, 5, 5 and 255, 255, 255 are the edges that
// pass.
INSTANTIATE_TEST_SUITE_P(
    Timeouts, ValidateWrite,
    ::testing::Values(CheckCase{"Lowest", Group::VT, vt("20", "5", "5"), nullptr},
                      CheckCase{"Highest", Group::VT, vt("255", "255", "255"), nullptr},
                      CheckCase{"RegistrationEmpty", Group::VT, vt("", "5", "5"), &E::VtChars},
                      CheckCase{"HoldTrailingBlank", Group::VT, vt("20", "5", "5 "), &E::VtChars},
                      // Characters come before ranges, 255 before the lower bounds.
                      CheckCase{"CharactersBeforeRange", Group::VT, vt("300", "x", "5"), &E::VtChars},
                      CheckCase{"AboveBeforeBelow", Group::VT, vt("10", "5", "300"), &E::VtAbove},
                      CheckCase{"RegistrationAbove", Group::VT, vt("256", "5", "5"), &E::VtAbove},
                      CheckCase{"Registration19", Group::VT, vt("19", "5", "5"), &E::VtRegistration},
                      CheckCase{"RegistrationBeforeConnect", Group::VT, vt("19", "4", "4"),
                                &E::VtRegistration},
                      CheckCase{"ConnectNegative", Group::VT, vt("20", "-1", "5"), &E::VtConnect},
                      CheckCase{"ConnectBeforeHold", Group::VT, vt("20", "4", "4"), &E::VtConnect},
                      CheckCase{"Hold4", Group::VT, vt("20", "5", "4"), &E::VtHold}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// Voltage order: characters first, then either threshold above 300, then either below 100, then an
// upper not above 220 or a lower not below 220, and the hysteresis range of 0 to 255 last. 221
// over 219 is the narrowest pair accepted, and 300 over 100 the widest.
INSTANTIATE_TEST_SUITE_P(
    Voltages, ValidateWrite,
    ::testing::Values(
        CheckCase{"Widest", Group::PGU, pgu("300", "100", "0"), nullptr},
        CheckCase{"Narrowest", Group::PGU, pgu("221", "219", "255"), nullptr},
        CheckCase{"HysteresisEmpty", Group::PGU, pgu("250", "180", ""), &E::PguChars},
        CheckCase{"UpperLetters", Group::PGU, pgu("2S0", "180", "5"), &E::PguChars},
        CheckCase{"Upper301", Group::PGU, pgu("301", "180", "5"), &E::PguAbove},
        CheckCase{"Lower301", Group::PGU, pgu("250", "301", "5"), &E::PguAbove},
        CheckCase{"AboveBeforeBelow", Group::PGU, pgu("400", "50", "5"), &E::PguAbove},
        CheckCase{"Lower99", Group::PGU, pgu("250", "99", "5"), &E::PguBelow},
        CheckCase{"BelowBeforeAround", Group::PGU, pgu("150", "99", "5"), &E::PguBelow},
        CheckCase{"Upper220", Group::PGU, pgu("220", "180", "5"), &E::PguAround},
        CheckCase{"Lower220", Group::PGU, pgu("250", "220", "5"), &E::PguAround},
        // The hysteresis range comes last: it would not fit its two digits.
        CheckCase{"AroundBeforeHysteresis", Group::PGU, pgu("220", "180", "300"), &E::PguAround},
        CheckCase{"Hysteresis256", Group::PGU, pgu("250", "180", "256"), &E::PguHysteresis},
        CheckCase{"HysteresisNegative", Group::PGU, pgu("250", "180", "-1"), &E::PguHysteresis}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// For the temperature and mixer groups only characters are checked. Every field must read as an
// integer, so an empty field, a blank, a comma or a letter after digits is refused. Range and
// threshold order are not checked, so -1 and 300 pass.
INSTANTIATE_TEST_SUITE_P(
    Temperatures, ValidateWrite,
    ::testing::Values(
        // Values outside a byte and upside-down thresholds are sent as entered.
        CheckCase{"PgtAnyIntegers", Group::PGT,
                  controls({{"Edit8", "200"},
                            {"Edit9", "-300"},
                            {"Edit11", "0"},
                            {"Edit4", "$10"},
                            {"Edit6", "-5"},
                            {"Edit7", "40"},
                            {"Edit5", "30"}}),
                  nullptr},
        CheckCase{"PgtLastFieldEmpty", Group::PGT,
                  controls({{"Edit8", "45"},
                            {"Edit9", "-20"},
                            {"Edit11", "3"},
                            {"Edit4", "5"},
                            {"Edit6", "10"},
                            {"Edit7", "35"},
                            {"Edit5", ""}}),
                  &E::ThresholdChars},
        CheckCase{"PgtakbMiddleField", Group::PGTAKB,
                  controls({{"Edit16", "45"},
                            {"Edit17", "-20"},
                            {"Edit18", "3"},
                            {"Edit12", "5,5"},
                            {"Edit14", "10"},
                            {"Edit15", "35"},
                            {"Edit19", "30"}}),
                  &E::ThresholdChars},
        CheckCase{"PgtfcuLetterAfterDigits", Group::PGTFCU,
                  controls({{"Edit21", "20"}, {"Edit22", "12a"}, {"Edit23", "5"}}), &E::ThresholdChars},
        CheckCase{"PormixerOutsideAByte", Group::PorMIXER, controls({{"Edit66", "-1"}, {"Edit67", "300"}}),
                  nullptr},
        CheckCase{"PormixerBlank", Group::PorMIXER, controls({{"Edit66", "3"}, {"Edit67", " "}}),
                  &E::ThresholdChars}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// Worked bounds for the 0 to 4551041 range: 4551076 × 0.0144 is 65535.49, 4551077 × 0.0144 is
// 65535.51, and -35 × 0.0144 is -0.504. Only text that is not an integer, such as "1000us" or an
// empty field, gets the character error instead of the range error.
INSTANTIATE_TEST_SUITE_P(
    ModbusTimeout, ValidateWrite,
    ::testing::Values(CheckCase{"Zero", Group::MB, controls({{"Edit2", "0"}}), nullptr},
                      CheckCase{"LabelMaximum", Group::MB, controls({{"Edit2", "4550000"}}), nullptr},
                      // The range the error box names, no wider: the largest count reads back as
                      // 4 551 041, and what rounds to it or to zero from outside is refused.
                      CheckCase{"Maximum", Group::MB, controls({{"Edit2", "4551041"}}), nullptr},
                      CheckCase{"AboveTheMaximumRoundingTo65535", Group::MB, controls({{"Edit2", "4551042"}}),
                                &E::MbRange},
                      CheckCase{"LastThatRoundsTo65535", Group::MB, controls({{"Edit2", "4551076"}}),
                                &E::MbRange},
                      CheckCase{"RoundsTo65536", Group::MB, controls({{"Edit2", "4551077"}}), &E::MbRange},
                      CheckCase{"BelowZeroRoundingToZero", Group::MB, controls({{"Edit2", "-1"}}), &E::MbRange},
                      CheckCase{"RoundsToMinusOne", Group::MB, controls({{"Edit2", "-35"}}), &E::MbRange},
                      CheckCase{"Letters", Group::MB, controls({{"Edit2", "1000us"}}), &E::MbChars},
                      CheckCase{"Empty", Group::MB, controls({{"Edit2", ""}}), &E::MbChars}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// Server checks test the address before the port. A blank or split address fails on characters,
// and a byte over 255 fails on range even with a bad port alongside; only then must the port lie
// in 0 to 65535. Blanks before the digits of a byte, as in " 10.  0.  0.  1", pass, while a blank
// after digits, as in "10 .", does not.
INSTANTIATE_TEST_SUITE_P(
    Servers, ValidateWrite,
    ::testing::Values(
        CheckCase{"SrvapnValid", Group::SRVAPN,
                  controls({{"sMaskEdit1", Ip}, {"sEdit2", "65535"}, {"sEdit6", "internet"}}), nullptr},
        CheckCase{"SrvapnAddressEmpty", Group::SRVAPN,
                  controls({{"sMaskEdit1", NoIp}, {"sEdit2", "3223"}, {"sEdit6", ""}}), &IpCharsError},
        CheckCase{"SrvapnAddressByte256", Group::SRVAPN,
                  controls({{"sMaskEdit1", "010.256.000.001"}, {"sEdit2", "3223"}, {"sEdit6", ""}}),
                  &IpRangeError},
        CheckCase{"AddressBeforePort", Group::SRVAPN,
                  controls({{"sMaskEdit1", "010.256.000.001"}, {"sEdit2", "70000"}, {"sEdit6", ""}}),
                  &IpRangeError},
        CheckCase{"SrvapnPort65536", Group::SRVAPN,
                  controls({{"sMaskEdit1", Ip}, {"sEdit2", "65536"}, {"sEdit6", ""}}), &E::PortRange},
        // A port that is no integer at all is reported when it is converted, not here.
        CheckCase{"SrvapnPortNotInteger", Group::SRVAPN,
                  controls({{"sMaskEdit1", Ip}, {"sEdit2", "port"}, {"sEdit6", ""}}), nullptr},
        CheckCase{"ConsrvPortNegative", Group::CONSRV, controls({{"sMaskEdit2", Ip}, {"sEdit3", "-1"}}),
                  &E::PortRange},
        CheckCase{"ConsrvAddressTrailingBlank", Group::CONSRV,
                  controls({{"sMaskEdit2", "10 .000.000.001"}, {"sEdit3", "6533"}}), &IpCharsError},
        CheckCase{"ConsrvValid", Group::CONSRV,
                  controls({{"sMaskEdit2", " 10.  0.  0.  1"}, {"sEdit3", "0"}}), nullptr}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The LAN checks run MAC, mask, gateway, address, port; every later field here is wrong as well, so a
// check out of order reports another text.
INSTANTIATE_TEST_SUITE_P(
    Lan, ValidateWrite,
    ::testing::Values(
        CheckCase{"Valid", Group::LAN, lan(Mac, "255.255.255.000", "192.168.001.001", Ip), nullptr},
        CheckCase{"MacFirst", Group::LAN, lan("00-1A-2B-3C-4D-5G", "256.000.000.000", NoIp, NoIp, "x"),
                  &E::MacChars},
        CheckCase{"EmptyMac", Group::LAN, lan("  -  -  -  -  -  ", "255.255.255.000", Ip, Ip), &E::MacChars},
        CheckCase{"MaskSecond", Group::LAN, lan(Mac, "256.000.000.000", NoIp, NoIp, "70000"), &IpRangeError},
        CheckCase{"GatewayThird", Group::LAN, lan(Mac, "255.255.255.000", "300.000.000.001", NoIp, "70000"),
                  &IpRangeError},
        CheckCase{"GatewayEmpty", Group::LAN, lan(Mac, "255.255.255.000", NoIp, "256.000.000.001", "70000"),
                  &IpCharsError},
        CheckCase{"AddressFourth", Group::LAN, lan(Mac, "255.255.255.000", Ip, "1 2.000.000.001", "70000"),
                  &IpCharsError},
        CheckCase{"PortLast", Group::LAN, lan(Mac, "255.255.255.000", Ip, Ip, "70000"), &E::PortRange},
        CheckCase{"LowerCaseMac", Group::LAN, lan("0a-1b-2c-3d-4e-5f", "255.255.255.000", Ip, Ip), nullptr}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// Unit ID: eight characters, or a minus sign and seven, pass the length test. A negative of any
// other length passes only when it is the text a read shows for a set top bit, so -2147483648 and
// -1 pass but -0001 does not. Characters are checked after length, so eight blanks give the
// character error.
INSTANTIATE_TEST_SUITE_P(
    UnitId, ValidateWrite,
    ::testing::Values(
        CheckCase{"EightDigits", Group::IMEI_EEPROM, controls({{"sEdit7", "12345678"}}), nullptr},
        CheckCase{"SignAndSeven", Group::IMEI_EEPROM, controls({{"sEdit7", "-1234567"}}), nullptr},
        // An ID with its top bit set, as a read shows it, goes back as it came.
        CheckCase{"TopBitAsRead", Group::IMEI_EEPROM, controls({{"sEdit7", "-2147483648"}}), nullptr},
        CheckCase{"AllBitsAsRead", Group::IMEI_EEPROM, controls({{"sEdit7", "-1"}}), nullptr},
        CheckCase{"NegativeNotAsRead", Group::IMEI_EEPROM, controls({{"sEdit7", "-0001"}}), &E::IdLength},
        CheckCase{"Seven", Group::IMEI_EEPROM, controls({{"sEdit7", "1234567"}}), &E::IdLength},
        CheckCase{"Nine", Group::IMEI_EEPROM, controls({{"sEdit7", "123456789"}}), &E::IdLength},
        CheckCase{"SevenAndALetter", Group::IMEI_EEPROM, controls({{"sEdit7", "1234567A"}}), &E::IdChars},
        // Length comes first: seven letters are a length error.
        CheckCase{"SevenLetters", Group::IMEI_EEPROM, controls({{"sEdit7", "ABCDEFG"}}), &E::IdLength},
        CheckCase{"EightBlanks", Group::IMEI_EEPROM, controls({{"sEdit7", "        "}}), &E::IdChars}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The error box texts, character for character.
TEST(ParameterErrors, Texts) {
    // Each error constant is compared with its full text, so any change to the wording the user
    // sees fails here.
    EXPECT_EQ(E::PguChars,
              QStringLiteral("Ошибка! Недопустимые символы в полях порогов, гистерезисов или поправки!"));
    EXPECT_EQ(E::PguAbove, QStringLiteral("Ошибка! Пороги AC не должны быть выше 300 В !"));
    EXPECT_EQ(E::PguBelow, QStringLiteral("Ошибка! Пороги AC не должны быть меньше 100 В !"));
    EXPECT_EQ(E::PguAround,
              QStringLiteral("Ошибка! Верхние пороги AC должны быть более 220 В, а нижние - менее 220 В !"));
    EXPECT_EQ(E::ThresholdChars,
              QStringLiteral("Ошибка! Недопустимые символы в полях порогов или гистерезисов!"));
    EXPECT_EQ(E::VtChars, QStringLiteral("Ошибка! Недопустимые символы в полях времён-таймаутов !"));
    EXPECT_EQ(E::VtAbove, QStringLiteral("Ошибка! Значение любого таймаута не может превышать 255 сек. !"));
    EXPECT_EQ(E::VtRegistration,
              QStringLiteral("Ошибка! Время регистрации GSM-модуля в сети не может быть менее 20 сек. !"));
    EXPECT_EQ(E::VtConnect,
              QStringLiteral("Ошибка! Время ожидания CONNECT (в CSD) не может быть менее 5 сек. !"));
    EXPECT_EQ(
        E::VtHold,
        QStringLiteral("Ошибка! Время безопросного поддержания CSD-соединения не может быть менее 5 сек. !"));
    EXPECT_EQ(
        E::MbChars,
        QStringLiteral("Ошибка! Недопустимые символы в поле таймаута ответа по локальной шине Modbus!"));
    EXPECT_EQ(E::MacChars, QStringLiteral("Ошибка! Одна из цифр MAC-адреса не является HEX-символом!"));
    EXPECT_EQ(E::IdLength, QStringLiteral("Ошибка! ID должно содержать 8 цифр !"));
    EXPECT_EQ(E::IdChars, QStringLiteral("Ошибка! Недопустимые символы в полях ID!"));
    // ConfirmWrite lies outside ParameterErrors, but its text is fixed in the same way.
    EXPECT_EQ(ConfirmWrite,
              QStringLiteral("Проверьте правильность заполнения полей! Записать информацию в блок?"));
    // "AC" is written in Latin letters.
    EXPECT_TRUE(E::PguAbove.contains(QLatin1String("AC")));
}

} // namespace
