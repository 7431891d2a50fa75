// What only the PostgreSQL store has: its schema (a typed column per field, the blocks partitioned by
// day), partitions made before a batch needs them and dropped by retention, a server that goes away,
// stops answering or fills its disk, nodes writing together, and passwords kept out of every text.
// Each test runs on the test process's own server (PostgresCluster.h).

#include "fleet/PostgresStore.h"
#include "PostgresCluster.h"
#include "StoredBlocks.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QUrl>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace zvk::fleet::test {
namespace {

constexpr qint64 DayMs = 86400000;
// 2026-05-04 00:00 UTC
const qint64 Day0 = QDateTime(QDate(2026, 5, 4), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();

class PostgresStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        m_cluster = PostgresCluster::instance(&why);
        if (!m_cluster)
            GTEST_SKIP() << why.toStdString();
        QString error;
        m_location = m_cluster->createDatabase(&error);
        ASSERT_FALSE(m_location.isEmpty()) << error.toStdString();
        m_database = PostgresCluster::databaseOf(m_location);
    }

    std::unique_ptr<PostgresStore> open(const PostgresStore::Options& options = {}) {
        QString error;
        auto store = PostgresStore::open(m_location, PostgresStore::schemaSteps(), options, &error);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }
    QStringList rows(const QByteArray& sql) const { return m_cluster->rows(m_database, sql); }
    bool execute(const QByteArray& sql) const {
        QString error;
        const bool ok = m_cluster->execute(m_database, sql, &error);
        EXPECT_TRUE(ok) << sql.constData() << ": " << error.toStdString();
        return ok;
    }
    QStringList partitions() const {
        return rows("SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid"
                    " WHERE i.inhparent = 'blocks'::regclass ORDER BY 1");
    }
    static bool write(Store& store, const StoreBatch& batch) {
        StoreError error;
        const bool ok = store.write(batch, &error);
        EXPECT_TRUE(ok) << error.text.toStdString();
        return ok;
    }
    static QList<qint64> times(Store& store) {
        QList<qint64> t;
        store.blocks(std::nullopt, 0, std::numeric_limits<qint64>::max(), [&](const StoredBlock& b) {
            t.append(b.timeMs);
            return true;
        });
        return t;
    }

    PostgresCluster* m_cluster = nullptr;
    QString m_location;
    QString m_database;
};

StoredEvent event(qint32 controller, qint64 timeMs, const QString& text = QStringLiteral("10.0.0.1:40001")) {
    StoredEvent e;
    e.controller = controller;
    e.timeMs = timeMs;
    e.kind = EventKind::Connected;
    e.text = text;
    return e;
}

TEST_F(PostgresStoreTest, HoldsATypedColumnPerFieldAndTheBlocksOfEachDayInAPartition) {
    auto store = open();
    ASSERT_TRUE(store);
    const QStringList columns = rows(
        "SELECT column_name || '|' || data_type FROM information_schema.columns WHERE table_name = 'blocks'");
    for (const StatusFieldInfo& info : statusFields()) {
        // The energy counter's 32 bits unsigned need more than an INTEGER.
        const char* type = info.kind == StatusFieldKind::Real    ? "double precision"
                           : info.field == StatusField::EnergyWh ? "bigint"
                                                                 : "integer";
        const QString expected = QLatin1String(info.name) + QLatin1Char('|') + QLatin1String(type);
        EXPECT_TRUE(columns.contains(expected)) << expected.toStdString();
    }
    EXPECT_EQ(columns.size(), 5 + StatusFieldCount);
    EXPECT_EQ(
        rows(
            "SELECT partstrat::text || ':' || pg_get_partkeydef('blocks'::regclass) FROM pg_partitioned_table"
            " WHERE partrelid = 'blocks'::regclass"),
        QStringList{QStringLiteral("r:RANGE (time_ms)")});
    EXPECT_EQ(rows("SELECT version FROM schema_version"), QStringList{QString::number(Store::SchemaVersion)});
    EXPECT_TRUE(partitions().isEmpty());

    // Blocks of three days, in one batch and out of order: each day's partition, and the day after
    // the latest one ahead of need.
    const StoredBlock compact = decodedBlock(7, Day0 + 5);
    ASSERT_TRUE(write(*store, {{plainBlock(7, Day0 + 3 * DayMs + 1), compact, plainBlock(8, Day0 + DayMs - 1),
                                plainBlock(7, Day0 + DayMs, {}, "ZVK0a1b")},
                               {},
                               {}}));
    EXPECT_EQ(partitions(),
              (QStringList{QStringLiteral("blocks_20260504"), QStringLiteral("blocks_20260505"),
                           QStringLiteral("blocks_20260507"), QStringLiteral("blocks_20260508")}));
    EXPECT_EQ(rows("SELECT tableoid::regclass || ':' || count(*) FROM blocks GROUP BY tableoid ORDER BY 1"),
              (QStringList{QStringLiteral("blocks_20260504:2"), QStringLiteral("blocks_20260505:1"),
                           QStringLiteral("blocks_20260507:1")}));
    // The reply line as bytes when it is upper-case hex digits, as it came otherwise.
    EXPECT_EQ(rows("SELECT length(raw) || '|' || (line IS NULL) FROM blocks WHERE time_ms = " +
                   QByteArray::number(Day0 + 5)),
              QStringList{QStringLiteral("%1|true").arg((compact.block.size() - 3) / 2)});
    EXPECT_EQ(rows("SELECT (raw IS NULL) || '|' || convert_from(line, 'UTF8') FROM blocks WHERE time_ms = " +
                   QByteArray::number(Day0 + DayMs)),
              QStringList{QStringLiteral("true|ZVK0a1b")});
    EXPECT_EQ(times(*store), (QList<qint64>{Day0 + 5, Day0 + DayMs - 1, Day0 + DayMs, Day0 + 3 * DayMs + 1}));
}

