// Trends from status log lines: the line parser (values found by their names, 99 and broken values
// as gaps), a file with malformed lines, the reduction for a chart, the CSV export, and the live
// history that follows the status log even when the file cannot be written.

#include "status/TrendLog.h"
#include "Files.h"
#include "link/SafeFile.h"
#include "status/StatusLog.h"
#include "status/TrendHistory.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

namespace zvk {
namespace {

// Searches TrendSeries for the key text. An unknown key records a test failure and returns 0, so
// the caller still indexes in range.
int seriesIndex(const char* key) {
    for (int s = 0; s < TrendSeriesCount; ++s) {
        if (QByteArrayView(TrendSeries[std::size_t(s)].key) == QByteArrayView(key))
            return s;
    }
    ADD_FAILURE() << key;
    return 0;
}

// Builds the time in local time, the same way the parser reads a line's date and time.
qint64 at(int day, int hour, int minute, int second) {
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second)).toMSecsSinceEpoch();
}

// The new layout with temperatures. It includes the 99 marker for T1-3, the bounds -128 and 127,
// an empty T3-2, and no T2-3 field at all.
const QByteArray NewLine =
    "13.12.2026;04:41:01;13.12.2026 04:41:01;T1-1=;5;T1-2=;-3;T1sr=;1;T1-3=;99;Heater-1=;1;"
    "Freezer-1=;0;FC=;0;MIXER=;1;T2-1=;-128;T2-2=;127;T2sr=;20;Heater-2=;0;Freezer-2=;1;"
    "T3-1=;18;T3-2=;;T3sr=;18;Heater-3=;0;Freezer-3=;0;\r\n";
// The old layout, one second later, which carries only on/off flags.
const QByteArray OldLine = "13.12.2026;04:41:02;13.12.2026 04:41:02;Heater-1=;0;Freezer-1=;1;FC=;1;MIXER=;0;"
                           "Heater-2=;1;Freezer-2=;0;Heater-3=;0;Freezer-3=;1;\r\n";

struct ValueCase {
    const char* name;
    QByteArray line;
    const char* key;
    // Compared against the parsed value of the series named by key.
    int expected; // NoTrendValue for a gap
};

class TrendLineValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(TrendLineValue, ReadsTheFieldByItsName) {
    const auto sample = parseTrendLine(GetParam().line);
    ASSERT_TRUE(sample.has_value());
    EXPECT_EQ(sample->values[std::size_t(seriesIndex(GetParam().key))], GetParam().expected);
}

