// The store suite every engine passes: the schema created in an empty location and migrated from
// earlier versions, batches stored whole or not at all, controllers, blocks, history, events,
// retention, and a writer killed in the middle of its batches. It runs once per backend of
// StoreBackends.h, through Store::open, on a location of the engine's own.

#include "StoreBackends.h"
#include "StoredBlocks.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <map>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace zvk::fleet::test {
namespace {

class StoreSuite : public ::testing::TestWithParam<StoreBackend> {
protected:
    void SetUp() override {
        if (const QString why = GetParam().unavailable(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        ASSERT_TRUE(m_scratch.isValid());
        m_location = GetParam().freshLocation(m_scratch.path());
    }

    std::unique_ptr<Store> open() {
        QString error;
        auto store = Store::open(m_location, &error);
        EXPECT_TRUE(store) << error.toStdString();
        return store;
    }
    std::unique_ptr<Store> openWithAdded(const QList<QByteArray>& added, QString* error = nullptr) {
        QString text;
        auto store = GetParam().openWithAddedSteps(m_location, added, &text);
        if (error)
            *error = text;
        else
            EXPECT_TRUE(store) << text.toStdString();
        return store;
    }
    bool execute(const QByteArray& sql) {
        QString error;
        const bool ok = GetParam().execute(m_location, sql, &error);
        EXPECT_TRUE(ok) << sql.constData() << ": " << error.toStdString();
        return ok;
    }
    static bool write(Store& store, const StoreBatch& batch) {
        StoreError error;
        const bool ok = store.write(batch, &error);
        EXPECT_TRUE(ok) << error.text.toStdString();
        return ok;
    }
    static QList<StoredBlock> allBlocks(Store& store, std::optional<qint32> controller = std::nullopt,
                                        qint64 from = 0, qint64 to = std::numeric_limits<qint64>::max()) {
        QList<StoredBlock> blocks;
        EXPECT_TRUE(store.blocks(controller, from, to, [&](const StoredBlock& b) {
            blocks.append(b);
            return true;
        }));
        return blocks;
    }
    static QList<qint64> times(const QList<StoredBlock>& blocks) {
        QList<qint64> t;
        for (const StoredBlock& b : blocks)
            t.append(b.timeMs);
        return t;
    }

    QTemporaryDir m_scratch;
    QString m_location;
};

StoredEvent event(qint32 controller, qint64 timeMs, EventKind kind = EventKind::Connected,
                  const QString& text = QStringLiteral("10.0.0.1:40001")) {
    StoredEvent e;
    e.controller = controller;
    e.timeMs = timeMs;
    e.kind = kind;
    e.text = text;
    return e;
}

StoredEvent indicatorEvent(qint32 controller, qint64 timeMs) {
    StoredEvent e =
        event(controller, timeMs, EventKind::Indicator, QStringLiteral("Датчик дыма 1 - СРАБОТКА"));
    e.indicator = QStringLiteral("SG1.3");
    e.name = QStringLiteral("D3");
    e.level = QStringLiteral("alarm");
    e.previousLevel = QStringLiteral("normal");
    return e;
}

ControllerUpdate update(qint32 id, qint64 seenMs) {
    ControllerUpdate u;
    u.id = id;
    u.seenMs = seenMs;
    return u;
}

void expectSameEvents(const QList<StoredEvent>& expected, const QList<StoredEvent>& actual) {
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].controller, expected[i].controller);
        EXPECT_EQ(actual[i].timeMs, expected[i].timeMs);
        EXPECT_EQ(actual[i].kind, expected[i].kind);
        EXPECT_EQ(actual[i].indicator, expected[i].indicator);
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].text, expected[i].text);
        EXPECT_EQ(actual[i].level, expected[i].level);
        EXPECT_EQ(actual[i].previousLevel, expected[i].previousLevel);
    }
}

// One batch of everything a store keeps, and a check that all of it is there.
StoreBatch sampleBatch() {
    StoreBatch batch;
    ControllerUpdate u = update(12345678, 1'700'000'000'000);
    u.address = QStringLiteral("10.1.2.3:40001");
    u.connected = true;
    u.firmware = QStringLiteral("20.20.1");
    u.node = QStringLiteral("node-a");
    u.lastPollMs = 1'700'000'000'500;
    u.pollsAdded = 2;
    u.failuresAdded = 1;
    batch.controllers = {u};
    batch.blocks = {decodedBlock(12345678, 1'700'000'000'000, 0),
                    decodedBlock(12345678, 1'700'000'000'500, 1)};
    batch.events = {event(12345678, 1'700'000'000'000), indicatorEvent(12345678, 1'700'000'000'500)};
    return batch;
}

void expectSample(Store& store) {
    const StoreBatch sample = sampleBatch();
    const auto row = store.controller(12345678);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->address, QStringLiteral("10.1.2.3:40001"));
    EXPECT_EQ(row->polls, 2);
    EXPECT_EQ(row->failures, 1);
    QList<StoredBlock> blocks;
    store.blocks(12345678, 0, std::numeric_limits<qint64>::max(), [&](const StoredBlock& b) {
        blocks.append(b);
        return true;
    });
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_TRUE(sameBlock(sample.blocks[0], blocks[0]));
    EXPECT_TRUE(sameBlock(sample.blocks[1], blocks[1]));
    expectSameEvents(sample.events, store.events(0, 12345678, -1));
}

