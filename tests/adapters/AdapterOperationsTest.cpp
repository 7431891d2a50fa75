// The adapter operations against a scripted controller on a pty: what goes out byte for byte (with a
// CRC of the tests' own), the frame's outcome and pauses, the checks after a write, and the log.

#include "AdapterFixture.h"
#include "Files.h"
#include "adapters/Conditioner.h"
#include "adapters/SensorAdapters.h"
#include "link/Outcome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

using namespace zvk;
using namespace zvk::test;
using namespace Qt::StringLiterals;

namespace {

// The recorder, with the moment the progress window closed.
class TimedUi : public RecorderUi {
public:
    // Stamps the moment the progress window closes, on the clock the peer's arrivals also use.
    void closeProgress() override {
        RecorderUi::closeProgress();
        closedAtMs = clock.elapsed();
    }
    QElapsedTimer clock;
    // Stays -1 until the window closes.
    qint64 closedAtMs = -1;
};

struct AdapterTest : SerialFixture {
    // Members are built in declaration order, so timed and dir exist before the bus and the
    // conditioner are given them. sensors and conditioner share the one bus.
    AdapterTest() : bus(state, engine, timed), sensors(bus), conditioner(bus) {
        engine.setUi(&timed);
        timed.clock.start();
        conditioner.setAppDir(dir.path());
        // A fixed clock makes the log line's date and time predictable.
        conditioner.setClock([] { return QDateTime(QDate(2014, 3, 5), QTime(14, 7, 9)); });
        conditioner.setRenderer([this](const ConditionView& v) { rendered << v; });
        sensors.setRenderer([this](const SensorAdapter&, const SensorGridView& v) { grids << v; });
        // The log lives under LOG in the app folder. Tests remove this folder to make log writes
        // fail.
        QDir(dir.path()).mkpath(QStringLiteral("LOG"));
        // Timestamps every line the peer receives, so pauses between requests can be measured.
        QObject::connect(&peer, &PtyPeer::lineArrived, &peer,
                         [this](const QByteArray&) { arrivedAtMs << timed.clock.elapsed(); });
    }
    void TearDown() override { peer.closeMaster(); }
    // Cable configuration mode with the link up is the state in which the operations send
    // anything.
    void cableConfigLink() {
        state.setCableMode(CableConfig);
        state.setLinkUp(true);
    }
    // The outcome ended the one operation: shown once, closed, Busy lowered, the line free.
    void expectFramed(const QString& start, const QString& outcome) {
        // Every framed operation shows the window once and closes it once. Its progress starts
        // with an empty text and then the start text, and ends with the outcome, which also goes
        // to status panel 1.
        EXPECT_EQ(timed.events, (QStringList{QStringLiteral("show"), QStringLiteral("close")}));
        ASSERT_GE(timed.progress.size(), 3);
        EXPECT_EQ(timed.progress.mid(0, 2), (QStringList{QString(), start}));
        EXPECT_EQ(timed.progress.last(), outcome);
        EXPECT_EQ(timed.status1, QStringList{outcome});
        EXPECT_FALSE(state.Busy());
        EXPECT_FALSE(engine.lineInUse());
    }
    // Milliseconds from the last line the peer got to the window closing.
    qint64 closeAfterLastLine() const { return timed.closedAtMs - arrivedAtMs.last(); }
    // Assigning a fresh TimedUi keeps the object's address, so the engine and bus still report to
    // it. The restarted clock makes the new timestamps comparable.
    void reset() {
        timed = TimedUi();
        timed.clock.start();
        arrivedAtMs.clear();
        peer.clearReceived();
        rendered.clear();
        grids.clear();
    }
    QString logPath() const { return dir.filePath(QStringLiteral("LOG/log_condey.csv")); }

    TimedUi timed;
    QTemporaryDir dir;
    AdapterBus bus;
    SensorAdapters sensors;
    Conditioner conditioner;
    QList<qint64> arrivedAtMs;
    QList<ConditionView> rendered;
    QList<SensorGridView> grids;
};

// The request asks slave 0x26 for 0x39 = 57 registers, the conditioner's 114 bytes.
const QByteArray ReadConditioner = "ZVK+MBADRW260039?";

} // namespace