// The three leading fields of a log line: date, time, and date with time.
const QByteArray Head = "13.12.2026;04:41:01;13.12.2026 04:41:01;";
// The gap cases reject values outside -128..127 such as 128, non-numbers, the four characters
// "0012", flags other than 0 or 1, and a name with no value after it. A line with one extra
// leading number field is still read.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrendLineValue,
    ::testing::Values(ValueCase{"Positive", NewLine, "T1-1=", 5}, ValueCase{"Negative", NewLine, "T1-2=", -3},
                      ValueCase{"NoValueMarker", NewLine, "T1-3=", NoTrendValue},
                      ValueCase{"Lowest", NewLine, "T2-1=", -128},
                      ValueCase{"Highest", NewLine, "T2-2=", 127},
                      ValueCase{"EmptyValue", NewLine, "T3-2=", NoTrendValue},
                      ValueCase{"AbsentExtraSensor", NewLine, "T2-3=", NoTrendValue},
                      ValueCase{"StateOn", NewLine, "MIXER=", 1},
                      ValueCase{"LastField", NewLine, "Freezer-3=", 0},
                      ValueCase{"OldLayoutFlag", OldLine, "Freezer-1=", 1},
                      ValueCase{"OldLayoutNoTemperature", OldLine, "T1-1=", NoTrendValue},
                      ValueCase{"AnyOrder", Head + "Heater-2=;1;T3sr=;-7;", "T3sr=", -7},
                      ValueCase{"TooHot", Head + "T1-1=;128;Heater-1=;0;", "T1-1=", NoTrendValue},
                      ValueCase{"NotANumber", Head + "T1-1=;1x;Heater-1=;0;", "T1-1=", NoTrendValue},
                      ValueCase{"FourDigits", Head + "T1-1=;0012;", "T1-1=", NoTrendValue},
                      ValueCase{"StateTwo", Head + "Heater-1=;2;", "Heater-1=", NoTrendValue},
                      ValueCase{"StateNegative", Head + "Heater-1=;-1;", "Heater-1=", NoTrendValue},
                      ValueCase{"NameAtTheEnd", Head + "T1-1=;4;Heater-1=", "Heater-1=", NoTrendValue},
                      ValueCase{"FleetExportLine", "-12345;" + NewLine, "T1-2=", -3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrendLine, TakesTheLocalDateAndTime) {
    // A leading number field does not shift the date and time that are read.
    for (const QByteArray& line : {NewLine, "1001;" + NewLine}) {
        const auto sample = parseTrendLine(line);
        ASSERT_TRUE(sample.has_value());
        EXPECT_EQ(sample->msecs, at(13, 4, 41, 1));
    }
}

// Refused inputs include an impossible date (31 February), hour 24, a one-digit hour, a letter in
// the day, empty date fields, a line with no known names, an empty line, an 11-digit or
// non-numeric leading field, and a line longer than MaxTrendLineBytes.
TEST(TrendLine, RefusesWhatIsNoStatusLogLine) {
    const QByteArray tail = "T1-1=;5;Heater-1=;0;";
    for (const QByteArray& line :
         {QByteArray("31.02.2026;04:41:01;;") + tail, QByteArray("13.12.2026;24:00:00;;") + tail,
          QByteArray("13.12.2026;4:41:01;;") + tail, QByteArray("1a.12.2026;04:41:01;;") + tail,
          QByteArray(";;;") + tail, Head + "Unknown=;5;Other=;1;", QByteArray(), "12345678901;" + Head + tail,
          "x1;" + Head + tail, Head + tail + QByteArray(MaxTrendLineBytes, 'x')})
        EXPECT_FALSE(parseTrendLine(line).has_value()) << line.left(60).toStdString();
}

TEST(TrendFile, SkipsMalformedLinesAndKeepsTheRest) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log_TS.csv"));
    const QByteArray later = "13.12.2026;04:41:05;13.12.2026 04:41:05;T1-1=;7;Heater-1=;1;\r\n";
    // The six counted lines are NewLine, the garbage line, later, 10000 'z', OldLine and the
    // unterminated "13.12.2026;04:4". Three of them are malformed: the garbage line, the 'z' run
    // and the cut-off tail.
    QByteArray text = NewLine + "garbage;line\r\n" + later + "\r\n" + QByteArray(10000, 'z') + "\r\n" +
                      OldLine + "13.12.2026;04:4";
    ASSERT_TRUE(test::writeFileBytes(path, text));

    const TrendLoadResult result = loadTrendLogFile(path, nullptr, {});
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_EQ(result.lines, 6); // the empty line is no line
    EXPECT_EQ(result.malformed, 3);
    const TrendStore& store = result.store;
    ASSERT_EQ(store.size(), 3);
    // The old-layout line came after a later one: it is put in its place.
    EXPECT_EQ(store.times(), (std::vector<qint64>{at(13, 4, 41, 1), at(13, 4, 41, 2), at(13, 4, 41, 5)}));
    const int t11 = seriesIndex("T1-1=");
    EXPECT_EQ(store.value(t11, 0), 5);
    EXPECT_EQ(store.value(t11, 1), NoTrendValue); // old layout: flags only
    EXPECT_EQ(store.value(t11, 2), 7);
    EXPECT_EQ(store.value(seriesIndex("T1-3="), 0), NoTrendValue);
    EXPECT_EQ(store.value(seriesIndex("Freezer-3="), 1), 1);
}

TEST(TrendFile, MissingFileIsAnError) {
    const TrendLoadResult result = loadTrendLogFile(QStringLiteral("/nonexistent/log_TS.csv"), nullptr, {});
    // The error names the path, and the store stays empty.
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("Не удалось открыть файл /nonexistent/log_TS.csv")))
        << result.error.toStdString();
    EXPECT_TRUE(result.store.empty());
}

// A FIFO is no log: refused at once, where a read would wait for a writer with the window's load
// unable to end.
TEST(TrendFile, FifoIsRefusedAtOnce) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log_TS.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const TrendLoadResult result = loadTrendLogFile(path, nullptr, {});
    // mkfifo makes a named pipe at the log's path. The expected error joins that path with
    // NotRegularFileText.
    EXPECT_EQ(result.error, QStringLiteral("Не удалось открыть файл %1: %2").arg(path, NotRegularFileText()));
}

