// The firmware operations against a scripted controller on a pseudo-terminal: the DataFlash write
// with its retries, resynchronisation, link check, abort and a dropped link, the other DataFlash and
// loader requests, the EEPROM read and the adapter commands.

#include "LinkFixture.h"
#include "TextValues.h"
#include "firmware/FirmwareService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace zvk;
using namespace zvk::test;
using namespace Qt::StringLiterals;

namespace {

// Builds the test key of FrameKey::Size bytes, byte i being i*3 + 0x40 cut to a char (byte 0 is
// 0x40, byte 5 is 0x4F), so XOR with it visibly changes every header and data byte the write tests
// decode.
QByteArray testKey() {
    QByteArray k(FrameKey::Size, '\0');
    for (int i = 0; i < k.size(); ++i)
        k[i] = char(i * 3 + 0x40);
    return k;
}

// Each test gets a service over the shared state, engine and ui, with an INI folder and key file
// in a temporary app directory. Every DataFlash hook call is recorded as text or pairs, so tests
// can check what was shown and the order in which controls were switched.
struct FirmwareFixture : SerialFixture {
    FirmwareFixture() : service(state, engine, ui) {
        QDir(app.path()).mkdir(u"INI"_s);
        writeKey(testKey());
        service.dataFlash.setAppDir(app.path());
        // Retry pauses run at a hundredth of their length so that failing frames do not slow the
        // suite; the shut-down test puts the scale back to 1.0 to catch a real pause.
        service.dataFlash.setPauseScaleForTests(0.01);
        service.dataFlash.setHeaderSeedForTests(35);
        DataFlashHooks h;
        h.setPresence = [this](const QString& t) { presence << t; };
        h.setContents = [this](const QString& a, const QString& b) { contents << a + u'|' + b; };
        h.setRebootCode = [this](const QString& t) { rebootCode << t; };
        h.setProgressBar = [this](int p, int m) { bar << std::pair{p, m}; };
        h.setAbortEnabled = [this](bool on) { hookEvents << (on ? u"abort on"_s : u"abort off"_s); };
        h.setLinkGroupsEnabled = [this](bool on) { hookEvents << (on ? u"groups on"_s : u"groups off"_s); };
        h.setImageControlsEnabled = [this](bool on) { hookEvents << (on ? u"images on"_s : u"images off"_s); };
        h.writeEnded = [this] { hookEvents << u"sound"_s; };
        service.dataFlash.setHooks(h);
        // Stopping the status poll is recorded beside the hooks; in these tests only the loader
        // entry is expected to cause it.
        service.dataFlash.setStatusPollStop([this] { hookEvents << u"poll stopped"_s; });
        // A write is refused without a link, so the fixture starts with the link up and tests drop
        // it themselves.
        state.setLinkUp(true);
    }
    // Overwrites the key file the write reads; the ASSERT only leaves this helper, so a failed
    // open shows up as a failure and the test then goes on.
    void writeKey(const QByteArray& key) {
        QFile f(app.filePath(u"INI/FrameKey.bin"_s));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(key);
    }
    // The 1 000-byte FLASH and 30-byte EEPROM example: 25 frames.
    void loadExample() {
        // Byte i is i cut to a char (byte 5 is 5, byte 256 is 0), so any FLASH byte decoded from a
        // frame can be checked against its offset.
        QByteArray flash(1000, '\0');
        for (int i = 0; i < flash.size(); ++i)
            flash[i] = char(i);
        service.flash.load(flash);
        service.eeprom.load(QByteArray(30, '\x5A'));
    }
    // The frame lines the peer received, in order.
    QList<QByteArray> frames() const {
        QList<QByteArray> out;
        // Only frame requests are kept; link checks and presence queries are dropped by the prefix
        // test.
        for (const QByteArray& l : peer.lines()) {
            if (l.startsWith("ZVK+DFP="))
                out << l;
        }
        return out;
    }
    void ackFrames() {
        // Acknowledges frame lines only; any other request is left unanswered.
        peer.onAnyLine([this](const QByteArray& line) {
            if (line.startsWith("ZVK+DFP="))
                peer.write("ZVKOK\r\n");
        });
    }
    // Ends the tool's current wait as a missing reply, as Cancel in the progress window does.
    void cancelWait() {
        // Posted with a zero delay so abort runs after the peer handler returns, while the tool is
        // already waiting for the reply, which then counts as a silence rather than a wrong line.
        QTimer::singleShot(0, &engine, [this] { engine.abort(); });
    }
    // The state any ended write must leave: not busy, progress window hidden, line released,
    // progress bar back at 0, and the last three hook events in this order. The shut-down test
    // checks its own end because it has no sound.
    void expectEndedConsistently() {
        EXPECT_FALSE(state.Busy());
        EXPECT_FALSE(ui.progressVisible);
        EXPECT_FALSE(engine.lineInUse());
        ASSERT_FALSE(hookEvents.isEmpty());
        EXPECT_EQ(hookEvents.mid(hookEvents.size() - 3),
                  (QStringList{u"abort on"_s, u"groups on"_s, u"sound"_s}));
        ASSERT_FALSE(bar.isEmpty());
        EXPECT_EQ(bar.last().first, 0);
    }