TEST_F(AdapterTest, ReadOutcomesAndWhenTheWindowCloses) {
    cableConfigLink();
    const QByteArray block = RegisterBlock(BlockConditioner).reply();
    struct Case {
        const char* name;
        QByteArray reply; // empty: nothing comes, Cancel is pressed
        QString outcome;
        bool decoded;
    };
    // The error reply with a bad CRC gives BadCrc, so the CRC is judged before the error text. An
    // unexpected line is quoted in the outcome.
    const Case cases[] = {
        {"block", block + "\r\n", AdapterText::ReadOk, true},
        {"adapter not reached", crcFramed("MBADRW=ERROR_READ") + "\r\n", AdapterText::AdapterFailed, false},
        {"error with a wrong CRC", "MBADRW=ERROR_READ0000\r\n", Outcome::BadCrc, false},
        {"wrong CRC", block.chopped(4) + "0000\r\n", Outcome::BadCrc, false},
        {"another line", "ZVKOK\r\n", Outcome::WrongReply + QStringLiteral("ZVKOK"), false},
        {"too short", crcFramed("MBADRW=0901") + "\r\n", Outcome::BadLength, false},
        {"cancelled", {}, Outcome::NoReply, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        const QByteArray logBefore = fileBytes(logPath());
        // With no reply scripted, the engine is aborted 50 ms after the request arrives, as Cancel
        // would.
        if (c.reply.isEmpty())
            peer.onAnyLine(
                [this](const QByteArray&) { QTimer::singleShot(50, &engine, [this] { engine.abort(); }); });
        else
            peer.on(ReadConditioner, c.reply, 0, 1);
        ASSERT_TRUE(conditioner.poll());
        // The handler is cleared so that it cannot abort the next case.
        peer.onAnyLine(nullptr);
        EXPECT_EQ(peer.lines(), QList<QByteArray>{ReadConditioner});
        expectFramed(AdapterText::Reading, c.outcome);
        EXPECT_EQ(rendered.size(), c.decoded ? 1 : 0);
        // The log grows only when a block decodes.
        EXPECT_EQ(fileBytes(logPath()).size() > logBefore.size(), c.decoded)
            << "a log line only for a decode";
        // A successful read closes at once; a failed one two seconds later.
        if (c.decoded)
            EXPECT_LT(closeAfterLastLine(), 1000);
        else
            EXPECT_GE(closeAfterLastLine(), AdapterBus::PauseAtEndMs);
    }
}

TEST_F(AdapterTest, SettingWritesGoOutInOrderWithTheirPauses) {
    cableConfigLink();
    const QList<QByteArray> expected{writeLine("2613FFDD"), writeLine("261401C2"), writeLine("2617000A")};
    // The ack may carry four characters after ZVKOK, as this reply does.
    for (const QByteArray& line : expected)
        peer.on(line, "ZVKOK12AB\r\n", 0, 1);
    const FieldValues values{{u"Edit48"_s, u"-3.5"_s}, {u"Edit49"_s, u"45"_s}, {u"Edit50"_s, u"10"_s}};
    ASSERT_TRUE(conditioner.writeSetting(QStringLiteral("sBitBtn52"), values));
    EXPECT_EQ(peer.lines(), expected);
    expectFramed(AdapterText::Writing, AdapterText::WriteOk);
    ASSERT_EQ(arrivedAtMs.size(), 3);
    // Successive writes are at least PauseAfterWriteMs apart. The last write's pause also precedes
    // the closing end pause.
    EXPECT_GE(arrivedAtMs[1] - arrivedAtMs[0], AdapterBus::PauseAfterWriteMs);
    EXPECT_GE(arrivedAtMs[2] - arrivedAtMs[1], AdapterBus::PauseAfterWriteMs);
    EXPECT_GE(closeAfterLastLine(), AdapterBus::PauseAfterWriteMs + AdapterBus::PauseAtEndMs);

    // The first failure ends the sequence; what was written stays written.
    reset();
    // The second write gets an error line, so the third is never sent.
    peer.on(expected[0], "ZVKOK\r\n", 0, 1);
    peer.on(expected[1], "MBADWW=ERROR_WRITE\r\n", 0, 1);
    ASSERT_TRUE(conditioner.writeSetting(QStringLiteral("sBitBtn52"), values));
    EXPECT_EQ(peer.lines(), expected.mid(0, 2));
    expectFramed(AdapterText::Writing, Outcome::WrongReply + QStringLiteral("MBADWW=ERROR_WRITE"));
    EXPECT_GE(closeAfterLastLine(), AdapterBus::PauseAtEndMs) << "a write always pauses at the end";

    // Cancel while a write waits.
    reset();
    peer.onAnyLine(
        [this](const QByteArray&) { QTimer::singleShot(50, &engine, [this] { engine.abort(); }); });
    ASSERT_TRUE(conditioner.writeSetting(QStringLiteral("sBitBtn64"), {}));
    EXPECT_EQ(peer.lines(), QList<QByteArray>{writeLine("26190001")});
    // An abort during a write reports NoAck rather than NoReply.
    expectFramed(AdapterText::Writing, Outcome::NoAck);
}

TEST_F(AdapterTest, ValidationComesFirstThenTheLinkGuard) {
    // No link: a wrong entry still gets its box; a right one does nothing at all.
    ASSERT_FALSE(conditioner.writeSetting(QStringLiteral("sBitBtn50"), controls({{"Edit40", "6"}})));
    EXPECT_EQ(timed.boxes, QStringList{u"error:"_s + ConditionerText::SpeedRange});
    ASSERT_FALSE(conditioner.writeSetting(QStringLiteral("sBitBtn50"), controls({{"Edit40", "3"}})));
    ASSERT_FALSE(sensors.registerRom(Tq7710_5M(), 9, QStringLiteral("28-FF-6A-0B-00-00-00-9G"), 1));
    ASSERT_FALSE(sensors.setCount(Tq7710_5M(), 9, QStringLiteral("0")));
    ASSERT_FALSE(conditioner.poll());
    EXPECT_EQ(timed.boxes, (QStringList{u"error:"_s + ConditionerText::SpeedRange,
                                        u"error:"_s + RomText::NotHex, u"error:"_s + SensorCountText::Zero}));
    // With the link up but the line held by another operation, a click does nothing, not even a box.
    cableConfigLink();
    {
        // While the line is held, every operation returns false silently, even for an entry that
        // would fail validation.
        RequestEngine::LineHold hold(engine);
        timed.boxes.clear();
        ASSERT_FALSE(conditioner.writeSetting(QStringLiteral("sBitBtn50"), controls({{"Edit40", "6"}})));
        ASSERT_FALSE(conditioner.poll());
        ASSERT_FALSE(conditioner.readCondish());
        EXPECT_TRUE(timed.boxes.isEmpty());
    }
    // Any queued work is let run before checking that nothing reached the peer.
    pump(50);
    EXPECT_TRUE(peer.received().isEmpty());
    EXPECT_TRUE(timed.events.isEmpty());
    EXPECT_FALSE(state.Busy());
}

TEST_F(AdapterTest, RomRegistrationIsWrittenThenCheckedByReadingBack) {
    cableConfigLink();
    // Five writes put slot 3 and the code into registers 3 to 7 of slave 10.
    const QList<QByteArray> writes{writeLine("0A0328FF"), writeLine("0A046A0B"), writeLine("0A054116"),
                                   writeLine("0A06035C"), writeLine("0A070003")};
    RegisterBlock block(Block5M);
    block.setRom(30 + 16, {0x28, 0xFF, 0x6A, 0x0B, 0x41, 0x16, 0x03, 0x5C});
    struct Case {
        const char* name;
        QString field;
        QString outcome;
    };
    const Case cases[] = {
        {"the code came back", QStringLiteral("28-FF-6A-0B-41-16-03-5C"), AdapterText::WriteOk},
        // The adapter's digits are upper case: a code typed in lower case does not compare equal.
        {"case matters", QStringLiteral("28-ff-6a-0b-41-16-03-5c"), AdapterText::CheckFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        for (const QByteArray& w : writes)
            peer.on(w, "ZVKOK\r\n", 0, 1);
        // The check reads the whole block back and finds the code in slot 3.
        peer.on("ZVK+MBADRW0A002F?", block.reply() + "\r\n", 0, 1);
        ASSERT_TRUE(sensors.registerRom(Tq7710_5M(), 10, c.field, 3));
        EXPECT_EQ(peer.lines(), writes + QList<QByteArray>{"ZVK+MBADRW0A002F?"});
        expectFramed(AdapterText::Writing, c.outcome);
        EXPECT_TRUE(timed.progress.contains(AdapterText::Checking));
        EXPECT_EQ(grids.size(), 1) << "the check read refreshes the grid";
        ASSERT_EQ(arrivedAtMs.size(), 6);
        // The check read waits at least PauseBeforeCheckMs after the last write.
        EXPECT_GE(arrivedAtMs[5] - arrivedAtMs[4], AdapterBus::PauseBeforeCheckMs);
    }

    // A TQ7710-5M2 has no slot 8 in its block: the code goes out and the outcome says it was not checked.
    reset();
    // Slave 28 takes the code in registers 0 to 3 and the slot, 8, in register 4.
    const QList<QByteArray> writes2{writeLine("1C0028FF"), writeLine("1C016A0B"), writeLine("1C024116"),
                                    writeLine("1C03035C"), writeLine("1C040008")};
    for (const QByteArray& w : writes2)
        peer.on(w, "ZVKOK\r\n", 0, 1);
    ASSERT_TRUE(sensors.registerRom(Tq7710_5M2(), 28, QStringLiteral("28-FF-6A-0B-41-16-03-5C"), 8));
    EXPECT_EQ(peer.lines(), writes2) << "no check read";
    expectFramed(AdapterText::Writing, RomText::unchecked(8));
    EXPECT_FALSE(timed.progress.contains(AdapterText::Checking));
}

TEST_F(AdapterTest, SensorCountIsCheckedAgainstItsByte) {
    cableConfigLink();
    for (const auto& [shown, outcome] :
         {std::pair{6, AdapterText::WriteOk}, std::pair{5, AdapterText::CheckFailed}}) {
        reset();
        peer.on(writeLine("1C040600"), "ZVKOK\r\n", 0, 1);
        peer.on("ZVK+MBADRW1C0024?", RegisterBlock(Block5M2).set(11, shown).reply() + "\r\n", 0, 1);
        ASSERT_TRUE(sensors.setCount(Tq7710_5M2(), 28, QStringLiteral("6")));
        EXPECT_EQ(peer.lines(), (QList<QByteArray>{writeLine("1C040600"), "ZVK+MBADRW1C0024?"}));
        expectFramed(AdapterText::Writing, outcome);
    }
}

TEST_F(AdapterTest, TheLogGrowsOneLinePerDecodeAndALostLineIsReportedOnce) {
    cableConfigLink();
    peer.on(ReadConditioner, RegisterBlock(BlockConditioner).set(0, 9).reply() + "\r\n");
    ASSERT_FALSE(QFile::exists(logPath()));
    ASSERT_TRUE(conditioner.poll());
    const QByteArray line =
        "05.03.2014;14:07:09;05.03.2014 14:07:09;T1=;0;T2=;0;T3=;0;T4=;0;T5=;0;T6=;0;T8=;0;"
        "T7=;0.0;Compressor=;0;Maslo=;0;Drenaz=;0;FC=;0;T7_avar=;0;No_220V=;0;"
        "Speed_inbox=;0;Speed_out=;0;TEST=;0;RTO-1=;0;RTO-2=;0;\r\n";
    // The first poll creates the file. Each decode appends one line ending in CRLF.
    EXPECT_EQ(fileBytes(logPath()), line) << "created holding exactly one line";
    ASSERT_TRUE(conditioner.poll());
    EXPECT_EQ(fileBytes(logPath()), line + line);

    // The log cannot be written (its folder is gone): the poll still ends normally, and says so once.
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("LOG"))).removeRecursively());
    reset();
    // The lost log line is appended to the outcome once. The next poll's loss is not told again.
    ASSERT_TRUE(conditioner.poll());
    expectFramed(AdapterText::Reading, AdapterText::ReadOk + conditioner.log().failureText());
    reset();
    ASSERT_TRUE(conditioner.poll());
    expectFramed(AdapterText::Reading, AdapterText::ReadOk);
    EXPECT_EQ(rendered.size(), 1) << "the display still follows the adapter";
}

