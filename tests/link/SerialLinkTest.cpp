/*
 * Exercises the serial link against the fixture's pseudo-terminal peer. It checks the bytes
 * written for each terminator and how outgoing text and binary frames appear in the operation log.
 * It also checks how incoming bytes are cut into lines that reach the request engine's LastLine
 * and LineReady and the lineReceived signal. The rest covers end-of-connection lines, raw receive
 * mode, overlong input and a vanished port. Each test writes on one side, then pumps the event
 * loop until the expected state appears, because reads arrive asynchronously.
 */
#include "LinkFixture.h"
#include "link/Frames.h"

#include <QSignalSpy>

using namespace zvk;
using namespace zvk::test;

using SerialLinkTest = SerialFixture;

TEST_F(SerialLinkTest, SendsWithEachTerminatorAndLogsWithout) {
    serial.sendLine("ZVK+VT?", TermCRLF);
    serial.sendLine("ATE0", TermCR);
    serial.sendLine("+++", TermNone);
    // "ZVK+VT?" plus CR LF is 9 bytes, "ATE0" plus CR is 5, and "+++" is 3. Waiting for all 17
    // ensures every write arrived before the exact comparison.
    ASSERT_TRUE(peer.waitForBytes(9 + 5 + 3));
    EXPECT_EQ(peer.received(), QByteArray("ZVK+VT?\r\nATE0\r+++"));
    // The log keeps each line without its terminator, in the order sent.
    EXPECT_EQ(view.texts(),
              (QStringList{QStringLiteral("ZVK+VT?"), QStringLiteral("ATE0"), QStringLiteral("+++")}));
}

TEST_F(SerialLinkTest, BinaryFrameLoggedAsSpacedHex) {
    serial.sendBytes(ModbusFrames::requestServer());
    // The request frame is 8 bytes long, the length compared on the next line.
    ASSERT_TRUE(peer.waitForBytes(8));
    EXPECT_EQ(peer.received(), ModbusFrames::requestServer());
    ASSERT_EQ(view.lines.size(), 1);
    // Each byte is logged as two hex digits followed by a space, including after the last one.
    EXPECT_EQ(view.lines[0].text, QStringLiteral("1F 06 00 00 12 34 87 03 "));
    EXPECT_EQ(view.lines[0].colour, rgb(255, 0, 0));
    // The extra byte takes the peer's total from 8 to 9, so the wait proves it was sent even
    // though no log entry is added for it.
    serial.sendByte('\x1B');
    ASSERT_TRUE(peer.waitForBytes(9));
    EXPECT_EQ(view.lines.size(), 1) << "a single byte is not logged";
}

TEST_F(SerialLinkTest, TooLongTextIsNotSentButLogged) {
    // A text of exactly OutputBufferSize bytes plus the two terminator bytes exceeds the buffer,
    // so sendLine writes none of it.
    const QByteArray text(SerialLink::OutputBufferSize, 'A'); // with CR LF it no longer fits
    serial.sendLine(text, TermCRLF);
    serial.sendLine("ok", TermCR);
    ASSERT_TRUE(peer.waitForBytes(3));
    // Pumping after "ok\r" arrived gives any wrongly written long text time to show up before the
    // exact comparison.
    pump(50);
    EXPECT_EQ(peer.received(), QByteArray("ok\r"));
    // Both lines are logged, the refused one included.
    EXPECT_EQ(view.lines.size(), 2);
}

TEST_F(SerialLinkTest, LineAssembly) {
    QSignalSpy lines(&serial, &Link::lineReceived);
    // Split over several events; the earlier parts wait as the unfinished line.
    peer.write("VT=01");
    // Without a terminator the bytes stay in partialLine() and LineReady remains false.
    ASSERT_TRUE(pumpUntil([&] { return serial.partialLine() == "VT=01"; }));
    EXPECT_FALSE(engine.LineReady);
    // This block completes "VT=010203", delivers "SECOND" as a whole line, and leaves "THI"
    // pending.
    peer.write("0203\r\nSECOND\r\nTHI");
    ASSERT_TRUE(pumpUntil([&] { return serial.partialLine() == "THI"; }));
    EXPECT_TRUE(engine.LineReady);
    // While LineReady is set, a later line such as "SECOND" is still emitted and logged but does
    // not replace LastLine.
    EXPECT_EQ(engine.LastLine, QByteArray("VT=010203")) << "the first line stays until the flag is cleared";
    EXPECT_EQ(lines.count(), 2);
    // The first log entry is an empty text; the two completed lines follow it in order.
    EXPECT_EQ(view.texts(), (QStringList{{}, QStringLiteral("VT=010203"), QStringLiteral("SECOND")}));
    // CR LF in one block leaves nothing behind; empty lines are dropped.
    engine.clearReceive();
    // The two empty lines set no LineReady, so the first line handed over is "X".
    peer.write("\r\n\r\nX\r\n");
    ASSERT_TRUE(pumpUntil([&] { return engine.LineReady; }));
    EXPECT_EQ(engine.LastLine, QByteArray("X"));
    // The short pump lets any leftover bytes be handled before checking that no partial line
    // remains.
    pump(20);
    EXPECT_TRUE(serial.partialLine().isEmpty());
}

