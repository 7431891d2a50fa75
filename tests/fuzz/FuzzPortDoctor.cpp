// The files the port doctor reads from the system: a lock file (any bytes: a pid in text or binary
// form, or junk) and /etc/group. A pid that comes out is one Linux can hand out; a group line that
// parses has a name without a colon and members without commas.

#include "link/PortDoctor.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto pid = zvk::parseLockPid(bytes)) {
        if (*pid <= 0 || *pid > 4194304)
            std::abort();
    }
    for (const QByteArray& line : bytes.split('\n')) {
        const auto group = zvk::parseGroupLine(line);
        if (!group)
            continue;
        if (group->name.isEmpty() || group->name.contains(QLatin1Char(':')))
            std::abort();
        for (const QString& member : group->members) {
            if (member.isEmpty() || member.contains(QLatin1Char(',')))
                std::abort();
        }
    }
    return 0;
}
