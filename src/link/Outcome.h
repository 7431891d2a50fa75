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

} // namespace zvk::Outcome
