/*
 * Tests of the request engine against a scripted pseudo-terminal peer from the serial fixture. The
 * engine's calls cover line waits (Ozidanie, OzidanieImennoOtveta), modem dialogue waits
 * (Day_otvet, Day_otvet5), Modbus polls, Pause and Delay, and the Cancel, abort and shutDown
 * paths. Each test scripts the peer's replies with their delays and then makes an engine call. It
 * checks the returned code or flag and LastLine or LastModbusReply, the bytes the peer received,
 * and what reached the recording UI and log view.
 */
#include "LinkFixture.h"
#include "link/Frames.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>

using namespace zvk;
using namespace zvk::test;

using RequestEngineTest = SerialFixture;

// The reply comes 50 ms in, inside the first one-second step, so only one step label follows the
// empty one written when the wait starts.
TEST_F(RequestEngineTest, ReplyWithinFirstStep) {
    peer.on("ZVK+VT?", AddCRC("VT=010203") + "\r\n", 50);
    EXPECT_EQ(engine.Ozidanie("ZVK+VT?", "VT=", TermCRLF, Match::Prefix, RequestEngine::ReplyTimeout),
              RequestEngine::Matched);
    EXPECT_EQ(engine.LastLine, AddCRC("VT=010203"));
    EXPECT_EQ(ui.timeLabels, (QStringList{QStringLiteral("Time: "), QStringLiteral("Time: 1 sec.")}));
    // After the wait the gauge goes back to 0, and its maximum is the step count passed in.
    EXPECT_EQ(ui.gauge, 0);
    EXPECT_EQ(ui.gaugeMax, RequestEngine::ReplyTimeout);
    // With TermCRLF the command goes out followed by CR LF.
    EXPECT_EQ(peer.received(), QByteArray("ZVK+VT?\r\n"));
}

TEST_F(RequestEngineTest, MatchModes) {
    // Prefix matching compares case by case, so lower-case "zvkok" is no match; Exact needs the
    // whole line.
    EXPECT_TRUE(RequestEngine::matches("ZVKOK_MB", "ZVKOK", Match::Prefix));
    EXPECT_FALSE(RequestEngine::matches("ZVKOK_MB", "ZVKOK", Match::Exact));
    EXPECT_FALSE(RequestEngine::matches("zvkok", "ZVKOK", Match::Prefix));
    peer.on("ZVK+RELOAD_3_CONDITION", "ZVKOK_MB\r\n");
    EXPECT_EQ(engine.Ozidanie("ZVK+RELOAD_3_CONDITION", "ZVKOK", TermCR, Match::Prefix, 2),
              RequestEngine::Matched);
}

TEST_F(RequestEngineTest, StrayLineFirst) {
    // Ozidanie ends with the stray line; the named-reply wait skips it.
    peer.on("ZVK+DFC?", "ECHO\r\nDFC=1\r\n", 20);
    // Ozidanie ends on the first whole line that arrives, matching or not, and reports it as
    // OtherLine.
    EXPECT_EQ(engine.Ozidanie("ZVK+DFC?", "DFC=", TermCRLF, Match::Prefix, 3), RequestEngine::OtherLine);
    EXPECT_EQ(engine.LastLine, QByteArray("ECHO"));

    peer.on("ZVK+DFE", "ECHO\r\n", 20, 1);
    peer.on("ZVK+DFE", "ZVKOK_MB\r\n", 0, 1);
    // the reply arrives in a separate event, after the stray line was thrown away
    peer.onAnyLine([&](const QByteArray& l) {
        if (l == "ZVK+DFE")
            peer.writeLater("ZVKOK_MB\r\n", 200);
    });
    EXPECT_EQ(engine.OzidanieImennoOtveta("ZVK+DFE", "ZVKOK_MB", TermCRLF, Match::Prefix, 3),
              RequestEngine::Matched);
    // LastLine keeps the line that matched, not the stray line that was skipped before it.
    EXPECT_EQ(engine.LastLine, QByteArray("ZVKOK_MB"));
}

