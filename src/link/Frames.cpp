/*
 * Computes the CRC-16 used by the controller protocol and applies it two ways: as four upper-case
 * hex digits after a text line, high byte first, and as two raw bytes after a binary Modbus frame,
 * low byte first. One compile-time table serves both, and the Modbus reply checks build on
 * CheckModbusCRC. The hex helpers give the log forms of binary frames, and text becomes a QString
 * only through fromWire and toWire.
 */
#include "link/Frames.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>

namespace zvk {

namespace {
constexpr char HexDigits[] = "0123456789ABCDEF";

// Entry i is the register after byte i is shifted through eight rounds, so Crc16 handles a whole
// byte with one lookup.
constexpr std::array<std::uint16_t, 256> makeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1u) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001u)
                             : static_cast<std::uint16_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}
constexpr auto CrcTable = makeCrcTable();

// High nibble first: 0x4F gives "4F".
void appendHexByte(QByteArray& out, unsigned char b) {
    out.append(HexDigits[b >> 4]);
    out.append(HexDigits[b & 0x0F]);
}

// High byte first: 0xB3A1 gives "B3A1".
QByteArray crcDigits(std::uint16_t crc) {
    QByteArray out;
    out.reserve(4);
    appendHexByte(out, static_cast<unsigned char>(crc >> 8));
    appendHexByte(out, static_cast<unsigned char>(crc & 0xFF));
    return out;
}

QByteArray fromHexLiteral(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex));
}
} // namespace

// TermNone and any value outside the enum give an empty array.
QByteArray terminatorBytes(TerminatorKind kind) {
    switch (kind) {
    case TermCR:
        return QByteArray("\r");
    case TermCRLF:
        return QByteArray("\r\n");
    case TermNone:
        break;
    }
    return {};
}

// Each byte indexes the table with the low byte of register xor data, and the register's high byte
// moves down; empty input returns 0xFFFF.
std::uint16_t Crc16(const char* data, qsizetype size) {
    std::uint16_t crc = 0xFFFF;
    for (qsizetype i = 0; i < size; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^
                                         CrcTable[(crc ^ static_cast<unsigned char>(data[i])) & 0xFF]);
    return crc;
}

QByteArray AddCRC(const QByteArray& text) {
    return text + crcDigits(Crc16(text));
}

bool CheckCRC(const QByteArray& line) {
    // At least one body byte plus four digits; the comparison is case-sensitive, so lower-case
    // digits fail.
    if (line.size() < 5)
        return false;
    const qsizetype body = line.size() - 4;
    return line.mid(body) == crcDigits(Crc16(line.constData(), body));
}

bool CheckModbusCRC(const QByteArray& frame) {
    // A two-byte frame is checked against the CRC of no bytes, 0xFFFF, so only FF FF passes.
    if (frame.size() < 2)
        return false;
    const std::uint16_t crc = Crc16(frame.constData(), frame.size() - 2);
    return static_cast<unsigned char>(frame[frame.size() - 2]) == (crc & 0xFF) &&
           static_cast<unsigned char>(frame[frame.size() - 1]) == (crc >> 8);
}

bool ModbusReplyAnswers(const QByteArray& request, const QByteArray& reply, qsizetype length) {
    // reply.size() equals length of at least 4, so reply[0] and reply[1] exist before they are
    // read.
    return request.size() >= 2 && length >= 4 && reply.size() == length && reply[0] == request[0] &&
           reply[1] == request[1] && CheckModbusCRC(reply);
}

bool IsModbusException(const QByteArray& request, const QByteArray& reply) {
    return request.size() >= 2 && reply.size() == ModbusFrames::ExceptionLength && reply[0] == request[0] &&
           static_cast<unsigned char>(reply[1]) == (static_cast<unsigned char>(request[1]) | 0x80u) &&
           CheckModbusCRC(reply);
}

bool IsHexChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Three characters per byte, including a space after the last one; empty input gives an empty
// result.
QByteArray SpacedHex(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (char b : bytes) {
        appendHexByte(out, static_cast<unsigned char>(b));
        out.append(' ');
    }
    return out;
}

QByteArray PlainHex(const QByteArray& bytes) {
    QByteArray out;
    out.reserve(bytes.size() * 2);
    for (char b : bytes)
        appendHexByte(out, static_cast<unsigned char>(b));
    return out;
}

namespace ModbusFrames {
QByteArray readStatus() {
    return fromHexLiteral("1F0300000044"
                          "4647");
}
QByteArray requestServer() {
    return fromHexLiteral("1F0600001234"
                          "8703");
}
QByteArray configPortModbus() {
    return fromHexLiteral("1F0600050000"
                          "9A75");
}
QByteArray configPortText() {
    return fromHexLiteral("1F0600050001"
                          "5BB5");
}
} // namespace ModbusFrames

QString fromWire(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1251");
    // Without the codec the bytes are read as Latin-1: still one character per byte, but bytes
    // above 0x7F become different characters.
    if (!decoder.isValid())
        return QString::fromLatin1(bytes);
    return decoder.decode(bytes);
}

QByteArray toWire(const QString& text) {
    QStringEncoder encoder("windows-1251");
    // The Latin-1 fallback cannot hold Cyrillic, so such text does not reach the wire as typed.
    if (!encoder.isValid())
        return text.toLatin1();
    return encoder.encode(text);
}

} // namespace zvk
