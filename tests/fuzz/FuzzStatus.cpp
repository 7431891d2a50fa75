// The status block as a controller sends it: any bytes decoded as a text reply (with its CRC digits)
// and as the Modbus block with the configuration echo. Every field is bounds- and digit-checked, so
// nothing here may crash or read outside the block.

#include "status/StatusDecoder.h"
#include "status/StatusIndicators.h"

#include <cstdlib>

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
        const zvk::DecodeResult result = zvk::DecodirovanieUL(block, view, context);
        // The typed fields and the indicators of whatever decoded: a temperature is a signed byte or
        // none, and the two forms of the indicators agree.
        for (zvk::StatusField f : {zvk::StatusField::T1_1, zvk::StatusField::T2Avg, zvk::StatusField::T3_2}) {
            if (result.record.has(f) && (result.record.value(f) < -128 || result.record.value(f) > 255))
                std::abort();
        }
        const auto indicators = zvk::statusIndicators(view);
        const auto states = zvk::statusIndicatorStates(view);
        if (indicators.size() != states.size())
            std::abort();
        for (qsizetype i = 0; i < states.size(); ++i) {
            if (indicators[i].state != states[i])
                std::abort();
        }
    }
    return 0;
}
