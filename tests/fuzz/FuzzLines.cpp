// Line assembly of what a serial peer or a TCP client sends: any bytes, split into two blocks at a
// point the input chooses. Lines are never empty, never hold a line end, never pass the bound, and
// the unfinished line stays within it.

#include "link/LineAssembler.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const qsizetype cut = qsizetype(data[0]) * qsizetype(size) / 256;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = qsizetype(size) - 1;
    zvk::LineAssembler assembler;
    zvk::LineAssembler::Sink sink;
    sink.line = [](const QByteArray& line) {
        if (line.isEmpty() || line.size() > zvk::LineAssembler::MaxPartialLine || line.contains('\r') ||
            line.contains('\n'))
            std::abort();
    };
    assembler.feed(bytes, std::min(cut, length), sink);
    assembler.feed(bytes + std::min(cut, length), length - std::min(cut, length), sink);
    if (assembler.partial().size() > zvk::LineAssembler::MaxPartialLine)
        std::abort();
    return 0;
}