TEST_P(StoreSuite, CreatesTheSchemaInAnEmptyLocation) {
    {
        auto store = open();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->schemaVersion(), Store::SchemaVersion);
        EXPECT_TRUE(store->controllers().isEmpty());
        EXPECT_TRUE(store->events(0, std::nullopt, -1).isEmpty());
        EXPECT_FALSE(store->lastBlock(1));
        EXPECT_EQ(store->size().blocks, 0);
        write(*store, sampleBatch());
    }
    // Opened again: the schema is taken as it is, and what was stored is there.
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->schemaVersion(), Store::SchemaVersion);
    expectSample(*store);
}

TEST_P(StoreSuite, ReadersSeeWhatTheWriterCommits) {
    auto writer = open();
    auto reader = open();
    ASSERT_TRUE(writer && reader);
    write(*writer, sampleBatch());
    expectSample(*reader);
}

// Rows written as each version's schema holds them, for the test that opens a store of an earlier
// version. The current version needs its rows too, so that they are there (and checked against
// its schema) when a later version comes.
QByteArray seedV1(const StoreBackend& backend) {
    return backend.roomForBlocksAt(2000) +
           "INSERT INTO controllers (id, address, first_seen_ms, last_seen_ms, last_poll_ms, connected, "
           "firmware,"
           " polls, failures, node) VALUES (501, '10.0.0.5:4001', 1000, 2000, 2000, 1, '20.20.1', 7, 1, 'a');"
           "INSERT INTO blocks (controller, time_ms, raw, t1_1, system_voltage) VALUES (501, 2000, " +
           backend.bytesLiteral(QByteArray::fromHex("00FF1234")) +
           ", -5, 53.5);"
           "INSERT INTO events (controller, time_ms, kind, text) VALUES (501, 2000, 'connect', "
           "'10.0.0.5:4001');";
}
// Node "b" holds controller 501 till far in the future; its row still names node "a".
QByteArray seedV2(const StoreBackend& backend) {
    return seedV1(backend) + "INSERT INTO leases (controller, node, expires_ms, claimed_ms)"
                             " VALUES (501, 'b', 9000000000000, 3000);";
}
std::optional<QByteArray> seed(const StoreBackend& backend, int version) {
    switch (version) {
    case 1:
        return seedV1(backend);
    case 2:
        return seedV2(backend);
    }
    return std::nullopt;
}

TEST_P(StoreSuite, UpgradesAStoreOfEachEarlierVersion) {
    for (int version = 0; version <= Store::SchemaVersion; ++version) {
        SCOPED_TRACE(version);
        QTemporaryDir scratch;
        ASSERT_TRUE(scratch.isValid());
        m_location = GetParam().freshLocation(scratch.path());
        QString error;
        ASSERT_TRUE(GetParam().createAtVersion(m_location, version, &error)) << error.toStdString();
        const auto rows = seed(GetParam(), version);
        ASSERT_TRUE(version == 0 || rows) << "no rows written as this version holds them";
        if (rows) {
            ASSERT_TRUE(execute(*rows));
        }

        auto store = open();
        ASSERT_TRUE(store);
        EXPECT_EQ(store->schemaVersion(), Store::SchemaVersion);
        if (rows) {
            const auto row = store->controller(501);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->polls, 7);
            EXPECT_TRUE(row->connected);
            // Its row's node until a lease says otherwise.
            EXPECT_EQ(row->node, QLatin1String(version >= 2 ? "b" : "a"));
            const auto block = store->lastBlock(501);
            ASSERT_TRUE(block);
            EXPECT_EQ(block->block, QByteArray("ZVK00FF1234"));
            EXPECT_EQ(block->record.value(StatusField::T1_1), -5);
            EXPECT_EQ(block->record.value(StatusField::SystemVoltage), 53.5);
            EXPECT_FALSE(block->record.has(StatusField::T1_2));
            ASSERT_EQ(store->events(0, 501, -1).size(), 1);
            EXPECT_EQ(store->leaseHolders(4000).value(501), QLatin1String(version >= 2 ? "b" : ""));
        }
        // The upgraded store takes new batches.
        write(*store, sampleBatch());
        expectSample(*store);
    }
}

// A later version as a release would add it: a column and an index, on tables that hold rows.
const QByteArray AddedStep = "ALTER TABLE controllers ADD COLUMN site TEXT;"
                             "CREATE INDEX controllers_site ON controllers (site)";

TEST_P(StoreSuite, KeepsItsRowsThroughAnAddedVersion) {
    {
        auto store = open();
        ASSERT_TRUE(store);
        write(*store, sampleBatch());
    }
    {
        auto store = openWithAdded({AddedStep});
        ASSERT_TRUE(store);
        EXPECT_EQ(store->schemaVersion(), Store::SchemaVersion + 1);
        expectSample(*store);
        StoreBatch more;
        more.blocks = {decodedBlock(12345678, 1'700'000'001'000, 2)};
        write(*store, more);
        EXPECT_EQ(store->size().blocks, 3);
        EXPECT_TRUE(execute("UPDATE controllers SET site = 'north'"));
    }
    // Opened again with the same steps: the added one is not run twice (its column exists).
    auto store = openWithAdded({AddedStep});
    ASSERT_TRUE(store);
    EXPECT_EQ(store->schemaVersion(), Store::SchemaVersion + 1);
}

