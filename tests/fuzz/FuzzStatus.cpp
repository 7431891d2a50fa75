// The status block as a controller sends it: any bytes decoded as a text reply (with its CRC digits)
// and as the Modbus block with the configuration echo. Every field is bounds- and digit-checked, so
// nothing here may crash or read outside the block.

#include "status/StatusDecoder.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray block(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QDateTime now(QDate(2026, 12, 12), QTime(14, 30));
    for (const bool modbus : {false, true}) {
        zvk::StatusView view;
        zvk::DecodeContext context;
        context.crcDigits = !modbus;
        context.configEcho = modbus;
        context.now = now;
        zvk::DecodirovanieUL(block, view, context);
    }
    return 0;
}
