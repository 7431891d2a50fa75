/*
 * Defines the fixed tables that the decoder and the view walk. They cover the captions and colours
 * of the discrete-input bits, the equipment-link bits and what a clear one blanks, and the
 * temperature rows and climate panels of the three boxes. They also cover the relay alarm names,
 * the rectifier rows with their code texts, and the meter captions. Each accessor builds its table
 * in a function-local static on first call and returns a reference that stays valid until the
 * program ends. Many rows also name the StatusField they belong to, which ties the drawn tables to
 * StatusRecord.
 */
#include "status/StatusTables.h"

#include "status/StatusView.h"

namespace zvk::statustables {

using namespace StatusColour;

// Apart from indices 2 and 4, a set bit shows the green normal text and a clear bit shows the red
// fault text. At 2 and 4 the set text is yellow and the clear text green, so those two detectors
// never show red.
const std::array<InputBit, 12>& inputBits() {
    // Bits 2 and 4 run the other way: a set bit means the detector is not connected.
    static const std::array<InputBit, 12> table{{
        {QStringLiteral("Дверь закрыта"), Green, QStringLiteral("Дверь открыта"), Red},
        {QStringLiteral("Датчик дыма 1 - НОРМА"), Green, QStringLiteral("Датчик дыма 1 - СРАБОТКА"), Red},
        {QStringLiteral("Датчик дыма 1 - НЕ ПОДКЛЮЧЕН"), Yellow, QStringLiteral("Датчик дыма 1 - ПОДКЛЮЧЕН"),
         Green},
        {QStringLiteral("Датчик дыма 2 - НОРМА"), Green, QStringLiteral("Датчик дыма 2 - СРАБОТКА"), Red},
        {QStringLiteral("Датчик дыма 2 - НЕ ПОДКЛЮЧЕН"), Yellow, QStringLiteral("Датчик дыма 2 - ПОДКЛЮЧЕН"),
         Green},
        {QStringLiteral("Выпрямитель ИВП - НОРМА"), Green, QStringLiteral("Выпрямитель ИВП - АВАРИЯ"), Red},
        {QStringLiteral("Датчик затопления - НОРМА"), Green, QStringLiteral("Датчик затопления - СРАБОТКА"),
         Red},
        {QStringLiteral("Датчик удара - НОРМА"), Green, QStringLiteral("Датчик удара - СРАБОТКА"), Red},
        {QStringLiteral("Кондиционер - НОРМА"), Green, QStringLiteral("Кондиционер - АВАРИЯ"), Red},
        {QStringLiteral("Блок RET - НОРМА"), Green, QStringLiteral("Блок RET - АВАРИЯ"), Red},
        {QStringLiteral("Лампы СОМ 1 - НОРМА"), Green, QStringLiteral("Лампы СОМ 1 - АВАРИЯ"), Red},
        {QStringLiteral("Лампы СОМ 2 - НОРМА"), Green, QStringLiteral("Лампы СОМ 2 - АВАРИЯ"), Red},
    }};
    return table;
}

// Entries run in processing order, and their SG6 rows are not in entry order, so an entry's
// position does not give its row. overrideGrid 3, 4 and 11 are the grid numbers of the climate
// boxes, and overrideRow is the row of a TemperatureRow there. Example: for {32, 3, 4, ..., 3, 4},
// a clear bit 3 of byte 32 empties SG6 row 4 and writes "No sensor" into grid 3 row 4, the T1 - 3
// row. An entry with overrideGrid 0 only empties its SG6 row.
const std::array<LinkEntry, 15>& links() {
    static const std::array<LinkEntry, 15> table{{
        {33, 0, 1, QStringLiteral("Модуль  TQ7710-5М2 (1)"), 1, 0},
        {33, 2, 2, QStringLiteral("   - термодатчик T1 - 1"), 3, 1},
        {33, 3, 3, QStringLiteral("   - термодатчик T1 - 2"), 3, 2},
        {33, 1, 5, QStringLiteral("Модуль  TQ7710-5М2 (2)"), 2, 0},
        {33, 4, 6, QStringLiteral("   - термодатчик T2 - 1"), 4, 1},
        {33, 5, 7, QStringLiteral("   - термодатчик T2 - 2"), 4, 2},
        {33, 6, 8, QStringLiteral("Модуль  TQ7760-16"), 0, 0},
        {33, 7, 9, QStringLiteral("Модуль  TQ7770"), 0, 0},
        {32, 0, 10, QStringLiteral("Модуль  TQ7710-5М2 (3)"), 10, 0},
        {32, 1, 11, QStringLiteral("   - термодатчик T3 - 1"), 11, 1},
        {32, 2, 12, QStringLiteral("   - термодатчик T3 - 2"), 11, 2},
        {32, 3, 4, QStringLiteral("   - термодатчик T1 - 3"), 3, 4},
        {32, 4, 13, QStringLiteral("Кондиционер"), 0, 0},
        {32, 5, 14, QStringLiteral("Термодатчик T2 - 3 (5М2 - 2)"), 4, 4},
        {32, 6, 15, QStringLiteral("Термодатчик T2 - 4 (5М2 - 2)"), 4, 5},
    }};
    return table;
}

// The boxes come in the order 1, 2, 3. In the rows, -1 in a layout column clears that row in that
// layout. The T1 - 3 row has a byte only in the new layout, and no average row has an old-layout
// byte.
const std::array<ClimateBox, 3>& climateBoxes() {
    // In boxes 2 and 3 the new-layout bytes step by 2 from row to row, and box 3's 143..147 fall
    // between box 2's 141 and 149. Only box 2's rows 4 and 5 are extraOnly. Boxes 2 and 3 give 0
    // for the fc and mix panels.
    static const std::array<ClimateBox, 3> table{{
        {3,
         37,
         "climate1",
         2,
         3,
         5,
         4,
         14,
         15,
         "Heater-1=;",
         "Freezer-1=;",
         {
             {1, QStringLiteral("T1 - 1"), 23, 23, 22, "T1-1=;", false, StatusField::T1_1},
             {2, QStringLiteral("T1 - 2"), 25, 25, 23, "T1-2=;", false, StatusField::T1_2},
             {3, QStringLiteral("T1, средняя"), 103, 103, -1, "T1sr=;", false, StatusField::T1Avg},
             {4, QStringLiteral("T1 - 3 (внеш.)"), 3, -1, -1, "T1-3=;", false, StatusField::T1_3},
         },
         StatusField::Climate1},
        {4,
         36,
         "climate2",
         6,
         7,
         9,
         8,
         0,
         0,
         "Heater-2=;",
         "Freezer-2=;",
         {
             {1, QStringLiteral("T2 - 1"), 137, 137, 24, "T2-1=;", false, StatusField::T2_1},
             {2, QStringLiteral("T2 - 2"), 139, 139, 25, "T2-2=;", false, StatusField::T2_2},
             {3, QStringLiteral("T2, средняя"), 141, 141, -1, "T2sr=;", false, StatusField::T2Avg},
             {4, QStringLiteral("T2 - 3"), 149, -1, -1, "T2-3=;", true, StatusField::T2_3},
             {5, QStringLiteral("T2 - 4"), 151, -1, -1, "T2-4=;", true, StatusField::T2_4},
         },
         StatusField::Climate2},
        {11,
         34,
         "climate3",
         10,
         11,
         13,
         12,
         0,
         0,
         "Heater-3=;",
         "Freezer-3=;",
         {
             {1, QStringLiteral("T3 - 1"), 143, 143, 102, "T3-1=;", false, StatusField::T3_1},
             {2, QStringLiteral("T3 - 2"), 145, 145, 103, "T3-2=;", false, StatusField::T3_2},
             {3, QStringLiteral("T3, средняя"), 147, 147, -1, "T3sr=;", false, StatusField::T3Avg},
         },
         StatusField::Climate3},
    }};
    return table;
}

// Only the first six of the 16 slots carry a name; the others are default-constructed, empty
// QStrings.
const std::array<QString, 16>& alarmListA() {
    static const std::array<QString, 16> list{
        QStringLiteral("Пропадание 220 В"),
        QStringLiteral("Превышение температуры верхн. порог"),
        QStringLiteral("Понижение температуры нижн. порог"),
        QStringLiteral("Открытие двери"),
        QStringLiteral("Датчик задымления"),
        QStringLiteral("Неисправн. выпр. ИВП"),
    };
    return list;
}

// Thirteen names, with the last three slots empty. List A is not a prefix of this list: from index
// 4 on, the same bit means a different alarm (the smoke detector is at 4 in A and at 6 here).
const std::array<QString, 16>& alarmListB() {
    static const std::array<QString, 16> list{
        QStringLiteral("Пропадание 220 В"),
        QStringLiteral("Превышение температуры верхн. порог"),
        QStringLiteral("Понижение температуры нижн. порог"),
        QStringLiteral("Открытие двери"),
        QStringLiteral("Датчик удара"),
        QStringLiteral("Загрязнение фильтра"),
        QStringLiteral("Датчик задымления"),
        QStringLiteral("Неисправн. пож. системы"),
        QStringLiteral("Датчик затопления"),
        QStringLiteral("Огни мачтовые 1 линия"),
        QStringLiteral("Огни мачтовые 2 линия"),
        QStringLiteral("Неисправн. выпр. ИВП"),
        QStringLiteral("Неисправн. блока управления ант. (RET)"),
    };
    return list;
}

// All 16 rows are named. Indices 0 and 3 to 12 read the same as in list B; indices 1 and 2 are
// worded differently, and 13 to 15 are added.
const std::array<QString, 16>& alarmListC() {
    static const std::array<QString, 16> list{
        QStringLiteral("Пропадание 220 В"),
        QStringLiteral("Нарушение температ. ВАП аппарт. шкафа"),
        QStringLiteral("Нарушение температ. НАП аппарт. шкафа"),
        QStringLiteral("Открытие двери"),
        QStringLiteral("Датчик удара"),
        QStringLiteral("Загрязнение фильтра"),
        QStringLiteral("Датчик задымления"),
        QStringLiteral("Неисправн. пож. системы"),
        QStringLiteral("Датчик затопления"),
        QStringLiteral("Огни мачтовые 1 линия"),
        QStringLiteral("Огни мачтовые 2 линия"),
        QStringLiteral("Неисправн. выпр. ИВП"),
        QStringLiteral("Неисправн. блока управления ант. (RET)"),
        QStringLiteral("Нарушение температуры ВАП шкафа АКБ"),
        QStringLiteral("Нарушение температуры НАП шкафа АКБ"),
        QStringLiteral("Авария кондиционера"),
    };
    return list;
}

namespace {

// Indexed by the raw code: code 0 gets the empty entry and codes 1 to 10 have a text. Each text
// begins with a space because it is appended after the number.
const std::vector<QString>& systemStatusTexts() {
    static const std::vector<QString> texts{
        {},
        QStringLiteral(" (unknown - status has not yet been defined)"),
        QStringLiteral(" (normal - there are no activated alarms)"),
        QStringLiteral(" (warning - OA, lowest level of 'abnormal' status)"),
        QStringLiteral(" (minor - A3)"),
        QStringLiteral(" (major - MA)"),
        QStringLiteral(" (critical - CA, highest level of 'abnormal' status)"),
        QStringLiteral(" (unmanaged)"),
        QStringLiteral(" (restricted)"),
        QStringLiteral(" (testing)"),
        QStringLiteral(" (disabled)"),
    };
    return texts;
}

// Codes 0 and 1 get no text; only 2 and 3 are worded.
const std::vector<QString>& communicationTexts() {
    static const std::vector<QString> texts{{}, {}, QStringLiteral(" (normal)"), QStringLiteral(" (errors)")};
    return texts;
}

// As above, 0 and 1 are empty and 2 to 13 are worded.
const std::vector<QString>& batteryModeTexts() {
    static const std::vector<QString> texts{
        {},
        {},
        QStringLiteral(" (FloatCharging)"),
        QStringLiteral(" (ShortTest)"),
        QStringLiteral(" (BoostChargingForTest)"),
        QStringLiteral(" (ManualTesting)"),
        QStringLiteral(" (PlanTesting)"),
        QStringLiteral(" (ACFailTesting)"),
        QStringLiteral(" (ACFail)"),
        QStringLiteral(" (ManualBoostCharging)"),
        QStringLiteral(" (AutoBoostCharging)"),
        QStringLiteral(" (CyclicBoostCharging)"),
        QStringLiteral(" (MasterBoostCharging)"),
        QStringLiteral(" (MasterBateryTesting)"),
    };
    return texts;
}

// Code 0 is empty; codes 1 to 3 name the battery group's charge state.
const std::vector<QString>& chargeStatusTexts() {
    static const std::vector<QString> texts{
        {},
        QStringLiteral(" (battery group in the float charging state)"),
        QStringLiteral(" (battery group in the even charging state)"),
        QStringLiteral(" (battery group in the discharging state)"),
    };
    return texts;
}

} // namespace

// The three unit strings are built on every call, but only the first call's copies end up in the
// rows, since the static is initialised once. The offsets are contiguous: systemStatus takes 56-57
// and systemVoltage 58-61, and so on up to psStatusBatteryMode at 100-101.
const std::vector<RectifierRow>& emersonRows() {
    using enum RectifierValue;
    const QString volts = QStringLiteral("  V");
    const QString amps = QStringLiteral("  A");
    const QString degrees = QStringLiteral("  °C");
    static const std::vector<RectifierRow> rows{
        {QStringLiteral("systemStatus"), 56, 2, Coded, {}, &systemStatusTexts(), StatusField::SystemStatus},
        {QStringLiteral("systemVoltage"), 58, 4, Scaled, volts, nullptr, StatusField::SystemVoltage},
        {QStringLiteral("systemCurrent "), 62, 4, Scaled, amps, nullptr, StatusField::SystemCurrent},
        {QStringLiteral("systemUsedCapacity"), 66, 4, Count, QStringLiteral("  %"), nullptr, StatusField::SystemUsedCapacity},
        {QStringLiteral("psBatteryVoltage"), 70, 4, Scaled, volts, nullptr, StatusField::BatteryVoltage},
        {QStringLiteral("psBatteryCurrent"), 74, 4, Scaled, amps, nullptr, StatusField::BatteryCurrent},
        {QStringLiteral("psInputLineAVoltage"), 78, 4, Scaled, volts, nullptr, StatusField::InputLineAVoltage},
        {QStringLiteral("psInputLineBVoltage"), 82, 4, Scaled, volts, nullptr, StatusField::InputLineBVoltage},
        {QStringLiteral("psInputLineCVoltage"), 86, 4, Scaled, volts, nullptr, StatusField::InputLineCVoltage},
        {QStringLiteral("psTemperature1 "), 90, 4, Scaled, degrees, nullptr, StatusField::PsTemperature1},
        {QStringLiteral("psTemperature2 "), 94, 4, Scaled, degrees, nullptr, StatusField::PsTemperature2},
        {QStringLiteral("psStatusCommunication"), 98, 2, Coded, {}, &communicationTexts(), StatusField::StatusCommunication},
        {QStringLiteral("psStatusBatteryMode"), 100, 2, Coded, {}, &batteryModeTexts(), StatusField::StatusBatteryMode},
    };
    return rows;
}

// Uses the same offsets as the table above but leaves 56, 66, 86 and 98 unread. An offset means
// different things in the two tables: 82 is a line voltage there and a rectifier count here.
const std::vector<RectifierRow>& huaweiRows() {
    using enum RectifierValue;
    const QString volts = QStringLiteral("  V");
    const QString amps = QStringLiteral("  A");
    const QString degrees = QStringLiteral("  °C");
    static const std::vector<RectifierRow> rows{
        {QStringLiteral("hwDcsTotalVoltage"), 58, 4, Scaled, volts, nullptr, StatusField::DcsTotalVoltage},
        {QStringLiteral("hwDcsTotalCurrent"), 62, 4, Scaled, amps, nullptr, StatusField::DcsTotalCurrent},
        {QStringLiteral("hwRectsRatedVoltage"), 70, 4, Scaled, volts, nullptr, StatusField::RectsRatedVoltage},
        {QStringLiteral("hwBattsTotalCurrent"), 74, 4, Scaled, amps, nullptr, StatusField::BattsTotalCurrent},
        {QStringLiteral("hwRectsTotalCurrent"), 78, 4, Scaled, amps, nullptr, StatusField::RectsTotalCurrent},
        {QStringLiteral("hwRectsTotalQuantity"), 82, 4, Count, QStringLiteral("  шт."), nullptr, StatusField::RectsTotalQuantity},
        {QStringLiteral("hwBattsTemprature1"), 90, 4, Scaled, degrees, nullptr, StatusField::BattsTemperature1},
        {QStringLiteral("hwBattsTemprature2"), 94, 4, Scaled, degrees, nullptr, StatusField::BattsTemperature2},
        {QStringLiteral("hwBattsChargeStatus)"), 100, 2, Coded, {}, &chargeStatusTexts(), StatusField::BattsChargeStatus},
    };
    return rows;
}

// The same wording, in the same order, as the captions of MeterError, EnergyWh, PowerA, PowerB and
// PowerC in statusFields. They are separate literals, so a change to one is not seen by the other.
const std::array<QString, 5>& meterCaptions() {
    static const std::array<QString, 5> captions{
        QStringLiteral("Код ошибки опроса счётчика"), QStringLiteral("Потреблённая энергия (A+)"),
        QStringLiteral("Мощность, фаза A"), QStringLiteral("Мощность, фаза B"),
        QStringLiteral("Мощность, фаза C")};
    return captions;
}

} // namespace zvk::statustables
