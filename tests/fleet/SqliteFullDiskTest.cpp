// A full disk under the SQLite store: a real file system that fills up, and a file size limit.
// The write that finds no room says so and stores nothing; the file stays sound and keeps every
// batch before it; once there is room again the next write goes in.

#include "FileSizeLimit.h"
#include "Files.h"
#include "PrivateTmpfs.h"
#include "StoreBackends.h"
#include "StoredBlocks.h"
#include "fleet/SqliteStore.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zvk::fleet::test {
namespace {

constexpr qint32 Counter = 1; // its polls count the stored batches

// Batch n: twenty blocks of four controllers, the counter's poll and an event.
class Batches {
public:
    Batches() {
        for (int i = 0; i < 20; ++i)
            m_blocks.append(decodedBlock(100 + i % 4, 0, i));
    }
    StoreBatch batch(int n) const {
        StoreBatch b;
        b.blocks = m_blocks;
        for (int i = 0; i < b.blocks.size(); ++i)
            b.blocks[i].timeMs = qint64(n) * 1000 + i;
        ControllerUpdate u;
        u.id = Counter;
        u.seenMs = n;
        u.pollsAdded = 1;
        b.controllers = {u};
        StoredEvent e;
        e.controller = Counter;
        e.timeMs = qint64(n) * 1000;
        e.kind = EventKind::PollFailed;
        e.text = QStringLiteral("batch %1").arg(n);
        b.events = {e};
        return b;
    }
    int perBatch() const { return int(m_blocks.size()); }

private:
    QList<StoredBlock> m_blocks;
};

// The store holds batches 1 to n, whole, and nothing else.
void expectBatches(Store& store, const Batches& batches, int n) {
    EXPECT_EQ(store.size().blocks, qint64(n) * batches.perBatch());
    const auto counter = store.controller(Counter);
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->polls, n);
    EXPECT_EQ(store.events(0, Counter, -1).size(), n);
    const auto last = store.lastBlock(100 + (batches.perBatch() - 1) % 4);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->timeMs / 1000, n);
}

QString integrity(const QString& path) {
    return storeBackends().first().checkIntegrity(path);
}

// Writes batches from 1 until one fails; returns how many went in.
int fill(Store& store, const Batches& batches, StoreError* error) {
    for (int n = 1; n < 100000; ++n) {
        if (!store.write(batches.batch(n), error))
            return n - 1;
    }
    ADD_FAILURE() << "the store never filled up";
    return 0;
}

TEST(SqliteFullDisk, StopsOnAFullFileSystemAndGoesOnWhenThereIsRoomAgain) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Batches back to back: the room runs out as the log grows, which is where a commit finds it.
    const TmpfsRun run = runOnPrivateTmpfs(folder.path(), 4 * 1024, [&] {
        const QString path = folder.filePath(QStringLiteral("fleet.db"));
        const QString filler = folder.filePath(QStringLiteral("filler"));
        ASSERT_TRUE(zvk::test::writeFileBytes(filler, QByteArray(1024 * 1024, 'x')));
        const Batches batches;
        QString openError;
        auto store = SqliteStore::open(path, &openError);
        ASSERT_TRUE(store) << openError.toStdString();

        StoreError error;
        const int stored = fill(*store, batches, &error);
        EXPECT_TRUE(error.full) << error.text.toStdString();
        EXPECT_FALSE(error.text.isEmpty());
        EXPECT_GT(stored, 10);

        EXPECT_EQ(integrity(path), QString());
        expectBatches(*store, batches, stored);

        ASSERT_TRUE(QFile::remove(filler));
        error = {};
        EXPECT_TRUE(store->write(batches.batch(stored + 1), &error)) << error.text.toStdString();
        expectBatches(*store, batches, stored + 1);
        store.reset();

        EXPECT_EQ(integrity(path), QString());
        store = SqliteStore::open(path, &openError);
        ASSERT_TRUE(store) << openError.toStdString();
        expectBatches(*store, batches, stored + 1);
    });
    if (!run.unavailable.isEmpty())
        GTEST_SKIP() << "no file system of its own could be mounted here (" << run.unavailable.toStdString()
                     << "); this test needs root or unprivileged user namespaces";
    EXPECT_TRUE(run.passed) << "the child that filled the file system failed (its output is above)";
}

// A limit on the size of a file stops a write as a full disk does, with another error underneath.
TEST(SqliteFullDisk, AFileSizeLimitIsAFullDiskToo) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("fleet.db"));
    const Batches batches;
    QString openError;
    auto store = SqliteStore::open(path, &openError);
    ASSERT_TRUE(store) << openError.toStdString();

    StoreError error;
    int stored = 0;
    {
        const zvk::test::FileSizeLimit limit(1024 * 1024);
        stored = fill(*store, batches, &error);
    }
    EXPECT_TRUE(error.full) << error.text.toStdString();
    EXPECT_GT(stored, 10);
    EXPECT_EQ(integrity(path), QString());
    expectBatches(*store, batches, stored);

    error = {};
    EXPECT_TRUE(store->write(batches.batch(stored + 1), &error)) << error.text.toStdString();
    expectBatches(*store, batches, stored + 1);
}

} // namespace
} // namespace zvk::fleet::test
