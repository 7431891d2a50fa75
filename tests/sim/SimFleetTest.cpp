// The simulator's fleet: many controllers of one zvk35-sim, each on its own connection to a real
// QTcpServer in the test, each telling its own identifier and site; churn, redials, faults, the
// open-file limit.

#include "SimTestUtil.h"
#include "core/Fleet.h"

#include <QHostAddress>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>
#include <gtest/gtest.h>
#include <map>
#include <sys/resource.h>

using namespace zvk::sim;
using namespace zvk::sim::test;

namespace {

QString arg(const char* text) {
    return QString::fromLatin1(text);
}

// The far end the fleet dials: every connection kept, asked and answered on its own.
class FleetServer {
public:
    FleetServer() {
        server.setListenBacklogSize(1024);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection())
                adopt(s);
        });
        listen(0);
    }
    ~FleetServer() {
        // Before the members the sockets' handlers use are gone: a socket being destroyed still signals.
        const QList<QTcpSocket*> peers = live;
        for (QTcpSocket* s : peers) {
            QObject::disconnect(s, nullptr, nullptr, nullptr);
            delete s;
        }
    }
    bool listen(quint16 port) { return server.listen(QHostAddress::LocalHost, port); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(server.serverPort()); }

    // Stops listening and drops every connection, as a server that is restarted.
    void stop() {
        server.close();
        const QList<QTcpSocket*> peers = live;
        for (QTcpSocket* s : peers)
            s->abort();
    }

    bool waitForLive(int n, int timeoutMs = 5000) {
        return waitUntil([&] { return live.size() >= n; }, timeoutMs);
    }

    // Sends `request` on every live connection; the first line each answers, without its line end.
    std::map<QTcpSocket*, QByteArray> ask(const QByteArray& request, int timeoutMs = 5000) {
        const QList<QTcpSocket*> peers = live;
        for (QTcpSocket* s : peers) {
            received[s].clear();
            s->write(request + "\r\n");
        }
        waitUntil(
            [&] {
                for (QTcpSocket* s : peers) {
                    if (live.contains(s) && !received[s].contains("\r\n"))
                        return false;
                }
                return true;
            },
            timeoutMs);
        std::map<QTcpSocket*, QByteArray> lines;
        for (QTcpSocket* s : peers) {
            if (live.contains(s) && received[s].contains("\r\n"))
                lines[s] = received[s].left(received[s].indexOf("\r\n"));
        }
        return lines;
    }

    QTcpServer server;
    QList<QTcpSocket*> live;
    QHash<QTcpSocket*, QByteArray> received;
    QList<qint64> acceptedAt; // ms on `clock`
    int departed = 0;
    QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();

private:
    void adopt(QTcpSocket* s) {
        live.append(s);
        acceptedAt.append(clock.elapsed());
        QObject::connect(s, &QTcpSocket::readyRead, [this, s] { received[s] += s->readAll(); });
        QObject::connect(s, &QTcpSocket::disconnected, [this, s] {
            live.removeOne(s);
            received.remove(s);
            ++departed;
            s->deleteLater();
        });
    }
};

QByteArray blockOf(const QByteArray& statusLine) {
    return QByteArray::fromHex(statusLine.mid(3, statusLine.size() - 7));
}

qint32 identifierOf(const QByteArray& block) {
    return qFromBigEndian<qint32>(block.constData() + 14);
}

QStringList fleetArgs(const FleetServer& server, int size, std::initializer_list<const char*> more) {
    QStringList a{arg("--fleet"), QString::number(size), arg("--tcp"), server.address()};
    for (const char* m : more)
        a << arg(m);
    return a;
}

TEST(SimFleetIdentifiers, EightDigitsThatNameTheSeedAndTheMember) {
    EXPECT_EQ(fleetIdentifier(7, 0), 17000001);
    EXPECT_EQ(fleetIdentifier(7, 41), 17000042);
    EXPECT_EQ(fleetIdentifier(0, 0), 10000001);
    for (const std::uint32_t seed : {0u, 7u, 89u, 90u, 4294967295u}) {
        for (const int index : {0, MaxFleetSize - 1}) {
            const std::int32_t id = fleetIdentifier(seed, index);
            EXPECT_GE(id, 10'000'000) << seed << " " << index;
            EXPECT_LE(id, 99'999'999) << seed << " " << index;
        }
    }
    EXPECT_NE(fleetMix(7, 0), fleetMix(7, 1));
    EXPECT_NE(fleetMix(7, 0), fleetMix(8, 0));
}

