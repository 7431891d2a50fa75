#pragma once
// The rules of one group's exchange, as pure functions of the catalogue row: what a reply puts into
// the controls, what the controls put into a write request, and which entries a write refuses.

#include "config/Catalogue.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

namespace zvk {

namespace ParameterText {
// Outcomes of our own where a reply or an entry cannot be converted at all.
inline const QString BadDigits = QStringLiteral(" Ошибка формата ответа: ");
QString fieldNotInteger(const QString& label); // an unchecked field (a port) that holds no integer
} // namespace ParameterText

// The reply line that began with the group's prefix: its length, CRC, layout and digits checked, the
// values of the group's controls (only those the reply sets), or the outcome text of the failure.
std::variant<ParameterValues, QString> DecodeParameterReply(const ParameterGroup& group,
                                                            const QByteArray& line);

// The write request with its CRC from the controls, or the outcome text naming a field that does not
// convert. Validation (ValidateParameters) is assumed to have passed.
std::variant<QByteArray, QString> BuildParameterWrite(const ParameterGroup& group,
                                                      const ParameterValues& values);

// Whether text is the decimal a read shows for a unit ID of 80000000 hexadecimal or more: a negative
// number written as QString::number writes it.
bool ShownUnitIdWithTopBit(const QString& text);

// The group's checks before a write, in their order: the first error box text, or none.
std::optional<QString> ValidateParameters(const ParameterGroup& group, const ParameterValues& values);

// The error box texts.
namespace ParameterErrors {
inline const QString PguChars =
    QStringLiteral("Ошибка! Недопустимые символы в полях порогов, гистерезисов или поправки!");
inline const QString PguAbove = QStringLiteral("Ошибка! Пороги AC не должны быть выше 300 В !");
inline const QString PguBelow = QStringLiteral("Ошибка! Пороги AC не должны быть меньше 100 В !");
inline const QString PguAround =
    QStringLiteral("Ошибка! Верхние пороги AC должны быть более 220 В, а нижние - менее 220 В !");
inline const QString ThresholdChars =
    QStringLiteral("Ошибка! Недопустимые символы в полях порогов или гистерезисов!");
inline const QString VtChars = QStringLiteral("Ошибка! Недопустимые символы в полях времён-таймаутов !");
inline const QString VtAbove =
    QStringLiteral("Ошибка! Значение любого таймаута не может превышать 255 сек. !");
inline const QString VtRegistration =
    QStringLiteral("Ошибка! Время регистрации GSM-модуля в сети не может быть менее 20 сек. !");
inline const QString VtConnect =
    QStringLiteral("Ошибка! Время ожидания CONNECT (в CSD) не может быть менее 5 сек. !");
inline const QString VtHold =
    QStringLiteral("Ошибка! Время безопросного поддержания CSD-соединения не может быть менее 5 сек. !");
inline const QString MbChars =
    QStringLiteral("Ошибка! Недопустимые символы в поле таймаута ответа по локальной шине Modbus!");
inline const QString MacChars = QStringLiteral("Ошибка! Одна из цифр MAC-адреса не является HEX-символом!");
inline const QString IdLength = QStringLiteral("Ошибка! ID должно содержать 8 цифр !");
inline const QString IdChars = QStringLiteral("Ошибка! Недопустимые символы в полях ID!");
// Values that would not fit their field on the wire (sent wider, they would shift every later field).
inline const QString PguHysteresis = QStringLiteral("Ошибка! Гистерезис AC должен быть от 0 до 255 В !");
inline const QString MbRange =
    QStringLiteral("Ошибка! Таймаут ответа по локальной шине Modbus должен быть от 0 до 4 551 041 мкс !");
inline const QString PortRange = QStringLiteral("Ошибка! Номер порта должен быть от 0 до 65535 !");
} // namespace ParameterErrors

inline const QString ConfirmWrite =
    QStringLiteral("Проверьте правильность заполнения полей! Записать информацию в блок?");

} // namespace zvk