TEST_F(RequestEngineTest, NoReplyCountsSteps) {
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(engine.Ozidanie("ZVK+TS?", "ZVK", TermCRLF, Match::Prefix, 2), RequestEngine::NoLine);
    // Two steps of about a second each; 1900 ms leaves slack for timer jitter.
    EXPECT_GE(t.elapsed(), 1900);
    EXPECT_EQ(ui.timeLabels.last(), QStringLiteral("Time: 2 sec."));
    EXPECT_EQ(ui.gauge, 0);

    t.restart();
    // With zero steps the call returns NoLine at once, but the command is still sent: the peer
    // sees two lines, one from each call.
    EXPECT_EQ(engine.Ozidanie("ZVK+TS?", "ZVK", TermCRLF, Match::Prefix, 0), RequestEngine::NoLine);
    EXPECT_LT(t.elapsed(), 200);
    ASSERT_TRUE(peer.waitForLines(2));
}

TEST_F(RequestEngineTest, CancelEndsTheWaitAndTheNextWaitIsNormal) {
    // abort() from a timer 300 ms into a 15-step wait ends it well under a second.
    QTimer::singleShot(300, &engine, [&] { engine.abort(); });
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(engine.Ozidanie("ZVK+TS?", "ZVK", TermCRLF, Match::Prefix, 15), RequestEngine::NoLine);
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_TRUE(engine.AbortRequested);

    peer.on("ZVK+VT?", AddCRC("VT=000000") + "\r\n", 10);
    EXPECT_EQ(engine.Ozidanie("ZVK+VT?", "VT=", TermCRLF, Match::Prefix, 3), RequestEngine::Matched);
    // The next wait starts with AbortRequested cleared, so an earlier Cancel does not carry over.
    EXPECT_FALSE(engine.AbortRequested);
}

TEST_F(RequestEngineTest, SecondRequestIsRefusedAndSharesNothing) {
    int inner = -1;
    QByteArray seenAtInner;
    peer.on("ZVK+TS?", "ZVK0102\r\n", 400);
    // A second request made while the first still waits, here from a timer firing inside its event
    // loop, is refused with NoLine and never sent.
    QTimer::singleShot(100, &engine, [&] {
        EXPECT_TRUE(engine.requestOutstanding());
        inner = engine.Ozidanie("ZVK+VT?", "VT=", TermCRLF, Match::Prefix, 5);
        seenAtInner = peer.received();
    });
    EXPECT_EQ(engine.Ozidanie("ZVK+TS?", "ZVK", TermCRLF, Match::Prefix, 3), RequestEngine::Matched);
    EXPECT_EQ(inner, RequestEngine::NoLine);
    EXPECT_EQ(engine.LastLine, QByteArray("ZVK0102"));
    EXPECT_EQ(peer.received(), QByteArray("ZVK+TS?\r\n")) << "the refused command is never sent";
    EXPECT_FALSE(engine.requestOutstanding());
}

TEST_F(RequestEngineTest, DayOtvetSkipsOtherLines) {
    // Day_otvet sends the command with CR only and skips the echoed command line to reach OK.
    peer.on("AT+CLIP=1", "AT+CLIP=1\r\nOK\r\n", 10);
    EXPECT_TRUE(engine.Day_otvet("AT+CLIP=1", "OK", Match::Exact, 500));
    EXPECT_EQ(peer.received(), QByteArray("AT+CLIP=1\r"));
    EXPECT_FALSE(engine.Day_otvet("AT+CREG?", "+CREG: 0,1", Match::Exact, 300));
    peer.on("AT+CREG?", "+CREG: 0,5\r\n");
    // A line that differs from the expected one is no match either, so the call still ends false.
    EXPECT_FALSE(engine.Day_otvet("AT+CREG?", "+CREG: 0,1", Match::Exact, 300));
}

