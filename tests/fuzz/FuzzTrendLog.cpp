// Status log lines as a file holds them: any bytes parsed as one line and loaded as a whole file, and
// the store they give drawn for a chart and exported. Nothing here may crash or read outside a line.

#include "status/TrendLog.h"

#include <QBuffer>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)zvk::parseTrendLine(bytes);
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    const zvk::TrendLoadResult result = zvk::loadTrendLog(device, nullptr, {});
    if (!result.store.empty()) {
        const qint64 from = result.store.first();
        const qint64 to = result.store.last() + 1;
        for (int s = 0; s < zvk::TrendSeriesCount; ++s) {
            (void)zvk::trendLines(result.store, s, from, to, 3);
            (void)zvk::trendLines(result.store, s, from, to, 1000);
        }
        (void)zvk::trendCsv(result.store, from, to, {0, 4, 19});
    }
    return 0;
}
