#pragma once
// Trends of the cabinets' climate from status log lines ("LOG/log_TS.csv"): the parser of one line,
// a columnar store of the samples, the loader of a whole file, the reduction of a time range to what
// a chart of a given width can show, and the CSV export of a range.
//
// A value is one signed byte per series and sample: temperatures are whole degrees from -128 to 127
// and the states 0 or 1, and 99 is the controller's own "no value" marker, kept as the gap here too.
// A week of samples at one per second (604 800) then takes 8 bytes of time and 20 bytes of values
// each, under 17 MB.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPointF>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;

namespace zvk {

struct TrendSeriesInfo {
    const char* key;     // the field name before the value in the log line, "T1-1=" ...
    const char* caption; // UTF-8, as the window shows it
    bool state;          // 0/1 (heater, cooler, free cooling, mixer); otherwise a temperature in °C
};

inline constexpr int TrendSeriesCount = 20;
// In the order of the fields in a log line.
extern const std::array<TrendSeriesInfo, TrendSeriesCount> TrendSeries;
QString trendCaption(int series);

using TrendValue = qint8;
inline constexpr TrendValue NoTrendValue = 99;
using TrendValues = std::array<TrendValue, TrendSeriesCount>;

struct TrendSample {
    qint64 msecs = 0; // local date and time of the line, as milliseconds since the epoch
    TrendValues values{};
};

// One status log line (with or without its CR LF). Values are found by their field names, not by
// position, so the old layout (flags only) and lines with or without the extra box-2 sensors read
// alike. A missing field, an empty or non-numeric value, 99, a temperature outside -128..127 or a
// state other than 0/1 gives no value. Nothing when the date or time is not a valid DD.MM.YYYY and
// HH:MM:SS, when the line is longer than MaxTrendLineBytes, or when it holds none of the fields. A line
// of a fleet's export, the controller's identifier and ";" before the log line, reads the same.
inline constexpr qsizetype MaxTrendLineBytes = 4096;
std::optional<TrendSample> parseTrendLine(QByteArrayView line);

class TrendStore {
public:
    qsizetype size() const { return qsizetype(m_times.size()); }
    qsizetype capacity() const { return qsizetype(m_times.capacity()); }
    bool empty() const { return m_times.empty(); }
    void clear();
    void reserve(qsizetype samples);

    // Keeps the samples in time order: a sample older than the last (the clock set back) is inserted
    // where it belongs. For the live poll, one sample at a time.
    void add(const TrendSample& sample);
    // Appends whatever its time, for a whole file read at once; sortByTime() then puts the samples
    // of a clock set back in their place in one pass instead of one insertion each.
    void append(const TrendSample& sample);
    // Puts samples appended out of order into time order (stable, as add() would have).
    void sortByTime();
    // Drops the samples older than msecs.
    void dropBefore(qint64 msecs);

    const std::vector<qint64>& times() const { return m_times; }
    const std::vector<TrendValue>& values(int series) const { return m_values[std::size_t(series)]; }
    TrendValue value(int series, qsizetype index) const {
        return m_values[std::size_t(series)][std::size_t(index)];
    }
    qint64 first() const { return m_times.front(); }
    qint64 last() const { return m_times.back(); }
    // The first sample at or after msecs.
    qsizetype lowerBound(qint64 msecs) const;

private:
    std::vector<qint64> m_times;
    std::array<std::vector<TrendValue>, TrendSeriesCount> m_values;
};

// Consecutive samples further apart than this are not joined by a line: the tool was not polling.
inline constexpr qint64 TrendBreakMs = 5 * 60 * 1000;

// The points a chart `columns` pixels wide draws for series between from and to (milliseconds): all
// samples while there are fewer than about two per column, otherwise per column the lowest and the
// highest value at their own times, in time order. Each inner list is one unbroken line (x in
// milliseconds, y the value); a sample without a value (the line ends at the column holding it) or a
// pause longer than TrendBreakMs ends a line. One sample on either side of the range is included so lines run
// to the edges.
QList<QList<QPointF>> trendLines(const TrendStore& store, int series, qint64 from, qint64 to, int columns);

// The sample nearest to msecs (the earlier of two as near), when it lies within TrendBreakMs of it, as
// a chart's line would reach it; -1 otherwise, and for an empty store.
qsizetype trendSampleNear(const TrendStore& store, qint64 msecs);

// The grid of a temperature axis: lines every `step` whole degrees from `low` to `high`, both on the
// grid, with at least half a degree of room around the values from `lowest` to `highest` and at most
// `maxLines` lines (at least 3 are always allowed). The step is 1, 2 or 5 times a power of ten, the
// smallest that fits, so every line falls on a whole degree and its label names it exactly. Without
// values (lowest above highest) the grid spans 0 to 30 degrees, a cabinet's usual climate.
struct TrendScale {
    int low = 0;
    int high = 0;
    int step = 1;
    bool operator==(const TrendScale&) const = default;
};
TrendScale trendScale(double lowest, double highest, int maxLines);

// The samples between from and to (inclusive) as CSV, UTF-8, ";" separated, CR LF ended. Header:
// "Дата;Время;" then the captions of the series; then per sample DD.MM.YYYY, HH:MM:SS and the
// values in that order, an empty field for no value.
QByteArray trendCsv(const TrendStore& store, qint64 from, qint64 to, const QList<int>& series);

// The most samples a file gives the window (28 bytes each, 560 MB): a log of shorter lines than a
// status log ever has must not take the machine's memory. Years of a real log stay below it.
inline constexpr qsizetype MaxTrendSamples = 20'000'000;

struct TrendLoadResult {
    TrendStore store;
    qint64 lines = 0;     // non-empty lines read
    qint64 malformed = 0; // of them, not status log lines
    bool cancelled = false;
    // The file held more samples than the bound: the store has the first ones, read from the first
    // bytesRead of fileBytes (0 when the size is not known).
    bool truncated = false;
    qint64 bytesRead = 0;
    qint64 fileBytes = 0;
    QString error; // the file could not be opened or read; empty otherwise
};

// "Журнал <name> прочитан не весь: ..." with how much was read, for a truncated result.
QString trendTruncatedText(const TrendLoadResult& result, const QString& name);

using TrendProgress = std::function<void(int percent)>;

// Reads every line of device (to its end, or up to maxSamples samples) into a store. A malformed line
// is counted and skipped; a line beyond MaxTrendLineBytes is skipped without being held in memory.
// cancel (may be null) is checked between blocks; progress (may be empty) gets 0..100 when the size
// is known.
TrendLoadResult loadTrendLog(QIODevice& device, const std::atomic_bool* cancel, const TrendProgress& progress,
                             qsizetype maxSamples = MaxTrendSamples);
TrendLoadResult loadTrendLogFile(const QString& path, const std::atomic_bool* cancel,
                                 const TrendProgress& progress);

} // namespace zvk
