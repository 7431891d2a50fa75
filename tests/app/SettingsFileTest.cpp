// The settings file against a full disk and against a file far larger than any settings file.

#include "FileSizeLimit.h"
#include "Files.h"
#include "WindowFixture.h"
#include "app/IniFile.h"
#include "link/SafeFile.h"

#include <QCheckBox>
#include <QFileInfo>
#include <sys/stat.h>

using namespace zvk;
using namespace zvk::test;

using SettingsFileTest = WindowFixture;

// Closing on a full disk: the old file stays whole, and the engineer is told once, by a box when
// closing by hand and on stderr only when a signal closes the tool.
TEST_F(SettingsFileTest, FailedSaveKeepsTheOldFileAndIsReportedOnce) {
    for (const bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "by signal" : "by hand");
        const QByteArray old = "[Form1]\r\nChBox63=0\r\n" + portSection();
        writeSettings(old);
        shownBoxes.clear();
        Tool& w = open();
        child<QCheckBox>("CheckBox63")->setChecked(true);
        {
            const FileSizeLimit full(16);
            if (bySignal)
                w.window().closeBySignal();
            else
                w.window().close();
        }
        EXPECT_FALSE(w.window().settingsSaved());
        const QString path = appDir.filePath(QStringLiteral("INI/5099.ini"));
        EXPECT_EQ(fileBytes(path), old);
        EXPECT_EQ(QDir(appDir.filePath(QStringLiteral("INI"))).entryList(QDir::Files),
                  QStringList{QStringLiteral("5099.ini")});
        if (bySignal) {
            EXPECT_TRUE(shownBoxes.isEmpty());
        } else {
            ASSERT_EQ(shownBoxes.size(), 1);
            EXPECT_TRUE(shownBoxes[0].startsWith(QStringLiteral("Настройки не сохранены в файл ")));
        }
        tool.reset();
        // The listening socket went with the tool; the next round binds the port itself.
        handOverPort = false;
    }
}

// A settings file of megabytes is read up to the limit, said once in the status bar, and the start
// does not crawl however many keys it holds. Closing writes the tool's keys in place and keeps every
// other byte, the part never read and another program's section in it included.
TEST_F(SettingsFileTest, HugeFileIsReadUpToTheLimitAndKeptWhole) {
    QByteArray text = "[Form1]\r\nChBox1=1\r\n" + portSection() + "[Junk]\r\n";
    for (int i = 0; text.size() <= 2 * IniFile::MaxFileSize; ++i)
        text += "Key" + QByteArray::number(i) + "=value of key " + QByteArray::number(i) + "\r\n";
    const QByteArray other = "[Other]\r\n; kept by another program\r\nWindow = 3, 4\r\n";
    text += other + "[Form1]\r\nChBox63=1\r\n"; // beyond the limit: never read
    writeSettings(text);
    Tool& w = open();
    EXPECT_TRUE(child<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("CheckBox63")->isChecked());
    EXPECT_TRUE(w.window().statusPanelText(1).startsWith(QStringLiteral(" Файл настроек ")));
    EXPECT_TRUE(w.window().statusPanelText(1).endsWith(QStringLiteral("прочитан только первый мегабайт")));
    EXPECT_TRUE(w.core.tcp.isListening());

    w.window().close();
    ASSERT_TRUE(w.window().settingsSaved());
    const QByteArray saved = fileBytes(appDir.filePath(QStringLiteral("INI/5099.ini")));
    const qsizetype junk = text.indexOf("[Junk]");
    const qsizetype junkSaved = saved.indexOf("[Junk]");
    ASSERT_GE(junkSaved, 0);
    EXPECT_TRUE(saved.mid(junkSaved, text.indexOf("[Form1]", junk) - junk) ==
                text.mid(junk, text.indexOf("[Form1]", junk) - junk))
        << "the foreign sections, read or not, byte for byte";
    EXPECT_TRUE(saved.contains(other));
    const IniFile back = IniFile::parse(saved.left(junkSaved));
    EXPECT_EQ(back.readInteger(QStringLiteral("Form1"), QStringLiteral("UD1"), 0), 10)
        << "the tool's keys written";
    EXPECT_TRUE(saved.endsWith("[Form1]\r\nChBox63=0\r\n"));
}

// A save cut short by a kill leaves its temporary file beside the settings; the next start removes it.
TEST_F(SettingsFileTest, StaleTemporaryFileIsRemovedAtStart) {
    writeSettings("[Form1]\r\nChBox63=1\r\n" + portSection());
    const QString stale = appDir.filePath(QStringLiteral("INI/5099.ini.kQ3zvA"));
    ASSERT_TRUE(writeFileBytes(stale, "[Form1]\r\nChB"));
    open();
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(child<QCheckBox>("CheckBox63")->isChecked());
}

// A FIFO where the settings file should be neither holds up the start nor is replaced at the close.
TEST_F(SettingsFileTest, FifoAsSettingsFileIsNeitherWaitedForNorReplaced) {
    QDir(appDir.path()).mkdir(QStringLiteral("INI"));
    const QString path = appDir.filePath(QStringLiteral("INI/5099.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    startOptions.listenPort = listenPort;
    handOverPort = true;
    Tool& w = open();
    EXPECT_TRUE(w.core.tcp.isListening());
    w.window().close();
    EXPECT_FALSE(w.window().settingsSaved());
    ASSERT_EQ(shownBoxes.size(), 1);
    EXPECT_TRUE(shownBoxes[0].endsWith(NotRegularFileText())) << shownBoxes[0].toStdString();
    EXPECT_FALSE(QFileInfo(path).isFile());
}
