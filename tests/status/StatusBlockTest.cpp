/*
 * Tests AcceptStatusBlock, which takes a status block from a text reply or a Modbus read, decodes
 * it into a StatusView, draws it through a StatusRenderer and appends a line to the StatusLog. The
 * fixture gives every call the same view, log, UI recorder, renderer and fixed time, so state
 * carries over from one call to the next. CountingRenderer keeps only what the tests inspect.
 * StatusReadFailed marks an existing view as stale without decoding anything.
 */
#include "status/StatusBlock.h"
#include "BlockBuilder.h"
#include "Files.h"
#include "Recorder.h"
#include "status/StatusLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zvk;
using zvk::test::BlockBuilder;
using zvk::test::RecorderUi;

namespace {

class CountingRenderer : public StatusRenderer {
public:
    void render(const StatusView& view) override {
        ++renders;
        lastLabel = view.sLabel2;
        lastFreshness = view.freshness;
        // True whenever the view holds a configuration echo at the moment of drawing.
        echoShown = !view.echo.isEmpty();
    }
    int renders = 0;
    QString lastLabel;
    StatusFreshness lastFreshness;
    bool echoShown = false;
};

class StatusBlockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The LOG folder must exist for log lines to be written; one test removes it to make
        // writing fail.
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("LOG")));
        log.setAppDir(dir.path());
    }
    QByteArray logFile() const { return zvk::test::fileBytes(log.filePath()); }
    StatusBlockOutcome accept(const QByteArray& block, StatusSource source) {
        return AcceptStatusBlock(block, source, view, log, ui, &renderer, Now);
    }

    // Fixed time that fills the date and time fields at the start of each log line.
    const QDateTime Now{QDate(2024, 1, 2), QTime(3, 4, 5)};
    QTemporaryDir dir;
    StatusLog log;
    StatusView view;
    RecorderUi ui;
    CountingRenderer renderer;
};

} // namespace

TEST_F(StatusBlockTest, TextReplyIsDecodedDrawnAndLogged) {
    // A full block for version 20.20.1 with the value 5 at offset 14, shown as "IMEI: 5".
    const auto r = accept(BlockBuilder().version(20, 20, 1).set32(14, 5).reply(), StatusSource::TextReply);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.outcome, QString());
    EXPECT_EQ(renderer.renders, 1);
    EXPECT_EQ(renderer.lastLabel, QStringLiteral("20.20"));
    EXPECT_EQ(ui.status2, QStringLiteral("IMEI: 5"));
    EXPECT_TRUE(view.echo.isEmpty());
    const QByteArray line = logFile();
    EXPECT_TRUE(line.startsWith("02.01.2024;03:04:05;02.01.2024 03:04:05;T1-1=;0;"));
    EXPECT_TRUE(line.endsWith(";\r\n"));
    // 43 separators for this layout, against 39 for the Modbus line below.
    EXPECT_EQ(line.count(';'), 43);
}

TEST_F(StatusBlockTest, ShortTextReplyIsALengthErrorWithoutLogLine) {
    // A length error still draws what could be decoded, but writes no log line and marks the read
    // as failed.
    const auto r = accept(BlockBuilder(140).version(20, 12, 0).set(11, 3).reply(), StatusSource::TextReply);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.outcome, QStringLiteral(" Ошибка длины ответа"));
    EXPECT_EQ(view.sLabel11, QStringLiteral("3")); // what could be read is shown
    EXPECT_EQ(renderer.renders, 1);
    EXPECT_FALSE(QFile::exists(log.filePath()));
    EXPECT_TRUE(renderer.lastFreshness.lastReadFailed) << "what it shows is not a whole block";
}

TEST_F(StatusBlockTest, GarbledTextReplyIsAWrongReply) {
    QByteArray text = BlockBuilder().version(20, 10, 0).text();
    // Skips the three-character "ZVK" prefix, then two hex digits per byte, so this spoils the
    // first digit of byte 38; '?' is not a hex digit.
    text[3 + 2 * 38] = '?'; // the alarm flags
    const auto r = accept(AddCRC(text), StatusSource::TextReply);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.outcome, QStringLiteral(" Ошибка в ответе: ZVK140A000 ..."));
    EXPECT_FALSE(QFile::exists(log.filePath()));
}

TEST_F(StatusBlockTest, ModbusBlockOfNewLayoutIsLoggedWithWhatItHas) {
    // A Modbus block for version 20.12 decodes without error but is marked incomplete; byte 106
    // comes back as the Edit8 echo.
    auto block = BlockBuilder().version(20, 12, 0).allLinks().set(106, 30);
    const auto r = accept(block.modbus(), StatusSource::CableModbus);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.decoded.complete);
    EXPECT_EQ(view.echo.Edit8, QStringLiteral("30"));
    const QByteArray line = logFile();
    EXPECT_EQ(line.count(';'), 39);
    // Values the block does not carry are logged as empty fields.
    EXPECT_TRUE(line.contains("T3-1=;;T3-2=;;T3sr=;;Heater-3=;0;"));
}

TEST_F(StatusBlockTest, LogFailureDoesNotStopDecoding) {
    // Without the LOG folder the first write fails, yet decoding succeeds and the error goes to
    // status1 exactly once.
    ASSERT_TRUE(QDir(dir.path()).rmdir(QStringLiteral("LOG")));
    const auto first = accept(BlockBuilder().version(20, 10, 0).reply(), StatusSource::TextReply);
    EXPECT_TRUE(first.ok);
    EXPECT_FALSE(first.logError.isEmpty());
    const auto second = accept(BlockBuilder().version(20, 10, 1).reply(), StatusSource::TextReply);
    EXPECT_TRUE(second.ok);
    EXPECT_TRUE(second.logError.isEmpty());
    EXPECT_EQ(view.sLabel8, QStringLiteral("1"));
    EXPECT_EQ(ui.status1, QStringList{first.logError});
}

TEST_F(StatusBlockTest, FailedReadMarksTheViewAndLeavesTheEchoAlone) {
    const auto block = BlockBuilder().version(20, 12, 0).allLinks().set(106, 30);
    ASSERT_TRUE(accept(block.modbus(), StatusSource::CableModbus).ok);
    EXPECT_EQ(renderer.lastFreshness, (StatusFreshness{Now, false}));
    EXPECT_TRUE(renderer.echoShown);

    // A failed read redraws once with lastReadFailed set and hides the echo from the renderer, but
    // keeps it in the view.
    StatusReadFailed(view, &renderer);
    EXPECT_EQ(renderer.renders, 2);
    EXPECT_EQ(renderer.lastFreshness, (StatusFreshness{Now, true}));
    EXPECT_FALSE(renderer.echoShown) << "the fields typed since keep their text";
    EXPECT_EQ(view.echo.Edit8, QStringLiteral("30"));
    StatusReadFailed(view, &renderer);
    EXPECT_EQ(renderer.renders, 2) << "nothing new to show";

    const QDateTime later = Now.addSecs(10);
    // The next good read clears the failure and takes its own time for freshness.
    AcceptStatusBlock(block.modbus(), StatusSource::CableModbus, view, log, ui, &renderer, later);
    EXPECT_EQ(view.freshness, (StatusFreshness{later, false}));
}
