// Choosing the port: the dialog's list follows adapters coming and going, a port chosen by its stable
// name is kept under it in the settings file, and a port that will not open says why.

#include "PtyPeer.h"
#include "WindowFixture.h"
#include "app/IniFile.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

using namespace zvk;
using namespace zvk::test;

TEST(PortDialogList, FollowsAdaptersWhileOpenAndKeepsTheTypedPath) {
    QTemporaryDir root;
    const PortFolders folders = PortFolders::under(root.path());
    PortDialog dialog(QStringLiteral("/dev/ttyZVK9"), nullptr, folders);
    EXPECT_TRUE(dialog.watch().isWatching());
    auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("PortPath"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->accessibleName(), QStringLiteral("COM-порт (или путь к устройству):"));

    // The first adapter brings the folders with it.
    PtyPeer adapter;
    const QString stable = folders.byId + QStringLiteral("/usb-ZVK_Adapter_A1B2C3-if00-port0");
    ASSERT_TRUE(QDir().mkpath(folders.byId));
    ASSERT_TRUE(QFile::link(adapter.slavePath(), stable));
    QSignalSpy changed(&dialog.watch(), &PortWatch::portsChanged);
    ASSERT_TRUE(changed.wait(5000));
    // The by-id folder may be picked up one look after serial/: wait for the link itself.
    ASSERT_TRUE(pumpUntil([&] { return dialog.listedNames().contains(stable); }, 5000));
    EXPECT_EQ(dialog.portName(), QStringLiteral("/dev/ttyZVK9")) << "a refresh keeps the typed path";

    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("PortList"));
    ASSERT_NE(list, nullptr);
    const auto rows = list->findItems(adapter.slavePath(), Qt::MatchExactly, 0);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->text(4), stable);
    list->setCurrentItem(rows[0]);
    EXPECT_EQ(dialog.portName(), stable) << "a listed port is chosen by its stable name";

    ASSERT_TRUE(QFile::remove(stable));
    ASSERT_TRUE(pumpUntil([&] { return !dialog.listedNames().contains(stable); }, 5000));
}

using PortChoiceTest = WindowFixture;

// Stored as chosen, so the next start opens the same adapter wherever it is plugged in.
TEST_F(PortChoiceTest, StableNameIsStoredAndRestored) {
    PtyPeer adapter;
    QTemporaryDir byId;
    chosenPort = byId.filePath(QStringLiteral("usb-ZVK_Adapter_A1B2C3-if00-port0"));
    ASSERT_TRUE(QFile::link(adapter.slavePath(), chosenPort));
    writeSettings(portSection());
    open();
    child<QPushButton>("BitBtn1")->click();
    ASSERT_TRUE(tool->core.serial.isOpen()) << shownBoxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(child<QGroupBox>("GroupBox2")->title(),
              QStringLiteral(" COM-port : ") + chosenPort + QLatin1Char(' '));
    window().close();
    tool.reset();
    handOverPort = false;

    const IniFile saved = IniFile::load(appDir.filePath(QStringLiteral("INI/5099.ini")));
    EXPECT_EQ(saved.readString(QStringLiteral("Form1"), QStringLiteral("PortName"), {}), chosenPort);
    EXPECT_EQ(saved.readInteger(QStringLiteral("Form1"), QStringLiteral("NoCOM"), -1), 0);

    open();
    EXPECT_EQ(tool->core.serial.portName(), chosenPort);
    adapter.clearReceived();
    child<QPushButton>("BitBtn2")->click();
    EXPECT_TRUE(tool->core.serial.isOpen());
    tool->core.serial.Sendstr("ZVK+TS?", TermCRLF);
    EXPECT_TRUE(pumpUntil([&] { return adapter.lines().contains(QByteArray("ZVK+TS?")); }));
}

TEST_F(PortChoiceTest, PortThatWillNotOpenSaysWhy) {
    chosenPort = appDir.filePath(QStringLiteral("ttyUSB7"));
    writeSettings(portSection());
    open();
    child<QPushButton>("BitBtn1")->click();
    ASSERT_EQ(shownBoxes.size(), 1);
    EXPECT_TRUE(shownBoxes[0].startsWith(QStringLiteral("Не удалось открыть порт ") + chosenPort))
        << shownBoxes[0].toStdString();
    EXPECT_TRUE(
        shownBoxes[0].contains(QStringLiteral("\n\nУстройства ") + chosenPort + QStringLiteral(" нет")));
}
