/*
 * Exercises StatusLog, which appends records to LOG/log_TS.csv under the folder it is given, using
 * real temporary folders and a RecorderUi that collects the status messages. The tests check three
 * things. Each record gains a CRLF terminator. A failed write is announced in status1 only once
 * until a write succeeds again. A write cut short by the file size limit leaves no partial record
 * behind.
 */
#include "status/StatusLog.h"
#include "FileSizeLimit.h"
#include "Files.h"
#include "Recorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zvk;
using zvk::test::fileBytes;
using zvk::test::RecorderUi;

TEST(StatusLog, CreatesFileAndAppendsWithCrLf) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("LOG")));
    StatusLog log(dir.path());
    // The path is fixed at construction from the given folder. The constructor does not create
    // LOG, which the second test relies on.
    EXPECT_EQ(log.filePath(), dir.path() + QStringLiteral("/LOG/log_TS.csv"));
    RecorderUi ui;
    // The caller passes the record without a terminator, and append adds "\r\n" itself.
    EXPECT_EQ(log.append("a;1;", &ui), StatusLog::Result::Written);
    EXPECT_EQ(fileBytes(log.filePath()), QByteArrayLiteral("a;1;\r\n"));
    EXPECT_EQ(log.append("b;2;", &ui), StatusLog::Result::Written);
    EXPECT_EQ(fileBytes(log.filePath()), QByteArrayLiteral("a;1;\r\nb;2;\r\n"));
    // Successful writes put nothing in the UI's status line.
    EXPECT_TRUE(ui.status1.isEmpty());
}

TEST(StatusLog, FailureReportedOnceUntilAWriteSucceeds) {
    QTemporaryDir dir;
    StatusLog log(dir.path()); // no LOG folder yet
    RecorderUi ui;
    // Only the first failure of a run returns FailedAndReported and posts the message. The next
    // two return plain Failed and post nothing.
    EXPECT_EQ(log.append("x;", &ui), StatusLog::Result::FailedAndReported);
    EXPECT_EQ(log.append("x;", &ui), StatusLog::Result::Failed);
    EXPECT_EQ(log.append("x;", &ui), StatusLog::Result::Failed);
    ASSERT_EQ(ui.status1.size(), 1);
    EXPECT_TRUE(ui.status1[0].startsWith(QStringLiteral(" Ошибка записи в файл ")));
    EXPECT_TRUE(ui.status1[0].endsWith(QStringLiteral("log_TS.csv")));

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("LOG")));
    // Creating the folder lets the next append succeed, and that success clears the
    // already-reported state.
    EXPECT_EQ(log.append("y;", &ui), StatusLog::Result::Written);
    EXPECT_EQ(fileBytes(log.filePath()), QByteArrayLiteral("y;\r\n"));

    // A new failure after a success is reported again. A folder in the file's place cannot be opened
    // for writing even with the permissions of root, which a read-only file can.
    ASSERT_TRUE(QFile::remove(log.filePath()));
    // A directory at the file's path makes every open fail, so the failure is reproducible without
    // permission tricks.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("LOG/log_TS.csv")));
    EXPECT_EQ(log.append("z;", &ui), StatusLog::Result::FailedAndReported);
    EXPECT_EQ(log.append("z;", &ui), StatusLog::Result::Failed);
    // Two messages in all, one for each run of failures.
    EXPECT_EQ(ui.status1.size(), 2);
}

TEST(StatusLog, FullDiskLeavesNoHalfRecord) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("LOG")));
    StatusLog log(dir.path());
    RecorderUi ui;
    ASSERT_EQ(log.append("a;1;", &ui), StatusLog::Result::Written);
    {
        // The file already holds "a;1;\r\n", which is 6 bytes. The new record is 12 bytes, so the
        // write would reach 18 bytes, past the 10-byte limit, and fails part-way.
        const zvk::test::FileSizeLimit full(10);
        EXPECT_EQ(log.append("b;2;3;4;5;", &ui), StatusLog::Result::FailedAndReported);
    }
    // Leaving the scope restores the old limit, so this write succeeds again.
    EXPECT_EQ(log.append("c;3;", &ui), StatusLog::Result::Written);
    // "c;3;" follows the first record directly, so no bytes of the cut-short record remain in the
    // file.
    EXPECT_EQ(fileBytes(log.filePath()), QByteArrayLiteral("a;1;\r\nc;3;\r\n"));
}
