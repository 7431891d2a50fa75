#pragma once
// The settings of the air conditioner's adapter (tab "Condition-2") as one table: for each write
// button its checks in their order and the registers it writes in their order. And the controller's
// own group "CONDISH" (the alarm formation of the air conditioner).

#include "adapters/AdapterBus.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace zvk {

// Field texts by control name.
using FieldValues = QHash<QString, QString>;

namespace ConditionerText {
inline const QString Chars = QStringLiteral("Ошибка! Недопустимые символы в полях!");
inline const QString CharsSpaced = QStringLiteral("Ошибка! Недопустимые символы в полях !");
inline const QString SpeedRange = QStringLiteral("Ошибка! Недопустимые значение в поле скорости: от 1 до 5!");
inline const QString RefrigerantChars = QStringLiteral("Ошибка! Недопустимые символы в полях T хладагента!");
inline const QString PeriodChars = QStringLiteral("Ошибка! Недопустимые символы в поле Периода анализа!");
inline const QString PeriodRange =
    QStringLiteral("Ошибка! Недопустимые значение в поле Периода анализа: от 1 до 60!");
inline const QString CondishReading = QStringLiteral(" Запрос значений ...");
inline const QString& CondishWriting = Outcome::ValuesWriting;
inline const QString& CondishWritten = Outcome::TimeoutsWritten;
} // namespace ConditionerText

// The speed 5 of the evaporator fan and 16 of the condenser fan are fixed.
inline constexpr int FixedFanSpeed = 7;

struct FieldCheck {
    enum Kind { Integer, Decimal, Range };
    Kind kind;
    QStringList fields;
    QString message;
    int min = 0;
    int max = 0;
};

// A byte of a register write: a field's integer (its low 8 bits), or a constant.
struct ByteFrom {
    QString field; // empty: the constant
    int constant = 0;
};

struct SettingRegister {
    int reg;
    int waitS;
    QString tenths; // a decimal field sent as tenths, the whole register; empty: hi and lo
    ByteFrom hi = {};
    ByteFrom lo = {};
};

struct SettingButton {
    QString name;
    QList<FieldCheck> checks;
    QList<SettingRegister> writes;
};

const QList<SettingButton>& ConditionerSettingButtons();
const SettingButton* conditionerSettingButton(const QString& name);

// A decimal as typed with "." (a comma is not one), in tenths rounded to the nearest, an exact half to
// the even neighbour, computed from the digits exactly. No value for anything else, or for more than
// nine integer digits.
std::optional<std::int64_t> DecimalTenths(const QString& text);

// The first failed check's error box text, or none.
std::optional<QString> ValidateSetting(const SettingButton& button, const FieldValues& values);
// The register writes of a validated button.
QList<RegisterWrite> SettingWrites(const SettingButton& button, const FieldValues& values);

// "ZVK+CONDISH=" with the two fields and the CRC, or none when a field is not an integer.
std::optional<QByteArray> CondishWrite(const QString& edit62, const QString& edit63);

} // namespace zvk
