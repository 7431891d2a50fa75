#include "link/OperationLogFile.h"
#include "link/Frames.h"
#include "link/LogHealth.h"
#include "link/OperationLog.h"

#include "FileSizeLimit.h"
#include "Files.h"
#include "Recorder.h"
#include "TextValues.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

using namespace zvk;
using zvk::test::fileBytes;
using zvk::test::FileSizeLimit;
using zvk::test::RecorderLogView;
using zvk::test::RecorderUi;

namespace {
// The operation log with its day file in a temporary application folder, on a clock the test sets.
struct DayFile {
    DayFile() {
        log.setView(&view);
        log.setFile(&file);
        file.setUi(&ui);
        file.setClock([this] { return now; });
        file.setAppDir(dir.path());
    }
    QString path(const QDate& date) const { return file.filePath(date); }

    const QDate day{2024, 2, 29};
    QDateTime now{day, QTime(10, 0)};
    QTemporaryDir dir;
    RecorderLogView view;
    RecorderUi ui;
    OperationLogFile file;
    OperationLog log;
};
} // namespace

// Every line of the box reaches the file with its time, blank separators as empty lines, in UTF-8,
// whether the box marks times or not; "CLEAR" leaves the file alone, and a line past midnight opens
// the next day's file.
TEST(OperationLogFile, LinesGoToTheFileOfTheirDay) {
    DayFile f;
    f.log.setTimeMarks(true);
    f.now = QDateTime(f.day, QTime(23, 59, 59, 500));
    f.log.WriteInfToRich(QStringLiteral("Старт прослушивания сокета"));
    f.log.serialSent("ZVK+VT?");
    f.log.clear();
    const QDate next = f.day.addDays(1);
    f.now = QDateTime(next, QTime(0, 0, 0, 7));
    f.log.serialReceived(toWire(QStringLiteral("АПН=internet")));

    EXPECT_EQ(fileBytes(f.path(f.day)), QStringLiteral("23:59:59.500 Старт прослушивания сокета\n"
                                                       "\n"
                                                       "23:59:59.500 ZVK+VT?\n")
                                            .toUtf8());
    EXPECT_EQ(fileBytes(f.path(next)), QStringLiteral("\n00:00:00.007 АПН=internet\n").toUtf8());
    EXPECT_EQ(f.path(next), f.dir.filePath(QStringLiteral("LOG/oplog-2024-03-01.txt")));
    EXPECT_EQ(f.view.lines.size(), 2) << "the box was cleared, the file was not";
    EXPECT_TRUE(f.ui.status1.isEmpty());
}

