/*
 * Parses status log lines field by field into samples of twenty one-byte series and keeps them
 * column-wise: one time vector plus one value vector per series, all sharing the same indexes. A
 * file is read in 1 MiB blocks with a bound on line length and on sample count. It is appended
 * unordered and then sorted once; the live poll inserts each sample in order. Stored ranges are
 * reduced to per-pixel-column minima and maxima for drawing, and can be exported as CSV.
 */
#include "status/TrendLog.h"

#include "link/RecordLog.h"
#include "link/SafeFile.h"

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace zvk {

// The order here is the order of the fields in a line, which the hint in seriesOfKey relies on;
// the state flag picks fieldValue's 0/1 rule instead of the temperature range.
const std::array<TrendSeriesInfo, TrendSeriesCount> TrendSeries{{
    {"T1-1=", "Шкаф 1: T1-1", false},
    {"T1-2=", "Шкаф 1: T1-2", false},
    {"T1sr=", "Шкаф 1: T1 средняя", false},
    {"T1-3=", "Шкаф 1: T1-3 (внеш.)", false},
    {"Heater-1=", "Нагреватель 1", true},
    {"Freezer-1=", "Охладитель 1", true},
    {"FC=", "Фрикулинг", true},
    {"MIXER=", "Миксер", true},
    {"T2-1=", "Шкаф 2: T2-1", false},
    {"T2-2=", "Шкаф 2: T2-2", false},
    {"T2sr=", "Шкаф 2: T2 средняя", false},
    {"T2-3=", "Шкаф 2: T2-3", false},
    {"T2-4=", "Шкаф 2: T2-4", false},
    {"Heater-2=", "Нагреватель 2", true},
    {"Freezer-2=", "Охладитель 2", true},
    {"T3-1=", "Шкаф 3: T3-1", false},
    {"T3-2=", "Шкаф 3: T3-2", false},
    {"T3sr=", "Шкаф 3: T3 средняя", false},
    {"Heater-3=", "Нагреватель 3", true},
    {"Freezer-3=", "Охладитель 3", true},
}};

QString trendCaption(int series) {
    // series must lie in 0..TrendSeriesCount-1; the index is used as given.
    return QString::fromUtf8(TrendSeries[std::size_t(series)].caption);
}

namespace {

// n decimal digits at text[from], nothing else.
std::optional<int> number(QByteArrayView text, qsizetype from, qsizetype n) {
    // Callers ask for at most four digits (a year) or three (a value), so the int never overflows.
    if (from < 0 || n <= 0 || from + n > text.size())
        return std::nullopt;
    int value = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The local hour's start, cached: converting local time is the costly part of a line and a file
// holds thousands of lines per hour. Per thread, so loaders may run side by side.
qint64 hourStartMsecs(const QDate& date, int hour) {
    thread_local qint64 cachedKey = -1;
    thread_local qint64 cachedMsecs = 0;
    // Unique per local hour: for example, Julian day 2460000 at hour 13 gives key 59040013.
    const qint64 key = date.toJulianDay() * 24 + hour;
    if (key != cachedKey) {
        // Only the hour's start goes through the local-time conversion; the caller adds minutes
        // and seconds as plain milliseconds.
        cachedMsecs = QDateTime(date, QTime(hour, 0)).toMSecsSinceEpoch();
        cachedKey = key;
    }
    return cachedMsecs;
}

// "DD.MM.YYYY" (the year as a plain decimal) and "HH:MM:SS".
std::optional<qint64> lineTime(QByteArrayView dateText, QByteArrayView timeText) {
    // Sizes 7 to 10 allow a year of one to four digits, with the dots fixed at positions 2 and 5.
    if (dateText.size() < 7 || dateText.size() > 10 || dateText[2] != '.' || dateText[5] != '.')
        return std::nullopt;
    if (timeText.size() != 8 || timeText[2] != ':' || timeText[5] != ':')
        return std::nullopt;
    const auto day = number(dateText, 0, 2);
    const auto month = number(dateText, 3, 2);
    const auto year = number(dateText, 6, dateText.size() - 6);
    const auto hour = number(timeText, 0, 2);
    const auto minute = number(timeText, 3, 2);
    const auto second = number(timeText, 6, 2);
    if (!day || !month || !year || !hour || !minute || !second)
        return std::nullopt;
    // QDate rejects impossible days such as 31.04, so such a line gives no sample.
    const QDate date(*year, *month, *day);
    if (!date.isValid() || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    // For example, 12:34:56 gives the start of hour 12 plus 34 × 60000 + 56 × 1000 = 2 096 000 ms.
    return hourStartMsecs(date, *hour) + *minute * 60000LL + *second * 1000LL;
}

TrendValue fieldValue(QByteArrayView text, bool state) {
    // An optional minus sign followed by one to three digits, so magnitudes reach at most 999
    // before the range checks.
    const bool negative = text.startsWith('-');
    const qsizetype digits = text.size() - (negative ? 1 : 0);
    if (digits < 1 || digits > 3)
        return NoTrendValue;
    const auto magnitude = number(text, negative ? 1 : 0, digits);
    if (!magnitude)
        return NoTrendValue;
    const int value = negative ? -*magnitude : *magnitude;
    // "-0" is refused for a state even though its value is 0.
    if (state)
        return (value == 0 || value == 1) && !negative ? TrendValue(value) : NoTrendValue;
    // The marker "99" lies within the range and comes back as 99, which is NoTrendValue, so it
    // reads as no value without a special case.
    return value >= -128 && value <= 127 ? TrendValue(value) : NoTrendValue;
}

// A controller's identifier as the fleet writes it: a signed decimal of up to ten digits.
bool isIdentifier(QByteArrayView text) {
    // Tried only after fields[0] has failed to read as a date.
    if (text.startsWith('-'))
        text = text.sliced(1);
    return !text.isEmpty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The series whose field name is key; hint is tried first (the fields come in table order).
int seriesOfKey(QByteArrayView key, int hint) {
    // With fields in table order, each key matches on the first comparison; keys out of order fall
    // back to the full scan.
    if (hint >= 0 && hint < TrendSeriesCount && key == QByteArrayView(TrendSeries[std::size_t(hint)].key))
        return hint;
    for (int s = 0; s < TrendSeriesCount; ++s) {
        if (key == QByteArrayView(TrendSeries[std::size_t(s)].key))
            return s;
    }
    return -1;
}

} // namespace

std::optional<TrendSample> parseTrendLine(QByteArrayView line) {
    if (line.size() > MaxTrendLineBytes)
        return std::nullopt;
    // Line ends are stripped after the length check, so the 4096-byte limit includes them.
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);

    // The fields, without copying.
    std::array<QByteArrayView, 64> fields;
    qsizetype count = 0;
    qsizetype start = 0;
    // i == size acts as a final separator so the last field is kept; beyond 64 fields the rest of
    // the line is ignored.
    for (qsizetype i = 0; i <= line.size() && count < qsizetype(fields.size()); ++i) {
        if (i == line.size() || line[i] == ';') {
            fields[std::size_t(count++)] = line.sliced(start, i - start);
            start = i + 1;
        }
    }
    // The minimum is date, time, the repeated date and time, one key and its value: five fields.
    if (count < 5)
        return std::nullopt;
    // A fleet's export puts the controller's identifier before the line: a number, then the date.
    qsizetype first = 0;
    auto msecs = lineTime(fields[0], fields[1]);
    // The identifier shifts every field by one, so the date and time are read from fields 1 and 2.
    if (!msecs && isIdentifier(fields[0])) {
        first = 1;
        msecs = lineTime(fields[1], fields[2]);
    }
    if (!msecs)
        return std::nullopt;

    TrendSample sample;
    sample.msecs = *msecs;
    // Series whose key never appears stay as gaps.
    sample.values.fill(NoTrendValue);
    bool anyField = false;
    int hint = 0;
    // Field 2 repeats the date and time.
    for (qsizetype f = first + 3; f < count; ++f) {
        // Values are consumed along with their key by the ++f below, so only fields ending in '='
        // are checked as keys.
        if (!fields[std::size_t(f)].endsWith('='))
            continue;
        const int s = seriesOfKey(fields[std::size_t(f)], hint);
        if (s < 0)
            continue;
        anyField = true;
        // The next key is expected to be the next series in the table.
        hint = s + 1;
        // A key that is the last field still counts as a field, but its series keeps no value.
        if (f + 1 < count) {
            sample.values[std::size_t(s)] =
                fieldValue(fields[std::size_t(f + 1)], TrendSeries[std::size_t(s)].state);
            // Skips the value so that a value ending in '=' is never taken for a key.
            ++f;
        }
    }
    if (!anyField)
        return std::nullopt;
    return sample;
}

void TrendStore::clear() {
    m_times.clear();
    for (auto& v : m_values)
        v.clear();
}

void TrendStore::reserve(qsizetype samples) {
    m_times.reserve(std::size_t(samples));
    for (auto& v : m_values)
        v.reserve(std::size_t(samples));
}

void TrendStore::append(const TrendSample& sample) {
    m_times.push_back(sample.msecs);
    for (std::size_t s = 0; s < m_values.size(); ++s)
        m_values[s].push_back(sample.values[s]);
}

void TrendStore::add(const TrendSample& sample) {
    // Equal times are appended after the last one, the same place upper_bound gives below, so
    // equal times keep their arrival order.
    if (m_times.empty() || sample.msecs >= m_times.back()) {
        append(sample);
        return;
    }
    // Every series vector is inserted at the same index so the columns stay aligned.
    const auto at = std::upper_bound(m_times.begin(), m_times.end(), sample.msecs) - m_times.begin();
    m_times.insert(m_times.begin() + at, sample.msecs);
    for (std::size_t s = 0; s < m_values.size(); ++s)
        m_values[s].insert(m_values[s].begin() + at, sample.values[s]);
}

void TrendStore::dropBefore(qint64 msecs) {
    // n is the count of samples before msecs; all vectors lose the same front.
    const auto n = std::ptrdiff_t(lowerBound(msecs));
    if (n == 0)
        return;
    m_times.erase(m_times.begin(), m_times.begin() + n);
    for (auto& v : m_values)
        v.erase(v.begin(), v.begin() + n);
}

void TrendStore::sortByTime() {
    // The usual case, a file written with a steady clock, returns here after one linear pass.
    if (std::is_sorted(m_times.begin(), m_times.end()))
        return;
    // A single permutation is sorted once, then applied to the times and to each series, so
    // samples stay aligned.
    std::vector<qsizetype> order(m_times.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
        return m_times[std::size_t(a)] < m_times[std::size_t(b)];
    });
    std::vector<qint64> times(m_times.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        times[i] = m_times[std::size_t(order[i])];
    m_times.swap(times);
    for (auto& v : m_values) {
        std::vector<TrendValue> sorted(v.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            sorted[i] = v[std::size_t(order[i])];
        v.swap(sorted);
    }
}

qsizetype TrendStore::lowerBound(qint64 msecs) const {
    return std::lower_bound(m_times.begin(), m_times.end(), msecs) - m_times.begin();
}

QList<QList<QPointF>> trendLines(const TrendStore& store, int series, qint64 from, qint64 to, int columns) {
    QList<QList<QPointF>> lines;
    // An empty store, an empty or reversed range, no columns or an unknown series all give no
    // lines.
    if (store.empty() || to <= from || columns <= 0 || series < 0 || series >= TrendSeriesCount)
        return lines;
    const auto& times = store.times();
    const auto& values = store.values(series);
    qsizetype begin = store.lowerBound(from);
    // Steps back to the sample before from, so the line reaches the left edge.
    if (begin > 0)
        --begin;
    // lowerBound(to + 1) is the first sample after to; one more past it reaches the right edge.
    qsizetype end = store.lowerBound(to + 1);
    if (end < store.size())
        ++end;

    // A line breaks where the samples pause or have no value, found between the samples themselves:
    // reduced points lie up to two columns apart whatever the samples did.
    QList<QPointF> line;
    const auto endLine = [&] {
        if (!line.isEmpty())
            lines.append(line);
        line.clear();
    };
    const auto addPoint = [&](qint64 t, TrendValue v) { line.append(QPointF(double(t), double(v))); };

    // For example, 800 columns draw up to 1600 samples as they are, without reduction.
    if (end - begin <= 2 * qsizetype(columns)) {
        for (qsizetype i = begin; i < end; ++i) {
            const qint64 t = times[std::size_t(i)];
            // A gap or a pause ends the current line before this sample is considered.
            if (values[std::size_t(i)] == NoTrendValue ||
                (i > begin && t - times[std::size_t(i - 1)] > TrendBreakMs))
                endLine();
            if (values[std::size_t(i)] != NoTrendValue)
                addPoint(t, values[std::size_t(i)]);
        }
        endLine();
        return lines;
    }

    // Min and max per pixel column; the samples beside the range fall into columns -1 and `columns`.
    const double width = double(to - from) / columns;
    // index starts at the lowest qint64 to mean "no column yet", so the first sample never counts
    // as a pause.
    struct Column {
        qint64 index = std::numeric_limits<qint64>::min();
        bool any = false;
        bool gap = false;
        qint64 minT = 0, maxT = 0;
        TrendValue minV = 0, maxV = 0;
    } column;
    const auto emitColumn = [&] {
        if (column.any) {
            // The two extremes are added in time order so the line never runs backwards in x; when
            // both come from one sample, only one point is added.
            if (column.minT == column.maxT) {
                addPoint(column.minT, column.minV);
            } else if (column.minT < column.maxT) {
                addPoint(column.minT, column.minV);
                addPoint(column.maxT, column.maxV);
            } else {
                addPoint(column.maxT, column.maxV);
                addPoint(column.minT, column.minV);
            }
        }
        // The gap is applied after the column's points, so the line ends at the column holding the
        // gap.
        if (column.gap)
            endLine();
    };
    qint64 previousT = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const qint64 t = times[std::size_t(i)];
        const TrendValue v = values[std::size_t(i)];
        // For example, from 0, to 60000 and 600 columns give a width of 100 ms: t = 250 falls in
        // column 2, while t = 60100 would be 601 and is clamped to 600.
        const qint64 index = t < from ? -1 : std::min<qint64>(qint64(double(t - from) / width), columns);
        if (index != column.index) {
            emitColumn();
            // A pause between the last sample of one column and the first of the next.
            if (column.index != std::numeric_limits<qint64>::min() && t - previousT > TrendBreakMs)
                endLine();
            column = Column{};
            column.index = index;
        } else if (t - previousT > TrendBreakMs) {
            column.gap = true;
        }
        previousT = t;
        // A sample without a value still updates previousT, so the pause check is measured from
        // it.
        if (v == NoTrendValue) {
            column.gap = true;
            continue;
        }
        if (!column.any || v < column.minV) {
            column.minV = v;
            column.minT = t;
        }
        if (!column.any || v > column.maxV) {
            column.maxV = v;
            column.maxT = t;
        }
        column.any = true;
    }
    // Flushes the last column and line.
    emitColumn();
    endLine();
    return lines;
}

qsizetype trendSampleNear(const TrendStore& store, qint64 msecs) {
    if (store.empty())
        return -1;
    // after is the first sample at or after msecs. For samples at 1000 and 3000 with msecs 2000,
    // both distances are 1000, and the <= picks the earlier one.
    const qsizetype after = store.lowerBound(msecs);
    qsizetype best = after;
    if (after == store.size() || (after > 0 && msecs - store.times()[std::size_t(after - 1)] <=
                                                   store.times()[std::size_t(after)] - msecs))
        best = after - 1;
    const qint64 distance = std::abs(store.times()[std::size_t(best)] - msecs);
    return distance <= TrendBreakMs ? best : -1;
}

TrendScale trendScale(double lowest, double highest, int maxLines) {
    // The negated test also catches NaN, where every comparison is false.
    if (!(lowest <= highest)) { // no values (or not numbers): the usual climate of a cabinet
        lowest = 0.5;
        highest = 29.5;
    }
    maxLines = std::max(maxLines, 3);
    // Half a degree of room on each side of the values.
    const double from = lowest - 0.5;
    const double to = highest + 0.5;
    TrendScale scale;
    // For example, 18.2..24.7 with maxLines 5 gives 17.7..25.2. Step 1 spans 17..26, which is 10
    // lines; step 2 spans 16..26, which is 6 lines; step 5 spans 15..30, which is 4 lines, so the
    // result is {15, 30, 5}.
    for (int power = 1;; power *= 10) {
        for (const int factor : {1, 2, 5}) {
            const int step = factor * power;
            const auto low = int(std::floor(from / step)) * step;
            const auto high = int(std::ceil(to / step)) * step;
            scale = {low, high, step};
            // Values span at most 255 degrees: a step of 500 fits in 3 lines whatever they are.
            if ((high - low) / step + 1 <= maxLines || step >= 500)
                return scale;
        }
    }
}

QByteArray trendCsv(const TrendStore& store, qint64 from, qint64 to, const QList<int>& series) {
    // The header's Cyrillic text is written as UTF-8, like the captions.
    QByteArray out = QStringLiteral("Дата;Время").toUtf8();
    for (const int s : series)
        out += ';' + QByteArray(TrendSeries[std::size_t(s)].caption);
    out += "\r\n";
    // Both from and to are inclusive: samples start at lowerBound(from) and stop at the first one
    // after to.
    for (qsizetype i = store.lowerBound(from); i < store.size() && store.times()[std::size_t(i)] <= to; ++i) {
        const QDateTime moment = QDateTime::fromMSecsSinceEpoch(store.times()[std::size_t(i)]);
        out += DateText(moment).toLatin1() + ';' + TimeText(moment).toLatin1();
        for (const int s : series) {
            out += ';';
            // A gap leaves an empty field between the separators.
            const TrendValue v = store.value(s, i);
            if (v != NoTrendValue)
                out += QByteArray::number(v);
        }
        out += "\r\n";
    }
    return out;
}

QString trendTruncatedText(const TrendLoadResult& result, const QString& name) {
    // Mebibytes with one decimal: 1 572 864 bytes gives "1.5".
    const auto mb = [](qint64 bytes) { return QString::number(double(bytes) / (1024 * 1024), 'f', 1); };
    QString read = QStringLiteral("%1 МБ").arg(mb(result.bytesRead));
    // fileBytes is 0 when the size was unknown, and then the total is left out.
    if (result.fileBytes > 0)
        read += QStringLiteral(" из %1 МБ").arg(mb(result.fileBytes));
    return QStringLiteral(
               "Журнал %1 прочитан не весь: окно держит не больше %2 отсчётов; прочитано строк %3, %4")
        .arg(name)
        .arg(result.store.size())
        .arg(result.lines)
        .arg(read);
}

TrendLoadResult loadTrendLog(QIODevice& device, const std::atomic_bool* cancel, const TrendProgress& progress,
                             qsizetype maxSamples) {
    TrendLoadResult result;
    // A sequential device reports no size, so the reservation and the progress reports are
    // skipped.
    const qint64 size = device.isSequential() ? 0 : device.size();
    // With a known size, the reservation below is size / 160 + 16 samples: a 16 MiB file reserves
    // 104 873.
    result.fileBytes = size;
    // A full line is about 200 bytes; old-layout lines are shorter, and reserving a little too much
    // costs less than growing a week's columns twice over.
    if (size > 0)
        result.store.reserve(qsizetype(std::min<qint64>(size / 160 + 16, maxSamples)));
    // cancel is checked only between these blocks, so it takes effect after at most one block
    // more.
    constexpr qint64 Block = 1 << 20;
    QByteArray buffer;
    QByteArray carry;      // the unfinished line of the previous block
    bool skipping = false; // within a line beyond the limit
    int lastPercent = -1;
    qint64 done = 0;
    // Lines reach takeLine without their '\n'; a line ending a skipped stretch counts as read and
    // malformed whatever it holds.
    const auto takeLine = [&](QByteArrayView line) {
        if (skipping) {
            skipping = false;
            ++result.lines;
            ++result.malformed;
            return;
        }
        QByteArrayView trimmed = line;
        while (!trimmed.isEmpty() && (trimmed.back() == '\r' || trimmed.back() == '\n'))
            trimmed.chop(1);
        // Blank lines, or lines of only whitespace, are not counted at all.
        if (trimmed.trimmed().isEmpty())
            return;
        const auto sample = parseTrendLine(trimmed);
        // The bound stops only lines that would add a sample. That line is not counted, and
        // truncated ends the read.
        if (sample && result.store.size() >= maxSamples) {
            result.truncated = true;
            return;
        }
        ++result.lines;
        if (!sample) {
            ++result.malformed;
            return;
        }
        // Grown by hand: a vector doubling on its own would overshoot the bound by up to twice.
        if (result.store.size() == result.store.capacity())
            result.store.reserve(
                std::min(std::max<qsizetype>(result.store.capacity() * 2, 1024), maxSamples));
        // The capacity doubles from at least 1024 but is capped at maxSamples: with the default
        // bound, 16 777 216 grows to 20 000 000, not 33 554 432.
        result.store.append(*sample);
    };
    while (true) {
        if (cancel && cancel->load()) {
            result.cancelled = true;
            return result;
        }
        // Restored to full size each pass because the truncate below shrank it.
        buffer.resize(Block);
        const qint64 got = device.read(buffer.data(), Block);
        if (got < 0) {
            result.error = device.errorString();
            return result;
        }
        if (got == 0)
            break;
        buffer.truncate(got);
        done += got;
        qsizetype start = 0;
        while (start < buffer.size()) {
            const qsizetype newline = buffer.indexOf('\n', start);
            // No newline in the rest of the block: it waits in carry, unless it is already over
            // the limit, in which case it is dropped and everything up to the next newline is
            // skipped.
            if (newline < 0) {
                if (!skipping) {
                    carry.append(QByteArrayView(buffer).sliced(start));
                    if (carry.size() > MaxTrendLineBytes) {
                        carry.clear();
                        skipping = true;
                    }
                }
                break;
            }
            const QByteArrayView piece = QByteArrayView(buffer).sliced(start, newline - start);
            // Where this line began in the device, for the count of bytes read when it is one too many.
            const qint64 lineStart = done - buffer.size() + start - carry.size();
            // A line that began in an earlier block ends here.
            if (!carry.isEmpty()) {
                // The whole line is too long, so it is counted as one malformed line without being
                // joined.
                if (carry.size() + piece.size() > MaxTrendLineBytes) {
                    carry.clear();
                    skipping = true;
                    takeLine({});
                } else {
                    carry.append(piece);
                    takeLine(carry);
                }
                carry.clear();
            } else {
                takeLine(piece);
            }
            // bytesRead is where the refused line began. For example, with done at 2 MiB, a 1 MiB
            // buffer, start 100 and 30 carried bytes, that is 1 048 646. The early return must
            // still sort the store.
            if (result.truncated) {
                result.bytesRead = lineStart;
                result.store.sortByTime();
                return result;
            }
            start = newline + 1;
        }
        if (progress && size > 0) {
            // Reported only when the percentage changes, so at most 101 calls.
            const int percent = int(std::min<qint64>(100, done * 100 / size));
            if (percent != lastPercent)
                progress(lastPercent = percent);
        }
    }
    // Where a final line without a newline began, in case the bound refuses it.
    const qint64 lastLineStart = done - carry.size();
    // A last line without a newline, or one still being skipped, is taken here.
    if (skipping || !carry.isEmpty())
        takeLine(carry);
    // Without truncation every byte counts as read.
    result.bytesRead = result.truncated ? lastLineStart : done;
    // Lines written while the clock was set back are put in their place.
    result.store.sortByTime();
    return result;
}

TrendLoadResult loadTrendLogFile(const QString& path, const std::atomic_bool* cancel,
                                 const TrendProgress& progress) {
    QFile file(path);
    QString openError;
    // On failure the result carries only the error, with the file's path.
    if (!OpenRegularFile(file, QIODevice::ReadOnly, &openError)) {
        TrendLoadResult result;
        result.error = QStringLiteral("Не удалось открыть файл %1: %2").arg(path, openError);
        return result;
    }
    // Reads with the default bound MaxTrendSamples.
    TrendLoadResult result = loadTrendLog(file, cancel, progress);
    if (!result.error.isEmpty())
        result.error = QStringLiteral("Ошибка чтения файла %1: %2").arg(path, result.error);
    return result;
}

} // namespace zvk
