// The tab "  ПО" against a controller on TCP that refuses data frames: closing the window while the
// DataFlash write pauses between tries of a frame ends the write at once.

#include "BlockBuilder.h"
#include "TcpClient.h"
#include "WindowFixture.h"
#include "app/FileDialog.h"
#include "app/FirmwareTab.h"
#include "app/TForm2.h"
#include "link/Frames.h"
#include "session/Connection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace zvk;
using namespace zvk::test;

using FirmwareTabTest = WindowFixture;

TEST_F(FirmwareTabTest, ClosingTheWindowDuringARetryPauseEndsTheWriteWithinASecond) {
    writeSettings(portSection());
    QDir(appDir.path()).mkpath(u"INI"_s);
    ASSERT_TRUE(writeFileBytes(appDir.filePath(u"INI/FrameKey.bin"_s), QByteArray(64, '\x21')));
    ASSERT_TRUE(writeFileBytes(appDir.filePath(u"main.bin"_s), QByteArray(1000, '\x42')));
    Tool& w = open();
    // The header is taken; every data frame is refused, so each try is followed by the pauses.
    TcpClient controller(listenPort);
    controller.onLine = [&](const QByteArray& line) {
        if (line == "ZVK+TS?")
            controller.send(BlockBuilder().version(20, 20, 1).reply() + "\r\n");
        else if (line.startsWith("ZVK+DFP=0000"))
            controller.send("ZVKOK\r\n");
        else if (line.startsWith("ZVK+DFP="))
            controller.send("ERROR\r\n");
        else if (line == "AR**V")
            controller.send("W**V\r\n");
    };
    ASSERT_TRUE(pumpUntil([&] { return w.window().statusPanelText(1) == Connection::TcpPolled; }));
    w.window().showFirmwareTab();
    FileDialog::setHook([&](const FileDialog::Request&) { return appDir.filePath(u"main.bin"_s); });
    child<QPushButton>("BitBtn52")->click();
    FileDialog::setHook({});

    QElapsedTimer sinceClose;
    qsizetype linesAtClose = -1;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The first refusal is shown and the carriage return that opens the pause has arrived: the
        // write is in its pause of 2 + 2 s, and whatever comes now was sent after the close.
        if (linesAtClose < 0 && w.ui().form2()->memo()->toPlainText().contains(u" Ошибка в ответе: ERROR"_s) &&
            !controller.lines.isEmpty() && controller.lines.last().isEmpty()) {
            linesAtClose = controller.lines.size();
            sinceClose.start();
            w.window().close();
        }
    });
    closer.start(20);
    child<QPushButton>("BitBtn53")->click();
    ASSERT_GE(linesAtClose, 0) << "the write never paused";
    EXPECT_LT(sinceClose.elapsed(), 1000);
    EXPECT_FALSE(w.core.state.Busy());
    pump(300);
    EXPECT_EQ(controller.lines.size(), linesAtClose)
        << "nothing was sent after the close: " << controller.lines.mid(linesAtClose).join(' ').toStdString();
    EXPECT_FALSE(controller.received.contains("AR**V"));
}