TEST_F(PostgresStoreTest, RetentionDropsWholeDaysAndDeletesOnlyWithinTheBoundsDay) {
    auto store = open();
    ASSERT_TRUE(store);
    StoreBatch batch;
    for (int day = 0; day < 4; ++day) {
        for (int i = 0; i < 3; ++i)
            batch.blocks.append(plainBlock(1 + i, Day0 + day * DayMs + i * 1000));
        batch.events.append(event(1, Day0 + day * DayMs));
    }
    ASSERT_TRUE(write(*store, batch));
    ASSERT_EQ(partitions().size(), 5);

    // Two whole days go with their partitions; a bound at the start of a day deletes no row.
    EXPECT_EQ(store->prune(Day0 + 2 * DayMs, 100), 6 + 2);
    EXPECT_EQ(partitions(), (QStringList{QStringLiteral("blocks_20260506"), QStringLiteral("blocks_20260507"),
                                         QStringLiteral("blocks_20260508")}));
    EXPECT_EQ(times(*store).size(), 6);
    EXPECT_EQ(store->events(0, std::nullopt, -1).size(), 2);

    // Within a day: its oldest rows, a chunk at a time.
    EXPECT_EQ(store->prune(Day0 + 2 * DayMs + 1500, 1), 1);
    EXPECT_EQ(store->prune(Day0 + 2 * DayMs + 1500, 5), 2); // the block at +1 000 and the day's event
    EXPECT_EQ(times(*store).first(), Day0 + 2 * DayMs + 2000);

    // A day that a reader holds (a long export) is not waited for: it goes at a later call.
    PGconn* reader = PQconnectdb(m_location.toUtf8().constData());
    ASSERT_EQ(PQstatus(reader), CONNECTION_OK);
    PQclear(PQexec(reader, "BEGIN; SELECT count(*) FROM blocks_20260506"));
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(store->prune(Day0 + 3 * DayMs, 100), 0) << store->lastError().toStdString();
    EXPECT_LT(waited.elapsed(), 5000);
    EXPECT_TRUE(partitions().contains(QStringLiteral("blocks_20260506")));
    // Writers go on meanwhile.
    EXPECT_TRUE(write(*store, {{plainBlock(1, Day0 + 3 * DayMs + 5000)}, {}, {}}));
    PQclear(PQexec(reader, "COMMIT"));
    PQfinish(reader);
    EXPECT_EQ(store->prune(Day0 + 3 * DayMs, 100), 1);
    EXPECT_EQ(partitions(),
              (QStringList{QStringLiteral("blocks_20260507"), QStringLiteral("blocks_20260508")}));
    EXPECT_EQ(times(*store), (QList<qint64>{Day0 + 3 * DayMs, Day0 + 3 * DayMs + 1000,
                                            Day0 + 3 * DayMs + 2000, Day0 + 3 * DayMs + 5000}));
}

