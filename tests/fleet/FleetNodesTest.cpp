// Several service nodes on one PostgreSQL store: each controller is held by one node at a time, a
// controller that redials to another node moves there and the old node closes its stale connection,
// a killed node's leases run out within their time, and every node's API answers for the whole fleet.

#include "FleetFixture.h"
#include "PostgresCluster.h"
#include "fleet/Session.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>

#include <csignal>

using namespace zvk;
using namespace zvk::fleet;
using namespace zvk::test;

namespace {

class FleetNodes : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        m_cluster = fleet::test::PostgresCluster::instance(&why);
        if (!m_cluster)
            GTEST_SKIP() << "no PostgreSQL server can run here: " << why.toStdString();
        QString error;
        m_location = m_cluster->createDatabase(&error);
        ASSERT_FALSE(m_location.isEmpty()) << error.toStdString();
    }

    FleetConfig nodeConfig(const char* name) const {
        FleetConfig c;
        c.listenAddress = QHostAddress::LocalHost;
        c.listenPort = 0;
        c.db = m_location;
        c.pollSeconds = 1;
        c.replyTimeoutSeconds = 1;
        c.commitMs = 20;
        c.threads = 1;
        c.keepDays = 0;
        c.leaseSeconds = 3;
        c.node = QString::fromLatin1(name);
        c.http.address = QHostAddress::LocalHost;
        c.http.port = 0;
        return c;
    }
    std::unique_ptr<FleetService> startNode(const char* name) {
        auto s = std::make_unique<FleetService>(nodeConfig(name));
        QString error;
        EXPECT_TRUE(s->start(&error)) << error.toStdString();
        return s;
    }
    std::unique_ptr<Store> reader() {
        QString error;
        auto store = Store::open(m_location, &error);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }
    QString holderOf(qint32 id) {
        return reader()->leaseHolders(QDateTime::currentMSecsSinceEpoch()).value(id);
    }

    fleet::test::PostgresCluster* m_cluster = nullptr;
    QString m_location;
};

void answer(TcpClient& c, qint32 id) {
    c.answerStatus(fleetBlock(id).reply() + "\r\n");
}

} // namespace

TEST_F(FleetNodes, AControllerIsHeldByOneNodeAndMovesWhenItRedials) {
    auto a = startNode("node-a");
    auto b = startNode("node-b");
    TcpClient first(a->port(), "127.0.0.2");
    answer(first, 4001);
    TcpClient other(b->port(), "127.0.0.3");
    answer(other, 4002);
    ASSERT_TRUE(pumpUntil([&] { return holderOf(4001) == QStringLiteral("node-a"); }, 8000));
    ASSERT_TRUE(pumpUntil([&] { return holderOf(4002) == QStringLiteral("node-b"); }, 8000));

    // The controller redials to the other node while its first connection still stands (a GPRS
    // link gone without a FIN): the newest connection wins, the old node closes its own.
    TcpClient again(b->port(), "127.0.0.4");
    answer(again, 4001);
    ASSERT_TRUE(pumpUntil([&] { return holderOf(4001) == QStringLiteral("node-b"); }, 8000));
    EXPECT_TRUE(first.waitClosedByTool(8000)) << "node A kept its stale connection";
    EXPECT_EQ(again.socket.state(), QAbstractSocket::ConnectedState);

    // Either node's API answers for the whole fleet from the store.
    for (FleetService* node : {a.get(), b.get()}) {
        TcpClient http(node->httpPort());
        ASSERT_TRUE(http.waitConnected());
        http.send("GET /api/controllers HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        ASSERT_TRUE(pumpUntil([&] { return http.socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
        EXPECT_TRUE(http.received.contains("\"id\":\"4001\"")) << http.received.left(300).data();
        EXPECT_TRUE(http.received.contains("\"id\":\"4002\""));
    }
    const auto row = reader()->controller(4001);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->connected);
    EXPECT_EQ(row->node, QStringLiteral("node-b"));
}

TEST_F(FleetNodes, AKilledNodeLosesItsLeasesWithinTheirTime) {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QProcess killed;
    killed.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    killed.start(QStringLiteral(ZVK_FLEET_EXE),
                 {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                  QStringLiteral("--db"), m_location, QStringLiteral("--node"), QStringLiteral("node-k"),
                  QStringLiteral("--lease-seconds"), QStringLiteral("3"), QStringLiteral("--http"), QStringLiteral("off"),
                  QStringLiteral("--poll"), QStringLiteral("1")});
    ASSERT_TRUE(killed.waitForStarted());
    std::unique_ptr<TcpClient> controller;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (!controller || controller->socket.state() == QAbstractSocket::UnconnectedState) {
                controller = std::make_unique<TcpClient>(port, "127.0.0.5");
                answer(*controller, 4100);
            }
            // Its row committed too: a kill before the first commit would leave no row to look at.
            return holderOf(4100) == QStringLiteral("node-k") && reader()->controller(4100).has_value();
        },
        10000));
    ::kill(pid_t(killed.processId()), SIGKILL);
    killed.waitForFinished();
    QElapsedTimer clock;
    clock.start();
    // Nobody renews its leases any more: within their time (3 s, renewed each second) they are gone.
    ASSERT_TRUE(pumpUntil([&] { return holderOf(4100).isEmpty(); }, 8000));
    EXPECT_LT(clock.elapsed(), 4500);
    const auto row = reader()->controller(4100);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->connected);

    // The controller redials to a node that runs, and is held and polled there.
    auto b = startNode("node-b");
    TcpClient moved(b->port(), "127.0.0.6");
    answer(moved, 4100);
    ASSERT_TRUE(pumpUntil([&] { return holderOf(4100) == QStringLiteral("node-b"); }, 8000));
}
