#pragma once
// The adapters as data: the two sensor adapters' layouts, the decoders of the read blocks into the
// views the tabs render, and the ROM codes the engineer registers. A decoder reads only what the
// line holds: a reply too short for its fields, or a field that is not hexadecimal, gives the
// outcome text instead of a view, and nothing is half-decoded.

#include "adapters/AdapterBus.h"
#include "adapters/AdapterViews.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <variant>

namespace zvk {

// Where an adapter keeps its ROM codes: the registers a new code is written to and the block the
// check reads it back from.
struct RomTarget {
    int firstRomRegister; // four registers from here, two ROM bytes each, byte 1 high
    int slotRegister;     // the slot that receives the code, in the low byte
    BlockRead read;       // the adapter's whole block
    int romBase;          // data byte of ROM byte 1 of slot 1 in the block
    int romSlots;         // slots whose ROM codes the block holds
};

struct SensorAdapter {
    QString caption;    // the group box
    QString choiceName; // the " SA " radio group
    std::array<int, 3> slaves;
    int sensors;        // sensor codes in the block, from data byte 2
    int countByte;      // the number of registered sensors
    bool signMagnitude; // codes are sign and magnitude (TQ7710-5M2) rather than shown raw
    int countRegister;  // where the number of registered sensors is written
    bool countInHigh;   // ... in the high byte (else the low byte)
    RomTarget rom;
};

const SensorAdapter& Tq7710_5M();
const SensorAdapter& Tq7710_5M2();
const RomTarget& ConditionerRoms();

// The TQ7710-5M2 sensor code: "+ 25", "- 5", "Error: code=3".
QString SensorCodeText(std::uint8_t code);
// A tenths value with exactly one decimal and ".": -10.0, 35.5, -0.5.
QString TenthsText(int tenths);

// ObnovSG12 / ObnovSG13: a TQ7710-5M / TQ7710-5M2 reply into its grid and number field.
std::variant<SensorGridView, QString> DecodeSensorBlock(const SensorAdapter& adapter, const QByteArray& line);
inline std::variant<SensorGridView, QString> ObnovSG12(const QByteArray& line) {
    return DecodeSensorBlock(Tq7710_5M(), line);
}
inline std::variant<SensorGridView, QString> ObnovSG13(const QByteArray& line) {
    return DecodeSensorBlock(Tq7710_5M2(), line);
}

// ObnovSG14: the air conditioner's block into the version label, the grid, the schematic's texts, the
// settings fields and the log line stamped with now.
std::variant<ConditionView, QString> ObnovSG14(const QByteArray& line, const QDateTime& now);

// The RTO-2 register (57): on time and off time.
struct Rto2Times {
    QString on;  // Edit64
    QString off; // Edit65
};
std::variant<Rto2Times, QString> DecodeRto2(const QByteArray& line);

// The controller's own group "CONDISH": "CONDISH=" and four data bytes.
struct CondishView {
    QString Edit62;
    QString Edit63;
    QString Label81;
    std::array<bool, 8> td{}; // CheckBox2..CheckBox9, "TD-1".."TD-8"
};
std::variant<CondishView, QString> DecodeCondish(const QByteArray& line);

// The display test's block: every data byte 0xFF.
QByteArray DisplayTestLine();

namespace RomText {
inline const QString NotHex = QStringLiteral("Ошибка! Одна из цифр ROM не является HEX-символом!");
inline const QString InitialField = QStringLiteral("00-00-00-00-00-00-00-00");
// The outcome when the block holds no ROM code for the slot written: the code went out, unchecked.
QString unchecked(int slot);
} // namespace RomText

// The 16 digit characters of a ROM field (positions 1, 2, 4, 5, ... 22, 23), or none when one of them
// is not a hex digit or the field is short.
std::optional<QByteArray> RomDigits(const QString& field);
// The four ROM writes and the slot write.
QList<RegisterWrite> RomWrites(const RomTarget& target, const QByteArray& digits, int slot);
// The 16 characters of the slot's ROM code in a block, or none when the block does not hold them.
std::optional<QByteArray> RomInBlock(const RomTarget& target, const QByteArray& line, int slot);

namespace SensorCountText {
inline const QString NotInteger = QStringLiteral("Ошибка! Недопустимые символы !");
inline const QString Zero = QStringLiteral("Ошибка! Значение не может = 0 !");
inline const QString Above = QStringLiteral("Ошибка! Значение не может превышать 8 !");
} // namespace SensorCountText

// The number of sensors typed, or the error box text. A negative number is refused as not a count
// (sent, its low 8 bits would register up to 255 sensors).
std::variant<int, QString> ValidateSensorCount(const QString& text);
// The number write and the data byte read back: equal or not.
RegisterWrite SensorCountWrite(const SensorAdapter& adapter, int count);
std::optional<int> SensorCountInBlock(const SensorAdapter& adapter, const QByteArray& line);

} // namespace zvk
