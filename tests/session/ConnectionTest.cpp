/*
 * Drives the Connection control through the fixture's serial peer, a scripted modem and real TCP
 * clients. The tests check what it sends and the progress texts shown. They also check the link
 * flags and label in the shared state, whether the status poll timer runs, and whether the
 * listening socket is paused. For a serial connection the socket is paused once the attempt
 * starts, given back if the attempt fails, and restarted when an established link ends. TCP
 * clients are asked for status with ZVK+TS? after connecting and share one link. Case loops reset
 * the state between cases so each starts from the same position.
 */
#include "ConnectionFixture.h"
#include "ModbusResponder.h"
#include "ScriptedModem.h"
#include "link/Outcome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTcpServer>

using namespace zvk;
using namespace zvk::test;

namespace {

using ConnectionTest = ConnectionFixture;

// Progress and log texts compared exactly below, leading space included.
const QString Waiting = QStringLiteral(" Ожидание соединения ...");
const QString StatusRequest = QStringLiteral(" Запрос текущего состояния ...");
// The tests expect Resumed after a failed serial attempt gives the socket back, and Restarted
// after an established link ends. Paused is expected when a serial attempt takes the socket.
const QString Resumed = QStringLiteral("Восстановление прослушивания сокета");
const QString Restarted = QStringLiteral("Возобновление прослушивания сокета");
const QString Paused = QStringLiteral("Приостановка прослушивания сокета");

// Status data of ReadStatusDataBytes zero bytes with the first two set to 20; the tests then
// expect the status view to show "20.20".
QByteArray modbusData() {
    QByteArray data(ModbusFrames::ReadStatusDataBytes, '\0');
    data[0] = char(20);
    data[1] = char(20);
    return data;
}

} // namespace

// --- Cable in config mode -----------------------------------------------------------------------

TEST_F(ConnectionTest, ConfigModeGreetsReadsStatusAndKeepsListeningPaused) {
    // Each reply is sent 20 ms after the peer receives the matching line.
    peer.on("SET_CONFIG_MODE?", "ZVKOK\r\n", 20);
    peer.on("ZVK+TS?", statusReply() + "\r\n", 20);
    // Set beforehand to show that a successful Connect clears it.
    state.setDisconnectExpected(true);
    // With the poll switched on, the poll timer starts once the link is established.
    poll.setSwitchedOn(true);
    connection.Connect({});

    // The greeting goes out with CR alone, the status request with CR LF.
    EXPECT_EQ(peer.received(), QByteArray("SET_CONFIG_MODE?\rZVK+TS?\r\n"));
    EXPECT_EQ(ui.progress,
              (QStringList{QString(), Waiting, Connection::Connected, StatusRequest, Connection::Polled}));
    EXPECT_EQ(ui.events, (QStringList{QStringLiteral("show"), QStringLiteral("close")}));
    EXPECT_EQ(ui.lastStatus(), Connection::Polled);
    // A serial connection sets the gauge range to ConnectStatusSteps.
    EXPECT_EQ(ui.gaugeMax, Connection::ConnectStatusSteps);
    EXPECT_TRUE(state.LinkUp());
    EXPECT_FALSE(state.DisconnectExpected());
    EXPECT_EQ(state.label(), LinkLabel::Established);
    EXPECT_EQ(state.RefreshConnecta(), QStringLiteral("Tarvane v2.64     CONNECT"));
    EXPECT_EQ(statusView.sLabel2, QStringLiteral("20.20"));
    EXPECT_TRUE(pollTimer.isActive());
    // The socket stays paused while the serial link is up and is not resumed.
    EXPECT_FALSE(tcp.isListening());
    EXPECT_TRUE(logHas(Paused));
    EXPECT_FALSE(logHas(Resumed));

    // A second click while connected does nothing at all.
    ui.events.clear();
    // Connect while the link is up opens no window and sends nothing.
    connection.Connect({});
    EXPECT_TRUE(ui.events.isEmpty());
}

