/*
 * Holds one row of test data per parameter group: the read and write buttons, a reply payload and
 * the control values it should fill, the control values a write submits and the payload they
 * should produce, and the texts the progress window and status panel show. Tests find a row with
 * groupCase and build requests from its name: "ZVK+" name "?" for a read, or "ZVK+" name "=" plus
 * writeData with the CRC appended for a write. The replies the controller sends are built the same
 * way from name and replyData. Nothing here touches a link; the rows are plain constants.
 */
#pragma once
// One row per parameter group: its buttons, a reply and the controls it fills, controls and the write
// request they make, and the texts of its outcomes, as the controller's operators know them.

#include "ConfigFixture.h"
#include "config/Catalogue.h"

#include <QByteArray>
#include <stdexcept>

namespace zvk::test {

// The lines one group's operations show: a start line, then a success or failure outcome.
// expectFramed checks that both appear in the progress window and that the outcome also appears in
// status panel 1.
struct Texts {
    const char* readStart;
    const char* readSuccess;
    const char* writeStart; // null: read only
    const char* writeSuccess;
    // The outcome the write-cancelled cases expect when no acknowledgement comes; server groups
    // word it as "no reply" and the others as "no confirmation".
    const char* noAck;
};

// Wordings shared by several rows; rows whose texts differ by even a space or an ellipsis spell
// their own inline, since the expected outcome is compared exactly.
inline const Texts Timeouts{" Запрос значений таймаутов ...", " Значения таймаутов успешно считаны.",
                            " Запись значений таймаутов ...", " Запись значений таймаутов успешно выполнена.",
                            " Ошибка : нет подтверждения"};
inline const Texts Thresholds{" Запрос значений порогов и гистерезисов ...", " Значения успешно считаны.",
                              " Запись порогов и гистерезисов ...",
                              " Запись порогов и гистерезисов прошла успешно.",
                              " Ошибка : нет подтверждения"};
inline const Texts Modes{" Запрос ...", " Значения успешно считаны.", " Запись значений ...",
                         " Запись значений успешно выполнена.", " Ошибка : нет подтверждения"};
inline const Texts Gprs{
    " Запрос параметров GPRS/server ...", " Все параметры настройки GPRS/server успешно считаны.",
    " Запись параметров GPRS/server ...", " Параметры GPRS/server успешно записаны.", " Ошибка : нет ответа"};

// writeButton is empty for a group with no write; the Modbus-cable test skips writes for such rows
// by testing its first character.
struct GroupCase {
    Group group;
    const char* name;
    const char* readButton;
    const char* writeButton;
    QByteArray replyData; // after the prefix; the CRC is added for every group but the modem's IMEI
    // What the controls must hold after replyData is parsed; ParameterValues maps a control name
    // to its text.
    ParameterValues read;
    ParameterValues write;
    QByteArray writeData; // after "ZVK+" name "=", before the CRC
    Texts texts;
};
// Lets gtest name a failing row by its group instead of dumping its bytes.
inline void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << c.name;
}