// Each of 50 answers the status read with a valid block of its own: its identifier, distinct in
// the fleet and the same from run to run with the same seed, and site values of its own. The same
// identifier stands in its parameter group and at the head of its EEPROM image, and the controller
// dials from a loopback address of its own that goes with it.
TEST(SimFleet, EachControllerAnswersWithItsOwnIdentifierAndSite) {
    std::map<qint32, QByteArray> firstRun;
    for (const char* seed : {"7", "7", "8"}) {
        SCOPED_TRACE(seed);
        FleetServer server;
        Sim sim(fleetArgs(server, 50, {"--seed", seed, "--static", "--stats", "0.2"}));
        ASSERT_TRUE(sim.started);
        ASSERT_TRUE(server.waitForLive(50));

        const auto statuses = server.ask("ZVK+TS?"); // at the controller's own pace (40 ms)
        ASSERT_EQ(statuses.size(), 50u);
        std::map<qint32, QByteArray> blocks;
        QSet<QByteArray> sites;
        std::map<QTcpSocket*, qint32> idOf;
        for (const auto& [socket, line] : statuses) {
            ASSERT_TRUE(line.startsWith("ZVK") && crcOk(line)) << line.toStdString();
            const QByteArray block = blockOf(line);
            ASSERT_EQ(block.size(), 152);
            const qint32 id = identifierOf(block);
            blocks[id] = block;
            idOf[socket] = id;
            // Dialled from its own loopback address: 127.1.0.1 for the first.
            EXPECT_EQ(socket->peerAddress().toIPv4Address(), 0x7F010000u + quint32(id % 1000000)) << id;
            sites.insert(QByteArray(block).replace(14, 4, QByteArray(4, '\0')));
        }
        ASSERT_EQ(blocks.size(), 50u);
        const qint32 base = seed == QByteArray("8") ? 18000000 : 17000000;
        EXPECT_EQ(blocks.begin()->first, base + 1);
        EXPECT_EQ(blocks.rbegin()->first, base + 50);
        EXPECT_EQ(sites.size(), 50u); // more than the identifier differs

        for (const auto& [socket, line] : server.ask("ZVK+IMEI_EEPROM?")) {
            EXPECT_TRUE(crcOk(line));
            EXPECT_EQ(line.left(20),
                      "IMEI_EEPROM=" + QByteArray::number(idOf[socket], 16).toUpper().rightJustified(8, '0'));
        }
        for (const auto& [socket, line] : server.ask("ZVK+EEPROM004?"))
            EXPECT_EQ(line,
                      "EEPROM=" + QByteArray::number(idOf[socket], 16).toUpper().rightJustified(8, '0'));
        EXPECT_TRUE(sim.waitForError("fleet: 50/50 connected, requests 150 (")) << sim.errors.toStdString();

        // A static site of the same seed gives the same block byte for byte, but for the port of
        // the server it was told to dial, which the block echoes.
        for (auto& [id, block] : blocks)
            block.replace(132, 2, QByteArray(2, '\0'));
        if (firstRun.empty()) {
            firstRun = blocks;
        } else if (seed == QByteArray("7")) {
            int differ = 0;
            for (const auto& [id, block] : blocks)
                differ += firstRun[id] != block;
            EXPECT_EQ(differ, 0);
        }
    }
}

// A fleet's site moves between two reads, by the time that passed: the energy meter counts on.
TEST(SimFleet, SitesMoveWithTheTimeBetweenRequests) {
    FleetServer server;
    Sim sim(fleetArgs(server, 3, {"--seed", "5", "--time-scale", "0"}));
    ASSERT_TRUE(server.waitForLive(3));
    const auto before = server.ask("ZVK+TS?");
    waitUntil([] { return false; }, 2500);
    const auto after = server.ask("ZVK+TS?");
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(after.size(), 3u);
    for (const auto& [socket, line] : before) {
        const auto energy = [](const QByteArray& l) {
            return qFromBigEndian<quint32>(blockOf(l).constData() + 42);
        };
        EXPECT_GT(energy(after.at(socket)), energy(line));
    }
}

// Drops at random across the fleet; each dropped controller dials in again and answers.
TEST(SimFleet, ChurnDropsConnectionsThatDialAgain) {
    FleetServer server;
    Sim sim(fleetArgs(
        server, 20,
        {"--seed", "3", "--static", "--time-scale", "0", "--churn", "72000", "--reconnect-ms", "0"}));
    ASSERT_TRUE(sim.started);
    ASSERT_TRUE(waitUntil([&] { return server.departed >= 10 && server.acceptedAt.size() >= 30; }))
        << server.departed << " dropped, " << server.acceptedAt.size() << " accepted";
    const auto statuses = server.ask("ZVK+TS?");
    EXPECT_GE(statuses.size(), 10u);
    for (const auto& [socket, line] : statuses) {
        EXPECT_TRUE(crcOk(line));
        const qint32 id = identifierOf(blockOf(line));
        EXPECT_TRUE(id >= 13000001 && id <= 13000020) << id;
    }
}

