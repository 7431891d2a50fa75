#pragma once
// A fleet service in the test's process on a free port with a store in a temporary folder, and
// controllers that connect to it over real sockets. The service's sessions run on their own threads;
// the controllers on the test's.

#include "BlockBuilder.h"
#include "PtyPeer.h"
#include "TcpClient.h"
#include "fleet/FleetService.h"
#include "fleet/Store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace zvk::test {

// A status block of firmware 20.20.1 (the new layout) with every sensor reachable, carrying id and
// the box-1 temperatures t1 and t1 + 1.
inline BlockBuilder fleetBlock(qint32 id, int t1 = 21) {
    BlockBuilder b;
    b.version(20, 20, 1).allLinks().set32(14, quint32(id)).set(23, t1).set(25, t1 + 1);
    return b;
}

// Box 1's inputs all well (door closed, detectors normal and connected), and the same with its door open.
constexpr quint16 WellInputs = 0x0FFB & ~0x0010;
constexpr quint16 DoorOpenInputs = 0x0FFA & ~0x0010;

// A site: box 1's inputs as given, boxes 2 and 3 well, the phases at 228, 229 and 231 V.
inline BlockBuilder siteBlock(qint32 id, int t1, quint16 inputs1 = WellInputs) {
    BlockBuilder b = fleetBlock(id, t1);
    b.set16(18, inputs1).set16(20, 0x01EB).set16(104, 0x01EB).set16(26, 228).set16(28, 229).set16(30, 231);
    return b;
}

class FleetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        config.listenAddress = QHostAddress::LocalHost;
        config.listenPort = 0;
        config.db = m_dir.filePath(QStringLiteral("fleet.db"));
        config.pollSeconds = 1;
        config.replyTimeoutSeconds = 1;
        config.commitMs = 20;
        config.threads = 2;
        config.keepDays = 0;
        config.node = QStringLiteral("test-node");
        config.limits.maxFailures = 3;
        config.http.port = 0; // a free port
    }
    void TearDown() override { stopService(); }

    void startService() {
        service = std::make_unique<fleet::FleetService>(config);
        QString error;
        ASSERT_TRUE(service->start(&error)) << error.toStdString();
    }
    void stopService() {
        if (service)
            service->stop();
    }
    quint16 port() const { return service->port(); }

    // A second connection to the store, as a reader.
    std::unique_ptr<fleet::Store> reader() {
        QString error;
        auto store = fleet::Store::open(config.db, &error);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }
    // The blocks stored of one controller so far.
    QList<fleet::StoredBlock> blocksOf(qint32 id) {
        QList<fleet::StoredBlock> out;
        reader()->blocks(id, 0, std::numeric_limits<qint64>::max(), [&](const fleet::StoredBlock& b) {
            out.append(b);
            return true;
        });
        return out;
    }
    QList<fleet::StoredEvent> eventsOf(qint32 id) { return reader()->events(0, id, 100000); }
    std::optional<fleet::ControllerRow> rowOf(qint32 id) { return reader()->controller(id); }
    // Waits until the controller has at least n blocks stored.
    bool waitBlocks(qint32 id, int n, int timeoutMs = 8000) {
        return pumpUntil([&] { return blocksOf(id).size() >= n; }, timeoutMs);
    }

    fleet::FleetConfig config;
    std::unique_ptr<fleet::FleetService> service;

private:
    QTemporaryDir m_dir;
};

} // namespace zvk::test
