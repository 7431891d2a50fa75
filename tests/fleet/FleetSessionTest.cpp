// Sessions of the fleet service against real TCP peers: replies never cross between controllers, a
// redialled controller replaces its older connection, failures stay with the connection that had
// them, junk and floods are closed at their limits without slowing the others, and the poll phases
// spread over the period.

#include "FleetFixture.h"
#include "fleet/Session.h"
#include "fleet/Shard.h"
#include "status/StatusRecord.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <map>

using namespace zvk;
using namespace zvk::fleet;
using namespace zvk::test;

namespace {

int t1Of(const StoredBlock& b) {
    return int(b.record.value(StatusField::T1_1));
}

bool hasEvent(const QList<StoredEvent>& events, EventKind kind, const QString& text = {}) {
    return std::any_of(events.begin(), events.end(), [&](const StoredEvent& e) {
        return e.kind == kind && (text.isEmpty() || e.text == text);
    });
}

} // namespace

using FleetSessions = FleetFixture;

TEST_F(FleetSessions, TwoControllersAnsweringAtOnceNeverCross) {
    startService();
    // Each answers in three pieces 30 ms apart, so their replies are on the wire at the same time.
    TcpClient a(port());
    TcpClient b(port());
    a.answerStatus(fleetBlock(1001, 11).reply() + "\r\n", 3, 30);
    b.answerStatus(fleetBlock(2002, 44).reply() + "\r\n", 3, 30);
    ASSERT_TRUE(waitBlocks(1001, 3));
    ASSERT_TRUE(waitBlocks(2002, 3));
    for (const StoredBlock& block : blocksOf(1001)) {
        EXPECT_EQ(block.controller, 1001);
        EXPECT_EQ(t1Of(block), 11);
        EXPECT_EQ(block.block, fleetBlock(1001, 11).reply());
    }
    for (const StoredBlock& block : blocksOf(2002))
        EXPECT_EQ(t1Of(block), 44);
    const auto row = rowOf(1001);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->connected);
    EXPECT_EQ(row->address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(row->firmware, QStringLiteral("20.20.1"));
    EXPECT_EQ(row->failures, 0);
}

TEST_F(FleetSessions, ARedialledControllerReplacesItsOlderConnection) {
    startService();
    TcpClient first(port(), "127.0.0.2");
    first.answerStatus(fleetBlock(77).reply() + "\r\n");
    ASSERT_TRUE(waitBlocks(77, 1));
    // The GPRS link dropped without a FIN: the first connection still stands when the controller
    // redials from another address.
    TcpClient second(port(), "127.0.0.3");
    second.answerStatus(fleetBlock(77).reply() + "\r\n");
    EXPECT_TRUE(first.waitClosedByTool(5000));
    const int before = int(blocksOf(77).size());
    ASSERT_TRUE(waitBlocks(77, before + 2));
    const auto row = rowOf(77);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->connected) << "the newer connection holds the controller";
    EXPECT_EQ(row->address, QStringLiteral("127.0.0.3"));
    ASSERT_TRUE(pumpUntil([&] { return hasEvent(eventsOf(77), EventKind::Disconnected, CloseReason::Replaced); }));
    EXPECT_EQ(second.socket.state(), QAbstractSocket::ConnectedState);
}

struct FaultCase {
    const char* name;
    std::function<QByteArray()> reply; // empty: no reply at all
};

class FleetFaults : public FleetFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FleetFaults, AreCountedForTheirConnectionOnlyAndEndItAtTheLimit) {
    startService();
    TcpClient good(port(), "127.0.0.4");
    good.answerStatus(fleetBlock(500).reply() + "\r\n");
    ASSERT_TRUE(waitBlocks(500, 1));

    // The faulty controller identifies itself first, then goes wrong.
    TcpClient faulty(port(), "127.0.0.5");
    faulty.answerStatus(fleetBlock(600).reply() + "\r\n");
    ASSERT_TRUE(waitBlocks(600, 1));
    const auto reply = GetParam().reply;
    faulty.onLine = [&](const QByteArray& line) {
        if (line == "ZVK+TS?" && reply)
            faulty.send(reply() + "\r\n");
    };
    // Three failed polls in a row end the connection.
    EXPECT_TRUE(faulty.waitClosedByTool(10000));
    ASSERT_TRUE(pumpUntil([&] {
        const auto row = rowOf(600);
        return row && row->failures >= config.limits.maxFailures && !row->connected;
    }));
    EXPECT_TRUE(hasEvent(eventsOf(600), EventKind::PollFailed));
    EXPECT_TRUE(hasEvent(eventsOf(600), EventKind::Disconnected, CloseReason::Failures));