TEST_P(StoreSuite, RefusesASchemaNewerThanItKnows) {
    {
        auto store = openWithAdded({AddedStep, "CREATE TABLE sites (name TEXT PRIMARY KEY)"});
        ASSERT_TRUE(store);
        write(*store, sampleBatch());
    }
    QString error;
    EXPECT_FALSE(Store::open(m_location, &error));
    EXPECT_TRUE(error.contains(QString::number(Store::SchemaVersion + 2))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("newer"))) << error.toStdString();
    // Refused, not touched: the program that knows it still finds everything.
    auto store = openWithAdded({AddedStep, "CREATE TABLE sites (name TEXT PRIMARY KEY)"});
    ASSERT_TRUE(store);
    expectSample(*store);
}

TEST_P(StoreSuite, AFailingStepLeavesTheVersionBeforeIt) {
    {
        auto store = open();
        ASSERT_TRUE(store);
        write(*store, sampleBatch());
    }
    QString error;
    EXPECT_FALSE(openWithAdded({AddedStep + ";SELECT no_such_column FROM controllers"}, &error));
    EXPECT_TRUE(error.contains(QString::number(Store::SchemaVersion + 1))) << error.toStdString();

    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->schemaVersion(), Store::SchemaVersion);
    expectSample(*store);
    // The step's first statement went with it.
    QString text;
    EXPECT_FALSE(GetParam().execute(m_location, "SELECT site FROM controllers", &text));
}

TEST_P(StoreSuite, ABatchIsStoredWholeOrNotAtAll) {
    auto store = open();
    ASSERT_TRUE(store);
    ControllerUpdate first = update(7, 1000);
    first.pollsAdded = 1;
    StoreBatch before;
    before.controllers = {first};
    ASSERT_TRUE(write(*store, before));

    ControllerUpdate again = update(7, 2000);
    again.pollsAdded = 2;
    again.firmware = QStringLiteral("20.21.0");
    StoreBatch batch;
    batch.controllers = {again, update(8, 2000)};
    batch.blocks = {decodedBlock(7, 2000), decodedBlock(8, 2000), decodedBlock(7, 2100)};
    // The second event fails inside the engine, after every other row of the batch went in.
    batch.events = {event(7, 2000), event(8, 2000, EventKind::Connected, QStringLiteral("refuse")),
                    event(7, 2100)};

    ASSERT_TRUE(execute(GetParam().refuseMarkedEvents));
    StoreError error;
    EXPECT_FALSE(store->write(batch, &error));
    EXPECT_FALSE(error.text.isEmpty());
    EXPECT_FALSE(error.full);
    EXPECT_EQ(store->controller(7).value().polls, 1);
    EXPECT_EQ(store->controller(7).value().firmware, QString());
    EXPECT_FALSE(store->controller(8));
    EXPECT_TRUE(allBlocks(*store).isEmpty());
    EXPECT_TRUE(store->events(0, std::nullopt, -1).isEmpty());

    // The store goes on: the same batch, once the engine takes it, is stored once.
    ASSERT_TRUE(execute(GetParam().allowMarkedEvents));
    ASSERT_TRUE(write(*store, batch));
    EXPECT_EQ(store->controller(7).value().polls, 3);
    EXPECT_TRUE(store->controller(8));
    EXPECT_EQ(allBlocks(*store).size(), 3);
    EXPECT_EQ(store->events(0, std::nullopt, -1).size(), 3);
}

TEST_P(StoreSuite, ControllersAddTheirCountsAndKeepWhatAnUpdateLeavesOut) {
    auto store = open();
    ASSERT_TRUE(store);

    ControllerUpdate connect = update(5, 1000);
    connect.address = QStringLiteral("10.0.0.5:4001");
    connect.connected = true;
    connect.node = QStringLiteral("node-a");
    connect.firmware = QStringLiteral("20.20.1");
    connect.pollsAdded = 1;
    ASSERT_TRUE(write(*store, {{}, {}, {connect}}));
    auto row = store->controller(5);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->firstSeenMs, 1000);
    EXPECT_EQ(row->lastSeenMs, 1000);
    EXPECT_EQ(row->lastPollMs, 0);
    EXPECT_TRUE(row->connected);
    EXPECT_EQ(row->polls, 1);
    EXPECT_EQ(row->failures, 0);

    // Two updates of one controller in one batch both count; one that arrives late does not take
    // its last sighting back.
    ControllerUpdate failed = update(5, 3000);
    failed.failuresAdded = 2;
    ControllerUpdate polled = update(5, 2000);
    polled.pollsAdded = 1;
    polled.lastPollMs = 2000;
    ASSERT_TRUE(write(*store, {{}, {}, {failed, polled}}));
    row = store->controller(5);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->polls, 2);
    EXPECT_EQ(row->failures, 2);
    EXPECT_EQ(row->firstSeenMs, 1000);
    EXPECT_EQ(row->lastSeenMs, 3000);
    EXPECT_EQ(row->lastPollMs, 2000);
    EXPECT_EQ(row->address, QStringLiteral("10.0.0.5:4001"));
    EXPECT_EQ(row->firmware, QStringLiteral("20.20.1"));
    EXPECT_EQ(row->node, QStringLiteral("node-a"));
    EXPECT_TRUE(row->connected);

    ControllerUpdate gone = update(5, 4000);
    gone.connected = false;
    gone.node = QString();
    gone.address = QStringLiteral("10.0.0.9:4002");
    gone.firmware = QStringLiteral("20.21.0");
    ASSERT_TRUE(write(*store, {{}, {}, {gone, update(3, 500)}}));
    row = store->controller(5);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->connected);
    EXPECT_EQ(row->node, QString());
    EXPECT_EQ(row->address, QStringLiteral("10.0.0.9:4002"));
    EXPECT_EQ(row->firmware, QStringLiteral("20.21.0"));
    EXPECT_EQ(row->polls, 2);

    const auto rows = store->controllers();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].id, 3);
    EXPECT_EQ(rows[0].firstSeenMs, 500);
    EXPECT_EQ(rows[0].address, QString());
    EXPECT_EQ(rows[1].id, 5);
    EXPECT_FALSE(store->controller(99));
}