TEST_F(RequestEngineTest, DayOtvet5Outcomes) {
    const QList<QByteArray> dial{"CONNECT", "NO CARRIER", "NO ANSWER", "BUSY", "NO DIALTONE"};
    peer.on("ATD123", "ATD123\r\nOK\r\nCONNECT 9600\r\n", 10, 1);
    // Day_otvet5 returns the 1-based position of the matching outcome. The echo and OK are
    // skipped, and "CONNECT 9600" matches "CONNECT" at position 1; "BUSY" gives 4.
    EXPECT_EQ(engine.Day_otvet5("ATD123", dial, 2000), 1);
    EXPECT_EQ(engine.LastLine, QByteArray("CONNECT 9600"));
    peer.on("ATD123", "BUSY\r\n", 10, 1);
    EXPECT_EQ(engine.Day_otvet5("ATD123", dial, 2000), 4);
    EXPECT_EQ(engine.Day_otvet5("ATD123", dial, 300), RequestEngine::DialTimeout);
    QTimer::singleShot(200, &engine, [&] { engine.abort(); });
    QElapsedTimer t;
    t.start();
    // abort() 200 ms into a 5000 ms dial wait ends it early with DialCancelled rather than
    // DialTimeout.
    EXPECT_EQ(engine.Day_otvet5("ATD123", dial, 5000), RequestEngine::DialCancelled);
    EXPECT_LT(t.elapsed(), 1000);
}

TEST_F(RequestEngineTest, ModbusRequestByLengthAndCrc) {
    const QByteArray frame = ModbusFrames::requestServer();
    peer.onBytes(frame, frame, 10, 1);
    // The poll waits for WriteEchoLength bytes; the write's echo comes back unchanged and is
    // accepted.
    EXPECT_TRUE(engine.Opros_ModBus(frame, ModbusFrames::WriteEchoLength, 500));
    EXPECT_EQ(engine.LastModbusReply, frame);
    EXPECT_EQ(view.lines.last().text, QStringLiteral("1F 06 00 00 12 34 87 03 "));
    EXPECT_EQ(view.lines.last().colour, rgb(0, 0, 255));
    // Binary receive mode is on only during the poll and is off again afterwards.
    EXPECT_FALSE(engine.BinaryRxMode());

    const qsizetype logged = view.lines.size();
    peer.onBytes(frame, frame + QByteArray(1, '\0'), 10, 1); // nine bytes in one block
    QElapsedTimer t;
    t.start();
    // Nine bytes where eight are expected are not taken as a reply, so the poll waits out its full
    // 400 ms.
    EXPECT_FALSE(engine.Opros_ModBus(frame, ModbusFrames::WriteEchoLength, 400));
    EXPECT_GE(t.elapsed(), 380);
    QByteArray bad = frame;
    // Flipping the low bit of byte 7 spoils the CRC, and the reply is refused.
    bad[7] = char(bad[7] ^ 1);
    peer.onBytes(frame, bad, 10, 1);
    EXPECT_FALSE(engine.Opros_ModBus(frame, ModbusFrames::WriteEchoLength, 300));
    // only the two sent frames were logged, no failed reply
    EXPECT_EQ(view.lines.size(), logged + 2 + 1);
}

