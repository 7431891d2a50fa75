// A snapshot file as the engineer may hand it over: any bytes. Reading never fails on them, and a
// file that is read is written back to the same snapshot.

#include "config/Snapshot.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto read = zvk::ReadSnapshot(bytes);
    if (const auto* snapshot = std::get_if<zvk::Snapshot>(&read)) {
        const auto again = zvk::ReadSnapshot(zvk::WriteSnapshot(*snapshot));
        const auto* back = std::get_if<zvk::Snapshot>(&again);
        if (!back || back->groups != snapshot->groups)
            std::abort();
    }
    return 0;
}
