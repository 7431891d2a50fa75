// The tool with controllers that connect over TCP to its listening socket on 127.0.0.1.

#include "E2eFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QTcpSocket>

using namespace zvk;
using namespace zvk::test;

namespace {

using TcpWindowTest = E2eFixture;

const QString TcpPolled = QStringLiteral(" TCP-cоединеие установлено, блок  успешно опрошен. ");
const QString BothTitle = QStringLiteral("Tarvane v2.64     CONNECT     TCP-CONNECT");

} // namespace

TEST_F(TcpWindowTest, OneClientThenASecondThenOneLeaving) {
    start();
    ASSERT_TRUE(logHas(QStringLiteral("Старт прослушивания сокета")));
    TcpClient first(listenPort);
    first.answerStatus(statusReply() + "\r\n", 3);
    ASSERT_TRUE(pumpUntil([&] { return panel1() == TcpPolled; }));
    EXPECT_EQ(first.received, QByteArray("ZVK+TS?\r\n"));
    EXPECT_EQ(title(), BothTitle);
    EXPECT_EQ(ST33()->text(), Established);
    EXPECT_TRUE(st33Sheet().contains(Lime));
    EXPECT_TRUE(progressHas(QStringLiteral(" Подключился клиент: IP=127.0.0.1")));
    EXPECT_TRUE(logHas(QStringLiteral("Подключился клиент: IP=127.0.0.1")));
    EXPECT_EQ(tool->core.statusView.sLabel2, QStringLiteral("20.20"));
    EXPECT_TRUE(tool->poll().timer().isActive()); // although the poll switch is off
    EXPECT_FALSE(tool->ui().form2()->isVisible());

    // A second client gets a first exchange of its own, sent to both.
    tool->window().setStatusPanel(1, QString());
    TcpClient second(listenPort);
    ASSERT_TRUE(pumpUntil([&] { return panel1() == TcpPolled; }));
    EXPECT_EQ(first.lines, (QList<QByteArray>{"ZVK+TS?", "ZVK+TS?"}));
    EXPECT_EQ(second.lines, QList<QByteArray>{"ZVK+TS?"});

    // Either client leaving ends the link, although the other one stays.
    second.socket.disconnectFromHost();
    ASSERT_TRUE(pumpUntil([&] { return !tool->core.state.LinkUp(); }));
    EXPECT_EQ(title(), QStringLiteral("Tarvane v2.64"));
    EXPECT_EQ(ST33()->text(), Absent);
    EXPECT_TRUE(st33Sheet().contains(Rose));
    EXPECT_FALSE(tool->poll().timer().isActive());
    EXPECT_EQ(tool->core.tcp.clientCount(), 1);
    EXPECT_TRUE(logHas(QStringLiteral("Отключился клиент: IP=127.0.0.1")));
    EXPECT_TRUE(tool->core.tcp.isListening());
}

