/*
 * Exercises StatusPoll's timer tick, Timer3_APTimer, on the carriers of CarriersFixture: a serial
 * link on a pty peer, a TCP server and the request engine. It returns false when a tick is skipped
 * and true when a request was made. The poll writes its results into statusView and statusLog. Its
 * hooks record the order of button locking, busy-bar and adapter-poll calls in trace, and
 * busyWhileBar records the Busy flag each time the bar changes. Cases cover skipped ticks, every
 * text-reply outcome, Busy held during the request, the Modbus status frame and the TCP link's
 * text request.
 */
#include "status/StatusPoll.h"
#include "CarriersFixture.h"
#include "ModbusResponder.h"
#include "link/Outcome.h"

using namespace zvk;
using namespace zvk::test;

namespace {

struct StatusPollTest : CarriersFixture {
    StatusPollTest() : poll(state, engine, ui, StatusTarget{&statusView, &statusLog, nullptr}) {
        PollHooks hooks;
        hooks.setButtonsEnabled = [this](bool on) { trace << (on ? "buttons on" : "buttons off"); };
        hooks.showBusyBar = [this](bool on) {
            trace << (on ? "bar shown" : "bar hidden");
            // Both recorded values are expected false, which shows the bar is shown before Busy is
            // taken and hidden after it is released.
            busyWhileBar << state.Busy();
        };
        hooks.adapterPoll = [this] { trace << "adapter poll"; };
        poll.setHooks(std::move(hooks));
    }
    StatusPoll poll;
    QByteArrayList trace;
    QList<bool> busyWhileBar;
};

} // namespace

TEST_F(StatusPollTest, TicksAreSkippedWhileTheLinkIsDownOrTaken) {
    // The link starts down, so the first tick does nothing.
    EXPECT_FALSE(poll.Timer3_APTimer()); // no link
    state.setLinkUp(true);
    state.setBusy(true);
    EXPECT_FALSE(poll.Timer3_APTimer());
    state.setBusy(false);
    {
        // An operation that holds the line without Busy (the connect operation).
        RequestEngine::LineHold hold(engine);
        // Holding the line with LineHold blocks the tick even though Busy stays false.
        EXPECT_FALSE(poll.Timer3_APTimer());
    }
    // A tick falling due inside another request's wait.
    bool inner = true;
    // The answer is delayed by 200 ms, so the tick scheduled at 50 ms fires while Ozidanie is
    // still waiting.
    peer.on("ZVK+VT?", AddCRC("VT=000000") + "\r\n", 200);
    QTimer::singleShot(50, &engine, [&] { inner = poll.Timer3_APTimer(); });
    // The single-shot timer can only run during this call, so the test relies on the wait
    // processing events.
    engine.Ozidanie("ZVK+VT?", "VT=", TermCRLF, Match::Prefix, 2);
    EXPECT_FALSE(inner);
    // Only the VT request reached the peer, so the nested tick sent no TS request.
    EXPECT_EQ(peer.lines(), QList<QByteArray>{"ZVK+VT?"});
    // A skipped tick calls no hooks and reports no status.
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_TRUE(ui.status1.isEmpty());
}

TEST_F(StatusPollTest, TextRequestOutcomes) {
    const QByteArray good = statusReply();
    struct Case {
        const char* name;
        QByteArray reply; // empty: nothing arrives, the wait is cancelled
        QString outcome;
        bool adapterPolled; // the adapter poll follows every tick that got an answer of any kind
    };
    // A stray line is shown as WrongReply plus at most its first ten characters and " ...". For
    // example, "ABCDEFGHIJKLMNO" becomes "ABCDEFGHIJ ...". A five-character line still gets the
    // suffix. The wrong-CRC case replaces the last four characters of a good reply with zeros.
    // AddCRC("ZVK") has a valid CRC but no block bytes, which gives BadLength.
    const Case cases[] = {
        {"valid block", good + "\r\n", StatusPoll::Polled, true},
        {"wrong CRC", good.chopped(4) + "0000\r\n", Outcome::BadCrc, true},
        {"stray line", "ABCDEFGHIJKLMNO\r\n", Outcome::WrongReply + QStringLiteral("ABCDEFGHIJ ..."), true},
        {"short stray line", "SHORT\r\n", Outcome::WrongReply + QStringLiteral("SHORT ..."), true},
        {"block that does not decode", AddCRC("ZVK") + "\r\n", Outcome::BadLength, true},
        {"no reply or Cancel", {}, Outcome::NoReply, false},
    };
    state.setLinkUp(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every recorder is reset per case, so each expectation sees only this tick.
        trace.clear();
        busyWhileBar.clear();
        statusView.sLabel2.clear();
        peer.clearReceived();
        // With no reply configured, aborting the engine after 300 ms ends the wait. That yields
        // NoReply, and the adapter poll is skipped.
        if (c.reply.isEmpty())
            QTimer::singleShot(300, &engine, [&] { engine.abort(); });
        else
            peer.on("ZVK+TS?", c.reply, 10, 1);
        // The freshness before the tick is kept so a failed read can be shown to leave lastRead
        // unchanged.
        const StatusFreshness before = statusView.freshness;
        // Taken before the tick, so the time of a good read must be at or after it.
        const QDateTime tick = QDateTime::currentDateTime();
        EXPECT_TRUE(poll.Timer3_APTimer());
        EXPECT_EQ(peer.received(), QByteArray("ZVK+TS?\r\n"));
        EXPECT_EQ(ui.lastStatus(), c.outcome);
        EXPECT_EQ(poll.lastMessage(), c.outcome);
        // sLabel2 is cleared at the start of each case and filled only for Polled.
        EXPECT_EQ(statusView.sLabel2.isEmpty(), c.outcome != StatusPoll::Polled);
        // The time of the last block read stays until the next one; a failed read is marked.
        if (c.outcome == StatusPoll::Polled) {
            EXPECT_GE(statusView.freshness.lastRead, tick);
            EXPECT_FALSE(statusView.freshness.lastReadFailed);
        } else {
            EXPECT_EQ(statusView.freshness.lastRead, before.lastRead);
            EXPECT_TRUE(statusView.freshness.lastReadFailed);
        }
        // The whole tick runs under Busy with the buttons locked; the adapter poll runs inside it.
        QByteArrayList expected{"bar shown", "buttons off", "adapter poll", "buttons on", "bar hidden"};
        if (!c.adapterPolled)
            expected.removeAll("adapter poll");
        EXPECT_EQ(trace, expected);
        // Exactly two entries, one for showing the bar and one for hiding it.
        EXPECT_EQ(busyWhileBar, (QList<bool>{false, false}));
        EXPECT_FALSE(state.Busy());
        EXPECT_TRUE(ui.events.isEmpty()) << "a tick opens no progress window";
    }
    // The gauge range is still set to TextSteps, even though the tick opens no progress window.
    EXPECT_EQ(ui.gaugeMax, StatusPoll::TextSteps);
}

