#include "link/OperationLog.h"
#include "link/Frames.h"

#include "Recorder.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace zvk;
using zvk::test::RecorderLogView;

namespace {
struct LogFixture : ::testing::Test {
    LogFixture() { log.setView(&view); }
    OperationLog log;
    RecorderLogView view;
};
} // namespace

TEST_F(LogFixture, CommandAndReplyAreSeparatedByBlankLines) {
    log.WriteInfToRich(QStringLiteral("Старт прослушивания сокета"));
    log.serialSent("ZVK+VT?");
    log.serialReceived("VT=0102030000");
    EXPECT_EQ(view.texts(), (QStringList{QStringLiteral("Старт прослушивания сокета"),
                                         {},
                                         QStringLiteral("ZVK+VT?"),
                                         {},
                                         QStringLiteral("VT=0102030000")}));
    EXPECT_EQ(view.lines[2].colour, rgb(255, 0, 0));
    EXPECT_EQ(view.lines[4].colour, rgb(0, 0, 255));
}

TEST_F(LogFixture, FirstEntryRules) {
    // A received line is preceded by a blank line even in an empty log; sent and info lines are not.
    struct Case {
        LogKind kind;
        int lines;
    };
    for (const Case c : {Case{LogKind::SerialReceived, 2}, Case{LogKind::TcpReceived, 2},
                         Case{LogKind::SerialSent, 1}, Case{LogKind::TcpSent, 1}, Case{LogKind::Info, 1}}) {
        OperationLog fresh;
        RecorderLogView v;
        fresh.setView(&v);
        fresh.write(c.kind, QStringLiteral("x"));
        EXPECT_EQ(v.lines.size(), c.lines) << int(c.kind);
        EXPECT_EQ(v.lines.last().colour, OperationLog::colour(c.kind));
    }
}