TEST_F(TcpWindowTest, DisconnectButtonEndsTheClientsSteadily) {
    start();
    TcpClient client(listenPort);
    client.answerStatus(statusReply() + "\r\n");
    ASSERT_TRUE(pumpUntil([&] { return panel1() == TcpPolled; }));
    click("sBitBtn10");
    ASSERT_TRUE(pumpUntil([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(client.received.endsWith("ZVK+DISCONNECT\r"));
    ASSERT_TRUE(pumpUntil([&] { return !tool->core.state.LinkUp(); }));
    EXPECT_EQ(title(), QStringLiteral("Tarvane v2.64"));
    EXPECT_EQ(ST33()->text(), Absent);
    EXPECT_TRUE(st33Sheet().contains(Blue));
}

TEST_F(TcpWindowTest, SocketErrorLeavesTheTcpFlag) {
    start();
    TcpClient client(listenPort);
    client.answerStatus(statusReply() + "\r\n");
    ASSERT_TRUE(pumpUntil([&] { return panel1() == TcpPolled; }));
    auto* accepted = tool->core.tcp.findChild<QTcpSocket*>();
    ASSERT_NE(accepted, nullptr);
    Q_EMIT accepted->errorOccurred(QAbstractSocket::NetworkError);
    const QString text = QStringLiteral("Сетевая ошибка № 10050 клиента с IP=127.0.0.1");
    EXPECT_EQ(panel1(), text);
    EXPECT_TRUE(logHas(text));
    EXPECT_EQ(title(), QStringLiteral("Tarvane v2.64     TCP-CONNECT"));
    EXPECT_TRUE(shownBoxes.isEmpty());
    // The status poll needs LinkUp: its ticks now do nothing.
    client.received.clear();
    tool->poll().Timer3_APTimer();
    pump(100);
    EXPECT_TRUE(client.received.isEmpty());
}

TEST_F(TcpWindowTest, ManyShortVisitsLeaveNoConnectionBehind) {
    start();
    for (int i = 0; i < 30; ++i) {
        TcpClient client(listenPort);
        ASSERT_TRUE(client.waitConnected());
        client.send("ZVK01");
        ASSERT_TRUE(pumpUntil([&] { return tool->core.tcp.clientCount() == 1; }));
        client.socket.abort();
        ASSERT_TRUE(pumpUntil([&] { return tool->core.tcp.clientCount() == 0; }));
    }
    pump(300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tool->core.tcp.findChildren<QTcpSocket*>().isEmpty());
    EXPECT_FALSE(tool->core.state.LinkUp());
    EXPECT_EQ(title(), QStringLiteral("Tarvane v2.64"));
    EXPECT_TRUE(tool->core.tcp.isListening());
}

TEST_F(TcpWindowTest, ListeningPortInUseAndTheSettingsDialogRestartsIt) {
    handOverPort = false; // the fixture keeps the port busy
    start();
    ASSERT_EQ(shownBoxes.size(), 1);
    EXPECT_FALSE(tool->core.tcp.isListening());
    EXPECT_TRUE(tool->window().isVisible()); // the tool runs on without listening

    ListeningSocket nextSocket;
    const quint16 next = nextSocket.port();
    tool->core.tcp.handOverListeningSocket(next, nextSocket.release());
    tool->window().form4()->setPortText(QString::number(next));
    ASSERT_TRUE(tool->window().form4()->closeRequest());
    EXPECT_TRUE(tool->core.tcp.isListening());
    EXPECT_EQ(tool->core.tcp.boundPort(), next);
    TcpClient client(next);
    EXPECT_TRUE(pumpUntil([&] { return tool->core.state.TcpLinkUp(); }));

    // Confirming the dialog again with the same port keeps listening and the client.
    ASSERT_TRUE(tool->window().form4()->closeRequest());
    pump(200);
    EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(tool->core.state.TcpLinkUp());
    EXPECT_TRUE(tool->core.tcp.isListening());
    EXPECT_EQ(shownBoxes.size(), 1);
}

TEST_F(TcpWindowTest, PollWaitEndsWhenTheLastClientLeaves) {
    start();
    TcpClient client(listenPort);
    client.answerStatus(statusReply() + "\r\n");
    ASSERT_TRUE(pumpUntil([&] { return panel1() == TcpPolled; }));
    client.onLine = nullptr; // the next poll gets no answer
    bool waited = false;
    client.onLine = [&](const QByteArray& line) {
        // The poll's request has arrived and its wait runs: the controller goes away.
        if (line == "ZVK+TS?") {
            waited = tool->core.engine.requestOutstanding();
            QTimer::singleShot(200, &client, [&] { client.socket.disconnectFromHost(); });
        }
    };
    tool->poll().timer().setInterval(100);
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(pumpUntil([&] { return !tool->core.state.LinkUp(); }, 10000));
    ASSERT_TRUE(pumpUntil([&] { return !tool->core.engine.requestOutstanding(); }, 10000));
    EXPECT_TRUE(waited);
    EXPECT_LT(t.elapsed(), 5000) << "a wait on clients that have all gone ends at once, not after its 25 s";
    EXPECT_FALSE(tool->core.state.Busy());
    EXPECT_TRUE(child<QPushButton>("sBitBtn9")->isEnabled()) << "the poll's locked buttons are free again";
}

// A client that keeps silent past the idle time set in the settings file is closed by the tool; the
// controller that answered stays connected and polled, its link untouched.
TEST_F(TcpWindowTest, SilentClientIsClosedWhileTheControllerIsPolled) {
    start({}, "IdleClientS=1\r\n");
    EXPECT_EQ(tool->core.tcp.idleCloseMs(), 1000);
    TcpClient controller(listenPort);
    controller.answerStatus(statusReply() + "\r\n");
    ASSERT_TRUE(pumpUntil([&] { return panel1() == TcpPolled; }));
    tool->poll().timer().setInterval(300);

    TcpClient silent(listenPort);
    ASSERT_TRUE(silent.waitClosedByTool(4000));
    const qsizetype polls = controller.lines.size();
    pump(1500); // past the controller's own idle time
    EXPECT_GE(controller.lines.size(), polls + 3) << "polled meanwhile";
    EXPECT_EQ(controller.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_TRUE(tool->core.state.LinkUp());
    EXPECT_TRUE(tool->poll().timer().isActive());
    EXPECT_EQ(tool->core.tcp.clientCount(), 1);
    EXPECT_TRUE(logHas(QStringLiteral("Отключён клиент, молчавший 1 с: IP=127.0.0.1")));
    EXPECT_FALSE(logHas(QStringLiteral("Отключился клиент: IP=127.0.0.1")));
}

// A log that cannot be written is marked in the status bar for as long as it fails, whatever the
// next outcomes write into panel 1, and the mark goes once a line gets through again.
TEST_F(TcpWindowTest, LogFailureStaysMarkedUntilWritingResumes) {
    start();
    const QString logPath = appDir.filePath(QStringLiteral("LOG/log_TS.csv"));
    ASSERT_TRUE(QDir().mkpath(logPath)); // a folder where the file should be
    TcpClient controller(listenPort);
    controller.answerStatus(statusReply() + "\r\n");
    ASSERT_TRUE(pumpUntil([&] { return !tool->window().logAlarm().isEmpty(); }));
    const QString failure = QStringLiteral("Ошибка записи в файл ") + QDir::toNativeSeparators(logPath);
    EXPECT_EQ(tool->window().logAlarm(), failure);
    auto* mark = child<QLabel>("StatusBar1Panel0");
    auto* panel1Label = child<QLabel>("StatusBar1Panel1");
    EXPECT_EQ(mark->text(), QStringLiteral("●"));
    EXPECT_EQ(mark->accessibleName(), QStringLiteral("Журналы не пишутся"));
    EXPECT_EQ(mark->toolTip(), TForm1::logAlarmTip(failure));

    // Later polls write their routine outcome; the mark and the tooltip stay.
    tool->poll().timer().setInterval(200);
    ASSERT_TRUE(pumpUntil([&] { return panel1() == StatusPoll::Polled; }));
    pump(500);
    EXPECT_EQ(mark->text(), QStringLiteral("●"));
    EXPECT_EQ(panel1Label->toolTip(), TForm1::logAlarmTip(failure));

    ASSERT_TRUE(QDir(logPath).removeRecursively());
    ASSERT_TRUE(pumpUntil([&] { return tool->window().logAlarm().isEmpty(); }));
    EXPECT_TRUE(mark->text().isEmpty());
    EXPECT_TRUE(mark->toolTip().isEmpty());
    EXPECT_TRUE(panel1Label->toolTip().isEmpty());
    EXPECT_TRUE(QFileInfo(logPath).isFile());
}
