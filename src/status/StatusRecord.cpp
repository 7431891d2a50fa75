/*
 * Holds the single field table that names, types and captions every decoded status value, a lookup
 * from a column name back to its field, and the comparison of two records. The table is built once
 * on first call and indexed by the enum value. statusFieldInfo and any store therefore read the
 * same entry for a field. A record keeps one double per field, and NaN stands for a field with no
 * value.
 */
#include "status/StatusRecord.h"

#include <cstring>

namespace zvk {

const std::array<StatusFieldInfo, StatusFieldCount>& statusFields() {
    using F = StatusField;
    using K = StatusFieldKind;
    // Entries must stay in the enum's order, because statusFieldInfo returns table[field]. An
    // entry out of place would hand one field another's name, kind and unit. The array has exactly
    // StatusFieldCount slots, so a field added to the enum without a row here leaves a zeroed
    // slot.
    static const std::array<StatusFieldInfo, StatusFieldCount> table{{
        {F::Major, "version_major", K::Integer, "", "Версия ПО"},
        {F::Minor, "version_minor", K::Integer, "", "Версия ПО (младшая)"},
        {F::Subversion, "subversion", K::Integer, "", "Подверсия ПО"},
        {F::Mode, "mode", K::Integer, "", "Режим"},
        {F::Identifier, "identifier", K::Integer, "", "IMEI блока"},
        {F::Inputs1, "inputs1", K::Bits, "", "Дискретные входы, шкаф 1"},
        {F::Inputs2, "inputs2", K::Bits, "", "Дискретные входы, шкаф 2"},
        {F::Inputs3, "inputs3", K::Bits, "", "Дискретные входы, шкаф 3"},
        {F::Climate1, "climate1", K::Bits, "", "Климат, шкаф 1"},
        {F::Climate2, "climate2", K::Bits, "", "Климат, шкаф 2"},
        {F::Climate3, "climate3", K::Bits, "", "Климат, шкаф 3"},
        {F::T1_1, "t1_1", K::Temperature, "celsius", "T1 - 1"},
        {F::T1_2, "t1_2", K::Temperature, "celsius", "T1 - 2"},
        {F::T1Avg, "t1_avg", K::Temperature, "celsius", "T1, средняя"},
        {F::T1_3, "t1_3", K::Temperature, "celsius", "T1 - 3 (внеш.)"},
        {F::T2_1, "t2_1", K::Temperature, "celsius", "T2 - 1"},
        {F::T2_2, "t2_2", K::Temperature, "celsius", "T2 - 2"},
        {F::T2Avg, "t2_avg", K::Temperature, "celsius", "T2, средняя"},
        {F::T2_3, "t2_3", K::Temperature, "celsius", "T2 - 3"},
        {F::T2_4, "t2_4", K::Temperature, "celsius", "T2 - 4"},
        {F::T3_1, "t3_1", K::Temperature, "celsius", "T3 - 1"},
        {F::T3_2, "t3_2", K::Temperature, "celsius", "T3 - 2"},
        {F::T3Avg, "t3_avg", K::Temperature, "celsius", "T3, средняя"},
        {F::Alarms, "alarms", K::Bits, "", "Аварии (релейные выходы)"},
        {F::Links1, "links1", K::Bits, "", "Связь с оборудованием (1)"},
        {F::Links2, "links2", K::Bits, "", "Связь с оборудованием (2)"},
        {F::MeterError, "meter_error", K::Integer, "", "Код ошибки опроса счётчика"},
        {F::PhaseFlags, "phase_flags", K::Bits, "", "Пороги фазных напряжений"},
        {F::EnergyWh, "energy", K::Integer, "watt_hours", "Потреблённая энергия (A+)"},
        {F::PowerA, "power_a", K::Integer, "watts", "Мощность, фаза A"},
        {F::PowerB, "power_b", K::Integer, "watts", "Мощность, фаза B"},
        {F::PowerC, "power_c", K::Integer, "watts", "Мощность, фаза C"},
        {F::VoltageA, "voltage_a", K::Integer, "volts", "U-A"},
        {F::VoltageB, "voltage_b", K::Integer, "volts", "U-B"},
        {F::VoltageC, "voltage_c", K::Integer, "volts", "U-C"},
        {F::RectifierType, "rectifier_type", K::Integer, "", "Тип выпрямителя"},
        {F::RectifierAlarms, "rectifier_alarms", K::Bits, "", "Аварии выпрямителя"},
        {F::SystemStatus, "system_status", K::Integer, "", "systemStatus"},
        {F::SystemVoltage, "system_voltage", K::Real, "volts", "systemVoltage"},
        {F::SystemCurrent, "system_current", K::Real, "amperes", "systemCurrent"},
        {F::SystemUsedCapacity, "system_used_capacity", K::Integer, "percent", "systemUsedCapacity"},
        {F::BatteryVoltage, "battery_voltage", K::Real, "volts", "psBatteryVoltage"},
        {F::BatteryCurrent, "battery_current", K::Real, "amperes", "psBatteryCurrent"},
        {F::InputLineAVoltage, "input_line_a_voltage", K::Real, "volts", "psInputLineAVoltage"},
        {F::InputLineBVoltage, "input_line_b_voltage", K::Real, "volts", "psInputLineBVoltage"},
        {F::InputLineCVoltage, "input_line_c_voltage", K::Real, "volts", "psInputLineCVoltage"},
        {F::PsTemperature1, "ps_temperature1", K::Real, "celsius", "psTemperature1"},
        {F::PsTemperature2, "ps_temperature2", K::Real, "celsius", "psTemperature2"},
        {F::StatusCommunication, "status_communication", K::Integer, "", "psStatusCommunication"},
        {F::StatusBatteryMode, "status_battery_mode", K::Integer, "", "psStatusBatteryMode"},
        {F::DcsTotalVoltage, "dcs_total_voltage", K::Real, "volts", "hwDcsTotalVoltage"},
        {F::DcsTotalCurrent, "dcs_total_current", K::Real, "amperes", "hwDcsTotalCurrent"},
        {F::RectsRatedVoltage, "rects_rated_voltage", K::Real, "volts", "hwRectsRatedVoltage"},
        {F::BattsTotalCurrent, "batts_total_current", K::Real, "amperes", "hwBattsTotalCurrent"},
        {F::RectsTotalCurrent, "rects_total_current", K::Real, "amperes", "hwRectsTotalCurrent"},
        {F::RectsTotalQuantity, "rects_total_quantity", K::Integer, "", "hwRectsTotalQuantity"},
        {F::BattsTemperature1, "batts_temperature1", K::Real, "celsius", "hwBattsTemprature1"},
        {F::BattsTemperature2, "batts_temperature2", K::Real, "celsius", "hwBattsTemprature2"},
        {F::BattsChargeStatus, "batts_charge_status", K::Integer, "", "hwBattsChargeStatus"},
    }};
    return table;
}

StatusField statusFieldByName(const QByteArray& name) {
    // A linear scan that compares the whole name with each entry's name byte for byte, so case and
    // any extra character count. Each name occurs once in the table, so the first hit is the only
    // one.
    for (const StatusFieldInfo& info : statusFields()) {
        if (name == info.name)
            return info.field;
    }
    // Count is one past the last field. A caller must test for it before handing the result to
    // statusFieldInfo or StatusRecord, which index with it unchecked.
    return StatusField::Count;
}

bool StatusRecord::operator==(const StatusRecord& o) const {
    // Walks every field and stops at the first one that differs.
    for (int i = 0; i < StatusFieldCount; ++i) {
        const double a = m_values[std::size_t(i)];
        const double b = o.m_values[std::size_t(i)];
        // A missing value is NaN, and NaN never equals itself. Plain == would call two records
        // unequal whenever both lack the same field, so the second test counts two NaNs as a
        // match. Example: (NaN, NaN) matches, while (NaN, 5) and (5, 6) do not; 0.0 against -0.0
        // matches.
        if (!(a == b || (std::isnan(a) && std::isnan(b))))
            return false;
    }
    return true;
}

} // namespace zvk
