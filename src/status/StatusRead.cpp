/*
 * Builds the text and Modbus status requests and sorts each reply into a fault before any
 * decoding. A good Modbus reply is rewritten as the same "ZVK" text a text link returns, so the
 * decoder sees one form for both links.
 */
#include "status/StatusRead.h"

namespace zvk::StatusRead {

Request text(int timeoutMs) {
    return Request::line("ZVK+TS?", TermCRLF, "ZVK", Match::Prefix, timeoutMs);
}

Request modbus() {
    return Request::modbus(ModbusFrames::readStatus(), ModbusFrames::ReadStatusReplyLength, ModbusWaitMs);
}

Result check(const Request& request, const Reply& reply) {
    Result r;
    if (request.binary()) {
        r.source = StatusSource::CableModbus;
        if (!reply.answered()) {
            r.fault = Fault::NoModbusReply;
            return r;
        }
        r.fault = Fault::None;
        r.block = modbusStatusText(reply.data);
        return r;
    }
    r.source = StatusSource::TextReply;
    switch (reply.status) {
    case ReplyStatus::Answered:
        if (!CheckCRC(reply.data)) {
            r.fault = Fault::BadCrc;
            return r;
        }
        r.fault = Fault::None;
        r.block = reply.data;
        return r;
    case ReplyStatus::OtherLine:
        r.fault = Fault::OtherLine;
        r.line = reply.data;
        return r;
    // Refusal, silence and Cancel all end as NoReply, and so does any status not listed in this
    // switch.
    case ReplyStatus::Refused:
    case ReplyStatus::NoReply:
    case ReplyStatus::Cancelled:
        break;
    }
    r.fault = Fault::NoReply;
    return r;
}

// Of the 141 bytes, the first 3 are the address, function code and byte count, and the 2 at the
// end follow the data. mid(3, ...) keeps the 136 data bytes, so the result is 3 + 272 = 275
// characters.
QByteArray modbusStatusText(const QByteArray& reply) {
    return QByteArrayLiteral("ZVK") + PlainHex(reply.mid(3, ModbusFrames::ReadStatusDataBytes));
}

} // namespace zvk::StatusRead
