#include "link/SafeFile.h"

#include "FileSizeLimit.h"
#include "Files.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zvk;
using zvk::test::fileBytes;
using zvk::test::FileSizeLimit;

// A disk that fills part-way through a whole-file write: the write fails, the old file is as it
// was, and no temporary file is left beside it.
TEST(SafeFile, FullDiskKeepsTheOldFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("5099.ini"));
    ASSERT_TRUE(zvk::test::writeFileBytes(path, "[Form1]\r\nNoCOM=4\r\n"));
    QString error;
    bool written = true;
    {
        const FileSizeLimit full(4096);
        written = WriteFileWhole(path, QByteArray(100000, 'x'), &error);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(fileBytes(path), QByteArray("[Form1]\r\nNoCOM=4\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("5099.ini")});

    EXPECT_TRUE(WriteFileWhole(path, "new", &error));
    EXPECT_EQ(fileBytes(path), QByteArray("new"));
}

// A record that does not fit is taken back whole: the file ends where it ended, and the next record
// starts on a line of its own.
TEST(SafeFile, RecordThatDoesNotFitIsNotLeftHalfWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log_TS.csv"));
    ASSERT_TRUE(AppendRecord(path, "a;1;\r\n", nullptr));
    QString error;
    {
        const FileSizeLimit full(10);
        EXPECT_FALSE(AppendRecord(path, "b;2;3;4;5;6;\r\n", &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(fileBytes(path), QByteArray("a;1;\r\n"));
    EXPECT_TRUE(AppendRecord(path, "c;\r\n", nullptr));
    EXPECT_EQ(fileBytes(path), QByteArray("a;1;\r\nc;\r\n"));

    EXPECT_FALSE(AppendRecord(dir.filePath(QStringLiteral("no/such/folder.csv")), "x", &error));
}
