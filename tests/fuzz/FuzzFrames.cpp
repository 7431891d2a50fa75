// Checksums and Modbus replies from the wire: the text CRC of any line, the Modbus CRC of any frame,
// and any bytes as the reply to each frame the tool sends. A text that carries the CRC we add must
// pass; a reply and an exception reply are never both taken.

#include "link/Frames.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    zvk::CheckCRC(bytes);
    zvk::CheckModbusCRC(bytes);
    // A reply has something before its CRC digits; that is all CheckCRC asks beyond the digits.
    if (!bytes.isEmpty() && !zvk::CheckCRC(zvk::AddCRC(bytes)))
        std::abort();
    for (const QByteArray& request :
         {zvk::ModbusFrames::readStatus(), zvk::ModbusFrames::requestServer(),
          zvk::ModbusFrames::configPortModbus(), zvk::ModbusFrames::configPortText()}) {
        for (const qsizetype length : {qsizetype(zvk::ModbusFrames::WriteEchoLength),
                                       qsizetype(zvk::ModbusFrames::ReadStatusReplyLength), bytes.size()}) {
            if (zvk::ModbusReplyAnswers(request, bytes, length) && zvk::IsModbusException(request, bytes))
                std::abort();
        }
    }
    return 0;
}
