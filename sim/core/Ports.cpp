/*
 * Turns bytes from the tool into controller requests and fault-shaped replies. TextPort cuts lines
 * with a LineAssembler, and ModbusPort cuts 8-byte frames located by their CRC. Each hands every
 * request to the Controller and passes the Reply through the FaultSet under a request key.
 * CablePort holds one of each, routes every call by the controller's current port mode, and
 * empties both when that mode changes.
 */
#include "core/Ports.h"

#include "core/Hex.h"
#include "link/Frames.h"

namespace zvk::sim {

namespace {
const QByteArray LineEnd = "\r\n";
constexpr qsizetype ModbusRequestLength = 8;
} // namespace

// A partial line waits in m_buffer across calls. A CRLF pair yields one line, since the LF meets
// an empty buffer. The 1025th byte without a terminator empties the buffer and skips everything up
// to the next CR or LF.
QList<QByteArray> LineAssembler::feed(const QByteArray& bytes) {
    QList<QByteArray> lines;
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            if (!m_overflow && !m_buffer.isEmpty())
                lines.append(m_buffer);
            m_buffer.clear();
            m_overflow = false;
            continue;
        }
        if (m_overflow)
            continue;
        if (m_buffer.size() >= MaxLine) {
            m_buffer.clear();
            m_overflow = true;
            continue;
        }
        m_buffer.append(c);
    }
    return lines;
}

void LineAssembler::clear() {
    m_buffer.clear();
    m_overflow = false;
}

QByteArray faultKey(const QByteArray& line) {
    // "ZVK+TS?" gives the key "TS?"; a line without the prefix is its own key.
    return line.startsWith("ZVK+") ? line.mid(4) : line;
}

Emissions TextPort::handleLine(const QByteArray& line) {
    ++m_requests;
    if (line == "ZVK+TS?")
        ++m_statusRequests;
    // The controller handles the line before any fault rule is applied, so faults only shape what
    // is sent back.
    const Reply r = m_controller.handleLine(line);
    return m_faults.apply(faultKey(line), r, LineEnd);
}

Emissions TextPort::feed(const QByteArray& bytes, qint64 nowMs) {
    // m_lastByteMs starts at 0, so the first call after 2000 ms clears an assembler that is still
    // empty.
    if (nowMs - m_lastByteMs > PartialLineMs)
        m_lines.clear();
    m_lastByteMs = nowMs;
    Emissions out;
    for (const QByteArray& line : m_lines.feed(bytes))
        out += handleLine(line);
    return out;
}

Emissions ModbusPort::feed(const QByteArray& bytes, qint64 nowMs) {
    if (!m_buffer.isEmpty() && nowMs - m_lastByteMs > FrameGapMs)
        m_buffer.clear();
    m_lastByteMs = nowMs;
    m_buffer += bytes;
    Emissions out;
    // A failed CRC drops one byte and retries the next window, so a request behind noise is found
    // once it lines up. Fewer than 8 bytes wait for the next call.
    while (m_buffer.size() >= ModbusRequestLength) {
        const QByteArray frame = m_buffer.left(ModbusRequestLength);
        if (!CheckModbusCRC(frame)) {
            // Not a request we know, or noise: slide on until a frame lines up.
            m_buffer.remove(0, 1);
            continue;
        }
        m_buffer.remove(0, ModbusRequestLength);
        const Reply r = m_controller.handleModbus(frame);
        // The key is "MODBUS" plus the function byte in hex, as the help text's MODBUS03 and
        // MODBUS06 name it. No line end is added to binary replies.
        out += m_faults.apply("MODBUS" + hexByte(static_cast<std::uint8_t>(frame[1])), r, {});
    }
    return out;
}

Emissions CablePort::feed(const QByteArray& bytes, qint64 nowMs) {
    const bool text = m_controller.textPort();
    // m_wasText starts true, the mode the controller is assumed to start in.
    if (text != m_wasText) {
        // The port changed mode: what either side had half received is gone.
        m_text.reset();
        m_modbus.reset();
        m_wasText = text;
    }
    return text ? m_text.feed(bytes, nowMs) : m_modbus.feed(bytes, nowMs);
}

void CablePort::reset() {
    m_text.reset();
    m_modbus.reset();
}

} // namespace zvk::sim
