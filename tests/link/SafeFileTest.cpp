#include "link/SafeFile.h"

#include "FileSizeLimit.h"
#include "Files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Only regular files are read or appended to: a FIFO (with or without a writer or reader on its
// other end), a device or a folder is refused at once, where a plain open would wait for the other
// end or read without end. A link to a regular file is that file.
TEST(SafeFile, OnlyRegularFilesAreOpened) {
    QTemporaryDir dir;
    const QString regular = dir.filePath(QStringLiteral("snapshot.zvkcfg"));
    ASSERT_TRUE(zvk::test::writeFileBytes(regular, "data"));
    const QString link = dir.filePath(QStringLiteral("link.zvkcfg"));
    ASSERT_TRUE(QFile::link(regular, link));
    const QString fifo = dir.filePath(QStringLiteral("fifo.zvkcfg"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString path;
        QIODevice::OpenMode mode;
        bool opens;
    };
    const QIODevice::OpenMode append = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
    const QList<Case> cases{
        {regular, QIODevice::ReadOnly, true},
        {link, QIODevice::ReadOnly, true},
        {fifo, QIODevice::ReadOnly, false},
        {fifo, append, false},
        {QStringLiteral("/dev/zero"), QIODevice::ReadOnly, false},
        {dir.path(), QIODevice::ReadOnly, false},
        {dir.filePath(QStringLiteral("missing")), QIODevice::ReadOnly, false},
        {dir.filePath(QStringLiteral("new.csv")), append, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QFile file(c.path);
        QString error;
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(OpenRegularFile(file, c.mode, &error), c.opens) << error.toStdString();
        EXPECT_LT(clock.elapsed(), 1000);
        EXPECT_EQ(error.isEmpty(), c.opens);
        if (c.opens && c.mode == QIODevice::ReadOnly) {
            EXPECT_EQ(file.readAll(), QByteArray("data"));
        }
    }
    QFile file(fifo);
    QString error;
    EXPECT_FALSE(OpenRegularFile(file, QIODevice::ReadOnly, &error));
    EXPECT_EQ(error, NotRegularFileText());

    // With a writer holding the FIFO open, it is still no file to read.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    EXPECT_FALSE(OpenRegularFile(file, QIODevice::ReadOnly, &error));
    EXPECT_FALSE(AppendRecord(fifo, "x\r\n", &error));
    ::close(writer);
}

// The temporary files of an interrupted whole-file write go at the next start; files that only look
// alike, and the targets themselves, stay.
TEST(SafeFile, StaleTemporariesOfOurOwnAreRemoved) {
    QTemporaryDir dir;
    const QStringList ours{QStringLiteral("5099.ini.Ab3dEf"), QStringLiteral("5099.ini.zzzzzz")};
    const QStringList others{QStringLiteral("5099.ini"),         QStringLiteral("5099.ini.abc"),
                             QStringLiteral("5099.ini.ab-dEf"),  QStringLiteral("notes.txt.Ab3dEf"),
                             QStringLiteral("5099.ini.Ab3dEf7"), QStringLiteral("5099.inix.Ab3dEf")};
    for (const QString& name : ours + others)
        ASSERT_TRUE(zvk::test::writeFileBytes(dir.filePath(name), "x"));
    QDir().mkdir(dir.filePath(QStringLiteral("folder.ini.Ab3dEf")));
    EXPECT_EQ(RemoveStaleTemporaries(dir.path(), {QStringLiteral("ini")}), int(ours.size()));
    QStringList left = QDir(dir.path()).entryList(QDir::Files);
    QStringList expected = others;
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder.ini.Ab3dEf"))).isDir());
    EXPECT_EQ(RemoveStaleTemporaries(dir.filePath(QStringLiteral("missing")), {QStringLiteral("ini")}), 0);
}