// A day file that cannot be written costs the box nothing: it gets every line, the failure shows
// once in status panel 1, and the file is tried again at each line. Once a line got through, the
// next failure is reported again.
TEST(OperationLogFile, FailingFileIsReportedOnceAndNeverStopsTheLog) {
    struct Case {
        const char* name;
        // Makes the day's file unwritable; the returned function makes it writable again.
        std::function<std::function<void()>(DayFile&)> breakFile;
        QByteArray before; // the file's bytes before the lines, kept as they were
    };
    std::optional<FileSizeLimit> limit;
    const QByteArray prefix(100, 'x');
    const QList<Case> cases{
        {"the file's name is a folder",
         [](DayFile& f) {
             QDir().mkpath(f.path(f.day));
             return std::function<void()>([&f] { QDir().rmdir(f.path(f.day)); });
         },
         {}},
        {"the LOG folder is a file",
         [](DayFile& f) {
             zvk::test::writeFileBytes(f.dir.filePath(QStringLiteral("LOG")), "x");
             return std::function<void()>([&f] { QFile::remove(f.dir.filePath(QStringLiteral("LOG"))); });
         },
         {}},
        {"the disk fills in the middle of a line",
         [&](DayFile& f) {
             QDir().mkpath(f.dir.filePath(QStringLiteral("LOG")));
             zvk::test::writeFileBytes(f.path(f.day), prefix);
             limit.emplace(prefix.size() + 10);
             return std::function<void()>([&] { limit.reset(); });
         },
         prefix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DayFile f;
        const std::function<void()> repair = c.breakFile(f);
        for (const char* line : {"ZVK+VT?", "ZVK+TS?", "ZVK+CONDISH?"})
            f.log.serialSent(line);
        repair();
        EXPECT_EQ(f.view.texts(), (QStringList{QStringLiteral("ZVK+VT?"), QStringLiteral("ZVK+TS?"),
                                               QStringLiteral("ZVK+CONDISH?")}));
        EXPECT_EQ(f.ui.status1, QStringList{QStringLiteral(" Ошибка записи в файл ") +
                                            QDir::toNativeSeparators(f.path(f.day))});

        f.log.serialSent("ZVK+RELOAD");
        EXPECT_EQ(fileBytes(f.path(f.day)), c.before + "10:00:00.000 ZVK+RELOAD\n")
            << "a line cut short is taken back whole";
        EXPECT_EQ(f.ui.status1.size(), 1);

        f.now = f.now.addDays(1);
        QDir().mkpath(f.path(f.now.date()));
        f.log.serialSent("ZVK+TS?");
        EXPECT_EQ(f.ui.status1, (QStringList{f.file.failureText(f.day), f.file.failureText(f.now.date())}));
        EXPECT_EQ(f.view.lines.size(), 5);
    }
}

// A day's file stops at its cap until the next day, and all the day files together at theirs, the
// oldest days removed first to make room; each cap is reported once, and the health of the logs
// shows the stop for as long as it lasts.
TEST(OperationLogFile, CapsPerDayAndInAll) {
    DayFile f;
    LogHealth health;
    f.file.setHealth(&health);
    const QByteArray line = "10:00:00.000 " + QByteArray(86, 'x') + '\n'; // 100 bytes
    const auto write = [&f](int n) {
        for (int i = 0; i < n; ++i)
            f.log.WriteInfToRich(QString(86, QLatin1Char('x')));
    };

    // Per day: 350 bytes hold three lines; the fourth and later wait for the next day.
    f.file.setCaps(350, 1 << 20);
    write(1); // the first information line has no blank line before it
    write(5);
    EXPECT_EQ(fileBytes(f.path(f.day)), line + "\n" + line + "\n" + line + "\n");
    EXPECT_EQ(f.ui.status1, QStringList{f.file.dayCapText(f.day)});
    EXPECT_EQ(f.file.dayCapText(f.day),
              QStringLiteral(
                  " Журнал операций за 2024-02-29 достиг 350 байт: до конца дня строки в файл не пишутся"));
    EXPECT_EQ(health.text(), f.file.dayCapText(f.day).trimmed());
    f.now = f.now.addDays(1);
    write(1);
    EXPECT_EQ(fileBytes(f.path(f.now.date())), "\n" + line);
    EXPECT_FALSE(health.anyFailing());

    // In all: older days go, oldest first, once today's lines no longer fit beside them.
    DayFile g;
    LogHealth gHealth;
    g.file.setHealth(&gHealth);
    QDir().mkpath(g.dir.filePath(QStringLiteral("LOG")));
    const QDate old1 = g.day.addDays(-3), old2 = g.day.addDays(-2), old3 = g.day.addDays(-1);
    for (const QDate& d : {old1, old2, old3})
        ASSERT_TRUE(zvk::test::writeFileBytes(g.path(d), QByteArray(300, 'o')));
    const QString foreign = g.dir.filePath(QStringLiteral("LOG/oplog-notes.txt"));
    ASSERT_TRUE(zvk::test::writeFileBytes(foreign, QByteArray(300, 'n')));
    g.file.setCaps(1 << 20, 1000);
    const auto writeG = [&g](int n) {
        for (int i = 0; i < n; ++i)
            g.log.WriteInfToRich(QString(86, QLatin1Char('x')));
    };
    writeG(1); // 900 + 100: fits exactly
    EXPECT_TRUE(QFileInfo::exists(g.path(old1)));
    writeG(1); // a blank line and a line more: the oldest day goes
    EXPECT_FALSE(QFileInfo::exists(g.path(old1)));
    EXPECT_TRUE(QFileInfo::exists(g.path(old2)));
    EXPECT_EQ(g.ui.status1, QStringList{g.file.removedText(QStringLiteral("oplog-2024-02-26.txt"))});
    writeG(4); // needs the second old day too, reported no more
    EXPECT_FALSE(QFileInfo::exists(g.path(old2)));
    EXPECT_TRUE(QFileInfo::exists(g.path(old3)));
    EXPECT_EQ(g.ui.status1.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(foreign)) << "only the day files are ours";
    EXPECT_FALSE(gHealth.anyFailing());
    writeG(10); // the last old day goes, then today's file alone is at the cap
    EXPECT_FALSE(QFileInfo::exists(g.path(old3)));
    EXPECT_LE(QFileInfo(g.path(g.day)).size(), 1000);
    EXPECT_EQ(g.ui.status1.last(), g.file.totalCapText());
    EXPECT_EQ(g.ui.status1.count(g.file.totalCapText()), 1);
    EXPECT_EQ(gHealth.text(), g.file.totalCapText().trimmed());
    EXPECT_EQ(g.view.lines.size(), 31) << "the box shows every line";
}
