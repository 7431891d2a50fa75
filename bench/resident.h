#pragma once
// Resident memory of the benchmark process, as the kernel counts it.

#include <fstream>
#include <malloc.h>
#include <string>

namespace bench {

// A figure of /proc/<pid>/status in KiB ("VmRSS:", "RssAnon:"); -1 when it cannot be read (for
// another process: once it has gone).
inline long statusKiB(const std::string& pid, const std::string& wanted) {
    std::ifstream status("/proc/" + pid + "/status");
    std::string key;
    while (status >> key) {
        if (key == wanted) {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

// VmRSS of this process in KiB; -1 when it cannot be read.
inline long residentKiB() {
    return statusKiB("self", "VmRSS:");
}

// VmRSS once the allocator has returned its free pages, so only memory still in use counts.
inline long residentInUseKiB() {
    malloc_trim(0);
    return residentKiB();
}

} // namespace bench