// A reply is taken only when it answers the request; the slave's refusal ends the wait at once.
TEST_F(RequestEngineTest, ModbusReplyCheckedAgainstItsRequest) {
    const QByteArray request = ModbusFrames::configPortText(); // slave 31, function 6
    struct Case {
        const char* name;
        QByteArray reply;
        bool ok;
        bool logged;
    };
    const auto withCrc = [](QByteArray frame) {
        // The CRC is appended low byte first, as in the request frames.
        const std::uint16_t crc = Crc16(frame);
        frame.append(char(crc & 0xFF));
        frame.append(char(crc >> 8));
        return frame;
    };
    // The request is slave 0x1F, function 6. 0x20 is another slave and 0x10 another function, so
    // both are dropped unlogged. 0x86 is 0x80 | 6, the exception form of this function, so it is
    // logged and ends the poll.
    const Case cases[] = {
        {"echo", request, true, true},
        {"other slave", withCrc(QByteArray::fromHex("200600050001")), false, false},
        {"other function", withCrc(QByteArray::fromHex("1F1000050001")), false, false},
        {"exception", withCrc(QByteArray::fromHex("1F8602")), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.lines.clear();
        peer.onBytes(request, c.reply, 10, 1);
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(engine.Opros_ModBus(request, ModbusFrames::WriteEchoLength, 1500), c.ok);
        EXPECT_EQ(engine.LastModbusReply, c.reply);
        // Only the five-byte exception reply is shorter than WriteEchoLength; the wrong-slave and
        // wrong-function replies are full-length frames.
        if (c.reply.size() != ModbusFrames::WriteEchoLength) {
            EXPECT_LT(t.elapsed(), 1000) << "a refusal is not waited out";
        }
        // Non-empty log lines are counted: the request, plus the reply only when it belongs to
        // this request.
        EXPECT_EQ(view.texts().filter(QRegularExpression(QStringLiteral("."))).size(), c.logged ? 2 : 1)
            << "the request, and the reply when it is a frame of this request";
        EXPECT_FALSE(engine.BinaryRxMode());
    }
}

TEST_F(RequestEngineTest, WaitOnAVanishedPortEndsAtOnce) {
    // The peer's master closes 200 ms in, which ends a ten-step wait within three seconds.
    QTimer::singleShot(200, &engine, [&] { peer.closeMaster(); });
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(engine.Ozidanie("ZVK+TS?", "ZVK", TermCRLF, Match::Prefix, 10), RequestEngine::NoLine);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_FALSE(engine.AbortRequested) << "not a Cancel of the user's";
}

TEST_F(RequestEngineTest, DelayKeepsEventsRunning) {
    bool fired = false;
    QTimer::singleShot(50, &engine, [&] { fired = true; });
    QElapsedTimer t;
    t.start();
    // Delay keeps the event loop running, so the 50 ms timer fires during the 150 ms delay.
    engine.Delay(150);
    EXPECT_GE(t.elapsed(), 145);
    EXPECT_TRUE(fired);
}

// The tool closing: the wait under way ends at once, a pause and a delay end, and no later request,
// byte or frame goes out.
TEST_F(RequestEngineTest, ShutDownEndsEveryWaitAndSendsNothingMore) {
    // After shutDown every later call returns at once, and the peer has only the command sent
    // before it.
    QTimer::singleShot(50, &engine, [&] { engine.shutDown(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(engine.Ozidanie("ZVK+VT?", "VT=", TermCRLF, Match::Prefix, 10), RequestEngine::NoLine);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_FALSE(engine.Pause(5000));
    engine.Delay(5000);
    engine.sendByte('\r');
    EXPECT_EQ(engine.Ozidanie("AR**V", "W**V", TermCRLF, Match::Prefix, 10), RequestEngine::NoLine);
    EXPECT_FALSE(engine.Day_otvet("AT", "OK", Match::Exact, 5000));
    EXPECT_FALSE(engine.Opros_ModBus(ModbusFrames::readStatus(), ModbusFrames::ReadStatusReplyLength, 5000));
    EXPECT_LT(clock.elapsed(), 1000);
    pump(50);
    EXPECT_EQ(peer.received(), QByteArray("ZVK+VT?\r\n"));
}

// Cancel asks the running operation first, once, when it wants to; a pause ends on Cancel.
TEST_F(RequestEngineTest, CancelAsksTheOperationAndEndsAPause) {
    int asked = 0;
    bool answer = false;
    // The first Cancel at 50 ms asks the check, which answers false, so the pause goes on. The
    // Cancel made inside the check is not asked again. The Cancel at 100 ms is asked once more,
    // gets true and ends the pause, giving asked == 2.
    engine.setCancelCheck([&] {
        ++asked;
        engine.cancel(); // a second Cancel while the question is open is not asked again
        return answer;
    });
    QTimer::singleShot(50, &engine, [&] { engine.cancel(); });
    QTimer::singleShot(100, &engine, [&] {
        answer = true;
        engine.cancel();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(engine.Pause(5000));
    EXPECT_EQ(asked, 2);
    EXPECT_LT(clock.elapsed(), 1000);
    engine.setCancelCheck({});
    // With no check set and no Cancel pending, a 20 ms pause runs out and returns true.
    EXPECT_TRUE(engine.Pause(20));
}