// Each payload byte maps to one control in row order. VT reads 1E0A05 as Edit25=30, Edit27=10 and
// Edit28=5, and its write of 30, 60 and 120 becomes 1E3C78. Threshold bytes are signed: in PGT, D8
// reads as -40, 80 as -128 and FF as -1. IMEI_EEPROM sends 12345678 as the four bytes 00BC614E. A
// row's write values may repeat its read values; MODECONFIGPORT and MODES do.
inline const GroupCase Groups[] = {
    {Group::VT, "VT", "sBitBtn15", "sBitBtn16", "1E0A05",
     controls({{"Edit25", "30"}, {"Edit27", "10"}, {"Edit28", "5"}}),
     controls({{"Edit25", "30"}, {"Edit27", "60"}, {"Edit28", "120"}}), "1E3C78", Timeouts},
    {Group::PGU,
     "PGU",
     "sBitBtn11",
     "sBitBtn12",
     "0F00B40A",
     controls({{"Edit10", "240"}, {"Edit13", "180"}, {"Edit20", "10"}}),
     controls({{"Edit10", "250"}, {"Edit13", "180"}, {"Edit20", "5"}}),
     "0FA0B405",
     {" Запрос значений порогов и гистерезисов U...", " Значения успешно считаны.",
      " Запись порогов и гистерезисов U...", " Запись прошла успешно.", " Ошибка : нет подтверждения"}},
    {Group::PGT, "PGT", "sBitBtn3", "sBitBtn5", "D87F80FF0019E7",
     controls({{"Edit8", "-40"},
               {"Edit9", "127"},
               {"Edit11", "-128"},
               {"Edit4", "-1"},
               {"Edit6", "0"},
               {"Edit7", "25"},
               {"Edit5", "-25"}}),
     // Outside a byte is sent as its low 8 bits: 200 as C8, 256 as 00.
     controls({{"Edit8", "-40"},
               {"Edit9", "200"},
               {"Edit11", "256"},
               {"Edit4", "25"},
               {"Edit6", "-1"},
               {"Edit7", "0"},
               {"Edit5", "127"}}),
     "D8C80019FF007F", Thresholds},
    {Group::PGTAKB, "PGTAKB", "sBitBtn1", "sBitBtn2", "010203040506F6",
     controls({{"Edit16", "1"},
               {"Edit17", "2"},
               {"Edit18", "3"},
               {"Edit12", "4"},
               {"Edit14", "5"},
               {"Edit15", "6"},
               {"Edit19", "-10"}}),
     controls({{"Edit16", "45"},
               {"Edit17", "-20"},
               {"Edit18", "3"},
               {"Edit12", "5"},
               {"Edit14", "10"},
               {"Edit15", "35"},
               {"Edit19", "30"}}),
     "2DEC03050A231E", Thresholds},
    {Group::PGTFCU, "PGTFCU", "sBitBtn31", "sBitBtn32", "14F605",
     controls({{"Edit21", "20"}, {"Edit22", "-10"}, {"Edit23", "5"}}),
     controls({{"Edit21", "12"}, {"Edit22", "-5"}, {"Edit23", "+7"}}), "0CFB07", Thresholds},
    // Mixer deltas are unsigned both ways: FF shows 255, -1 is sent as FF.
    {Group::PorMIXER, "PorMIXER", "sBitBtn76", "sBitBtn77", "FF05",
     controls({{"Edit66", "255"}, {"Edit67", "5"}}), controls({{"Edit66", "-1"}, {"Edit67", "300"}}), "FF2C",
     Thresholds},
    {Group::KOLAKB, "KOLAKB", "sBitBtn8", "sBitBtn13", "05", controls({{"RadioGroup1", "3"}}),
     controls({{"RadioGroup1", "2"}}), "02", Modes},
    {Group::MB, "MB", "sBitBtn20", "sBitBtn24", "FFFF", controls({{"Edit2", "4551041"}}),
     controls({{"Edit2", "1000"}}), "000E", Timeouts},
    // The APN travels as its Windows-1251 bytes: "мтс" and "точка".
    {Group::SRVAPN, "SRVAPN", "sBitBtn4", "sBitBtn14", "C0A801640C97\xEC\xF2\xF1.ru",
     controls({{"sMaskEdit1", "192.168.001.100"}, {"sEdit2", "3223"}, {"sEdit6", "мтс.ru"}}),
     controls({{"sMaskEdit1", "010.000.000.001"}, {"sEdit2", "3223"}, {"sEdit6", "точка.apn"}}),
     "0A0000010C97\xF2\xEE\xF7\xEA\xE0.apn", Gprs},
    {Group::CONSRV, "CONSRV", "sBitBtn26", "sBitBtn27", "0A0000011985",
     controls({{"sMaskEdit2", "010.000.000.001"}, {"sEdit3", "6533"}}),
     controls({{"sMaskEdit2", "192.168.001.100"}, {"sEdit3", "6533"}}), "C0A801641985", Gprs},
    {Group::LAN, "LAN", "sBitBtn66", "sBitBtn67", "001A2B3C4D5EFFFFFF00C0A80101C0A801641E61",
     controls({{"sMaskEdit6", "00-1A-2B-3C-4D-5E"},
               {"sMaskEdit7", "255.255.255.000"},
               {"sMaskEdit8", "192.168.001.001"},
               {"sMaskEdit9", "192.168.001.100"},
               {"sEdit5", "7777"}}),
     controls({{"sMaskEdit6", "0A-1B-2C-3D-4E-5F"},
               {"sMaskEdit7", "255.255.000.000"},
               {"sMaskEdit8", "010.000.000.254"},
               {"sMaskEdit9", "010.000.000.002"},
               {"sEdit5", "502"}}),
     "0A1B2C3D4E5FFFFF00000A0000FE0A00000201F6", Gprs},
    {Group::TIPES, "TIPES", "sBitBtn6", "sBitBtn7", "01",
     controls({{"sRadioButton1", "1"}, {"sRadioButton2", "0"}}),
     controls({{"sRadioButton1", "0"}, {"sRadioButton2", "1"}}), "02", Modes},
    {Group::TIPIVP, "TIPIVP", "sBitBtn29", "sBitBtn30", "00", controls({{"RadioGroup3", "0"}}),
     controls({{"RadioGroup3", "1"}}), "01", Modes},
    {Group::MODECONFIGPORT,
     "MODECONFIGPORT",
     "sBitBtn23",
     "sBitBtn28",
     "07",
     controls({{"RadioGroup2", "1"}}),
     controls({{"RadioGroup2", "1"}}),
     "01",
     {" Запрос значений порогов и гистерезисов U...", " Значения успешно считаны.", " Запись ...",
      " Запись прошла успешно.", " Ошибка : нет подтверждения"}},
    {Group::MODES, "MODES", "sBitBtn54", "sBitBtn55", "03", controls({{"sRadioGroup2", "1"}}),
     controls({{"sRadioGroup2", "1"}}), "01", Modes},
    {Group::GENERAL_MODE, "GENERAL_MODE", "sBitBtn68", "sBitBtn69", "02", controls({{"sRadioGroup3", "2"}}),
     controls({{"sRadioGroup3", "1"}}), "01", Modes},
    {Group::IMEI_EEPROM,
     "IMEI_EEPROM",
     "sBitBtn70",
     "sBitBtn71",
     "FFFFFFFF",
     controls({{"sEdit7", "-1"}}),
     controls({{"sEdit7", "12345678"}}),
     "00BC614E",
     {" Запрос параметров GPRS/server ...", " Все параметры настройки GPRS/server успешно считаны.",
      " Запись параметров  ...", " Параметры GPRS/server успешно записаны.", " Ошибка : нет ответа"}},
    {Group::IMEI_MODEMA,
     "IMEI_MODEMA",
     "sBitBtn72",
     "",
     "356938035643809",
     controls({{"sEdit8", "356938035643809"}}),
     {},
     {},
     {" Запрос параметров GPRS/server ...", " Все параметры успешно считаны.", nullptr, nullptr, nullptr}},
};

// The row of a group.
inline const GroupCase& groupCase(Group group) {
    // The first row with a matching group wins; each group appears once, so the order of the rows
    // doesn't matter here.
    for (const GroupCase& c : Groups) {
        if (c.group == group)
            return c;
    }
    // A group with no row is a table error, not a test outcome: the exception fails whichever test
    // asked for it.
    throw std::logic_error("no row for the group");
}

} // namespace zvk::test