TEST_F(LogFixture, RunsOfOneKindAndInfoLines) {
    log.serialSent("A");
    log.serialSent("B");
    log.serialSent("C");
    EXPECT_EQ(view.texts(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    log.WriteInfToRich(QStringLiteral("i1"));
    log.WriteInfToRich(QStringLiteral("i2"));
    EXPECT_EQ(view.texts().mid(3), (QStringList{{}, QStringLiteral("i1"), {}, QStringLiteral("i2")}));
    log.tcpSent("T");
    EXPECT_EQ(view.lines.last().colour, rgb(255, 0, 255));
    log.tcpReceived("R");
    EXPECT_EQ(view.lines.last().colour, rgb(128, 0, 128));
}

TEST_F(LogFixture, ClearKeepsTheLastKind) {
    log.serialSent("A");
    log.clear();
    EXPECT_TRUE(view.lines.isEmpty());
    EXPECT_EQ(log.LastLogKind(), LogKind::SerialSent);
    log.serialSent("B"); // same kind: no blank line
    log.WriteInfToRich(QStringLiteral("i"));
    EXPECT_EQ(view.texts(), (QStringList{QStringLiteral("B"), {}, QStringLiteral("i")}));

    log.clear();
    log.serialReceived("R"); // received after clear, other kind: blank line though the log is empty
    EXPECT_EQ(view.texts(), (QStringList{{}, QStringLiteral("R")}));
}

TEST_F(LogFixture, TimeMarks) {
    EXPECT_EQ(OperationLog::TimeMark(QTime(9, 5, 3, 42)), QStringLiteral("9:05:03.042 >"));
    EXPECT_EQ(OperationLog::TimeMark(QTime(23, 59, 59, 999)), QStringLiteral("23:59:59.999 >"));
    log.setTimeMarks(true);
    log.serialSent("A");
    log.serialReceived("1F 03 ");
    ASSERT_EQ(view.lines.size(), 3);
    EXPECT_TRUE(view.lines[0].text.endsWith(QStringLiteral(" >A")));
    EXPECT_TRUE(view.lines[1].text.isEmpty()) << "separator lines carry no mark";
    EXPECT_TRUE(view.lines[2].text.contains(QStringLiteral(".")));
    EXPECT_TRUE(view.lines[2].text.endsWith(QStringLiteral(" >1F 03 ")));
}

TEST_F(LogFixture, WireTextIsWindows1251) {
    log.serialReceived(toWire(QStringLiteral("АПН=internet")));
    EXPECT_EQ(view.lines.last().text, QStringLiteral("АПН=internet"));
}

// A flood of received lines is shown up to the limit and then counted; the count comes as one
// information line once the flood pauses, and received lines show again after a quiet second.
TEST_F(LogFixture, FloodOfReceivedLinesCollapsesIntoACount) {
    const int flood = OperationLog::FloodLinesPerSecond;
    for (int i = 0; i < flood + 800; ++i)
        log.tcpReceived("ABCDEFGH");
    EXPECT_EQ(view.texts().count(QStringLiteral("ABCDEFGH")), flood);
    EXPECT_EQ(log.hiddenLines(), 800);

    log.tcpSent("ZVK+TS?"); // the count goes before the next entry of another kind
    const QStringList texts = view.texts();
    ASSERT_GE(texts.size(), 4);
    EXPECT_EQ(texts.mid(texts.size() - 4),
              (QStringList{{}, OperationLog::hiddenLinesText(800), {}, QStringLiteral("ZVK+TS?")}));
    EXPECT_EQ(view.lines[view.lines.size() - 3].colour, OperationLog::colour(LogKind::Info));

    // Still flooding within the second: hidden, and counted by the timer once it is over.
    log.serialReceived("OK");
    EXPECT_EQ(log.hiddenLines(), 1);
    QTest::qWait(1100);
    EXPECT_EQ(log.hiddenLines(), 0);
    EXPECT_EQ(view.texts().last(), OperationLog::hiddenLinesText(1));

    QTest::qWait(1000); // a quiet second ends the flood
    log.serialReceived("OK");
    EXPECT_EQ(view.texts().last(), QStringLiteral("OK"));
}

// Long lines within the line budget still flood the screen and the file by their bytes: past the
// byte budget of a second they are counted like any flood. What is shown of a long line is cut to
// ShownLineBytes characters with its length; the wire's bytes are characters of its code page.
TEST_F(LogFixture, LongLinesAreCutAndCountAgainstTheByteBudget) {
    struct Case {
        QByteArray line;
        QString shown;
    };
    const qsizetype n = OperationLog::ShownLineBytes;
    const QList<Case> cases{
        {QByteArray(n, 'A'), QString(n, QLatin1Char('A'))},
        {QByteArray(n + 1, 'A'), QString(n, QLatin1Char('A')) + QStringLiteral("… (1025 байт)")},
        {toWire(QStringLiteral("Ж")).repeated(65000),
         QString(n, QChar(u'Ж')) + QStringLiteral("… (65000 байт)")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OperationLog::shownReceivedText(c.line), c.shown) << c.line.size();

    const QByteArray line(65000, 'x');
    const int fit = int(OperationLog::FloodBytesPerSecond / line.size()); // far fewer than the line budget
    ASSERT_LT(fit, OperationLog::FloodLinesPerSecond);
    for (int i = 0; i < 190; ++i)
        log.tcpReceived(line);
    const QString shown = OperationLog::shownReceivedText(line);
    EXPECT_EQ(view.texts().count(shown), fit);
    EXPECT_EQ(log.hiddenLines(), 190 - fit);
    for (const RecorderLogView::Line& l : view.lines)
        EXPECT_LE(l.text.size(), n + 20);

    // Lines dropped for never ending count the same: within the flood, their notes are hidden too.
    const qint64 hidden = log.hiddenLines();
    log.droppedLine(65536, 65537);
    EXPECT_EQ(log.hiddenLines(), hidden + 1);
}