TEST_F(AdapterTest, ALogLineLostByACheckReadOrTheDisplayTestIsStillTold) {
    cableConfigLink();
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("LOG"))).removeRecursively());
    // The conditioner writes slot 1 into registers 0 to 4 of slave 0x26. Its check reads the full
    // block, whose slot begins at byte 12.
    const QList<QByteArray> writes{writeLine("260028FF"), writeLine("26016A0B"), writeLine("26024116"),
                                   writeLine("2603035C"), writeLine("26040001")};
    for (const QByteArray& w : writes)
        peer.on(w, "ZVKOK\r\n", 0, 1);
    RegisterBlock block(BlockConditioner);
    block.setRom(12, {0x28, 0xFF, 0x6A, 0x0B, 0x41, 0x16, 0x03, 0x5C});
    peer.on(ReadConditioner, block.reply() + "\r\n", 0, 1);
    ASSERT_TRUE(conditioner.registerRom(QStringLiteral("28-FF-6A-0B-41-16-03-5C"), 1));
    // The check read decodes a block and so tries to log. Its loss is appended to WriteOk.
    expectFramed(AdapterText::Writing, AdapterText::WriteOk + conditioner.log().failureText());

    // The display test has no progress window: the loss goes to panel 1 itself.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("LOG")));
    // A successful write rearms the report, so the next loss is told again.
    conditioner.displayTest(); // written: the next loss is told again
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("LOG"))).removeRecursively());
    reset();
    conditioner.displayTest();
    EXPECT_EQ(timed.status1, QStringList{conditioner.log().failureText()});
    EXPECT_TRUE(timed.events.isEmpty());
}

