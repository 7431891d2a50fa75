#pragma once
// Every decoded field of a status block as a typed value, for the places that store, chart or
// export blocks rather than draw them: one table of fields, which the decoder fills, the fleet's
// stores turn into columns, and its API, metrics and exports name.

#include <QByteArray>
#include <array>
#include <cmath>
#include <limits>

namespace zvk {

enum class StatusField : int {
    Major,
    Minor,
    Subversion,
    Mode,
    Identifier,
    Inputs1,
    Inputs2,
    Inputs3,
    Climate1,
    Climate2,
    Climate3,
    T1_1,
    T1_2,
    T1Avg,
    T1_3,
    T2_1,
    T2_2,
    T2Avg,
    T2_3,
    T2_4,
    T3_1,
    T3_2,
    T3Avg,
    Alarms,
    Links1,
    Links2,
    MeterError,
    PhaseFlags,
    EnergyWh,
    PowerA,
    PowerB,
    PowerC,
    VoltageA,
    VoltageB,
    VoltageC,
    RectifierType,
    RectifierAlarms,
    // Emerson plant
    SystemStatus,
    SystemVoltage,
    SystemCurrent,
    SystemUsedCapacity,
    BatteryVoltage,
    BatteryCurrent,
    InputLineAVoltage,
    InputLineBVoltage,
    InputLineCVoltage,
    PsTemperature1,
    PsTemperature2,
    StatusCommunication,
    StatusBatteryMode,
    // Huawei plant
    DcsTotalVoltage,
    DcsTotalCurrent,
    RectsRatedVoltage,
    BattsTotalCurrent,
    RectsTotalCurrent,
    RectsTotalQuantity,
    BattsTemperature1,
    BattsTemperature2,
    BattsChargeStatus,
    Count
};
inline constexpr int StatusFieldCount = int(StatusField::Count);

enum class StatusFieldKind {
    Integer,     // a count, a code or a reading in whole units
    Bits,        // a word of flags, shown as its number
    Temperature, // whole degrees Celsius
    Real,        // a scaled reading (volts, amperes, degrees) with decimals
};

struct StatusFieldInfo {
    StatusField field;
    const char* name;    // column and JSON name: lower case, digits and '_'
    StatusFieldKind kind;
    const char* unit;    // the base unit ("celsius", "volts", "amperes", "watts", "watt_hours") or ""
    const char* caption; // UTF-8, as an engineer knows the value
};

const std::array<StatusFieldInfo, StatusFieldCount>& statusFields();
inline const StatusFieldInfo& statusFieldInfo(StatusField f) {
    return statusFields()[std::size_t(f)];
}
// The field of that column name, or Count.
StatusField statusFieldByName(const QByteArray& name);

// The values of one block; a field the block does not carry, could not be read, or holds the
// controller's "no value" marker has none.
class StatusRecord {
public:
    StatusRecord() { m_values.fill(std::numeric_limits<double>::quiet_NaN()); }

    bool has(StatusField f) const { return !std::isnan(m_values[std::size_t(f)]); }
    double value(StatusField f) const { return m_values[std::size_t(f)]; }
    void set(StatusField f, double v) { m_values[std::size_t(f)] = v; }
    void clear(StatusField f) { m_values[std::size_t(f)] = std::numeric_limits<double>::quiet_NaN(); }

    bool operator==(const StatusRecord& o) const;

private:
    std::array<double, StatusFieldCount> m_values;
};

} // namespace zvk
