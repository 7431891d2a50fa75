#pragma once
// Outcome texts shared by every operation that validates a reply.

#include <QString>

namespace zvk::Outcome {

inline const QString WrongReply = QStringLiteral(" Ошибка в ответе: ");
inline const QString NoReply = QStringLiteral(" Ошибка : нет ответа");
inline const QString NoAck = QStringLiteral(" Ошибка : нет подтверждения");
inline const QString BadLength = QStringLiteral(" Ошибка длины ответа");
inline const QString BadCrc = QStringLiteral(" Ошибка CRC ответа");
inline const QString NoModbusReply = QStringLiteral(" Нет ModBus - ответа или ошибка в ответе");

// Outcomes the controller's parameter groups and its adapters' operations have in common.
inline const QString ValuesRead = QStringLiteral(" Значения успешно считаны.");
inline const QString ValuesWriting = QStringLiteral(" Запись значений ...");
inline const QString TimeoutsWritten = QStringLiteral(" Запись значений таймаутов успешно выполнена.");

} // namespace zvk::Outcome
