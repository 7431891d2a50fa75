#pragma once
// The status read as a request description: the text request "ZVK+TS?" of every text link and the
// Modbus read of the same block on a cable in Modbus mode, and the transport checks of their
// replies. Decoding the block itself is the decoder's (AcceptStatusBlock, DecodirovanieUL).

#include "link/Request.h"
#include "status/StatusBlock.h"

#include <QByteArray>

namespace zvk::StatusRead {

// The Modbus read of the block answers within this time or not at all.
inline constexpr int ModbusWaitMs = 500;

// "ZVK+TS?" with CR LF; the first line decides, and a status block starts with "ZVK".
Request text(int timeoutMs);
// The read of the 68 registers of the block.
Request modbus();

enum class Fault {
    None,
    OtherLine,     // a line that is not a status block came first
    NoReply,       // no line in time (or the wait was cancelled)
    BadCrc,        // a status line whose CRC digits do not match
    NoModbusReply, // no Modbus reply, a wrong one, or an exception
};

struct Result {
    Fault fault = Fault::NoReply;
    // The block in text form for the decoder: the whole reply line (CRC digits included) of a text
    // read, "ZVK" and two digits per data byte of a Modbus read.
    QByteArray block;
    StatusSource source = StatusSource::TextReply;
    // OtherLine: the line that came instead.
    QByteArray line;
    bool ok() const { return fault == Fault::None; }
};

// The transport checks of a reply to text() or modbus(), in their order.
Result check(const Request& request, const Reply& reply);

// "ZVK" and the 136 data bytes of a 141-byte Modbus status reply, two upper-case digits each.
QByteArray modbusStatusText(const QByteArray& reply);

} // namespace zvk::StatusRead