TEST_P(StoreSuite, BlocksComeBackExactly) {
    const double inf = std::numeric_limits<double>::infinity();
    StatusRecord extremes;
    for (const StatusFieldInfo& info : statusFields())
        extremes.set(info.field, info.kind == StatusFieldKind::Real ? -12.345 : -128);
    extremes.set(StatusField::EnergyWh, 4294967295.0);
    extremes.set(StatusField::Identifier, -2147483648.0);
    extremes.set(StatusField::SystemVoltage, 53.987654321);
    extremes.set(StatusField::BatteryCurrent, 0.1);
    extremes.set(StatusField::PsTemperature1, 1e300);
    extremes.set(StatusField::PsTemperature2, -inf);
    extremes.set(StatusField::Alarms, 0xFFFF);
    extremes.set(StatusField::T1_1, 0);
    const StoredBlock emerson = decodedBlock(12345678, 1000, 3);
    const StoredBlock huawei = decodedBlock(-5, 1000, 4, true);
    // The fixtures carry what a site reports: else the test would compare empty records.
    ASSERT_TRUE(emerson.record.has(StatusField::SystemVoltage) && emerson.record.has(StatusField::T2_4));
    ASSERT_TRUE(huawei.record.has(StatusField::DcsTotalVoltage));

    const QList<StoredBlock> written{
        emerson,
        huawei,
        plainBlock(1, 1000, extremes, decodedBlock(1, 1000).block),
        plainBlock(1, 2000, {}),                                         // no value at all
        plainBlock(1, 3000, {}, "ZVK0a1b2c3d4e5f"),                      // lower-case digits
        plainBlock(1, 4000, {}, "ZVK00G1"),                              // not a digit
        plainBlock(1, 5000, {}, "ZVK123"),                               // odd digit count
        plainBlock(1, 6000, {}, "ZVK"),                                  // nothing after it
        plainBlock(1, 7000, {}, ""),                                     // nothing at all
        plainBlock(1, 8000, {}, QByteArray("ZV\0K\xFF\x80\r", 7)),       // bytes of no text
        plainBlock(1, 9000, {}, "zvk00FF"),                              // lower-case prefix
        plainBlock(1, 10000, {}, "ZVK" + QByteArray(304, 'F') + "0A1B"), // longest layout
    };
    {
        auto store = open();
        ASSERT_TRUE(store);
        ASSERT_TRUE(write(*store, {written, {}, {}}));
    }
    auto store = open();
    ASSERT_TRUE(store);
    QList<StoredBlock> read = allBlocks(*store, 12345678) + allBlocks(*store, -5) + allBlocks(*store, 1);
    ASSERT_EQ(read.size(), written.size());
    for (qsizetype i = 0; i < written.size(); ++i)
        EXPECT_TRUE(sameBlock(written[i], read[i])) << "block " << i;
    const auto last = store->lastBlock(12345678);
    ASSERT_TRUE(last);
    EXPECT_TRUE(sameBlock(emerson, *last));
    EXPECT_EQ(store->size().blocks, written.size());
    EXPECT_GT(store->size().bytes, 0);
}