// Another node's retention drops a day this node still writes to (a backlog), or another node made a
// day this one has not seen: no batch fails for it.
TEST_F(PostgresStoreTest, APartitionDroppedOrMadeElsewhereFailsNoBatch) {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(write(*store, {{plainBlock(1, Day0)}, {}, {}}));
    auto other = open();
    ASSERT_TRUE(other);
    ASSERT_EQ(other->prune(Day0 + DayMs, 100), 1);
    ASSERT_TRUE(execute(PostgresStore::partitionStatement(Day0 + 9 * DayMs)));

    ASSERT_TRUE(write(*store, {{plainBlock(1, Day0 + 10)}, {}, {}}));
    ASSERT_TRUE(write(*store, {{plainBlock(1, Day0 + 9 * DayMs)}, {}, {}}));
    EXPECT_EQ(times(*store), (QList<qint64>{Day0 + 10, Day0 + 9 * DayMs}));
}

TEST_F(PostgresStoreTest, ALostConnectionFailsOneCallAndTheNextConnectsAgain) {
    auto store = open();
    ASSERT_TRUE(store);
    ControllerUpdate u;
    u.id = 5;
    u.seenMs = 1000;
    u.pollsAdded = 1;
    ASSERT_TRUE(write(*store, {{plainBlock(5, 1000)}, {}, {u}}));
    const auto terminate = [&] {
        ASSERT_GT(store->serverProcess(), 0);
        EXPECT_EQ(m_cluster->rows(QStringLiteral("postgres"), "SELECT pg_terminate_backend(" +
                                                                  QByteArray::number(store->serverProcess()) +
                                                                  ")"),
                  QStringList{QStringLiteral("t")});
    };

    // A read finds the connection gone and asks again on a new one: nothing to see for its caller.
    terminate();
    EXPECT_EQ(store->controllers().size(), 1) << store->lastError().toStdString();

    terminate();
    StoreError error;
    EXPECT_FALSE(store->write({{plainBlock(5, 2000)}, {}, {u}}, &error));
    EXPECT_FALSE(error.text.isEmpty());
    EXPECT_FALSE(error.full) << error.text.toStdString();
    EXPECT_TRUE(write(*store, {{plainBlock(5, 3000)}, {}, {u}}));
    EXPECT_EQ(times(*store), (QList<qint64>{1000, 3000}));
    EXPECT_EQ(store->controller(5).value().polls, 2);
}

// The server process of the store's connection frozen mid-batch: the call ends by its deadline, the
// batch is not there, and once the server answers again the store goes on.
TEST_F(PostgresStoreTest, AServerThatStopsAnsweringFailsTheCallInsteadOfHoldingItUp) {
    PostgresStore::Options quick;
    quick.connectTimeoutMs = 2000;
    quick.answerTimeoutMs = 1000;
    quick.statementTimeoutMs = 800;
    auto store = open(quick);
    ASSERT_TRUE(store);
    ASSERT_TRUE(write(*store, {{plainBlock(5, 1000)}, {}, {}}));
    const pid_t frozen = store->serverProcess();
    ASSERT_GT(frozen, 0);
    ASSERT_EQ(::kill(frozen, SIGSTOP), 0);
    StoreError error;
    QElapsedTimer took;
    took.start();
    const bool stored = store->write({{plainBlock(5, 2000)}, {event(5, 2000)}, {}}, &error);
    const qint64 ms = took.elapsed();
    ::kill(frozen, SIGCONT);
    EXPECT_FALSE(stored);
    EXPECT_LT(ms, 10000);
    EXPECT_TRUE(error.text.contains(QStringLiteral("did not answer"))) << error.text.toStdString();
    EXPECT_FALSE(error.full);

    ASSERT_TRUE(write(*store, {{plainBlock(5, 3000)}, {}, {}}));
    EXPECT_EQ(times(*store), (QList<qint64>{1000, 3000}));
    EXPECT_TRUE(store->events(0, std::nullopt, -1).isEmpty());
}

TEST_F(PostgresStoreTest, AServerGoneAndBackTakesTheNextBatch) {
    PostgresStore::Options quick;
    quick.connectTimeoutMs = 2000;
    auto store = open(quick);
    ASSERT_TRUE(store);
    ASSERT_TRUE(write(*store, {{plainBlock(5, 1000)}, {}, {}}));
    ASSERT_TRUE(m_cluster->stop());

    StoreError error;
    EXPECT_FALSE(store->write({{plainBlock(5, 2000)}, {}, {}}, &error));
    EXPECT_FALSE(error.full) << error.text.toStdString();
    EXPECT_FALSE(error.text.contains(QLatin1String(PostgresCluster::Password))) << error.text.toStdString();
    EXPECT_TRUE(store->controllers().isEmpty());
    EXPECT_FALSE(store->lastError().isEmpty());
    // Still gone: each call fails, none hangs.
    EXPECT_FALSE(store->write({{plainBlock(5, 2000)}, {}, {}}, &error));

    QString why;
    ASSERT_TRUE(m_cluster->start(&why)) << why.toStdString();
    EXPECT_TRUE(write(*store, {{plainBlock(5, 3000)}, {}, {}}));
    EXPECT_EQ(times(*store), (QList<qint64>{1000, 3000}));
}

