// The fleet service's config file and the times its readers take: any text. A file either reads
// whole into values within their ranges or is refused with a line number; a time either reads or is
// refused, and a time read writes back as one that reads to the same instant.

#include "fleet/FleetConfig.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    zvk::fleet::FleetConfig config;
    QString error;
    if (zvk::fleet::readConfigText(text, config, &error)) {
        if (config.pollSeconds < 1 || config.pollSeconds > 86400 || config.listenPort < 1 || config.db.isEmpty() ||
            config.limits.maxLineBytes < 512)
            std::abort();
    } else if (!error.startsWith(QLatin1String("line "))) {
        std::abort();
    }
    const QString asText = QString::fromUtf8(text.left(200));
    if (const auto t = zvk::fleet::parseTime(asText)) {
        const auto again = zvk::fleet::parseTime(zvk::fleet::isoTime(*t));
        if (*t >= 0 && *t < 253402300799000 && (!again || *again != *t))
            std::abort();
    }
    return 0;
}