TEST_F(AdapterTest, TestModeRto2AndTheControllersOwnGroup) {
    cableConfigLink();
    // Test mode is a single write of AA55 to register 0x1A.
    peer.on(writeLine("261AAA55"), "ZVKOK\r\n", 0, 1);
    ASSERT_TRUE(conditioner.testMode());
    EXPECT_EQ(peer.lines(), QList<QByteArray>{writeLine("261AAA55")});
    expectFramed(AdapterText::Writing, AdapterText::WriteOk);

    reset();
    // One register, 0x39, holds the on and off times as two bytes: 0A is 10 and 14 is 20.
    peer.on("ZVK+MBADRW263901?", crcFramed("MBADRW=0A14") + "\r\n", 0, 1);
    const auto rto2 = conditioner.readRto2();
    ASSERT_TRUE(rto2 && rto2->times);
    EXPECT_EQ(rto2->times->on, QStringLiteral("10"));
    EXPECT_EQ(rto2->times->off, QStringLiteral("20"));
    expectFramed(AdapterText::Reading, AdapterText::ReadOk);

    reset();
    // The controller's own group has its own request and reply, not MBADRW, and no end pause.
    peer.on("ZVK+CONDISH?", crcFramed("CONDISH=051E0081") + "\r\n", 0, 1);
    const auto condish = conditioner.readCondish();
    ASSERT_TRUE(condish && condish->view);
    EXPECT_EQ(condish->view->Edit63, QStringLiteral("30"));
    expectFramed(ConditionerText::CondishReading, AdapterText::ReadOk);
    EXPECT_LT(closeAfterLastLine(), 1000) << "no pause after the controller's own group";

    reset();
    // 10 and 60 go out as 0A3C, framed with a CRC.
    peer.on(crcFramed("ZVK+CONDISH=0A3C"), "ZVKOK\r\n", 0, 1);
    EXPECT_EQ(conditioner.writeCondish(QStringLiteral("10"), QStringLiteral("60")),
              ConditionerText::CondishWritten);
    EXPECT_EQ(peer.lines(), QList<QByteArray>{crcFramed("ZVK+CONDISH=0A3C")});
    expectFramed(ConditionerText::CondishWriting, ConditionerText::CondishWritten);

    reset();
    // A short reply still returns a result, but one without a view, and the outcome is BadLength.
    peer.on("ZVK+CONDISH?", crcFramed("CONDISH=05") + "\r\n", 0, 1);
    const auto shortReply = conditioner.readCondish();
    ASSERT_TRUE(shortReply);
    EXPECT_FALSE(shortReply->view);
    expectFramed(ConditionerText::CondishReading, Outcome::BadLength);
}
