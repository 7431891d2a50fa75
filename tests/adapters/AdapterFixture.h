#pragma once
// Helpers of the adapter suites: register blocks built byte by byte and framed as the controller
// frames them, with a CRC of the tests' own; and the adapter operations on a pty peer.

#include "LinkFixture.h"
#include "TextValues.h"
#include "adapters/AdapterBus.h"

#include <QByteArray>
#include <initializer_list>

namespace zvk::test {

// A register block of bytes data bytes, all zero until set.
struct RegisterBlock {
    explicit RegisterBlock(int bytes) : data(bytes, '\0') {}
    RegisterBlock& set(int k, int value) {
        data[k] = char(value & 0xFF);
        return *this;
    }
    RegisterBlock& setWord(int k, int value) {
        set(k, value >> 8);
        return set(k + 1, value);
    }
    RegisterBlock& setRom(int k, std::initializer_list<int> rom) {
        for (int v : rom)
            set(k++, v);
        return *this;
    }
    QByteArray hex() const { return data.toHex().toUpper(); }
    // "MBADRW=" and the digits, with the CRC.
    QByteArray reply() const { return crcFramed("MBADRW=" + hex()); }
    QByteArray data;
};

inline constexpr int Block5M = 94;           // 47 registers
inline constexpr int Block5M2 = 72;          // 36 registers
inline constexpr int BlockConditioner = 114; // 57 registers

// A write request as the controller expects it, framed by the tests' own CRC.
inline QByteArray writeLine(const char* digits) {
    return crcFramed(QByteArray("ZVK+MBADWW=") + digits);
}

} // namespace zvk::test