    const int goodBefore = int(blocksOf(500).size());
    ASSERT_TRUE(waitBlocks(500, goodBefore + 1));
    const auto goodRow = rowOf(500);
    ASSERT_TRUE(goodRow);
    EXPECT_EQ(goodRow->failures, 0);
    EXPECT_TRUE(goodRow->connected);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FleetFaults,
    ::testing::Values(
        FaultCase{"BadCrc",
                  [] {
                      QByteArray r = fleetBlock(600).reply();
                      r[r.size() - 1] = r.back() == '0' ? '1' : '0';
                      return r;
                  }},
        FaultCase{"OtherLine", [] { return QByteArray("ERROR"); }},
        FaultCase{"ShortBlock", [] { return AddCRC(fleetBlock(600).text().left(40)); }},
        FaultCase{"Silence", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

struct FloodCase {
    const char* name;
    QByteArray junk;
    QString reason;
};

class FleetFloods : public FleetFixture, public ::testing::WithParamInterface<FloodCase> {};

TEST_P(FleetFloods, AreClosedAtTheirLimitWithoutSlowingTheOthers) {
    startService();
    TcpClient good(port(), "127.0.0.6");
    good.answerStatus(fleetBlock(900).reply() + "\r\n");
    ASSERT_TRUE(waitBlocks(900, 1));

    // Known first, so that its departure and its reason are stored.
    TcpClient bad(port(), "127.0.0.7");
    bad.answerStatus(fleetBlock(901).reply() + "\r\n");
    ASSERT_TRUE(waitBlocks(901, 1));
    bad.send(GetParam().junk);
    EXPECT_TRUE(bad.waitClosedByTool(5000));
    EXPECT_TRUE(pumpUntil([&] { return hasEvent(eventsOf(901), EventKind::Disconnected, GetParam().reason); }));

    // The well-behaved controller is still polled on its period.
    const int before = int(blocksOf(900).size());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitBlocks(900, before + 2, 5000));
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_GE(service->stats().limitCloses.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, FleetFloods,
    ::testing::Values(FloodCase{"LineWithoutEnd", QByteArray(64 * 1024, 'A'), CloseReason::LineTooLong},
                      FloodCase{"ManyLines", QByteArray("JUNK\r\n").repeated(2000), CloseReason::FloodLines},
                      FloodCase{"ManyBytes", (QByteArray(8000, 'B') + "\r\n").repeated(200), CloseReason::FloodBytes}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FleetPhases, SpreadEvenlyOverThePeriodAndStayTheSameAcrossReconnects) {
    constexpr qint64 Period = 10000;
    std::map<qint64, int> perSecond;
    for (quint64 id = 1; id <= 10000; ++id) {
        const qint64 slot = pollSlot(id, Period, 1'000'000);
        EXPECT_GT(slot, 1'000'000);
        EXPECT_LE(slot, 1'000'000 + Period);
        ++perSecond[(slot % Period) / 1000];
        // The same phase whenever asked, and one period later the next time.
        EXPECT_EQ(pollSlot(id, Period, 5'000'123) % Period, slot % Period);
        EXPECT_EQ(pollSlot(id, Period, slot), slot + Period);
    }
    ASSERT_EQ(perSecond.size(), 10u);
    for (const auto& [second, count] : perSecond) {
        EXPECT_GT(count, 850) << "second " << second;
        EXPECT_LT(count, 1150) << "second " << second;
    }
    // Neighbouring identifiers (a fleet numbered in order) do not bunch up.
    EXPECT_NE(pollSlot(1, Period, 0) / 1000, pollSlot(2, Period, 0) / 1000);
}

// The engineer's tool takes a controller over: the poll stops, bytes pass both ways unchanged, and
// polling resumes when the tool leaves.
TEST_F(FleetSessions, ARemoteSessionTakesTheControllerOverAndGivesItBack) {
    startService();
    TcpClient controller(port());
    int polls = 0;
    const QByteArray status = fleetBlock(3131).reply() + "\r\n";
    controller.onLine = [&](const QByteArray& line) {
        if (line == "ZVK+TS?") {
            ++polls;
            controller.send(status);
        } else if (line == "ZVK+VT?") {
            controller.send("VT=001E0005\r\n");
        }
    };
    ASSERT_TRUE(waitBlocks(3131, 2));

    // The tool's connection as the API hands it over: accepted here, then given to the session.
    QTcpServer relayEnd;
    ASSERT_TRUE(relayEnd.listen(QHostAddress::LocalHost, 0));
    QTcpSocket tool;
    tool.connectToHost(QHostAddress::LocalHost, relayEnd.serverPort());
    ASSERT_TRUE(pumpUntil([&] { return relayEnd.hasPendingConnections(); }));
    QTcpSocket* far = relayEnd.nextPendingConnection();
    EXPECT_EQ(service->relay(999, far, {}, {}, QStringLiteral("test")), RelayResult::UnknownController);
    ASSERT_EQ(service->relay(3131, far, "ZVK+VT?\r\n", {}, QStringLiteral("engineer@127.0.0.1")),
              RelayResult::Started);

    QByteArray got;
    QObject::connect(&tool, &QTcpSocket::readyRead, [&] { got += tool.readAll(); });
    ASSERT_TRUE(pumpUntil([&] { return got.contains("VT=001E0005\r\n"); }));
    // The tool's own status read goes through too, and its reply comes back whole.
    got.clear();
    tool.write("ZVK+TS?\r\n");
    ASSERT_TRUE(pumpUntil([&] { return got == status; }));
    // While the tool holds it the fleet polls no more: only the tool's request reached it.
    const int pollsHeld = polls;
    const int stored = int(blocksOf(3131).size());
    pumpUntil([] { return false; }, 2500);
    EXPECT_EQ(polls, pollsHeld);
    EXPECT_EQ(blocksOf(3131).size(), stored);
    EXPECT_EQ(service->relay(3131, &tool, {}, {}, QStringLiteral("second")), RelayResult::Busy)
        << "one remote session at a time";

    tool.disconnectFromHost();
    ASSERT_TRUE(waitBlocks(3131, stored + 1, 5000)) << "polling resumes after the tool leaves";
    const auto events = eventsOf(3131);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const StoredEvent& e) {
        return e.kind == EventKind::Remote && e.text == QStringLiteral("opened for engineer@127.0.0.1");
    }));
    EXPECT_TRUE(pumpUntil([&] {
        const auto ev = eventsOf(3131);
        return std::any_of(ev.begin(), ev.end(), [](const StoredEvent& e) {
            return e.kind == EventKind::Remote && e.text.startsWith(QStringLiteral("closed"));
        });
    }));
    EXPECT_EQ(controller.socket.state(), QAbstractSocket::ConnectedState);
}
