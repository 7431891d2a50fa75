// The settings file against a full disk and against a file far larger than any settings file.

#include "FileSizeLimit.h"
#include "Files.h"
#include "WindowFixture.h"
#include "app/IniFile.h"

#include <QCheckBox>
#include <QFileInfo>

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
// does not crawl however many keys it holds.
TEST_F(SettingsFileTest, HugeFileIsReadUpToTheLimit) {
    QByteArray text = "[Form1]\r\nChBox1=1\r\n" + portSection() + "[Junk]\r\n";
    for (int i = 0; text.size() <= IniFile::MaxFileSize; ++i)
        text += "Key" + QByteArray::number(i) + "=value of key " + QByteArray::number(i) + "\r\n";
    text += "[Form1]\r\nChBox63=1\r\n"; // beyond the limit: never read
    writeSettings(text);
    Tool& w = open();
    EXPECT_TRUE(child<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_FALSE(child<QCheckBox>("CheckBox63")->isChecked());
    EXPECT_TRUE(w.window().statusPanelText(1).startsWith(QStringLiteral(" Файл настроек ")));
    EXPECT_TRUE(w.window().statusPanelText(1).endsWith(QStringLiteral("прочитан только первый мегабайт")));
    EXPECT_TRUE(w.core.tcp.isListening());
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
