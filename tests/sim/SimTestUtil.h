#pragma once
// Helpers of the simulator tests. The tests' CRC is written out bit by bit from the published
// algorithm, apart from the table-driven one the simulator uses, so the two check each other.

#include "TextValues.h"
#include "core/Controller.h"
#include "core/Emission.h"

#include <QByteArray>
#include <cstdint>
#include <initializer_list>

namespace zvk::sim::test {

using zvk::test::crcFramed;
using zvk::test::referenceCrc16;

inline bool crcOk(const QByteArray& line) {
    return line.size() >= 5 && crcFramed(line.chopped(4)) == line;
}

// A Modbus RTU frame from its bytes, CRC appended low byte first.
inline QByteArray modbus(std::initializer_list<int> bytes) {
    QByteArray f;
    for (int b : bytes)
        f.append(static_cast<char>(b));
    const std::uint16_t crc = referenceCrc16(f);
    f.append(static_cast<char>(crc & 0xFF));
    f.append(static_cast<char>(crc >> 8));
    return f;
}

// A DataFlash write request: "ZVK+DFP=" frame page(3 hex) data(128 hex) CRC.
inline QByteArray frameRequest(int frame, int page, const QByteArray& bytes64) {
    return crcFramed("ZVK+DFP=" + QByteArray::number(frame) +
                     QByteArray::number(page, 16).toUpper().rightJustified(3, '0') +
                     bytes64.toHex().toUpper());
}

inline QByteArray hexBytes(const char* spaced) {
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

inline QByteArray joined(const Emissions& e) {
    QByteArray all;
    for (const Emission& x : e)
        all += x.bytes;
    return all;
}

inline ControllerConfig fixedConfig(Firmware fw = {}) {
    ControllerConfig c;
    c.firmware = fw;
    c.seed = 7;
    c.staticSite = true;
    c.timeScale = 0.0;
    return c;
}

inline int byteAt(const QByteArray& block, int i) {
    return static_cast<unsigned char>(block[i]);
}

} // namespace zvk::sim::test
