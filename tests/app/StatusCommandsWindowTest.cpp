// The status-tab commands and the RF graph reached from the main window's own controls.
#include "PtyPeer.h"
#include "WindowFixture.h"
#include "app/FileDialog.h"
#include "app/StatusTabs.h"
#include "status/StatusCommands.h"

#include <QAction>
#include <QPushButton>

using namespace zvk;
using namespace zvk::test;

namespace {

using StatusCommandsWindowTest = WindowFixture;

// With no link the click sends nothing and leaves the status bar empty. Once the link is marked
// up, each of the three buttons sends its own entry of ActionCommands followed by a carriage
// return. On the peer's "ZVKOK" reply the status bar reports success and the tool is no longer
// busy.
TEST_F(StatusCommandsWindowTest, PpkButtonsSendTheirBoxCommand) {
    writeSettings(portSection());
    Tool& w = open();
    PtyPeer peer;
    ASSERT_TRUE(peer.isValid());
    w.core.serial.setPortName(peer.slavePath());
    QString error;
    ASSERT_TRUE(w.core.serial.open(&error)) << error.toStdString();
    // Opening the port probes for a modem; the peer stays silent, so it finds none.
    ASSERT_TRUE(pumpUntil([&] { return !w.core.engine.requestOutstanding(); }, 10000));
    // Cleared so that bytes from the modem probe and any earlier status text are not taken for
    // what the first click did.
    peer.clearReceived();
    w.window().setStatusPanel(1, QString());
    QPushButton* buttons[3] = {w.statusTabs().sBitBtn17(), w.statusTabs().sBitBtn18(),
                               w.statusTabs().sBitBtn19()};

    buttons[0]->click();
    pump(100);
    EXPECT_TRUE(peer.received().isEmpty()) << "no link, nothing sent";
    EXPECT_TRUE(w.window().statusPanelText(1).isEmpty());

    // The link state is set directly, not through a connection.
    w.core.state.setLinkUp(true);
    for (const QByteArray& command : ActionCommands)
        peer.on(command, "ZVKOK\r\n", 20);
    for (int box = 0; box < 3; ++box) {
        peer.clearReceived();
        w.window().setStatusPanel(1, QString());
        buttons[box]->click();
        EXPECT_EQ(peer.received(), ActionCommands[box] + '\r');
        EXPECT_EQ(w.window().statusPanelText(1), QStringLiteral(" Запись параметров прошла успешно."));
        EXPECT_FALSE(w.core.state.Busy());
    }
}

// The hook first returns an empty answer, which the menu item treats as cancelled, so SAVE stays
// empty. The second answer is a path, and that file must hold exactly the graph's serialized
// bytes, with no message box shown.
TEST_F(StatusCommandsWindowTest, MenuItemSavesTheGraphIntoTheChosenFile) {
    writeSettings(portSection());
    Tool& w = open();
    QList<FileDialog::Request> asked;
    QString answer;
    FileDialog::setHook([&](const FileDialog::Request& r) {
        asked << r;
        return answer;
    });
    auto* rf2 = w.window().findChild<QAction*>(QStringLiteral("RF2"));
    ASSERT_TRUE(rf2);
    EXPECT_EQ(rf2->text().remove(u'&'), QStringLiteral("Сохранить график RF"));

    rf2->trigger(); // cancelled
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].folder, appDir.filePath(QStringLiteral("SAVE")));
    EXPECT_EQ(asked[0].filter, QStringLiteral("Файл графика RF (*.grf)"));
    EXPECT_EQ(asked[0].defaultSuffix, QStringLiteral("grf"));
    EXPECT_TRUE(QDir(appDir.filePath(QStringLiteral("SAVE"))).isEmpty());

    answer = appDir.filePath(QStringLiteral("SAVE/site.grf"));
    rf2->trigger();
    QFile saved(answer);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), w.statusTabs().rfGraph().serialize());
    EXPECT_TRUE(shownBoxes.isEmpty());
    // Cleared because the installed lambda captures locals of this test by reference, and they go
    // out of scope when it ends.
    FileDialog::setHook({});
}

} // namespace