// Past the bound on samples the read stops, with the samples before it kept and how much was read;
// the store never holds more than the bound.
TEST(TrendFile, StopsAtTheBoundOnSamples) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log_TS.csv"));
    const QByteArray text = NewLine.repeated(100);
    ASSERT_TRUE(test::writeFileBytes(path, text));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A bound of 40 on a file of 100 identical lines.
    const TrendLoadResult result = loadTrendLog(file, nullptr, {}, 40);
    EXPECT_TRUE(result.truncated);
    EXPECT_EQ(result.store.size(), 40);
    // The capacity check shows the store never reserves room past the bound.
    EXPECT_LE(result.store.capacity(), 40);
    EXPECT_EQ(result.lines, 40);
    // fileBytes is the whole file size, while bytesRead covers only the 40 lines taken.
    EXPECT_EQ(result.fileBytes, text.size());
    EXPECT_EQ(result.bytesRead, 40 * NewLine.size());
    // Both sizes are shown in MB, that is bytes divided by 1024×1024, with one decimal.
    EXPECT_EQ(
        trendTruncatedText(result, QStringLiteral("log_TS.csv")),
        QStringLiteral("Журнал log_TS.csv прочитан не весь: окно держит не больше 40 отсчётов; прочитано "
                       "строк 40, %1 МБ из %2 МБ")
            .arg(QString::number(double(result.bytesRead) / (1024 * 1024), 'f', 1),
                 QString::number(double(text.size()) / (1024 * 1024), 'f', 1)));

    // The same open file is read again from the start.
    file.seek(0);
    const TrendLoadResult whole = loadTrendLog(file, nullptr, {}, 100);
    // A bound equal to the number of lines is not truncation, so the bound is inclusive.
    EXPECT_FALSE(whole.truncated);
    EXPECT_EQ(whole.store.size(), 100);
}

TEST(TrendFile, CancelledReadStops) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log_TS.csv"));
    ASSERT_TRUE(test::writeFileBytes(path, NewLine.repeated(20000)));
    // The cancel flag is already set before the load starts. A 20000-line file still yields no
    // samples and a cancelled result.
    std::atomic_bool cancel{true};
    const TrendLoadResult result = loadTrendLogFile(path, &cancel, {});
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.store.empty());
}

// Every sample has all series as gaps except the chosen one, and samples are added in the given
// order.
TrendStore storeOf(const QList<std::pair<qint64, int>>& samples, int series) {
    TrendStore store;
    for (const auto& [t, v] : samples) {
        TrendSample sample;
        sample.values.fill(NoTrendValue);
        sample.msecs = t;
        sample.values[std::size_t(series)] = TrendValue(v);
        store.add(sample);
    }
    return store;
}

TEST(TrendChart, BreaksLinesAtGapsAndPauses) {
    const qint64 t0 = at(13, 4, 0, 0);
    // The gap at t0+2000 ends the first line. A pause longer than TrendBreakMs before the last
    // sample ends the second line, leaving the last point alone.
    const TrendStore store = storeOf({{t0, 1},
                                      {t0 + 1000, 2},
                                      {t0 + 2000, NoTrendValue},
                                      {t0 + 3000, 4},
                                      {t0 + 4000, 5},
                                      {t0 + 4000 + TrendBreakMs + 1, 6}},
                                     0);
    const auto lines = trendLines(store, 0, t0, t0 + 4000 + TrendBreakMs + 1, 800);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], (QList<QPointF>{{double(t0), 1}, {double(t0 + 1000), 2}}));
    EXPECT_EQ(lines[1], (QList<QPointF>{{double(t0 + 3000), 4}, {double(t0 + 4000), 5}}));
    EXPECT_EQ(lines[2].size(), 1);
}