TEST_F(PostgresStoreTest, ThePasswordStaysOutOfEveryText) {
    // A password with the characters a URI must encode.
    ASSERT_TRUE(
        m_cluster->execute(QStringLiteral("postgres"), "CREATE ROLE odd LOGIN PASSWORD 'p@ss:w/rd?#1'"));
    ASSERT_TRUE(m_cluster->execute(QStringLiteral("postgres"), "GRANT fleet TO odd"));
    const QString port = QString::number(m_cluster->port());
    const QString base = QStringLiteral("127.0.0.1:%1/%2").arg(port, m_database);
    const struct {
        QString location;
        QString secret;
        bool opens;
    } cases[] = {
        {QStringLiteral("postgres://fleet:%1@").arg(QLatin1String(PostgresCluster::Password)) + base,
         QLatin1String(PostgresCluster::Password), true},
        {QStringLiteral("postgresql://odd:p%40ss%3Aw%2Frd%3F%231@") + base, QStringLiteral("p@ss:w/rd?#1"),
         true},
        {QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=fleet password='%3'")
             .arg(port, m_database, QLatin1String(PostgresCluster::Password)),
         QLatin1String(PostgresCluster::Password), true},
        {QStringLiteral("postgresql://fleet:WrongSecret99@") + base, QStringLiteral("WrongSecret99"), false},
        {QStringLiteral("postgresql://fleet@%1?password=ParamSecret42").arg(base),
         QStringLiteral("ParamSecret42"), false},
        {QStringLiteral("postgresql://fleet:Bad%zzSecret@") + base, QStringLiteral("Bad%zzSecret"), false},
        {QStringLiteral("postgresql://fleet:Unreach4ble@127.0.0.1:1/x"), QStringLiteral("Unreach4ble"),
         false},
        {QStringLiteral("host=127.0.0.1 port=%1 dbname=nosuch user=fleet password=Keyw0rdSecret").arg(port),
         QStringLiteral("Keyw0rdSecret"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Store::displayLocation(c.location).toStdString());
        EXPECT_FALSE(Store::displayLocation(c.location).contains(c.secret));
        QString error;
        auto store = Store::open(c.location, &error);
        EXPECT_EQ(bool(store), c.opens) << error.toStdString();
        EXPECT_FALSE(error.contains(c.secret)) << error.toStdString();
        if (store) {
            EXPECT_EQ(store->schemaVersion(), Store::SchemaVersion);
        }
    }
    EXPECT_EQ(Store::displayLocation(QStringLiteral("/var/lib/zvk35/fleet.db")),
              QStringLiteral("/var/lib/zvk35/fleet.db"));
}

TEST_F(PostgresStoreTest, RefusesADatabaseOfSomethingElseAndLeavesItAlone) {
    ASSERT_TRUE(execute("CREATE TABLE customers (name TEXT); INSERT INTO customers VALUES ('somebody')"));
    QString error;
    EXPECT_FALSE(Store::open(m_location, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("not a fleet store"))) << error.toStdString();
    EXPECT_EQ(
        rows("SELECT relname FROM pg_class WHERE relkind = 'r' AND relnamespace = 'public'::regnamespace"),
        QStringList{QStringLiteral("customers")});
}

// Several nodes started together on an empty database: one creates the schema, the others find it.
TEST_F(PostgresStoreTest, NodesStartingTogetherMigrateOnce) {
    std::atomic<int> opened{0};
    std::vector<std::thread> nodes;
    for (int i = 0; i < 4; ++i) {
        nodes.emplace_back([&] {
            QString error;
            auto store = PostgresStore::open(m_location, &error);
            if (store && store->schemaVersion() == Store::SchemaVersion)
                ++opened;
            else
                ADD_FAILURE() << error.toStdString();
        });
    }
    for (std::thread& t : nodes)
        t.join();
    EXPECT_EQ(opened.load(), 4);
    EXPECT_EQ(rows("SELECT version FROM schema_version"), QStringList{QString::number(Store::SchemaVersion)});
}

// Two nodes commit events at once while a reader follows them by id: an id it has passed never
// turns up later, so it misses none.
TEST_F(PostgresStoreTest, EventsOfNodesWritingTogetherAreFollowedWithoutAGap) {
    constexpr int Batches = 150, PerBatch = 3, Nodes = 2;
    std::atomic<bool> failed{false};
    std::vector<std::thread> nodes;
    for (int n = 0; n < Nodes; ++n) {
        nodes.emplace_back([&, n] {
            QString error;
            auto store = PostgresStore::open(m_location, &error);
            for (int b = 0; store && b < Batches && !failed; ++b) {
                StoreBatch batch;
                batch.blocks = {plainBlock(n + 1, Day0 + b)};
                for (int i = 0; i < PerBatch; ++i)
                    batch.events.append(event(n + 1, Day0 + b, QStringLiteral("%1").arg(b * PerBatch + i)));
                if (!store->write(batch, nullptr))
                    failed = true;
            }
            if (!store)
                failed = true;
        });
    }
    auto reader = open();
    ASSERT_TRUE(reader);
    QList<StoredEvent> seen;
    qint64 after = 0;
    QElapsedTimer clock;
    clock.start();
    while (seen.size() < Nodes * Batches * PerBatch && !failed && clock.elapsed() < 60000) {
        const auto next = reader->events(after, std::nullopt, 50);
        for (const StoredEvent& e : next)
            seen.append(e);
        if (!next.isEmpty())
            after = next.last().id;
    }
    for (std::thread& t : nodes)
        t.join();
    ASSERT_FALSE(failed);
    seen += reader->events(after, std::nullopt, -1);
    ASSERT_EQ(seen.size(), Nodes * Batches * PerBatch);
    // Each node's events once each, in its order.
    QList<int> next(Nodes, 0);
    for (const StoredEvent& e : seen) {
        ASSERT_EQ(e.text.toInt(), next[e.controller - 1]) << "node " << e.controller;
        ++next[e.controller - 1];
    }
}

TEST_F(PostgresStoreTest, AFullTablespaceIsAFullDiskAndRoomAgainLetsTheNextBatchIn) {
    if (!m_cluster->smallTablespaceUnavailable().isEmpty())
        GTEST_SKIP() << "no small tablespace on a tmpfs of its own here ("
                     << m_cluster->smallTablespaceUnavailable().toStdString()
                     << "); this test needs root or unprivileged user namespaces";
    // The store's tables in the small tablespace, with a filler beside them.
    const QByteArray small = m_cluster->smallTablespace().toLatin1();
    ASSERT_TRUE(m_cluster->execute(QStringLiteral("postgres"), "ALTER DATABASE " + m_database.toLatin1() +
                                                                   " SET default_tablespace = " + small));
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(execute("CREATE TABLE filler TABLESPACE " + small +
                        " AS SELECT repeat('x', 1000) AS x FROM generate_series(1, 1000)"));

    QList<StoredBlock> blocks;
    for (int i = 0; i < 100; ++i)
        blocks.append(decodedBlock(100 + i % 10, 0, i));
    const auto batch = [&](int n) {
        StoreBatch b;
        b.blocks = blocks;
        for (int i = 0; i < b.blocks.size(); ++i)
            b.blocks[i].timeMs = Day0 + qint64(n) * 1000 + i;
        ControllerUpdate u;
        u.id = 1;
        u.seenMs = n;
        u.pollsAdded = 1;
        b.controllers = {u};
        b.events = {event(1, Day0 + qint64(n) * 1000, QStringLiteral("batch %1").arg(n))};
        return b;
    };
    const auto expectBatches = [&](int n) {
        EXPECT_EQ(store->size().blocks, qint64(n) * blocks.size());
        EXPECT_EQ(store->controller(1).value_or(ControllerRow{}).polls, n);
        EXPECT_EQ(store->events(0, 1, -1).size(), n);
    };
    StoreError error;
    int stored = 0;
    while (stored < 1000 && store->write(batch(stored + 1), &error))
        ++stored;
    EXPECT_TRUE(error.full) << error.text.toStdString();
    EXPECT_GT(stored, 10);
    expectBatches(stored);

    ASSERT_TRUE(execute("DROP TABLE filler"));
    error = {};
    EXPECT_TRUE(store->write(batch(stored + 1), &error)) << error.text.toStdString();
    expectBatches(stored + 1);
}

} // namespace
} // namespace zvk::fleet::test
