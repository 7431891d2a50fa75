/*
 * Tests saving an RF graph file through SaveRfGraph, with RecorderUi standing in for the dialogs.
 * RecorderUi records each box it shows as "kind:text" in boxes and answers confirmations with
 * confirmAnswer. The tests check the bytes written, when the user is asked, and that a failed save
 * leaves the target untouched.
 */
#include "status/RfGraph.h"
#include "Files.h"
#include "Recorder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zvk;
using namespace zvk::test;

namespace {

// The overwrite prompt as RecorderUi records it, with the box kind in front; saving over an
// existing file shows it once.
const QString Overwrite = QStringLiteral("confirm:Файл уже существует. Вы хотите перезаписать его?");

TEST(RfGraph, FileIs150RecordsOfZeroValueAndSpace) {
    const QByteArray bytes = RfGraph().serialize();
    // 150 records of 5 bytes each gives 750 bytes.
    ASSERT_EQ(bytes.size(), 750);
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(bytes.mid(i * 5, 5), QByteArray("\0\0\0\0 ", 5)) << "record " << i;
}

TEST(RfGraph, SaveNewAndOverwriteOnlyWhenConfirmed) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("graph.grf"));
    RecorderUi ui;
    EXPECT_TRUE(SaveRfGraph(RfGraph(), path, ui));
    EXPECT_EQ(fileBytes(path), RfGraph().serialize());
    EXPECT_TRUE(ui.boxes.isEmpty()) << "a new file is written without asking";

    // Existing content at the path makes the next save ask before replacing it.
    ASSERT_TRUE(writeFileBytes(path, "previous graph"));
    ui.confirmAnswer = false;
    EXPECT_FALSE(SaveRfGraph(RfGraph(), path, ui));
    EXPECT_EQ(ui.boxes, QStringList{Overwrite});
    EXPECT_EQ(fileBytes(path), QByteArray("previous graph")) << "Cancel keeps the file";

    ui.boxes.clear();
    ui.confirmAnswer = true;
    EXPECT_TRUE(SaveRfGraph(RfGraph(), path, ui));
    EXPECT_EQ(ui.boxes, QStringList{Overwrite});
    EXPECT_EQ(fileBytes(path).size(), 750);
}

// Each unwritable folder must give exactly one error box and leave no file behind.
TEST(RfGraph, UnwritableTargetGivesMessageAndNoFile) {
    QTemporaryDir dir;
    // A folder below a plain file cannot exist, whoever runs the test.
    ASSERT_TRUE(writeFileBytes(dir.filePath(QStringLiteral("plain")), "x"));
    // The path under "plain" can never be created, because "plain" is a file and not a folder.
    QStringList folders{dir.filePath(QStringLiteral("plain/SAVE"))};
    // Root ignores permission bits, so the locked folder is only tried for other users.
    if (geteuid() != 0) {
        const QString locked = dir.filePath(QStringLiteral("locked"));
        QDir(dir.path()).mkdir(QStringLiteral("locked"));
        // Read and execute without write stops any file from being created inside.
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
        folders << locked;
    }
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        const QString path = folder + QStringLiteral("/graph.grf");
        RecorderUi ui;
        EXPECT_FALSE(SaveRfGraph(RfGraph(), path, ui));
        ASSERT_EQ(ui.boxes.size(), 1);
        EXPECT_TRUE(
            ui.boxes[0].startsWith(QStringLiteral("error:Не удалось записать файл графика RF\n") + path))
            << ui.boxes[0].toStdString();
        EXPECT_FALSE(QFile::exists(path));
        // Only the locked folder exists; no file, hidden ones included, may be left in it.
        if (QDir(folder).exists()) {
            EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "no temporary left";
        }
    }
    // Let the temporary folder remove itself.
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A read-only file goes through the confirmation first, then the write fails.
TEST(RfGraph, ReadOnlyFileIsNotReplaced) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("graph.grf"));
    ASSERT_TRUE(writeFileBytes(path, "kept"));
    QFile::setPermissions(path, QFile::ReadOwner);
    RecorderUi ui;
    EXPECT_FALSE(SaveRfGraph(RfGraph(), path, ui));
    // The overwrite question first, then the error box.
    EXPECT_EQ(ui.boxes.size(), 2) << "asked, then told";
    EXPECT_EQ(fileBytes(path), QByteArray("kept"));
}

} // namespace