TEST_P(StoreSuite, BlocksComeInTimeOrderWithinTheirRange) {
    auto store = open();
    ASSERT_TRUE(store);
    // Written out of order, over two batches; controller 2 sends three blocks in one millisecond
    // (two connections of one identifier, say), and each of them is kept, in the order written.
    ASSERT_TRUE(write(*store, {{plainBlock(2, 300, {}, "ZVK01"), plainBlock(2, 100), plainBlock(3, 400),
                                plainBlock(2, 300, {}, "ZVK02")},
                               {},
                               {}}));
    ASSERT_TRUE(
        write(*store, {{plainBlock(1, 200), plainBlock(1, 100), plainBlock(2, 300, {}, "ZVK03")}, {}, {}}));

    QList<std::pair<qint32, qint64>> all;
    QList<QByteArray> lines;
    for (const StoredBlock& b : allBlocks(*store, std::nullopt, 100, 400)) {
        all.append({b.controller, b.timeMs});
        if (b.timeMs == 300)
            lines.append(b.block);
    }
    EXPECT_EQ(all,
              (QList<std::pair<qint32, qint64>>{{1, 100}, {2, 100}, {1, 200}, {2, 300}, {2, 300}, {2, 300}}));
    EXPECT_EQ(lines, (QList<QByteArray>{"ZVK01", "ZVK02", "ZVK03"}));

    const struct {
        std::optional<qint32> controller;
        qint64 from, to;
        QList<qint64> expected;
    } ranges[] = {
        {2, 0, 1000, {100, 300, 300, 300}},
        {2, 100, 300, {100}}, // from is in, to is out
        {2, 101, 300, {}},
        {1, 100, 101, {100}},
        {3, 401, 1000, {}},
        {9, 0, 1000, {}},
        {std::nullopt, 300, 100, {}},
    };
    for (const auto& r : ranges)
        EXPECT_EQ(times(allBlocks(*store, r.controller, r.from, r.to)), r.expected) << r.from << ".." << r.to;

    int calls = 0;
    EXPECT_TRUE(store->blocks(std::nullopt, 0, 1000, [&](const StoredBlock&) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);

    // The latest by time (the last written of its millisecond), not the last written.
    ASSERT_TRUE(store->lastBlock(1));
    EXPECT_EQ(store->lastBlock(1)->timeMs, 200);
    ASSERT_TRUE(store->lastBlock(2));
    EXPECT_EQ(store->lastBlock(2)->block, QByteArray("ZVK03"));
    EXPECT_FALSE(store->lastBlock(9));
}

// Controller 4: one block each 100 ms from 0 to 1 000 (T1-1 = its tenth of a second, the voltage
// rising by halves) and one more at 650; those at 600 and 650 without their temperature.
// Controller 5 beside it, far off.
class History : public StoreSuite {
protected:
    void SetUp() override {
        StoreSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_store = open();
        ASSERT_TRUE(m_store);
        StoreBatch batch;
        for (int i = 0; i <= 10; ++i) {
            StatusRecord r =
                recordWith({{StatusField::T1_1, double(i)}, {StatusField::SystemVoltage, 50 + i * 0.5}});
            if (i == 6)
                r.clear(StatusField::T1_1);
            batch.blocks.append(plainBlock(4, i * 100, r));
            batch.blocks.append(plainBlock(5, i * 100, recordWith({{StatusField::T1_1, 99.0}})));
        }
        batch.blocks.append(plainBlock(4, 650, recordWith({{StatusField::SystemVoltage, 53.25}})));
        ASSERT_TRUE(write(*m_store, batch));
    }
    QList<HistoryPoint> history(qint64 from, qint64 to, qint64 step) {
        return m_store->history(4, from, to, {StatusField::T1_1, StatusField::SystemVoltage}, step);
    }
    std::unique_ptr<Store> m_store;
};

bool same(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

TEST_P(History, GivesEveryBlockWhileThereAreNoMoreThanSteps) {
    // Twelve steps of 100 ms for the twelve blocks.
    const auto points = history(0, 1200, 100);
    const QList<qint64> times{0, 100, 200, 300, 400, 500, 600, 650, 700, 800, 900, 1000};
    ASSERT_EQ(points.size(), times.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        const qint64 t = times[i];
        const double temperature = t == 600 || t == 650 ? std::nan("") : double(t / 100);
        const double voltage = t == 650 ? 53.25 : 50 + double(t) / 200;
        EXPECT_EQ(points[i].timeMs, t);
        EXPECT_EQ(points[i].count, 1);
        ASSERT_EQ(points[i].min.size(), 2);
        ASSERT_EQ(points[i].max.size(), 2);
        EXPECT_PRED2(same, points[i].min[0], temperature);
        EXPECT_PRED2(same, points[i].max[0], temperature);
        EXPECT_EQ(points[i].min[1], voltage);
        EXPECT_EQ(points[i].max[1], voltage);
    }
    // No step asked for: every block.
    EXPECT_EQ(history(0, 2000, 0).size(), 12);
}

TEST_P(History, ReducesToTheLowestAndHighestOfEachStep) {
    struct Expected {
        qint64 time, count;
        double minT, maxT, minU, maxU;
    };
    const double none = std::nan("");
    const struct {
        qint64 from, to, step;
        QList<Expected> points;
    } cases[] = {
        // Steps of 250 from 0: 250 opens the second step; 1 000 lies past the end.
        {0,
         1000,
         250,
         {{0, 3, 0, 2, 50, 51},
          {250, 2, 3, 4, 51.5, 52},
          {500, 4, 5, 7, 52.5, 53.5},
          {750, 2, 8, 9, 54, 54.5}}},
        // One block more than steps; a step whose blocks lack a field has no value of it.
        {0,
         1100,
         100,
         {{0, 1, 0, 0, 50, 50},
          {100, 1, 1, 1, 50.5, 50.5},
          {200, 1, 2, 2, 51, 51},
          {300, 1, 3, 3, 51.5, 51.5},
          {400, 1, 4, 4, 52, 52},
          {500, 1, 5, 5, 52.5, 52.5},
          {600, 2, none, none, 53, 53.25},
          {700, 1, 7, 7, 53.5, 53.5},
          {800, 1, 8, 8, 54, 54},
          {900, 1, 9, 9, 54.5, 54.5},
          {1000, 1, 10, 10, 55, 55}}},
        // Steps without a block are left out.
        {0, 3000, 500, {{0, 5, 0, 4, 50, 52}, {500, 6, 5, 9, 52.5, 54.5}, {1000, 1, 10, 10, 55, 55}}},
        // Steps start at from; the last one is cut short by to.
        {50, 1001, 400, {{50, 4, 1, 4, 50.5, 52}, {450, 5, 5, 8, 52.5, 54}, {850, 2, 9, 10, 54.5, 55}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        const auto points = history(c.from, c.to, c.step);
        ASSERT_EQ(points.size(), c.points.size());
        for (qsizetype i = 0; i < points.size(); ++i) {
            SCOPED_TRACE(i);
            const Expected& e = c.points[i];
            EXPECT_EQ(points[i].timeMs, e.time);
            EXPECT_EQ(points[i].count, e.count);
            EXPECT_PRED2(same, points[i].min[0], e.minT);
            EXPECT_PRED2(same, points[i].max[0], e.maxT);
            EXPECT_PRED2(same, points[i].min[1], e.minU);
            EXPECT_PRED2(same, points[i].max[1], e.maxU);
        }
    }
    EXPECT_TRUE(history(2000, 3000, 100).isEmpty());
    EXPECT_TRUE(m_store->history(6, 0, 1000, {StatusField::T1_1}, 100).isEmpty());
}

TEST_P(StoreSuite, EventsFollowByIdAndByTime) {
    auto store = open();
    ASSERT_TRUE(store);
    const QList<StoredEvent> first{event(1, 1000), indicatorEvent(2, 1100),
                                   event(1, 1200, EventKind::PollFailed, QStringLiteral("no reply"))};
    // Written later, but earlier in time than the last of the first batch.
    const QList<StoredEvent> second{event(2, 1150, EventKind::Disconnected, QStringLiteral("replaced")),
                                    event(1, 1300)};
    ASSERT_TRUE(write(*store, {{}, first, {}}));
    ASSERT_TRUE(write(*store, {{}, second, {}}));

    const auto all = store->events(0, std::nullopt, -1);
    expectSameEvents(first + second, all);
    for (qsizetype i = 1; i < all.size(); ++i)
        EXPECT_GT(all[i].id, all[i - 1].id);

    expectSameEvents(second, store->events(all[2].id, std::nullopt, -1));
    expectSameEvents({first[1], second[0]}, store->events(0, 2, -1));
    expectSameEvents({first[0], first[2]}, store->events(0, 1, 2));
    expectSameEvents({first[0]}, store->events(0, std::nullopt, 1));
    EXPECT_TRUE(store->events(all.last().id, std::nullopt, -1).isEmpty());

    // By time: at or after it, oldest first.
    expectSameEvents({second[0], first[2], second[1]}, store->eventsSince(1150, std::nullopt, -1));
    expectSameEvents({first[2], second[1]}, store->eventsSince(1150, 1, -1));
    expectSameEvents({second[0]}, store->eventsSince(1101, 2, 5));
    EXPECT_TRUE(store->eventsSince(1301, std::nullopt, -1).isEmpty());
}

// A kind of event a later release may add: left out, and no reader following the ids is held up
// behind it.
TEST_P(StoreSuite, LeavesOutEventsOfAKindItDoesNotKnow) {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(write(*store, {{}, {event(1, 1000)}, {}}));
    ASSERT_TRUE(
        execute("INSERT INTO events (controller, time_ms, kind, text) VALUES (1, 1100, 'lease', 'node-b');"
                "INSERT INTO events (controller, time_ms, kind, text) VALUES (1, 1200, 'lease', 'node-a')"));
    ASSERT_TRUE(write(*store, {{}, {event(1, 1300, EventKind::Disconnected, QStringLiteral("moved"))}, {}}));

    const auto first = store->events(0, std::nullopt, 1);
    ASSERT_EQ(first.size(), 1);
    const auto next = store->events(first[0].id, std::nullopt, 1);
    ASSERT_EQ(next.size(), 1);
    EXPECT_EQ(next[0].kind, EventKind::Disconnected);
    EXPECT_EQ(store->events(first[0].id, 1, 1).size(), 1);
    EXPECT_EQ(store->eventsSince(1050, std::nullopt, 1).value(0).timeMs, 1300);
    EXPECT_EQ(store->eventsSince(1050, 1, 1).value(0).timeMs, 1300);
}

TEST_P(StoreSuite, PrunesOldRowsInBoundedChunks) {
    auto store = open();
    ASSERT_TRUE(store);
    StoreBatch batch;
    for (int i = 0; i < 25; ++i)
        batch.blocks.append(plainBlock(1 + i % 3, 1000 + i));
    batch.blocks += {plainBlock(1, 5000), plainBlock(2, 5001), plainBlock(1, 9000)};
    for (int i = 0; i < 5; ++i)
        batch.events.append(event(1, 2000 + i));
    batch.events += {event(1, 5000), event(2, 8000)};
    ASSERT_TRUE(write(*store, batch));
    EXPECT_EQ(store->size().blocks, 28);
    const qint64 lastId = store->events(0, std::nullopt, -1).last().id;

    // Older than 5 000, ten rows a call: the blocks first, then the events.
    QList<qint64> removed;
    for (int call = 0; call < 5; ++call)
        removed.append(store->prune(5000, 10));
    EXPECT_EQ(removed, (QList<qint64>{10, 10, 10, 0, 0}));
    EXPECT_EQ(times(allBlocks(*store)), (QList<qint64>{5000, 5001, 9000}));
    EXPECT_EQ(store->events(0, std::nullopt, -1).size(), 2);
    EXPECT_EQ(store->size().blocks, 3);

    // Every event gone: a new one still takes an id never given before, so that a reader
    // following the events by id sees it.
    EXPECT_EQ(store->prune(10000, 100), 5);
    ASSERT_TRUE(write(*store, {{}, {event(3, 11000)}, {}}));
    ASSERT_EQ(store->events(lastId, std::nullopt, -1).size(), 1);
}

TEST_P(StoreSuite, MarksTheControllersOfANodeDisconnected) {
    auto store = open();
    ASSERT_TRUE(store);
    StoreBatch batch;
    for (auto [id, node, connected] :
         {std::tuple{1, "a", true}, std::tuple{2, "b", true}, std::tuple{3, "a", false}}) {
        ControllerUpdate u = update(id, 1000);
        u.node = QString::fromLatin1(node);
        u.connected = connected;
        batch.controllers.append(u);
    }
    ASSERT_TRUE(write(*store, batch));

    StoreError error;
    ASSERT_TRUE(store->markDisconnected(QStringLiteral("a"), &error)) << error.text.toStdString();
    EXPECT_FALSE(store->controller(1).value().connected);
    EXPECT_TRUE(store->controller(2).value().connected);
    EXPECT_EQ(store->controller(2).value().node, QStringLiteral("b"));

    ASSERT_TRUE(store->markDisconnected(QString(), &error)) << error.text.toStdString();
    for (const ControllerRow& row : store->controllers())
        EXPECT_FALSE(row.connected) << row.id;
}

using Holders = QHash<qint32, QString>;

Holders holders(std::initializer_list<std::pair<qint32, const char*>> list) {
    Holders h;
    for (const auto& [id, node] : list)
        h.insert(id, QString::fromLatin1(node));
    return h;
}

// Two nodes, a ttl of 1 000 ms: a controller redials from one to the other and back, while the
// first node's connections go on a little.
TEST_P(StoreSuite, ALeaseGoesToTheNewestConnection) {
    auto store = open();
    ASSERT_TRUE(store);
    const QString a = QStringLiteral("node-a"), b = QStringLiteral("node-b");
    StoreError error;
    const auto claim = [&](const QString& node, const QList<qint32>& ids, qint64 now) {
        EXPECT_TRUE(store->claimLeases(node, ids, now, 1000, &error)) << error.text.toStdString();
    };
    const auto renew = [&](const QString& node, qint64 now) {
        const auto held = store->renewLeases(node, now, 1000, &error);
        EXPECT_TRUE(held) << error.text.toStdString();
        return held.value_or(QSet<qint32>{-1});
    };

    claim(a, {1, 2, 3}, 10'000);
    EXPECT_EQ(store->leaseHolders(10'500), holders({{1, "node-a"}, {2, "node-a"}, {3, "node-a"}}));
    // Controller 2 redials to b while a's lease runs: it moves.
    claim(b, {2}, 10'200);
    EXPECT_EQ(store->leaseHolders(10'500), holders({{1, "node-a"}, {2, "node-b"}, {3, "node-a"}}));
    // a learns it as it renews: its connection to 2 is stale.
    EXPECT_EQ(renew(a, 10'600), (QSet<qint32>{1, 3}));
    // a's claim of an earlier connection, reaching the store late, takes nothing back; nor does
    // its stale connection closing.
    claim(a, {2}, 10'100);
    EXPECT_TRUE(store->releaseLeases(a, {2}, &error)) << error.text.toStdString();
    EXPECT_EQ(store->leaseHolders(10'700).value(2), b);
    // A connection of a that ended lets its controller go.
    EXPECT_TRUE(store->releaseLeases(a, {3}, &error)) << error.text.toStdString();
    EXPECT_EQ(store->leaseHolders(10'700), holders({{1, "node-a"}, {2, "node-b"}}));
    EXPECT_EQ(renew(b, 10'800), (QSet<qint32>{2}));
    // Controller 2 comes back to a.
    claim(a, {2}, 10'900);
    EXPECT_EQ(renew(b, 11'000), QSet<qint32>{});
    EXPECT_EQ(renew(a, 11'000), (QSet<qint32>{1, 2}));

    // A node that stops: all of its leases go, none of the other's.
    claim(b, {7, 8}, 11'100);
    EXPECT_TRUE(store->releaseAllLeases(a, &error)) << error.text.toStdString();
    EXPECT_EQ(store->leaseHolders(11'200), holders({{7, "node-b"}, {8, "node-b"}}));
    EXPECT_TRUE(store->claimLeases(a, {}, 11'300, 1000, &error));
    EXPECT_TRUE(store->releaseLeases(a, {}, &error));
}

TEST_P(StoreSuite, ALeaseNotRenewedExpiresAfterItsTtl) {
    auto store = open();
    ASSERT_TRUE(store);
    const QString a = QStringLiteral("node-a"), b = QStringLiteral("node-b");
    StoreError error;
    ASSERT_TRUE(store->claimLeases(a, {1, 2}, 10'000, 1000, &error)) << error.text.toStdString();
    ASSERT_TRUE(store->claimLeases(b, {3}, 10'000, 5000, &error)) << error.text.toStdString();
    // Renewed at 10 800 by a: till 11 800; b's runs till 15 000.
    ASSERT_EQ(store->renewLeases(a, 10'800, 1000, &error), (QSet<qint32>{1, 2}));
    EXPECT_EQ(store->leaseHolders(11'799).size(), 3);
    EXPECT_EQ(store->leaseHolders(11'800), holders({{3, "node-b"}}));
    EXPECT_EQ(store->leaseHolders(15'000), Holders{});

    // Expired but taken by nobody: a renewal takes it up again. A renewal never shortens a lease.
    EXPECT_EQ(store->renewLeases(a, 20'000, 1000, &error), (QSet<qint32>{1, 2}));
    EXPECT_EQ(store->leaseHolders(20'999).size(), 2);
    EXPECT_EQ(store->renewLeases(a, 19'000, 500, &error), (QSet<qint32>{1, 2}));
    EXPECT_EQ(store->leaseHolders(20'999).size(), 2);

    // b's expired lease is taken by a; b no longer holds it when it comes back.
    ASSERT_TRUE(store->claimLeases(a, {3}, 16'000, 1000, &error));
    EXPECT_EQ(store->leaseHolders(16'500), (holders({{1, "node-a"}, {2, "node-a"}, {3, "node-a"}})));
    EXPECT_EQ(store->renewLeases(b, 16'600, 1000, &error), QSet<qint32>{});
}

TEST_P(StoreSuite, AControllersConnectionIsItsLeaseWhileItHasOne) {
    auto store = open();
    ASSERT_TRUE(store);
    // The rows as the nodes' batches left them: 1 and 2 connected through a, 3 through c.
    StoreBatch batch;
    for (auto [id, node, connected] : {std::tuple{1, "node-a", true}, std::tuple{2, "node-a", true},
                                       std::tuple{3, "node-c", true}, std::tuple{4, "", false}}) {
        ControllerUpdate u = update(id, 1000);
        u.node = QString::fromLatin1(node);
        u.connected = connected;
        batch.controllers.append(u);
    }
    ASSERT_TRUE(write(*store, batch));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    StoreError error;
    // 1 moved to b; a's lease of 2 ran out an hour ago.
    ASSERT_TRUE(store->claimLeases(QStringLiteral("node-b"), {1}, now, 60'000, &error))
        << error.text.toStdString();
    ASSERT_TRUE(store->claimLeases(QStringLiteral("node-a"), {2}, now - 7'200'000, 3'600'000, &error));

    const struct {
        qint32 id;
        bool connected;
        const char* node;
    } expected[] = {{1, true, "node-b"}, {2, false, ""}, {3, true, "node-c"}, {4, false, ""}};
    const auto rows = store->controllers();
    ASSERT_EQ(rows.size(), 4);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.id);
        const ControllerRow& row = rows[e.id - 1];
        EXPECT_EQ(row.id, e.id);
        EXPECT_EQ(row.connected, e.connected);
        EXPECT_EQ(row.node, QLatin1String(e.node));
        const auto one = store->controller(e.id);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->connected, e.connected);
        EXPECT_EQ(one->node, QLatin1String(e.node));
    }
    // Released: the row's own flags again.
    ASSERT_TRUE(store->releaseLeases(QStringLiteral("node-b"), {1}, &error));
    EXPECT_EQ(store->controller(1).value().node, QStringLiteral("node-a"));
}

// A writer process numbers its batches and reports each one committed; it is killed at a random
// moment of its writing, several times over the same store.
TEST_P(StoreSuite, AKilledWriterLosesNoCommittedBatch) {
    constexpr int BlocksPerBatch = 100;
    constexpr qint32 Counter = 1; // its polls count the stored batches
    std::mt19937 random(20260517);
    int stored = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipeFds[0]);
            QString error;
            auto store = Store::open(m_location, &error);
            if (!store)
                _exit(2);
            StoreBatch batch;
            for (int i = 0; i < BlocksPerBatch; ++i)
                batch.blocks.append(decodedBlock(1000 + i, 0, i));
            for (int n = stored + 1;; ++n) {
                ControllerUpdate counter = update(Counter, n);
                counter.pollsAdded = 1;
                batch.controllers = {counter};
                for (StoredBlock& b : batch.blocks)
                    b.timeMs = qint64(n) * 1000;
                batch.events = {event(Counter, qint64(n) * 1000)};
                if (!store->write(batch, nullptr))
                    _exit(3);
                if (::write(pipeFds[1], &n, sizeof n) != sizeof n)
                    _exit(4);
            }
        }
        close(pipeFds[1]);
        // A few batches in, then the kill lands anywhere within the next one.
        int reported = 0;
        const auto readReport = [&](int timeoutMs) {
            pollfd p{pipeFds[0], POLLIN, 0};
            int n = 0;
            if (poll(&p, 1, timeoutMs) != 1 || read(pipeFds[0], &n, sizeof n) != sizeof n)
                return false;
            reported = n;
            return true;
        };
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(readReport(20000)) << "the writer stopped reporting";
        usleep(std::uniform_int_distribution<useconds_t>(0, 5000)(random));
        kill(pid, SIGKILL);
        while (readReport(20000)) {
        }
        close(pipeFds[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << WEXITSTATUS(status);

        const QString damage = GetParam().checkIntegrity(m_location);
        EXPECT_TRUE(damage.isEmpty()) << damage.toStdString();

        auto store = open();
        ASSERT_TRUE(store);
        std::map<qint64, int> perBatch;
        store->blocks(std::nullopt, 0, std::numeric_limits<qint64>::max(), [&](const StoredBlock& b) {
            ++perBatch[b.timeMs / 1000];
            return true;
        });
        // Every batch reported is there, and perhaps the one being committed: each of them whole.
        const int last = perBatch.empty() ? 0 : int(perBatch.rbegin()->first);
        EXPECT_GE(last, reported);
        EXPECT_LE(last, reported + 1);
        EXPECT_EQ(int(perBatch.size()), last);
        for (const auto& [n, count] : perBatch)
            EXPECT_EQ(count, BlocksPerBatch) << "batch " << n;
        ASSERT_TRUE(store->controller(Counter));
        EXPECT_EQ(store->controller(Counter)->polls, last);
        EXPECT_EQ(store->events(0, Counter, -1).size(), last);
        stored = last;
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreSuite, ::testing::ValuesIn(storeBackends()),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Stores, History, ::testing::ValuesIn(storeBackends()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zvk::fleet::test