    QTemporaryDir app;
    FirmwareService service;
    QStringList presence, contents, rebootCode, hookEvents;
    QList<std::pair<int, int>> bar;
};

TEST_F(FirmwareFixture, WriteSendsEveryFrameInOrderWithItsProgress) {
    loadExample();
    ackFrames();
    const std::optional<QString> outcome = service.dataFlash.writeImages();
    EXPECT_EQ(outcome, u" Запись прошла успешно."_s);
    EXPECT_EQ(ui.lastStatus(), u" Запись прошла успешно."_s);
    EXPECT_EQ(ui.boxes, QStringList{u"confirm:"_s + DataFlashText::WriteConfirm});

    const QList<QByteArray> sent = frames();
    // 1 000 FLASH bytes and 30 EEPROM bytes give 25 frames, the header among them.
    ASSERT_EQ(sent.size(), 25);
    const QByteArray key = testKey();
    const FramePlan plan(2, 1);
    for (int i = 0; i < sent.size(); ++i) {
        // A frame line is 8 prefix chars, 4 chars of frame and page, 128 hex chars for 64 data
        // bytes, 140 in all, and crcFramed must add exactly the last 4.
        EXPECT_EQ(sent[i].size(), 144);
        EXPECT_EQ(sent[i], crcFramed(sent[i].left(140))) << i;
        const FrameStep step = plan.at(i);
        // The frame number in decimal, then the page in upper-case hex padded to three digits:
        // frame 0 page 0 gives "0000", and frame 1 page 505 gives "11F9".
        EXPECT_EQ(sent[i].mid(8, 4), QByteArray::number(step.frame) +
                                         QByteArray::number(step.page, 16).toUpper().rightJustified(3, '0'));
    }
    // The header's sizes, read back with the key as the loader reads them.
    const QByteArray header = QByteArray::fromHex(sent[0].mid(12, 128));
    // Bytes 22 and 23 hold the FLASH size high byte first: 1 000 is 0x03E8.
    EXPECT_EQ(quint8(header[22] ^ key[22]), 0x03);
    EXPECT_EQ(quint8(header[23] ^ key[23]), 0xE8);
    EXPECT_EQ(quint8(header[46] ^ key[46]), 30);
    // The frame after the header starts at FLASH offset 0, so its decoded byte 5 is 5.
    EXPECT_EQ(QByteArray::fromHex(sent[1].mid(12, 128)).at(5) ^ key[5], 5) << "FLASH byte 5";

    // An empty line comes before each progress message; the FLASH section announces itself, then
    // the header as "Page 0, frame 0".
    const QStringList expectedStart{QString(), u" Запись FLASH ..."_s,
                                    QString(), u" Запись: Page 0, frame 0"_s,
                                    QString(), u" Запись: Page 1 (1), frame 1"_s};
    EXPECT_EQ(ui.progress.mid(0, 6), expectedStart);
    // The EEPROM marker cannot be the first entry, since the slice below starts one before it.
    const qsizetype eeprom = ui.progress.indexOf(u" Запись EEPROM ..."_s);
    ASSERT_GT(eeprom, 0);
    EXPECT_EQ(ui.progress.mid(eeprom - 1, 5), (QStringList{QString(), u" Запись EEPROM ..."_s, QString(),
                                                           QString(), u" Запись: Page 1 (505), frame 1"_s}));
    EXPECT_EQ(ui.progress.mid(ui.progress.size() - 3),
              (QStringList{u" Запись: Page 1 (505), frame 8"_s, QString(), u" Запись прошла успешно."_s}));

    // The bar starts at 0 of 25 and reaches 25 of 25 before it is reset to 0 at the end.
    EXPECT_EQ(bar.first(), (std::pair{0, 25}));
    EXPECT_TRUE(bar.contains(std::pair{25, 25}));
    // A write first enables Abort and disables the link groups and image controls; the image
    // controls are enabled again later in the write.
    EXPECT_EQ(hookEvents.mid(0, 3), (QStringList{u"abort on"_s, u"groups off"_s, u"images off"_s}));
    EXPECT_TRUE(hookEvents.contains(u"images on"_s));
    // After twelve of 25 frames the count is shown together with an estimate of the time left.
    const auto twelve = std::find_if(ui.estimates.cbegin(), ui.estimates.cend(), [](const QString& e) {
        return e.startsWith(u"Записано фрэймов: 12 из 25. Прошло: "_s);
    });
    ASSERT_NE(twelve, ui.estimates.cend());
    EXPECT_TRUE(twelve->contains(u", осталось около "_s)) << twelve->toStdString();
    // When the window closes, the count is emptied.
    EXPECT_TRUE(ui.estimates.last().isEmpty()) << "the count goes with the window";
    expectEndedConsistently();
}

// The progress window's count and times, from a write's acknowledgement times: the time left follows
// the recent rate, so a retry stall of two minutes early in a long write leaves it honest.
TEST(WriteEstimate, TimeLeftFollowsTheRecentRateAndTheTimeSoFarTicks) {
    // One case per row: the total frame count, the acknowledgement times, the moment the text is
    // asked for and the text expected.
    struct Row {
        const char* name;
        int total;
        QList<qint64> acks; // ms since the start, in order
        qint64 now;
        const char* shown;
    };
    // Gives frames acknowledgements spaced every ms apart after from: steady(10, 300) gives 300,
    // 600, …, 3000.
    const auto steady = [](int frames, qint64 every, qint64 from = 0) {
        QList<qint64> out;
        for (int i = 1; i <= frames; ++i)
            out << from + i * every;
        return out;
    };
    // Ten steady frames, then one acknowledged at 129 300 ms, after a 126 s stall; forty more at
    // 300 ms steps end at 141 300 ms, shown as "2 мин 21 с".
    const QList<qint64> stalled = steady(10, 300) + QList<qint64>{3000 + 126000 + 300};
    const QList<qint64> afterStall = stalled + steady(40, 300, stalled.last());
    // Forty steps of 300 ms and ten of 4 300 ms add up to 55 000 ms, shown as "55 с"; because the
    // slow steps recur, the time left comes out well above that of the 300 ms rate.
    QList<qint64> everyFifthSlow; // a retry of 4 s at every fifth frame counts: it is the rate
    for (int i = 1; i <= 50; ++i)
        everyFifthSlow << (everyFifthSlow.isEmpty() ? 0 : everyFifthSlow.last()) + (i % 5 == 0 ? 4300 : 300);
    // Steady case: 3 990 frames left at 300 ms is 1 197 s, "19 мин 57 с". Right after the stall, 3
    // 989 × 300 ms ≈ 19 min 57 s, so the 126 s gap does not inflate the estimate. Forty frames
    // later, 3 949 × 300 ms = 1 184.7 s, rounded to "19 мин 45 с". With nothing acknowledged, or
    // all frames done, no time left is shown.
    const Row rows[] = {
        {"nothing acknowledged yet", 4000, {}, 0, "Записано фрэймов: 0 из 4000. Прошло: 0 с"},
        {"steady", 4000, steady(10, 300), 3000,
         "Записано фрэймов: 10 из 4000. Прошло: 3 с, осталось около 19 мин 57 с"},
        {"during a stall the time so far goes on", 4000, steady(10, 300), 63000,
         "Записано фрэймов: 10 из 4000. Прошло: 1 мин 03 с, осталось около 19 мин 57 с"},
        {"right after a stall of 126 s", 4000, stalled, stalled.last(),
         "Записано фрэймов: 11 из 4000. Прошло: 2 мин 09 с, осталось около 19 мин 57 с"},
        {"forty frames later", 4000, afterStall, afterStall.last(),
         "Записано фрэймов: 51 из 4000. Прошло: 2 мин 21 с, осталось около 19 мин 45 с"},
        {"frequent retries", 4000, everyFifthSlow, everyFifthSlow.last(),
         "Записано фрэймов: 50 из 4000. Прошло: 55 с, осталось около 1 ч 08 мин"},
        {"over an hour", 20000, steady(10, 300), 3000,
         "Записано фрэймов: 10 из 20000. Прошло: 3 с, осталось около 1 ч 39 мин"},
        {"done", 3, steady(3, 300), 900, "Записано фрэймов: 3 из 3. Прошло: 1 с"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        WriteEstimate e(r.total);
        for (const qint64 t : r.acks)
            e.acknowledged(t);
        EXPECT_EQ(e.text(r.now), QString::fromUtf8(r.shown));
    }
    // 750 000 ms is 12.5 min. Past an hour only hours and minutes are shown (3 900 000 ms is 65
    // min). 59 600 ms rounds to 60 s and carries into "1 мин 00 с", while 59 400 ms stays "59 с".
    EXPECT_EQ(WriteEstimate::duration(750'000), u"12 мин 30 с"_s);
    EXPECT_EQ(WriteEstimate::duration(3'900'000), u"1 ч 05 мин"_s);
    EXPECT_EQ(WriteEstimate::duration(59'400), u"59 с"_s);
    EXPECT_EQ(WriteEstimate::duration(59'600), u"1 мин 00 с"_s);
}

// While a frame waits for its acknowledgement, the time so far goes on in the progress window.
TEST_F(FirmwareFixture, TheTimeSoFarTicksWhileAFrameWaits) {
    loadExample();
    peer.onAnyLine([&](const QByteArray& line) {
        if (!line.startsWith("ZVK+DFP="))
            return;
        // The header's acknowledgement comes 1.3 s late, so while no frame is yet written the time
        // so far must move from "0 с" to "1 с".
        if (line.startsWith("ZVK+DFP=0000"))
            QTimer::singleShot(1300, &engine, [&] { peer.write("ZVKOK\r\n"); });
        else
            peer.write("ZVKOK\r\n");
    });
    EXPECT_EQ(service.dataFlash.writeImages(), DataFlashText::Written);
    EXPECT_EQ(ui.estimates.first(), u"Записано фрэймов: 0 из 25. Прошло: 0 с"_s);
    EXPECT_TRUE(ui.estimates.contains(u"Записано фрэймов: 0 из 25. Прошло: 1 с"_s))
        << ui.estimates.join(u'\n').toStdString();
}

TEST_F(FirmwareFixture, WriteRefusedWithoutAKeyOrConfirmationOrLink) {
    loadExample();
    // With this 63-byte key file the write stops with an error box naming the key file, before any
    // confirmation is asked.
    writeKey(QByteArray(63, '\0'));
    EXPECT_EQ(service.dataFlash.writeImages(), std::nullopt);
    ASSERT_EQ(ui.boxes.size(), 1);
    EXPECT_TRUE(ui.boxes[0].startsWith(u"error:"_s) && ui.boxes[0].contains(u"INI/FrameKey.bin"_s))
        << ui.boxes[0].toStdString();

    writeKey(testKey());
    ui.boxes.clear();
    // A declined confirmation leaves that one box and starts nothing.
    ui.confirmAnswer = false;
    EXPECT_EQ(service.dataFlash.writeImages(), std::nullopt);
    EXPECT_EQ(ui.boxes.size(), 1);

    // With the link down nothing is asked, nothing is sent and no window is opened.
    state.setLinkUp(false);
    ui.confirmAnswer = true;
    EXPECT_EQ(service.dataFlash.writeImages(), std::nullopt);
    EXPECT_EQ(ui.boxes.size(), 1) << "without a link nothing is asked";
    pump(50);
    EXPECT_TRUE(peer.received().isEmpty());
    EXPECT_TRUE(ui.events.isEmpty());
}

// Page 1 frame 0 goes wrong twice (a wrong line), then unanswered (Cancel), then is acknowledged: each
// retry is preceded by two carriage returns, and the third failure, a silence, by the link check.
TEST_F(FirmwareFixture, DataFrameRetriesResynchroniseAndCheckTheLink) {
    loadExample();
    int tries = 0;
    peer.onAnyLine([&](const QByteArray& line) {
        // The link check "AR**V" is answered with "W**V" so that the write can go on after a
        // silence.
        if (line == "AR**V") {
            peer.write("W**V\r\n");
        } else if (line.startsWith("ZVK+DFP=0001")) {
            ++tries;
            if (tries <= 2)
                peer.write("ERROR\r\n");
            else if (tries == 3)
                cancelWait();
            else
                peer.write("ZVKOK\r\n");
        } else if (line.startsWith("ZVK+DFP=")) {
            peer.write("ZVKOK\r\n");
        }
    });
    EXPECT_EQ(service.dataFlash.writeImages(), u" Запись прошла успешно."_s);
    EXPECT_EQ(tries, 4);

    const QByteArray raw = peer.received();
    const qsizetype first = raw.indexOf("ZVK+DFP=0001");
    // One request is the 144-byte frame plus "\r\n", 146 bytes in all.
    const QByteArray request = raw.mid(first, 146);
    ASSERT_TRUE(request.endsWith("\r\n"));
    // Two carriage returns before each retry, and after the silent third try the link check before
    // the fourth send.
    const QByteArray expected =
        request + "\r\r" + request + "\r\r" + request + "\r\r" + "AR**V\r\n" + request;
    EXPECT_EQ(raw.mid(first, expected.size()), expected);
    EXPECT_EQ(ui.progress.count(u" Ошибка в ответе: ERROR"_s), 2);
    EXPECT_EQ(ui.progress.count(u" Ошибка : нет подтверждения"_s), 1);
    // Page 1 frame 1 is announced once per try, four times in all.
    EXPECT_EQ(ui.progress.count(u" Запись: Page 1 (1), frame 1"_s), 4);
    EXPECT_TRUE(ui.status1.contains(u" Ошибка в ответе: ERROR"_s));
    expectEndedConsistently();
}

// The second frame gets "BUSY" at every try: the header plus five tries of that frame are sent,
// and the write ends at frame 2 of 25.
TEST_F(FirmwareFixture, HeaderRetriedAtOnceAndFiveFailuresEndTheWrite) {
    loadExample();
    peer.onAnyLine([&](const QByteArray& line) {
        if (line.startsWith("ZVK+DFP=0000"))
            peer.write("ZVKOK\r\n");
        else if (line.startsWith("ZVK+DFP="))
            peer.write("BUSY\r\n");
    });
    // The last error, then where the write ended and what the chip holds.
    EXPECT_EQ(service.dataFlash.writeImages(), DataFlashText::Interrupted(2, 25));
    EXPECT_EQ(frames().size(), 1 + 5);
    EXPECT_EQ(ui.lastStatus(), DataFlashText::Interrupted(2, 25));
    EXPECT_EQ(ui.progress.mid(ui.progress.size() - 2),
              (QStringList{u" Ошибка в ответе: BUSY"_s, DataFlashText::Interrupted(2, 25)}));
    // "BUSY" is a wrong line rather than a silence, so no link check goes out.
    EXPECT_FALSE(peer.received().contains("AR**V")) << "wrong lines are not silences";
    expectEndedConsistently();

    // The header frame alone: five sends, one after the other, no carriage returns between them.
    peer.clearReceived();
    // Every line now gets "NO", so the header itself fails five times and the write ends at frame
    // 1.
    peer.onAnyLine([&](const QByteArray&) { peer.write("NO\r\n"); });
    EXPECT_EQ(service.dataFlash.writeImages(), DataFlashText::Interrupted(1, 25));
    EXPECT_EQ(frames().size(), 5);
    // "\n\r" would be a carriage return sent straight after a request, i.e. a resynchronisation;
    // the header is resent without one.
    EXPECT_FALSE(peer.received().contains("\n\r")) << "no resynchronisation between header sends";
}

TEST_F(FirmwareFixture, AbortEndsAfterTheCurrentFrame) {
    loadExample();
    int sent = 0;
    peer.onAnyLine([&](const QByteArray& line) {
        if (!line.startsWith("ZVK+DFP="))
            return;
        // Abort is requested while the third frame waits, and that frame is still acknowledged;
        // the write ends there at frame 3 of 25.
        if (++sent == 3)
            service.dataFlash.abortWrite();
        peer.write("ZVKOK\r\n");
    });
    EXPECT_EQ(service.dataFlash.writeImages(), DataFlashText::Interrupted(3, 25));
    EXPECT_EQ(ui.progress.last(),
              u" Запись прервана на фрэйме 3 из 25: в DataFlash неполный образ, не выполняйте «Перепрошить МК»"_s);
    EXPECT_EQ(frames().size(), 3);
    EXPECT_TRUE(hookEvents.contains(u"abort off"_s));
    EXPECT_FALSE(ui.progress.contains(u" Запись прошла успешно."_s));
    expectEndedConsistently();
    // The abort flag stays set after the write; only the next write clears it.
    EXPECT_TRUE(service.dataFlash.DataFlashAbort) << "cleared only when the next write starts";
}

// Cancel in the progress window asks first: declined, the write goes on; confirmed, it stops as Abort
// does, without waiting for the frame's reply, and says where.
TEST_F(FirmwareFixture, CancelAsksOnceAndThenStopsTheWrite) {
    loadExample();
    int sent = 0;
    peer.onAnyLine([&](const QByteArray& line) {
        if (!line.startsWith("ZVK+DFP="))
            return;
        ++sent;
        // On the third frame Cancel is declined and the write goes on.
        if (sent == 3) {
            ui.confirmAnswer = false;
            engine.cancel();
        }
        // On the fifth frame Cancel is confirmed, and the write ends at frame 5 of 25 even though
        // the reply still follows.
        if (sent == 5) {
            ui.confirmAnswer = true;
            engine.cancel(); // before the reply: the frame's wait ends at once
        }
        peer.write("ZVKOK\r\n");
    });
    EXPECT_EQ(service.dataFlash.writeImages(), DataFlashText::Interrupted(5, 25));
    EXPECT_EQ(frames().size(), 5);
    EXPECT_EQ(ui.boxes.count(u"confirm:"_s + DataFlashText::CancelConfirm), 2) << "one question per Cancel";
    EXPECT_TRUE(hookEvents.contains(u"abort off"_s));
    EXPECT_EQ(ui.lastStatus(), DataFlashText::Interrupted(5, 25));
    expectEndedConsistently();

    // Outside a write, Cancel ends a wait without a question.
    ui.boxes.clear();
    // Outside a write, Cancel ends the presence query's wait as "нет ответа" and asks nothing.
    peer.onAnyLine([&](const QByteArray&) { engine.cancel(); });
    EXPECT_EQ(service.dataFlash.checkPresence(), u" Ошибка : нет ответа"_s);
    EXPECT_TRUE(ui.boxes.isEmpty());
}

// The close of the window during the pauses between tries of a frame: the pauses and the link check
// end at once and nothing more goes out.
TEST_F(FirmwareFixture, ShutDownDuringARetryPauseEndsTheWriteAtOnce) {
    loadExample();
    // Real pause lengths, so the test can show that closing does not wait out a two-second pause.
    service.dataFlash.setPauseScaleForTests(1.0);
    peer.onAnyLine([&](const QByteArray& line) {
        // The header is acknowledged and then every frame gets "ERROR", so the first data frame
        // goes into retries with their pauses.
        if (line.startsWith("ZVK+DFP=0000"))
            peer.write("ZVKOK\r\n");
        else if (line.startsWith("ZVK+DFP="))
            peer.write("ERROR\r\n");
    });
    // The first resynchronising carriage return starts a two-second pause; the window closes in it.
    QElapsedTimer sinceClose;
    qsizetype sentAtClose = -1;
    QTimer watch;
    // Polled every 10 ms: once the received bytes end in "\r\n\r", the first resynchronising
    // carriage return after a request has gone out and its pause is running, so abort and
    // shut-down happen exactly then.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (sentAtClose < 0 && peer.received().endsWith("\r\n\r")) {
            sentAtClose = peer.received().size();
            service.dataFlash.abortWrite();
            engine.shutDown();
            sinceClose.start();
        }
    });
    watch.start(10);
    const std::optional<QString> outcome = service.dataFlash.writeImages();
    ASSERT_GE(sentAtClose, 0) << "no pause was reached";
    // Far below the two-second pause: the pause ended at once.
    EXPECT_LT(sinceClose.elapsed(), 500);
    EXPECT_EQ(outcome, DataFlashText::Interrupted(2, 25));
    pump(100);
    // The extra 100 ms of event loop must bring no further bytes, so no carriage return, link
    // check or frame follows the close.
    EXPECT_EQ(peer.received().size(), sentAtClose) << "nothing after the close";
    EXPECT_FALSE(state.Busy());
    EXPECT_FALSE(engine.lineInUse());
    EXPECT_EQ(hookEvents.mid(hookEvents.size() - 2), (QStringList{u"abort on"_s, u"groups on"_s}))
        << "and no end-of-write sound for a tool that is closing";
}

TEST_F(FirmwareFixture, ADroppedLinkEndsTheWriteWithItsReason) {
    loadExample();
    int sent = 0;
    peer.onAnyLine([&](const QByteArray& line) {
        if (!line.startsWith("ZVK+DFP="))
            return;
        // The first three frames are acknowledged; on the fourth the link goes down and the
        // terminal's master side closes.
        if (++sent < 4) {
            peer.write("ZVKOK\r\n");
            return;
        }
        state.setLinkUp(false);
        peer.closeMaster();
    });
    EXPECT_EQ(service.dataFlash.writeImages(), DataFlashText::Interrupted(4, 25));
    EXPECT_EQ(sent, 4);
    EXPECT_EQ(ui.lastStatus(), DataFlashText::Interrupted(4, 25));
    // The link-loss message comes just before the line that says where the write ended.
    EXPECT_EQ(ui.progress.mid(ui.progress.size() - 2),
              (QStringList{DataFlashText::LinkLost, DataFlashText::Interrupted(4, 25)}));
    expectEndedConsistently();
}

TEST_F(FirmwareFixture, ChipPresenceCheckAndReflash) {
    peer.on("ZVK+DFI?", "DFI=1F2600\r\n", 0, 1);
    // A "DFI=1F2600" reply is reported as a 16 Mbit chip; the presence field is emptied first,
    // then filled.
    EXPECT_EQ(service.dataFlash.checkPresence(), u" Чип DataFlash 16 Mbit - OK !!!"_s);
    EXPECT_EQ(presence, (QStringList{QString(), u" Чип DataFlash 16 Mbit - OK !!!"_s}));
    // A reply of a wrong kind is reported as it came and leaves the presence field empty.
    peer.on("ZVK+DFI?", "OK\r\n", 0, 1);
    EXPECT_EQ(service.dataFlash.checkPresence(), u" Ошибка в ответе: OK"_s);
    EXPECT_EQ(presence.last(), QString()) << "emptied, and a wrong line names no chip";

    peer.on("ZVK+DFV?", "DFV=0A40\r\n");
    // In "DFV=0A40", 0x0A gives 10 FLASH pages and 0x40 gives 64 EEPROM frames; the contents hook
    // gets both fields joined by '|', emptied first.
    EXPECT_EQ(service.dataFlash.checkContents(), u" Страниц FLASH: 10, фрэймов EEPROM: 64"_s);
    EXPECT_EQ(contents, (QStringList{u"|"_s, u" Страниц FLASH: 10, фрэймов EEPROM: 64|"_s}));

    peer.on("ZVK+RLMORVEX?", "RLMORVEX=5AQ\r\n");
    EXPECT_EQ(service.dataFlash.readRebootCode(), u" Код перезагрузки Morvexa: 5A"_s);
    EXPECT_EQ(rebootCode, (QStringList{QString(), u"Код: 5A"_s}));

    ui.confirmAnswer = false;
    // Erase chip, erase page zero and enter loader each ask first; declined, each returns nothing
    // and sends nothing.
    for (auto click : {&DataFlash::eraseChip, &DataFlash::erasePageZero, &DataFlash::enterLoader})
        EXPECT_EQ((service.dataFlash.*click)(), std::nullopt);
    pump(50);
    EXPECT_EQ(peer.lines(), (QList<QByteArray>{"ZVK+DFI?", "ZVK+DFI?", "ZVK+DFV?", "ZVK+RLMORVEX?"}))
        << "a cancelled confirmation sends nothing";

    ui.confirmAnswer = true;
    // Entering the loader stops the status poll, and that is the only recorded hook event of this
    // test.
    peer.on("ZVK+JampToBootLoader", "Refresh firmware start ...\r\n");
    EXPECT_EQ(service.dataFlash.enterLoader(), u" Команда выполнена успешно."_s);
    EXPECT_EQ(hookEvents, QStringList{u"poll stopped"_s});
    peer.on("ZVK+DF0PC?", "ZVKOK\r\n");
    EXPECT_EQ(service.dataFlash.erasePageZero(), u" Нулевая разметочная страница DataFlash стёрта."_s);
}

TEST_F(FirmwareFixture, EepromReadTakesOnlyTheExactLength) {
    // The EEPROM read needs the cable in config mode.
    state.setCableMode(CableConfig);
    QByteArray bytes(30, '\0');
    bytes[5] = 0x41;
    // The reply's hex data is two digits, one byte, short. The request carries the length in hex:
    // 30 is "01E".
    peer.on("ZVK+EEPROM01E?", "EEPROM=" + PlainHex(bytes).chopped(2) + "\r\n", 0, 1);
    QStringList listing;
    service.eepromTools.setListing([&](const QStringList& lines) { listing = lines; });
    // A reply of the wrong length is an error and no listing is produced.
    EXPECT_EQ(service.eepromTools.read(u"30"_s), u" Ошибка длины ответа"_s);
    EXPECT_TRUE(listing.isEmpty());

    peer.on("ZVK+EEPROM01E?", "EEPROM=" + PlainHex(bytes) + "\r\n", 0, 1);
    EXPECT_EQ(service.eepromTools.read(u"30"_s), u" EEPROM успешно считано."_s);
    ASSERT_EQ(listing.size(), 30);
    // One listing line per byte: a four-digit address, the hex, decimal and text forms of the
    // value.
    EXPECT_EQ(listing[5], u"0005   0x41   Dec=65   Txt=A"_s);
    EXPECT_EQ(service.eepromTools.readout().bytes().left(30), bytes);

    // 4096 is refused with a range error box and nothing is read.
    EXPECT_EQ(service.eepromTools.read(u"4096"_s), std::nullopt);
    EXPECT_EQ(ui.boxes, QStringList{u"error:"_s + EepromText::BadRange});
    // Builds the EEPROM image from the readout with the given length, so its byte 5 is the 0x41
    // that was read.
    EXPECT_TRUE(service.eepromTools.generate(u"30"_s));
    EXPECT_EQ(service.eeprom.N(), 30);
    EXPECT_EQ(service.eeprom.bytes()[5], 0x41);
}

TEST_F(FirmwareFixture, AdapterCommandsWaitForTheirOwnReply) {
    state.setCableMode(CableConfig);
    // The reply brings "ZVKOK" and "MBAD BUSY" before "ZVKOK_MB"; the command only ends as done on
    // its own "ZVKOK_MB".
    peer.on("ZVK+TFW_MBAD26", "ZVKOK\r\nMBAD BUSY\r\nZVKOK_MB\r\n");
    EXPECT_EQ(service.adapterFirmware.run(2), u" Команда выполнена."_s);
    EXPECT_EQ(ui.progress.mid(ui.progress.size() - 3),
              (QStringList{QString(), u" Запрос ..."_s, u" Команда выполнена."_s}));
    bool cleared = false;
    // Command 0 also clears the chip presence shown, through this callback.
    service.adapterFirmware.setPresenceCleared([&] { cleared = true; });
    peer.on("ZVK+DFI_MBAD26", "ZVKOK_MB\r\n");
    EXPECT_EQ(service.adapterFirmware.run(0), u" Команда выполнена."_s);
    EXPECT_TRUE(cleared);

    state.setLinkUp(false);
    peer.clearReceived();
    ui.events.clear();
    // With the link down every adapter command returns nothing, sends nothing and opens no window.
    for (int i = 0; i < AdapterFirmwareCommands().size(); ++i)
        EXPECT_EQ(service.adapterFirmware.run(i), std::nullopt);
    pump(50);
    EXPECT_TRUE(peer.received().isEmpty());
    EXPECT_TRUE(ui.events.isEmpty()) << "no window without a usable link";
}

} // namespace