TEST_F(SerialLinkTest, EndOfConnectionLinesOnlyWhileLinkUp) {
    QSignalSpy ended(&serial, &SerialLink::connectionEnded);
    peer.write("NO CARRIER\r\n");
    // Waiting for two log entries shows the line was read; connectionEnded must not fire while the
    // link is down.
    ASSERT_TRUE(pumpUntil([&] { return view.lines.size() == 2; }));
    EXPECT_EQ(ended.count(), 0);
    state.setLinkUp(true);
    // With the link up, "NO CARRIER" and "DISCONNECT" each emit connectionEnded. "NO CARRIER 2"
    // does not, because only exact lines count; all three are logged, taking the entries from 2 to
    // 5.
    peer.write("NO CARRIER\r\nDISCONNECT\r\nNO CARRIER 2\r\n");
    ASSERT_TRUE(pumpUntil([&] { return view.lines.size() == 5; }));
    EXPECT_EQ(ended.count(), 2) << "exact lines only";
}

TEST_F(SerialLinkTest, BinaryModeKeepsBytesRaw) {
    serial.setRawReceive(true);
    EXPECT_TRUE(engine.BinaryRxMode());
    // The explicit length keeps the trailing zero byte. In raw mode all five bytes, CR LF
    // included, go to RxBuffer unchanged, and no line is formed or logged.
    peer.write(QByteArray("\x1F\x06\r\n\x00", 5));
    ASSERT_TRUE(pumpUntil([&] { return engine.RxBuffer.size() == 5; }));
    EXPECT_FALSE(engine.LineReady);
    EXPECT_TRUE(view.lines.isEmpty());
}

TEST_F(SerialLinkTest, OverlongPartialLineIsDropped) {
    // The longest legitimate line passes whole.
    const QByteArray eeprom = "EEPROM=" + QByteArray(8190, 'A');
    peer.write(eeprom + "\r\n");
    ASSERT_TRUE(pumpUntil([&] { return engine.LineReady; }));
    EXPECT_EQ(engine.LastLine, eeprom);

    engine.clearReceive();
    view.lines.clear();
    // Two 40000-byte writes with no terminator make 80000 bytes of unfinished line.
    const QByteArray junk(40000, 'J');
    peer.write(junk);
    peer.write(junk); // now past the limit
    ASSERT_TRUE(pumpUntil([&] { return !view.lines.isEmpty(); }));
    // Dropping the overlong line is reported by a green log entry, and the partial line kept
    // afterwards is no longer than MaxPartialLine.
    EXPECT_EQ(view.lines.last().colour, rgb(0, 128, 0));
    EXPECT_LE(serial.partialLine().size(), Link::MaxPartialLine);
    // Bytes up to the next CR LF still belong to the dropped line and are discarded, so the first
    // line handed over is "OK".
    peer.write(junk + "\r\nOK\r\n"); // the tail of the dropped line is no line of its own
    ASSERT_TRUE(pumpUntil([&] { return engine.LineReady; }));
    EXPECT_EQ(engine.LastLine, QByteArray("OK"));
}

TEST_F(SerialLinkTest, VanishedPortClosesCleanly) {
    QSignalSpy lost(&serial, &Link::failed);
    // Closing the pty's other end must make the link emit failed; the link is given up to 3000 ms
    // to notice.
    peer.closeMaster();
    ASSERT_TRUE(pumpUntil([&] { return lost.count() == 1; }, 3000));
    EXPECT_FALSE(serial.isOpen());
    serial.sendLine("ZVK+TS?", TermCRLF); // a closed port writes nothing, the line is still logged
    EXPECT_EQ(view.lines.last().text, QStringLiteral("ZVK+TS?"));
}

TEST(SerialPortIdentity, NumberedPorts) {
    // numberForPort maps a ttyS name, with or without the /dev/ prefix, to its index plus one:
    // ttyS0 gives 1 and ttyS3 gives 4. Any other name gives 0. portForNumber reverses this and
    // returns an empty name for 0.
    EXPECT_EQ(SerialLink::numberForPort(QStringLiteral("/dev/ttyS0")), 1);
    EXPECT_EQ(SerialLink::numberForPort(QStringLiteral("ttyS3")), 4);
    EXPECT_EQ(SerialLink::numberForPort(QStringLiteral("/dev/ttyUSB0")), 0);
    EXPECT_EQ(SerialLink::portForNumber(2), QStringLiteral("/dev/ttyS1"));
    EXPECT_TRUE(SerialLink::portForNumber(0).isEmpty());

    // A standalone link built outside the fixture: opening a path that does not exist returns
    // false, fills the error text and leaves the port closed.
    LinkState state;
    OperationLog log;
    SerialLink link(state, log);
    QString error;
    link.setPortName(QStringLiteral("/dev/zvk-no-such-port"));
    EXPECT_FALSE(link.open(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(link.isOpen());
}