TEST(TrendChart, ReducesToMinAndMaxPerColumn) {
    const qint64 t0 = at(13, 0, 0, 0);
    QList<std::pair<qint64, int>> samples;
    for (int i = 0; i < 10000; ++i)
        samples.append({t0 + i * 1000LL, i == 4321 ? -40 : (i == 7777 ? 60 : i % 10)});
    const TrendStore store = storeOf(samples, 3);
    const auto lines = trendLines(store, 3, t0, t0 + 9999 * 1000LL, 100);
    ASSERT_EQ(lines.size(), 1);
    // At most a minimum and a maximum per column plus two, so 202 points for 100 columns.
    EXPECT_LE(lines[0].size(), 2 * 100 + 2);
    double low = 100, high = -100;
    for (const QPointF& p : lines[0]) {
        low = std::min(low, p.y());
        high = std::max(high, p.y());
    }
    EXPECT_EQ(low, -40);
    EXPECT_EQ(high, 60);
    // The spike keeps its own time, not the time of its column.
    EXPECT_TRUE(lines[0].contains(QPointF(double(t0 + 4321 * 1000LL), -40)));
    // In time order, so the line never runs back.
    for (qsizetype i = 1; i < lines[0].size(); ++i)
        EXPECT_LE(lines[0][i - 1].x(), lines[0][i].x());
}

TEST(TrendChart, ReducedWeekBreaksOnlyAtARealPause) {
    // Columns of a quarter of an hour: reduced points lie farther apart than a pause, the samples not.
    const qint64 t0 = at(6, 0, 0, 0);
    QList<std::pair<qint64, int>> samples;
    // A week at one sample per second, where the value is the hour of the week mod 30.
    for (qint64 i = 0; i < 7 * 86400; ++i) {
        if (i >= 3 * 86400 && i < 3 * 86400 + 600)
            continue; // ten minutes without a poll
        samples.append({t0 + i * 1000, int(i / 3600 % 30)});
    }
    const TrendStore store = storeOf(samples, 2);
    // 672 columns over seven days gives one column per 15 minutes. The reduced points lie further
    // apart than a pause, but only the real 600-second hole splits the line.
    const auto lines = trendLines(store, 2, t0, t0 + 7 * 86400 * 1000LL, 672);
    // Exactly two lines, split before and after the hole.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_LT(lines[0].last().x(), double(t0 + 3 * 86400 * 1000LL));
    EXPECT_GE(lines[1].first().x(), double(t0 + (3 * 86400 + 600) * 1000LL));
}

// The cursor reads the sample nearest to it, as far as a line of the chart would reach.
TEST(TrendChart, SampleNearTheCursor) {
    const qint64 t0 = at(13, 4, 0, 0);
    // The distance from t0+2000 to late is three TrendBreakMs, so a time more than TrendBreakMs
    // past t0+2000 lies inside a pause.
    const qint64 late = t0 + 2000 + 3 * TrendBreakMs;
    const TrendStore store = storeOf({{t0, 1}, {t0 + 2000, 2}, {late, 3}}, 0);
    struct Case {
        const char* name;
        qint64 at;
        qsizetype expected;
    };
    // A time exactly halfway between two samples picks the earlier one. A time within TrendBreakMs
    // of the first or last sample still finds that sample, and anything further gives -1.
    for (const Case& c : {Case{"on a sample", t0 + 2000, 1}, Case{"nearer the first", t0 + 999, 0},
                          Case{"halfway: the earlier", t0 + 1000, 0}, Case{"nearer the second", t0 + 1001, 1},
                          Case{"before the first, within a pause", t0 - TrendBreakMs, 0},
                          Case{"before the first, farther", t0 - TrendBreakMs - 1, -1},
                          Case{"inside a long pause", t0 + 2000 + TrendBreakMs + 1, -1},
                          Case{"past the last, within a pause", late + TrendBreakMs, 2},
                          Case{"past the last, farther", late + TrendBreakMs + 1, -1}}) {
        EXPECT_EQ(trendSampleNear(store, c.at), c.expected) << c.name;
    }
    // An empty store gives -1.
    EXPECT_EQ(trendSampleNear(TrendStore(), t0), -1);
}