TEST_F(StatusPollTest, BusyIsHeldDuringTheRequest) {
    state.setLinkUp(true);
    bool busyInside = false;
    // The callback samples Busy when the request line arrives, which proves Busy is taken before
    // the request is sent.
    peer.onAnyLine([&](const QByteArray&) { busyInside = state.Busy(); });
    peer.on("ZVK+TS?", statusReply() + "\r\n", 10);
    poll.Timer3_APTimer();
    EXPECT_TRUE(busyInside);
}

TEST_F(StatusPollTest, ModbusCableIsReadWithTheStatusFrame) {
    QByteArray data(ModbusFrames::ReadStatusDataBytes, '\0');
    data[0] = char(0x0A);
    data[1] = char(0xFF);
    const QByteArray reply = ModbusResponder::statusReply(data);
    // modbusStatusText turns a Modbus status reply into the text form: "ZVK" and two upper-case
    // hex digits per byte. Bytes 0x0A, 0xFF, 0x00 therefore begin "ZVK0AFF00".
    EXPECT_TRUE(modbusStatusText(reply).startsWith("ZVK0AFF00"));
    EXPECT_EQ(modbusStatusText(reply).size(), 3 + 2 * ModbusFrames::ReadStatusDataBytes);

    // Version bytes 20 and 20 are shown in sLabel2 as "20.20".
    data[0] = char(20);
    data[1] = char(20);
    ModbusResponder controller(peer, data);
    state.setLinkUp(true);
    state.setCableMode(CableModbus);
    EXPECT_TRUE(poll.Timer3_APTimer());
    // On a Modbus cable over serial, the request is the readStatus frame, not "ZVK+TS?".
    EXPECT_EQ(peer.received(), ModbusFrames::readStatus());
    EXPECT_EQ(ui.lastStatus(), StatusPoll::Polled);
    EXPECT_EQ(statusView.sLabel2, QStringLiteral("20.20"));
    EXPECT_TRUE(statusView.freshness.lastRead.isValid());

    // A spoiled reply still shows the line is alive; only silence skips the adapter poll.
    for (const auto& [fault, adapterPolled] :
         {std::pair{ModbusResponder::Fault::ShortReply, true}, std::pair{ModbusResponder::Fault::BadCrc, true},
          std::pair{ModbusResponder::Fault::Silent, false}}) {
        // Each fault gives NoModbusReply and a failed read. Only a silent controller skips the
        // adapter poll, because a short or bad-CRC reply still shows the line is alive.
        controller.fault = fault;
        trace.clear();
        EXPECT_TRUE(poll.Timer3_APTimer());
        EXPECT_EQ(ui.lastStatus(), Outcome::NoModbusReply);
        EXPECT_TRUE(statusView.freshness.lastReadFailed);
        EXPECT_EQ(trace.contains("adapter poll"), adapterPolled) << int(fault);
    }
}

TEST_F(StatusPollTest, TcpLinkUsesTheTextRequestOnAModbusCable) {
    // Port 0 lets the system pick a free port, and boundPort reports which one it chose.
    tcp.setPort(0);
    ASSERT_TRUE(tcp.activate(nullptr));
    TcpClient client(tcp.boundPort());
    // The client socket is only counted once the event loop has processed the connection.
    ASSERT_TRUE(pumpUntil([&] { return tcp.clientCount() == 1; }));
    // What the connection control does for a client that connects.
    state.setLinkUp(true);
    state.setTcpLinkUp(true);
    client.answerStatus(statusReply() + "\r\n");
    // The cable mode is set to Modbus after the TCP link is up. The expectations below show the
    // tick still sends the text request to the client.
    state.setCableMode(CableModbus);
    EXPECT_TRUE(poll.Timer3_APTimer());
    EXPECT_EQ(client.received, QByteArray("ZVK+TS?\r\n"));
    EXPECT_EQ(ui.lastStatus(), StatusPoll::Polled);
    // Nothing goes out on the serial peer while the TCP link carries the poll.
    EXPECT_TRUE(peer.received().isEmpty());
}
