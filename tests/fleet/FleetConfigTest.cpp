// The fleet's options and config file, its ISO 8601 times, and the event-driven engine's verdicts on
// what a connection receives.

#include "fleet/Exchange.h"
#include "fleet/FleetConfig.h"
#include "status/StatusRead.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace zvk;
using namespace zvk::fleet;

TEST(FleetConfigFile, ReadsEveryOptionAndTheCommandLineWins) {
    FleetConfig c;
    QString error;
    ASSERT_TRUE(readConfigText("# a comment\n; another\n\nlisten = 10.1.2.3:7800\ndb=/var/lib/zvk35/fleet.db\n"
                               "poll = 30\nallow = 10.0.0.0/8, 192.168.5.17\nkeep-days = 7\nthreads=3\n",
                               c, &error))
        << error.toStdString();
    EXPECT_EQ(c.listenAddress, QHostAddress(QStringLiteral("10.1.2.3")));
    EXPECT_EQ(c.listenPort, 7800);
    EXPECT_EQ(c.db, QStringLiteral("/var/lib/zvk35/fleet.db"));
    EXPECT_EQ(c.pollSeconds, 30);
    EXPECT_TRUE(c.allow.accepts(QHostAddress(QStringLiteral("10.9.9.9"))));
    EXPECT_FALSE(c.allow.accepts(QHostAddress(QStringLiteral("192.168.5.18"))));
    EXPECT_EQ(c.keepDays, 7);
    EXPECT_EQ(c.sessionThreads(), 3);
}

struct BadLine {
    const char* name;
    QByteArray text;
    const char* says;
};

class FleetConfigBadLine : public ::testing::TestWithParam<BadLine> {};