// A fault on the command line hits every controller, each with its own count: every first status
// read comes with a spoiled CRC, every second one is sound.
TEST(SimFleet, AFaultHitsEveryControllerWithItsOwnCount) {
    FleetServer server;
    Sim sim(fleetArgs(server, 10, {"--static", "--time-scale", "0", "--fault", "bad-crc:TS@1"}));
    ASSERT_TRUE(server.waitForLive(10));
    const auto first = server.ask("ZVK+TS?");
    ASSERT_EQ(first.size(), 10u);
    for (const auto& [socket, line] : first)
        EXPECT_FALSE(crcOk(line));
    const auto second = server.ask("ZVK+TS?");
    ASSERT_EQ(second.size(), 10u);
    for (const auto& [socket, line] : second)
        EXPECT_TRUE(crcOk(line));
}

// The server goes away and comes back on its port: every controller dials in again within a few
// seconds, and not all in the same instant.
TEST(SimFleet, AllDialInAgainSpreadOutAfterTheServerRestarts) {
    FleetServer server;
    Sim sim(fleetArgs(server, 30, {"--static", "--time-scale", "0", "--reconnect-ms", "200"}));
    ASSERT_TRUE(server.waitForLive(30));
    const quint16 port = server.server.serverPort();
    server.stop();
    waitUntil([] { return false; }, 300);
    const qsizetype before = server.acceptedAt.size();
    ASSERT_TRUE(server.listen(port));
    ASSERT_TRUE(server.waitForLive(30, 4000)) << server.live.size() << " back";
    const QList<qint64> back = server.acceptedAt.mid(before);
    EXPECT_GT(*std::max_element(back.begin(), back.end()) - *std::min_element(back.begin(), back.end()), 200);
    EXPECT_EQ(server.ask("ZVK+TS?").size(), 30u);
}

// --connect-rate spreads the first dials: ten at 10 a second take about 0.9 s (a margin for a
// busy machine that accepts a few late).
TEST(SimFleet, ConnectRatePacesTheFirstDials) {
    FleetServer server;
    Sim sim(fleetArgs(server, 10, {"--static", "--connect-rate", "10"}));
    ASSERT_TRUE(server.waitForLive(10));
    EXPECT_GE(server.acceptedAt.last() - server.acceptedAt.first(), 600);
}

TEST(SimFleet, AFleetLargerThanTheOpenFileLimitIsRefusedClearly) {
    FleetServer server;
    Sim sim(fleetArgs(server, 1000, {}), [] {
        const rlimit small{256, 256};
        ::setrlimit(RLIMIT_NOFILE, &small);
    });
    ASSERT_TRUE(sim.process.waitForFinished(5000));
    EXPECT_EQ(sim.process.exitCode(), 1);
    const QByteArray err = sim.process.readAllStandardError();
    EXPECT_TRUE(err.contains("1000 controllers need 10")) << err.toStdString();
    EXPECT_TRUE(err.contains("open files (a socket each and ")) << err.toStdString();
    EXPECT_TRUE(err.contains("but the limit is 256 (hard limit 256)")) << err.toStdString();
    EXPECT_TRUE(server.live.isEmpty());
}

TEST(SimFleet, BadFleetOptionsPrintTheUsageAndExitWith2) {
    const QStringList cases[] = {
        {arg("--fleet"), arg("0"), arg("--tcp"), arg("127.0.0.1:7778")},
        {arg("--fleet"), arg("100001"), arg("--tcp"), arg("127.0.0.1:7778")},
        {arg("--fleet"), arg("many"), arg("--tcp"), arg("127.0.0.1:7778")},
        {arg("--fleet"), arg("5"), arg("--pty")},
        {arg("--fleet"), arg("5"), arg("--tcp"), arg("127.0.0.1:7778"), arg("--pty")},
        {arg("--fleet"), arg("5"), arg("--tcp"), arg("127.0.0.1:7778"), arg("--baud"), arg("9600")},
        {arg("--tcp"), arg("127.0.0.1:7778"), arg("--churn"), arg("10")},
        {arg("--tcp"), arg("127.0.0.1:7778"), arg("--stats"), arg("1")},
        {arg("--fleet"), arg("5"), arg("--tcp"), arg("127.0.0.1:7778"), arg("--churn"), arg("-1")},
        {arg("--fleet"), arg("5"), arg("--tcp"), arg("127.0.0.1:7778"), arg("--connect-rate"), arg("0")},
        {arg("--fleet"), arg("5"), arg("--tcp"), arg("127.0.0.1:7778"), arg("--stats"), arg("0")},
        {arg("--fleet"), arg("5"), arg("--tcp"), arg("127.0.0.1:7778"), arg("--poll-hint"), arg("soon")},
    };
    for (const QStringList& args : cases) {
        QProcess p;
        p.start(SimExe, args);
        ASSERT_TRUE(p.waitForFinished(5000)) << args.join(u' ').toStdString();
        EXPECT_EQ(p.exitCode(), 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().contains("Usage:")) << args.join(u' ').toStdString();
    }
}

} // namespace
