// Choosing the port: the dialog's list follows adapters coming and going, a port chosen by its stable
// name is kept under it in the settings file, and a port that will not open says why.

#include "HoldingProcess.h"
#include "PtyPeer.h"
#include "WindowFixture.h"
#include "app/IniFile.h"
#include "app/LogWidget.h"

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
    tool->core.serial.sendLine("ZVK+TS?", TermCRLF);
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

// The system lets a second program open the same port; the engineer is told which one, since it
// would take part of every reply.
TEST_F(PortChoiceTest, PortAlsoOpenedByAnotherProgramIsPointedOut) {
    PtyPeer adapter;
    const HoldingProcess holder(adapter.slavePath(), "minicom");
    ASSERT_TRUE(holder.isHolding());

    chosenPort = adapter.slavePath();
    writeSettings(portSection());
    open();
    child<QPushButton>("BitBtn1")->click();
    auto* log = child<LogWidget>("RichEdit1");
    log->flushPending();
    const QString text = log->toPlainText();

    EXPECT_TRUE(tool->core.serial.isOpen()) << "a shared port still opens";
    EXPECT_TRUE(shownBoxes.isEmpty());
    EXPECT_TRUE(text.contains(QStringLiteral("Внимание! Порт %1 занят другой программой: minicom (pid %2)")
                                  .arg(QFileInfo(adapter.slavePath()).canonicalFilePath())
                                  .arg(holder.pid())))
        << text.toStdString();
    EXPECT_EQ(tool->window().statusPanelText(1),
              QStringLiteral(" Внимание! Порт открыт и другой программой"));
}