// The temperature grid falls on whole degrees with room around the values, as fine as the lines
// allowed: the labels then name exactly the lines they stand at.
TEST(TrendChart, TemperatureGridOnWholeDegrees) {
    struct Case {
        double lowest, highest;
        int maxLines;
        TrendScale expected;
    };
    // In the first case, 21..24 needs at least 20.5..24.5 with its half-degree room. Whole degrees
    // cover that as 20..25 in steps of 1, which fits 8 lines.
    for (const Case& c :
         {Case{21, 24, 8, {20, 25, 1}}, Case{15, 26, 8, {14, 28, 2}}, Case{15, 26, 4, {10, 30, 10}},
          Case{22, 22, 8, {21, 23, 1}}, Case{-30, 40, 8, {-40, 60, 20}}, Case{-128, 127, 3, {-200, 200, 200}},
          Case{-128, 127, 12, {-150, 150, 50}}, Case{5, 6, 1, {4, 8, 2}}}) {
        SCOPED_TRACE(testing::Message() << c.lowest << ".." << c.highest << " in " << c.maxLines);
        const TrendScale s = trendScale(c.lowest, c.highest, c.maxLines);
        EXPECT_EQ(s, c.expected) << s.low << ".." << s.high << " step " << s.step;
        // The range is a whole number of steps, so every label stands on a grid line.
        EXPECT_EQ((s.high - s.low) % s.step, 0);
        EXPECT_LE(s.low, c.lowest - 0.5);
        EXPECT_GE(s.high, c.highest + 0.5);
    }
    // Nothing to show: the usual range of a cabinet.
    const double none = std::numeric_limits<double>::max();
    // When no value was seen, the lowest is the largest double and the highest the lowest double,
    // and the scale falls back to 0..30 in steps of 5.
    EXPECT_EQ(trendScale(none, std::numeric_limits<double>::lowest(), 8), (TrendScale{0, 30, 5}));
}

TEST(TrendExport, WritesTheRangeAsCsv) {
    TrendStore store;
    for (const QByteArray& line :
         {NewLine, OldLine, QByteArray("13.12.2026;04:41:09;;T1-1=;-2;Heater-1=;0;\r\n")}) {
        const auto sample = parseTrendLine(line);
        ASSERT_TRUE(sample.has_value());
        store.add(*sample);
    }
    // The range includes both ends, 04:41:01 and 04:41:02, and exports three chosen series.
    const QByteArray csv = trendCsv(store, at(13, 4, 41, 1), at(13, 4, 41, 2),
                                    {seriesIndex("T1-1="), seriesIndex("Heater-1="), seriesIndex("T2-1=")});
    // Gaps are written as empty fields. The old-layout line therefore has no T1-1 and no T2-1.
    EXPECT_EQ(QString::fromUtf8(csv).toStdString(),
              QStringLiteral("Дата;Время;Шкаф 1: T1-1;Нагреватель 1;Шкаф 2: T2-1\r\n"
                             "13.12.2026;04:41:01;5;1;-128\r\n"
                             "13.12.2026;04:41:02;;0;\r\n")
                  .toStdString());
}

TEST(TrendHistory, FollowsTheStatusLogEvenWhenTheFileFails) {
    QTemporaryDir dir;
    // A folder that does not exist: every write fails.
    StatusLog log(dir.filePath(QStringLiteral("missing")));
    TrendHistory history;
    int signals = 0;
    QObject::connect(&history, &TrendHistory::appended, [&] { ++signals; });
    // The listener receives each line whether or not the file write succeeds.
    log.setLineListener([&](const QByteArray& line) { history.addLine(line); });
    // chopped(2) removes the CRLF, since append adds its own terminator.
    EXPECT_NE(log.append(NewLine.chopped(2), nullptr), StatusLog::Result::Written);
    EXPECT_NE(log.append(OldLine.chopped(2), nullptr), StatusLog::Result::Written);
    ASSERT_EQ(history.store().size(), 2);
    // appended is emitted once per added line.
    EXPECT_EQ(signals, 2);
    EXPECT_EQ(history.store().value(seriesIndex("T1-1="), 0), 5);
}

TEST(TrendHistory, KeepsAboutTheLastDay) {
    TrendHistory history;
    const QDateTime start(QDate(2026, 12, 1), QTime(0, 0));
    // Lines every 5 minutes over 30 hours, so 361 lines in all.
    for (int minute = 0; minute <= 30 * 60; minute += 5) {
        const QDateTime t = start.addSecs(minute * 60LL);
        // A log-like line with an empty third field, which the parser accepts.
        history.addLine((DateText(t) + u';' + TimeText(t) + QStringLiteral(";;T1-1=;1;")).toLatin1());
    }
    const TrendStore& store = history.store();
    EXPECT_EQ(store.last(), start.addSecs(30 * 3600LL).toMSecsSinceEpoch());
    // The oldest kept sample lies between KeptMs and KeptMs plus one hour before the newest, so
    // trimming is not exact to the millisecond.
    EXPECT_GE(store.first(), store.last() - TrendHistory::KeptMs - 60 * 60 * 1000);
    EXPECT_LE(store.first(), store.last() - TrendHistory::KeptMs);
}

} // namespace
} // namespace zvk