TEST_P(FleetConfigBadLine, IsRefusedWithItsLineNumber) {
    FleetConfig c;
    const FleetConfig before = c;
    QString error;
    EXPECT_FALSE(readConfigText(GetParam().text, c, &error));
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().says))) << error.toStdString();
    // Nothing of a refused file is taken.
    EXPECT_EQ(c.pollSeconds, before.pollSeconds);
    EXPECT_EQ(c.db, before.db);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FleetConfigBadLine,
    ::testing::Values(BadLine{"NoEquals", "poll = 5\nlisten 7778\n", "line 2"},
                      BadLine{"UnknownKey", "\n\nport = 7778\n", "line 3: unknown key \"port\""},
                      BadLine{"CommandLineOnlyKey", "json = 1\n", "unknown key"},
                      BadLine{"NotANumber", "poll = fast\n", "line 1: poll"},
                      BadLine{"Overflow", "poll = 99999999999999999999\n", "poll"},
                      BadLine{"PortTooHigh", "listen = 65536\n", "listen"},
                      BadLine{"BadAddress", "listen = 300.1.1.1:7778\n", "listen"},
                      BadLine{"BadAllow", "db = x.db\nallow = 10.0.0.0/33\n", "line 2: allow"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TimeCase {
    const char* name;
    const char* text;
    qint64 utcMs; // -1: refused; -2: local time of 2026-12-13 10:00
};

class FleetTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(FleetTime, IsReadAsIso8601) {
    const auto t = parseTime(QString::fromLatin1(GetParam().text));
    if (GetParam().utcMs == -1) {
        EXPECT_FALSE(t.has_value());
        return;
    }
    ASSERT_TRUE(t.has_value());
    const qint64 expected = GetParam().utcMs == -2
                                ? QDateTime(QDate(2026, 12, 13), QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch()
                                : GetParam().utcMs;
    EXPECT_EQ(*t, expected);
}

constexpr qint64 Dec13At10Utc = 1797156000000; // 2026-12-13T10:00:00Z
INSTANTIATE_TEST_SUITE_P(
    Cases, FleetTime,
    ::testing::Values(TimeCase{"Utc", "2026-12-13T10:00:00Z", Dec13At10Utc},
                      TimeCase{"Milliseconds", "2026-12-13T10:00:00.250Z", Dec13At10Utc + 250},
                      TimeCase{"Offset", "2026-12-13T13:00:00+03:00", Dec13At10Utc},
                      TimeCase{"OffsetWithoutColon", "2026-12-13T05:30-0430", Dec13At10Utc},
                      TimeCase{"LocalWithoutZone", "2026-12-13 10:00", -2},
                      TimeCase{"EpochMilliseconds", "1797156000000", Dec13At10Utc},
                      TimeCase{"NoSuchDay", "2026-02-30T10:00:00Z", -1},
                      TimeCase{"NoSuchHour", "2026-12-13T25:00:00Z", -1},
                      TimeCase{"Garbage", "yesterday", -1}, TimeCase{"Empty", "", -1},
                      TimeCase{"OffsetOutOfRange", "2026-12-13T10:00:00+24:00", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FleetTime, IsWrittenInUtcWithTheZone) {
    EXPECT_EQ(isoTime(Dec13At10Utc + 5), QStringLiteral("2026-12-13T10:00:00.005Z"));
}

TEST(FleetExchange, OneRequestAtATimeAndWhatEndsIt) {
    Exchange x;
    EXPECT_EQ(x.line("ZVK0102"), Exchange::LineUse::Stray) << "nothing was asked";
    const Request status = StatusRead::text(20000);
    EXPECT_EQ(x.start(status, 1000), QByteArray("ZVK+TS?\r\n"));
    EXPECT_TRUE(x.busy());
    EXPECT_EQ(x.deadline(), 21000);
    EXPECT_EQ(x.line("ZVK0102"), Exchange::LineUse::Ended);
    Reply r = x.takeReply();
    EXPECT_EQ(r.status, ReplyStatus::Answered);
    EXPECT_EQ(r.data, QByteArray("ZVK0102"));
    EXPECT_EQ(x.line("ZVK0102"), Exchange::LineUse::Stray) << "a second answer answers nothing";

    // The first line decides a status read, whatever it is.
    x.start(status, 0);
    EXPECT_EQ(x.line("ERROR"), Exchange::LineUse::Ended);
    EXPECT_EQ(x.takeReply().status, ReplyStatus::OtherLine);

    // A named reply passes over the lines before it.
    x.start(Request::namedLine("ZVK+VT?", TermCRLF, "VT=", Match::Prefix, 15000), 0);
    EXPECT_EQ(x.line("ZVK+VT?"), Exchange::LineUse::Skipped);
    EXPECT_EQ(x.line("VT=001E"), Exchange::LineUse::Ended);
    EXPECT_EQ(x.takeReply().data, QByteArray("VT=001E"));

    x.start(status, 0);
    x.expire();
    EXPECT_FALSE(x.busy());
    EXPECT_EQ(x.takeReply().status, ReplyStatus::NoReply);
    x.start(status, 0);
    x.cancel();
    EXPECT_EQ(x.takeReply().status, ReplyStatus::Cancelled);
}

TEST(FleetExchange, ModbusFramesEndByLengthOrByTheSlavesRefusal) {
    Exchange x;
    const Request read = StatusRead::modbus();
    x.start(read, 0);
    QByteArray reply = QByteArray::fromHex("1F0388") + QByteArray(136, '\x01');
    const quint16 crc = Crc16(reply);
    reply.append(char(crc & 0xFF)).append(char(crc >> 8));
    EXPECT_EQ(x.bytes(reply.left(100)), Exchange::LineUse::Skipped);
    EXPECT_EQ(x.bytes(reply.mid(100)), Exchange::LineUse::Ended);
    EXPECT_EQ(x.takeReply().status, ReplyStatus::Answered);

    x.start(read, 0);
    QByteArray refusal = QByteArray::fromHex("1F8302");
    const quint16 c2 = Crc16(refusal);
    refusal.append(char(c2 & 0xFF)).append(char(c2 >> 8));
    EXPECT_EQ(x.bytes(refusal), Exchange::LineUse::Ended);
    EXPECT_EQ(x.takeReply().status, ReplyStatus::Refused);
    EXPECT_EQ(x.line("ZVK"), Exchange::LineUse::Stray);
}
