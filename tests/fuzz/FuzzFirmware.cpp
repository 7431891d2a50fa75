// The controller's replies to the firmware service, and the byte count field. The first byte chooses
// the decoder (and, for the EEPROM read, the count asked for); the rest is the line. Nothing may
// crash or read past the line, and a decoded EEPROM reply holds exactly the bytes asked for.

#include "firmware/DataFlashFrames.h"
#include "firmware/FirmwareImages.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const QByteArray line(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    switch (data[0] % 5) {
    case 0: {
        const zvk::DfvView v = zvk::DecodeDfv(line);
        if (v.outcome.isEmpty() || (!v.label86.isEmpty() && v.label86 != v.outcome))
            std::abort();
        break;
    }
    case 1: {
        const auto code = zvk::RebootCode(line);
        if (code && code->size() != 2)
            std::abort();
        break;
    }
    case 2: {
        const int n = data[0] / 5 * 16 + 1;
        const auto bytes = zvk::DecodeEepromReply(line, n);
        if (bytes && bytes->size() != n)
            std::abort();
        if (bytes && zvk::EepromListingLine(n - 1, static_cast<unsigned char>(bytes->back())).isEmpty())
            std::abort();
        break;
    }
    case 3:
        if (zvk::DfiOutcome(line).isEmpty())
            std::abort();
        break;
    case 4: {
        const zvk::ByteCount count = zvk::ValidateByteCount(QString::fromUtf8(line));
        if (count.error.isEmpty() && (count.n < 1 || count.n > zvk::EepromReadout::Size))
            std::abort();
        break;
    }
    }
    return 0;
}