TEST_F(ConnectionTest, ConfigModeOutcomes) {
    struct Case {
        const char* name;
        QByteArray greeting; // reply to SET_CONFIG_MODE?
        QByteArray status;   // reply to ZVK+TS?
        QString outcome;
        bool linkUp;
    };
    const Case cases[] = {
        {"other line to the greeting",
         "CONFIG?\r\n",
         {},
         Outcome::WrongReply + QStringLiteral("CONFIG?"),
         false},
        {"stray line before the status", "ZVKOK\r\n", "HELLO FROM BLOCK 7\r\n",
         Outcome::WrongReply + QStringLiteral("HELLO FROM BLOCK 7"), true},
        {"status with a wrong CRC", "ZVKOK\r\n", statusReply().chopped(1) + "0\r\n", Outcome::BadCrc, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replies are registered anew in each case; the status reply only when the case has one.
        peer.on("SET_CONFIG_MODE?", c.greeting, 10, 1);
        if (!c.status.isEmpty())
            peer.on("ZVK+TS?", c.status, 10, 1);
        ui.progress.clear();
        view.lines.clear();
        connection.Connect({});
        EXPECT_EQ(ui.progress.last(), c.outcome);
        EXPECT_EQ(ui.lastStatus(), c.outcome);
        // A wrong greeting leaves the link down. A stray line or a bad CRC on the status still
        // leaves it up, because the greeting succeeded.
        EXPECT_EQ(state.LinkUp(), c.linkUp);
        // A failed greeting gives the socket back; an established link keeps it paused.
        EXPECT_EQ(tcp.isListening(), !c.linkUp);
        EXPECT_EQ(logHas(Resumed), !c.linkUp);
        EXPECT_FALSE(pollTimer.isActive());
        // Reset ends any link so listening is back before the next case.
        connection.Reset();
        ASSERT_TRUE(tcp.isListening());
    }
}

TEST_F(ConnectionTest, SilentControllerOnACallIsHungUpAndTheLinkStays) {
    ScriptedModem modemPeer(peer);
    modemPeer.echo = false;
    state.setModemPresent(true);
    cancelAfterLine("ZVK+TS?"); // the 25 s wait ends the same way when cancelled
    connection.Connect("5550101");

    // "ATD5550101\r" is 11 bytes, "ZVK+TS?\r\n" 9 and "+++ATH\r" 7, making 27. Without a status
    // reply the call is hung up, yet the link stays established and the socket stays paused.
    ASSERT_TRUE(peer.waitForBytes(27));
    EXPECT_EQ(peer.received(), QByteArray("ATD5550101\rZVK+TS?\r\n+++ATH\r"));
    EXPECT_EQ(ui.progress, (QStringList{QString(), QStringLiteral(" Звонок по указанному номеру ..."),
                                        Waiting, Connection::Connected, StatusRequest, Outcome::NoReply}));
    EXPECT_TRUE(state.LinkUp());
    EXPECT_EQ(state.label(), LinkLabel::Established);
    EXPECT_FALSE(tcp.isListening());
    EXPECT_EQ(ui.gaugeMax, Connection::ConnectStatusSteps);

    // The modem then reports the end of the call: an unexpected loss.
    modemPeer.dropCall();
    // An end the tool did not ask for gives the Lost label, and listening restarts.
    ASSERT_TRUE(pumpUntil([&] { return !state.LinkUp(); }));
    EXPECT_EQ(state.label(), LinkLabel::Lost);
    EXPECT_EQ(ui.lastStatus(), Connection::Ended);
    EXPECT_TRUE(tcp.isListening());
    EXPECT_TRUE(logHas(Restarted));
}

TEST_F(ConnectionTest, CallConnectsAndReadsStatus) {
    ScriptedModem modemPeer(peer);
    modemPeer.echo = false;
    // The scripted controller answers only the status request.
    modemPeer.controller = [](const QByteArray& line) {
        return line == "ZVK+TS?" ? statusReply() + "\r\n" : QByteArray();
    };
    state.setModemPresent(true);
    connection.Connect("5550101");
    EXPECT_EQ(modemPeer.dialled, QList<QByteArray>{"5550101"});
    EXPECT_EQ(ui.lastStatus(), Connection::Polled);
    EXPECT_TRUE(state.LinkUp());
    EXPECT_EQ(statusView.sLabel2, QStringLiteral("20.20"));
}

TEST_F(ConnectionTest, RefusedCallGivesTheSocketBackWithoutHangingUp) {
    ScriptedModem modemPeer(peer);
    modemPeer.echo = false;
    // A BUSY reply to the dial is shown in the status text. The pump gives a hang-up time to
    // appear, but only the dial reaches the peer, and listening resumes.
    modemPeer.dial = ScriptedModem::Dial::Busy;
    state.setModemPresent(true);
    connection.Connect("5550101");
    EXPECT_EQ(ui.lastStatus(), QStringLiteral(" Ошибка установки соединения: BUSY"));
    pump(100);
    EXPECT_EQ(peer.received(), QByteArray("ATD5550101\r"));
    EXPECT_FALSE(state.LinkUp());
    EXPECT_TRUE(tcp.isListening());
    EXPECT_TRUE(logHas(Resumed));
}

TEST_F(ConnectionTest, GuardsBeforeConnecting) {
    // A modem needs a number.
    state.setModemPresent(true);
    connection.Connect({});
    // With a modem present and no number, Connect only shows a warning.
    EXPECT_EQ(ui.boxes, QStringList{QStringLiteral("warning:Введите телефонный номер блока!")});
    // A port that cannot be opened.
    state.setModemPresent(false);
    // The port is closed and pointed at a missing path, so opening it inside Connect fails.
    serial.close();
    serial.setPortName(dir.filePath(QStringLiteral("no-such-tty")));
    ui.boxes.clear();
    connection.Connect({});
    // Why the port would not open, then that the connection needs it.
    ASSERT_EQ(ui.boxes.size(), 2);
    EXPECT_TRUE(ui.boxes.first().startsWith(QStringLiteral("error:Не удалось открыть порт"))) << ui.boxes.first().toStdString();
    EXPECT_EQ(ui.boxes.last(), QStringLiteral("warning:Не открыт СОМ-порт !"));
    // No window opens, nothing is written and listening is left alone.
    EXPECT_TRUE(ui.events.isEmpty());
    EXPECT_TRUE(peer.received().isEmpty());
    EXPECT_TRUE(tcp.isListening());
}

TEST_F(ConnectionTest, ConnectClickedInsideAnotherRequestDoesNothing) {
    // The modem's set-up is still waiting for a reply: a dial now would be refused, reported as an
    // unanswered call and followed by a hang-up sent into the set-up.
    state.setModemPresent(true);
    // The reply is delayed 300 ms, so the timer's Connect at 50 ms runs while Day_otvet is still
    // waiting.
    peer.on("AT+CMGF=1", "OK\r\n", 300);
    QTimer::singleShot(50, &engine, [&] { connection.Connect("5550101"); });
    // Day_otvet runs the event loop while waiting, so Connect runs nested inside it. It must leave
    // only the pending request on the wire, open no window, set no status and not pause listening.
    EXPECT_TRUE(engine.Day_otvet("AT+CMGF=1", "OK", Match::Exact, 2000));
    pump(100);
    EXPECT_EQ(peer.received(), QByteArray("AT+CMGF=1\r"));
    EXPECT_TRUE(ui.events.isEmpty());
    EXPECT_TRUE(ui.status1.isEmpty());
    EXPECT_TRUE(tcp.isListening());
    EXPECT_FALSE(logHas(Paused));

    // Between the set-up's commands (its pause after the first "ATE0") only Busy tells.
    peer.clearReceived();
    // With no request waiting, the Busy flag alone must make Connect do nothing. Delay(300) runs
    // the loop past the 50 ms timer.
    state.setBusy(true);
    QTimer::singleShot(50, &engine, [&] { connection.Connect("5550101"); });
    engine.Delay(300);
    EXPECT_TRUE(peer.received().isEmpty());
    EXPECT_TRUE(ui.events.isEmpty());
}

// --- Cable in Modbus mode -----------------------------------------------------------------------

TEST_F(ConnectionTest, ModbusModeConnectsWithTheStatusFrameOnly) {
    // The responder answers the status frame with modbusData() or with the fault set below.
    ModbusResponder controller(peer, modbusData());
    state.setCableMode(CableModbus);
    connection.Connect({});
    // In Modbus mode no greeting is sent, only the status frame.
    EXPECT_EQ(peer.received(), ModbusFrames::readStatus());
    EXPECT_EQ(ui.lastStatus(), Connection::Polled);
    EXPECT_TRUE(state.LinkUp());
    EXPECT_EQ(statusView.sLabel2, QStringLiteral("20.20"));
    EXPECT_FALSE(pollTimer.isActive()); // the poll switch is off
    // The responder's reply appears in the log as spaced hex.
    EXPECT_TRUE(logHas(QString::fromLatin1(SpacedHex(ModbusResponder::statusReply(modbusData())))));
}

TEST_F(ConnectionTest, ModbusModeFailures) {
    ModbusResponder controller(peer, modbusData());
    state.setCableMode(CableModbus);
    // A short reply, a bad CRC and silence all give NoModbusReply, leave the link down and restore
    // listening.
    for (auto fault : {ModbusResponder::Fault::ShortReply, ModbusResponder::Fault::BadCrc,
                       ModbusResponder::Fault::Silent}) {
        SCOPED_TRACE(int(fault));
        controller.fault = fault;
        connection.Connect({});
        EXPECT_EQ(ui.lastStatus(), Outcome::NoModbusReply);
        EXPECT_FALSE(state.LinkUp());
        EXPECT_TRUE(tcp.isListening());
    }
}

// --- Ending a serial connection -----------------------------------------------------------------

TEST_F(ConnectionTest, DisconnectInConfigModeWaitsForTheController) {
    peer.on("SET_CONFIG_MODE?", "ZVKOK\r\n");
    peer.on("ZVK+TS?", statusReply() + "\r\n");
    poll.setSwitchedOn(true);
    connection.Connect({});
    ASSERT_TRUE(state.LinkUp());
    peer.clearReceived();

    // In config mode Disconnect stops the poll and sends ZVK+DISCONNECT, but the link stays up
    // until the controller answers.
    connection.Disconnect();
    EXPECT_FALSE(pollTimer.isActive());
    ASSERT_TRUE(peer.waitForLines(1));
    EXPECT_EQ(peer.received(), QByteArray("ZVK+DISCONNECT\r"));
    EXPECT_TRUE(state.LinkUp());
    EXPECT_EQ(state.label(), LinkLabel::Established);

    peer.write("DISCONNECT\r\n");
    ASSERT_TRUE(pumpUntil([&] { return !state.LinkUp(); }));
    // An end the tool asked for gives Absent rather than Lost.
    EXPECT_EQ(state.label(), LinkLabel::Absent);
    EXPECT_EQ(ui.lastStatus(), Connection::Ended);
    EXPECT_TRUE(tcp.isListening());
    EXPECT_TRUE(logHas(Restarted));
}

TEST_F(ConnectionTest, HowALinkEndsDecidesTheLabel) {
    struct Case {
        const char* name;
        std::function<void()> end;
        LinkLabel label;
    };
    // Ends the tool did not ask for (a NO CARRIER line, a vanished port) give Lost. Ends it chose
    // (Reset, Disconnect on a Modbus cable) give Absent.
    const Case cases[] = {
        {"NO CARRIER", [&] { peer.write("NO CARRIER\r\n"); }, LinkLabel::Lost},
        {"res", [&] { connection.Reset(); }, LinkLabel::Absent},
        {"DISCONNECT on a Modbus cable",
         [&] {
             state.setCableMode(CableModbus);
             connection.Disconnect();
         },
         LinkLabel::Absent},
        {"port vanished", [&] { peer.closeMaster(); }, LinkLabel::Lost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an established config-mode link with the poll running and no bytes
        // received.
        state.setLinkUp(true);
        state.setLabel(LinkLabel::Established);
        state.setDisconnectExpected(false);
        state.setCableMode(CableConfig);
        pollTimer.start();
        peer.clearReceived();
        c.end();
        ASSERT_TRUE(pumpUntil([&] { return !state.LinkUp(); }));
        EXPECT_EQ(state.label(), c.label);
        EXPECT_FALSE(pollTimer.isActive());
        EXPECT_EQ(ui.lastStatus(), Connection::Ended);
        pump(50);
        // None of these ends writes anything to the peer, not even Disconnect on a Modbus cable.
        EXPECT_TRUE(peer.received().isEmpty());
    }
}

TEST_F(ConnectionTest, ServerRequestOnAModbusCable) {
    ModbusResponder controller(peer, modbusData());
    // Only a Modbus cable can carry it.
    state.setLinkUp(true);
    state.setLabel(LinkLabel::Established);
    // On a config cable, the default, RequestServer does nothing.
    connection.RequestServer();
    EXPECT_TRUE(ui.events.isEmpty());

    state.setCableMode(CableModbus);
    // Nor while another operation holds the line (here between its exchanges): it would end that
    // operation's Busy and close its progress window.
    state.setBusy(true);
    connection.RequestServer();
    pump(50);
    EXPECT_TRUE(peer.received().isEmpty());
    EXPECT_TRUE(ui.events.isEmpty());
    // The other operation's Busy flag is left set.
    EXPECT_TRUE(state.Busy());
    state.setBusy(false);

    pollTimer.start();
    connection.RequestServer();
    // The request frame goes out. Success ends the link with the Absent label, clears Busy, stops
    // the poll and resumes listening.
    EXPECT_EQ(peer.received(), QByteArray::fromHex("1F06000012348703"));
    EXPECT_EQ(ui.progress,
              (QStringList{QString(), QStringLiteral(" Запрос подключения к серверу-конфигуратору ..."),
                           QStringLiteral(" Запрос успешно выполнен")}));
    EXPECT_EQ(ui.lastStatus(), QStringLiteral(" Запрос успешно выполнен"));
    EXPECT_FALSE(state.LinkUp());
    EXPECT_FALSE(state.Busy());
    EXPECT_EQ(state.label(), LinkLabel::Absent);
    EXPECT_FALSE(pollTimer.isActive());
    EXPECT_TRUE(tcp.isListening());

    state.setLinkUp(true);
    // With the responder silent the request reports NoModbusReply and the link stays up.
    controller.fault = ModbusResponder::Fault::Silent;
    connection.RequestServer();
    EXPECT_EQ(ui.lastStatus(), Outcome::NoModbusReply);
    EXPECT_TRUE(state.LinkUp());
}

// --- TCP clients --------------------------------------------------------------------------------

TEST_F(ConnectionTest, ClientIsPolledOnceAfterConnecting) {
    TcpClient client(port);
    client.answerStatus(statusReply() + "\r\n", 3);
    ASSERT_TRUE(pumpUntil([&] { return state.TcpLinkUp(); }));
    EXPECT_TRUE(state.LinkUp());
    EXPECT_EQ(ui.progress, (QStringList{QString(), QStringLiteral(" Подключился клиент: IP=127.0.0.1")}));
    EXPECT_TRUE(logHas(QStringLiteral("Подключился клиент: IP=127.0.0.1")));
    // LinkUp is set on connect, but the label stays Absent until the status exchange succeeds.
    EXPECT_EQ(state.label(), LinkLabel::Absent); // until the exchange

    ASSERT_TRUE(pumpUntil([&] { return ui.lastStatus() == Connection::TcpPolled; }));
    EXPECT_EQ(client.received, QByteArray("ZVK+TS?\r\n"));
    // mid(2) skips the empty text and the client-connected text checked above.
    EXPECT_EQ(ui.progress.mid(2),
              (QStringList{QString(), Connection::Connected, StatusRequest, Connection::TcpPolled}));
    EXPECT_EQ(ui.gaugeMax, Connection::ClientStatusSteps);
    EXPECT_EQ(state.label(), LinkLabel::Established);
    EXPECT_EQ(state.RefreshConnecta(), QStringLiteral("Tarvane v2.64     CONNECT     TCP-CONNECT"));
    EXPECT_EQ(statusView.sLabel2, QStringLiteral("20.20"));
    EXPECT_TRUE(pollTimer.isActive()); // whatever the poll switch says
    // A TCP link does not pause listening.
    EXPECT_TRUE(tcp.isListening());
}

TEST_F(ConnectionTest, TwoClientsFormOneLinkAndEitherLeavingEndsIt) {
    TcpClient first(port);
    first.answerStatus(statusReply() + "\r\n");
    ASSERT_TRUE(pumpUntil([&] { return ui.lastStatus() == Connection::TcpPolled; }));
    ui.status1.clear();
    TcpClient second(port); // silent: the first one answers for both
    ASSERT_TRUE(second.waitForLine("ZVK+TS?"));
    ASSERT_TRUE(pumpUntil([&] { return ui.lastStatus() == Connection::TcpPolled; }));
    // The status request goes to every client, so the first client sees it once per exchange.
    EXPECT_EQ(first.lines, (QList<QByteArray>{"ZVK+TS?", "ZVK+TS?"}));
    const QStringList texts = view.texts();
    // The request is logged once per client and exchange, three times in all.
    EXPECT_EQ(texts.count(QStringLiteral("ZVK+TS?")), 3); // once per client and exchange

    second.socket.disconnectFromHost();
    // One client leaving ends the shared link with Lost and stops the poll, while the other client
    // stays connected.
    ASSERT_TRUE(pumpUntil([&] { return !state.LinkUp(); }));
    EXPECT_FALSE(state.TcpLinkUp());
    EXPECT_EQ(state.label(), LinkLabel::Lost);
    EXPECT_FALSE(pollTimer.isActive());
    EXPECT_TRUE(logHas(QStringLiteral("Отключился клиент: IP=127.0.0.1")));
    EXPECT_EQ(tcp.clientCount(), 1);
    EXPECT_TRUE(tcp.isListening());
}

TEST_F(ConnectionTest, DisconnectSendsToTheClientsAndClosesThem) {
    TcpClient client(port);
    client.answerStatus(statusReply() + "\r\n");
    ASSERT_TRUE(pumpUntil([&] { return ui.lastStatus() == Connection::TcpPolled; }));
    // Disconnect clears TcpLinkUp at once, sends ZVK+DISCONNECT and closes the client. LinkUp
    // falls afterwards, and nothing goes to the serial peer.
    connection.Disconnect();
    EXPECT_FALSE(state.TcpLinkUp());
    ASSERT_TRUE(pumpUntil([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_TRUE(client.received.endsWith("ZVK+DISCONNECT\r"));
    ASSERT_TRUE(pumpUntil([&] { return !state.LinkUp(); }));
    EXPECT_EQ(state.label(), LinkLabel::Absent);
    EXPECT_EQ(state.RefreshConnecta(), QStringLiteral("Tarvane v2.64"));
    EXPECT_TRUE(peer.received().isEmpty());
}

TEST_F(ConnectionTest, SocketErrorDropsTheLinkButNotTheTcpFlag) {
    TcpClient client(port);
    client.answerStatus(statusReply() + "\r\n");
    ASSERT_TRUE(pumpUntil([&] { return ui.lastStatus() == Connection::TcpPolled; }));
    // The platform reports an error on the tool's end of the connection.
    auto* accepted = tcp.findChild<QTcpSocket*>();
    ASSERT_NE(accepted, nullptr);
    // Emitting the signal directly stands in for a platform error on the accepted socket. The link
    // drops, yet TcpLinkUp and TCP-CONNECT stay, and TextLinkReady is false.
    Q_EMIT accepted->errorOccurred(QAbstractSocket::NetworkError);
    const QString text = QStringLiteral("Сетевая ошибка № 10050 клиента с IP=127.0.0.1");
    EXPECT_TRUE(logHas(text));
    EXPECT_EQ(ui.lastStatus(), text);
    EXPECT_FALSE(state.LinkUp());
    EXPECT_TRUE(state.TcpLinkUp());
    EXPECT_EQ(state.RefreshConnecta(), QStringLiteral("Tarvane v2.64     TCP-CONNECT"));
    EXPECT_FALSE(state.TextLinkReady());
}

TEST_F(ConnectionTest, ClientsComingAndGoingFastLeaveNothingBehind) {
    // Forty rounds of connecting, leaving a line unfinished and aborting.
    for (int i = 0; i < 40; ++i) {
        TcpClient client(port);
        ASSERT_TRUE(client.waitConnected());
        client.send("ZVK0102"); // a line never finished
        ASSERT_TRUE(pumpUntil([&] { return tcp.clientCount() == 1; }));
        client.socket.abort();
        ASSERT_TRUE(pumpUntil([&] { return tcp.clientCount() == 0; }));
    }
    pump(300); // past every Timer_ClientConnect
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tcp.findChildren<QTcpSocket*>().isEmpty());
    EXPECT_FALSE(state.LinkUp());
    EXPECT_FALSE(state.TcpLinkUp());
    EXPECT_TRUE(tcp.partialLine().isEmpty());
    EXPECT_FALSE(connection.clientConnectTimer().isActive());
    // No client stayed long enough for its exchange to start, so Connected was never shown.
    EXPECT_FALSE(ui.progress.contains(Connection::Connected));
}

TEST_F(ConnectionTest, ClientLeavingDuringItsExchangeEndsTheWait) {
    TcpClient client(port);
    // The client aborts right after getting the status request. The abort is deferred by
    // singleShot so it runs outside the read handler.
    client.onLine = [&](const QByteArray& line) {
        if (line == "ZVK+TS?")
            QTimer::singleShot(0, &client, [&] { client.socket.abort(); });
    };
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(pumpUntil([&] { return ui.lastStatus() == Outcome::NoReply; }, 5000));
    // The wait ends with NoReply in under 3 s instead of waiting for its full time, and the
    // progress window is closed.
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_FALSE(state.LinkUp());
    EXPECT_FALSE(state.TcpLinkUp());
    EXPECT_FALSE(ui.progressVisible);
}

TEST_F(ConnectionTest, ClientExchangeWaitsForAnOutstandingRequest) {
    std::unique_ptr<TcpClient> client;
    // The peer answers after 600 ms, so the client connects at 50 ms while Ozidanie is still
    // waiting.
    peer.on("ZVK+VT?", AddCRC("VT=000000") + "\r\n", 600);
    QTimer::singleShot(50, &engine, [&] {
        client = std::make_unique<TcpClient>(port);
        client->answerStatus(statusReply() + "\r\n");
    });
    EXPECT_EQ(engine.Ozidanie("ZVK+VT?", "VT=", TermCRLF, Match::Prefix, 3), RequestEngine::Matched);
    ASSERT_TRUE(client);
    EXPECT_TRUE(state.TcpLinkUp());
    // The client's exchange is held back until the outstanding request ends and then runs.
    EXPECT_TRUE(client->received.isEmpty()) << "the exchange ran inside another request";
    ASSERT_TRUE(pumpUntil([&] { return ui.lastStatus() == Connection::TcpPolled; }));
    EXPECT_EQ(client->received, QByteArray("ZVK+TS?\r\n"));
}

// --- Listening socket ---------------------------------------------------------------------------

TEST_F(ConnectionTest, PortInUseIsReportedAndALaterActivationListens) {
    auto blocker = std::make_unique<QTcpServer>();
    ASSERT_TRUE(blocker->listen(QHostAddress::Any, 0));
    const quint16 taken = blocker->serverPort();
    // The port is held by another server, so restarting fails with an error box and leaves the
    // tool not listening.
    EXPECT_FALSE(connection.restartListening(taken));
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(ui.boxes[0].startsWith(QStringLiteral("error:"))) << ui.boxes[0].toStdString();
    EXPECT_FALSE(tcp.isListening());

    // Freeing the port lets a later call bind that same port.
    blocker.reset();
    EXPECT_TRUE(connection.restartListening(taken));
    EXPECT_TRUE(tcp.isListening());
    EXPECT_EQ(tcp.boundPort(), taken);
}

TEST_F(ConnectionTest, RestartingListeningDropsTheClients) {
    TcpClient client(port);
    ASSERT_TRUE(pumpUntil([&] { return state.TcpLinkUp(); }));
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::Any, 0));
    const quint16 next = probe.serverPort();
    // The probe only finds a free port number and releases it for restartListening.
    probe.close();
    EXPECT_TRUE(connection.restartListening(next));
    // Restarting closes the existing clients, drops both link flags and shows no box.
    ASSERT_TRUE(pumpUntil([&] { return client.socket.state() == QAbstractSocket::UnconnectedState; }));
    ASSERT_TRUE(pumpUntil([&] { return !state.LinkUp(); }));
    EXPECT_FALSE(state.TcpLinkUp());
    EXPECT_EQ(tcp.boundPort(), next);
    EXPECT_TRUE(ui.boxes.isEmpty());
}
