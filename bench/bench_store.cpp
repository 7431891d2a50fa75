// The fleet's store under the load of a fleet: 20 000 controllers polled every 10 s, that is 2 000
// blocks a second, written as the service's writer does, one batch every 100 ms (each block with its
// controller's update, and an event for one block in a hundred). The blocks are the simulator's:
// each controller's own site, stepped between polls, built and decoded as the service would, into a
// store that already holds the fleet's last minutes. Prints:
//   - the commit time per batch at that pace (median, 99th percentile, worst) and the blocks a
//     second it held;
//   - the blocks a second when the batches follow each other without a pause (the ceiling);
//   - rows and bytes per million blocks (the blocks' table and indexes, and the files on disk or the
//     database);
//   - controllers() over the 20 000 rows;
//   - history() of one controller over a week at one block per 10 s in 1 920 steps, the week
//     stored among 15 other controllers' weeks (so its rows lie spread as in a fleet), first and
//     repeated;
//   - prune() of the oldest day of that store in calls of 10 000 rows.
//
//     build/bench/bench_store [--seconds N] [--before MINUTES] [--folder DIR]
//     build/bench/bench_store --db postgresql://... --week-db postgresql://... [--seconds N] [--before
//     MINUTES]
// N seconds at the fleet's pace (60), after MINUTES of the fleet stored beforehand (5). The SQLite
// files go in a temporary folder (or DIR: put it on the disk the service would use). --db and
// --week-db give the two stores instead (empty ones): the fleet's, and the week's.

#include "core/Firmware.h"
#include "core/ParamStore.h"
#include "core/Site.h"
#include "core/StatusBlock.h"
#include "fleet/PostgresStore.h"
#include "fleet/Store.h"
#include "status/StatusDecoder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <libpq-fe.h>
#include <memory>
#include <vector>

using namespace zvk;
using namespace zvk::fleet;

namespace {

constexpr int Controllers = 20000;
constexpr int PollSeconds = 10;
constexpr int BatchMs = 100;
constexpr int PerBatch = Controllers / PollSeconds * BatchMs / 1000; // 200
constexpr int Sites = 500;                                           // site models, shared round robin

// Blocks as the simulator's controllers send them: a few hundred sites stepped between polls, each
// block carrying the identifier of the controller that sends it.
class Fleet {
public:
    Fleet() {
        for (int s = 0; s < Sites; ++s)
            m_sites.push_back(std::make_unique<sim::SiteModel>(std::uint32_t(1000 + s)));
    }
    StoredBlock poll(qint32 controller, qint64 timeMs) {
        sim::SiteModel& site = *m_sites[std::size_t(controller % Sites)];
        for (int i = 0; i < 3; ++i)
            site.step(m_params);
        m_params.setField("IMEI_EEPROM", 0, 8, std::uint32_t(controller));
        StoredBlock block{
            controller, timeMs, sim::statusLine(sim::buildStatusBlock(m_firmware, site, m_params)), {}};
        StatusView view;
        block.record = DecodirovanieUL(block.block, view, DecodeContext{true, false, QDateTime()}).record;
        return block;
    }

private:
    sim::Firmware m_firmware;
    sim::ParamStore m_params;
    std::vector<std::unique_ptr<sim::SiteModel>> m_sites;
};

StoreBatch batchOf(Fleet& fleet, int first, int count, qint64 timeMs) {
    StoreBatch batch;
    for (int i = 0; i < count; ++i) {
        const qint32 id = 10000000 + (first + i) % Controllers;
        batch.blocks.append(fleet.poll(id, timeMs + i % BatchMs));
        ControllerUpdate u;
        u.id = id;
        u.seenMs = timeMs;
        u.lastPollMs = timeMs;
        u.pollsAdded = 1;
        batch.controllers.append(u);
        if ((first + i) % 100 == 0) {
            StoredEvent e;
            e.controller = id;
            e.timeMs = timeMs;
            e.kind = EventKind::Indicator;
            e.indicator = QStringLiteral("SG1.4");
            e.name = QStringLiteral("D4");
            e.text = QStringLiteral("Дверь шкафа 1 - ОТКРЫТА");
            e.level = QStringLiteral("alarm");
            e.previousLevel = QStringLiteral("normal");
            batch.events.append(e);
        }
    }
    return batch;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

double msSince(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

// Bytes this process handed to write calls so far: the log's frames and the checkpoints' pages.
qint64 writtenBytes() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

qint64 filesBytes(const QString& path) {
    qint64 total = 0;
    for (const char* suffix : {"", "-wal", "-shm"})
        total += QFileInfo(path + QLatin1String(suffix)).size();
    return total;
}

bool isFile(const QString& location) {
    return !PostgresStore::isLocation(location);
}

// The database's size on the server (its tables, indexes and their free room), or -1.
qint64 databaseBytes(const QString& location) {
    PGconn* c = PQconnectdb(location.toUtf8().constData());
    qint64 bytes = -1;
    if (PQstatus(c) == CONNECTION_OK) {
        PGresult* r = PQexec(c, "SELECT pg_database_size(current_database())");
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
            bytes = QByteArray(PQgetvalue(r, 0, 0)).toLongLong();
        PQclear(r);
    }
    PQfinish(c);
    return bytes;
}

// An empty store there: figures of a store that held something before would not compare.
std::unique_ptr<Store> openStore(const QString& location) {
    QString error;
    auto store = Store::open(location, &error);
    if (!store) {
        std::printf("cannot open %s: %s\n", qPrintable(Store::displayLocation(location)), qPrintable(error));
        return nullptr;
    }
    if (store->size().blocks != 0 || !store->controllers().isEmpty()) {
        std::printf("%s is not empty: give the bench an empty store\n",
                    qPrintable(Store::displayLocation(location)));
        return nullptr;
    }
    return store;
}

bool write(Store& store, const StoreBatch& batch) {
    StoreError error;
    if (store.write(batch, &error))
        return true;
    std::printf("write failed: %s\n", qPrintable(error.text));
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 60;
    int prefillMinutes = 5;
    QString folder, location, weekLocation;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--before"))
            prefillMinutes = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--folder"))
            folder = args[i + 1];
        else if (args[i] == QLatin1String("--db"))
            location = args[i + 1];
        else if (args[i] == QLatin1String("--week-db"))
            weekLocation = args[i + 1];
    }
    QTemporaryDir scratch(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_store-XXXXXX")
                                           : folder + QStringLiteral("/bench_store-XXXXXX"));
    if (!scratch.isValid() || seconds <= 0 || location.isEmpty() != weekLocation.isEmpty()) {
        std::printf("usage: bench_store [--seconds N] [--before MINUTES] [--folder DIR | --db STORE "
                    "--week-db STORE]\n");
        return 1;
    }
    if (location.isEmpty()) {
        location = scratch.filePath(QStringLiteral("fleet.db"));
        weekLocation = scratch.filePath(QStringLiteral("week.db"));
    }
    std::printf("store: %s; week: %s\n", qPrintable(Store::displayLocation(location)),
                qPrintable(Store::displayLocation(weekLocation)));
    Fleet fleet;
    const qint64 start = QDateTime(QDate(2026, 5, 4), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();

    auto store = openStore(location);
    if (!store)
        return 1;

    // 0. The fleet's last minutes before the pace is measured, so that every controller's rows span
    // pages of their own, as they do in a store that has been running: a thousand blocks of each
    // site reused, in batches of 2 000 back to back.
    if (prefillMinutes > 0) {
        std::vector<StoredBlock> pool;
        for (int i = 0; i < 1000; ++i)
            pool.push_back(fleet.poll(10000000 + i, 0));
        QElapsedTimer t;
        t.start();
        qint64 rows = 0;
        const qint64 from = start - qint64(prefillMinutes) * 60000;
        for (qint64 at = from; at < start; at += PollSeconds * 1000) {
            for (int first = 0; first < Controllers; first += 2000) {
                StoreBatch batch;
                for (int c = first; c < first + 2000; ++c) {
                    StoredBlock b = pool[std::size_t((c + at / 10000) % 1000)];
                    b.controller = 10000000 + c;
                    b.timeMs = at + c % (PollSeconds * 1000);
                    ControllerUpdate u;
                    u.id = b.controller;
                    u.seenMs = b.timeMs;
                    u.lastPollMs = b.timeMs;
                    u.pollsAdded = 1;
                    batch.controllers.append(u);
                    batch.blocks.append(std::move(b));
                }
                rows += batch.blocks.size();
                if (!write(*store, batch))
                    return 1;
            }
        }
        std::printf("before: %d minutes of the fleet, %lld blocks, stored in %.1f s\n", prefillMinutes, rows,
                    msSince(t) / 1000.0);
    }

    // 1. The pace of the fleet: a batch each 100 ms, the commit timed.
    std::vector<double> commits;
    int polled = 0;
    QElapsedTimer wall;
    wall.start();
    const qint64 writtenBefore = writtenBytes();
    const int batches = seconds * 1000 / BatchMs;
    for (int b = 0; b < batches; ++b) {
        const StoreBatch batch = batchOf(fleet, polled, PerBatch, start + qint64(b) * BatchMs);
        polled += PerBatch;
        QElapsedTimer t;
        t.start();
        if (!write(*store, batch))
            return 1;
        commits.push_back(msSince(t));
        const qint64 due = qint64(b + 1) * BatchMs;
        if (wall.elapsed() < due)
            QThread::msleep(quint64(due - wall.elapsed()));
    }
    const double pacedSeconds = msSince(wall) / 1000.0;
    std::printf(
        "paced: %d blocks in batches of %d each %d ms for %d s: commit median %.2f ms, p99 %.2f ms, "
        "worst %.2f ms; %.0f blocks/s held%s\n",
        polled, PerBatch, BatchMs, seconds, percentile(commits, 0.5), percentile(commits, 0.99),
        *std::max_element(commits.begin(), commits.end()), polled / pacedSeconds,
        isFile(location)
            ? qPrintable(QStringLiteral("; %1 MB/s written (log and checkpoints)")
                             .arg(double(writtenBytes() - writtenBefore) / 1e6 / pacedSeconds, 0, 'f', 1))
            : "");

    // 2. The ceiling: the same batches back to back (blocks built beforehand, so only the store counts).
    {
        std::vector<StoreBatch> ready;
        for (int b = 0; b < 100; ++b) {
            ready.push_back(batchOf(fleet, polled, PerBatch, start + qint64(batches + b) * BatchMs));
            polled += PerBatch;
        }
        QElapsedTimer t;
        t.start();
        for (const StoreBatch& batch : ready) {
            if (!write(*store, batch))
                return 1;
        }
        std::printf("back to back: %d batches of %d: %.0f blocks/s\n", int(ready.size()), PerBatch,
                    double(ready.size()) * PerBatch / (msSince(t) / 1000.0));
    }

    // 3. Room per million blocks.
    {
        QElapsedTimer t;
        t.start();
        const Store::Size size = store->size();
        const double perMillion = 1e6 / double(size.blocks);
        const double ms = msSince(t);
        const bool file = isFile(location);
        std::printf("size: %lld blocks, %.0f MB per million blocks in the blocks' table and indexes, %.0f MB "
                    "per million in the %s, %.0f bytes a block (size() took %.0f ms)\n",
                    size.blocks, double(size.bytes) * perMillion / 1e6,
                    double(file ? filesBytes(location) : databaseBytes(location)) * perMillion / 1e6,
                    file ? "files (db, wal, shm)" : "database", double(size.bytes) / double(size.blocks), ms);
    }

    // 4. The controllers' list.
    {
        std::vector<double> runs;
        qsizetype rows = 0;
        for (int i = 0; i < 10; ++i) {
            QElapsedTimer t;
            t.start();
            rows = store->controllers().size();
            runs.push_back(msSince(t));
        }
        std::printf("controllers(): %lld rows in %.1f ms (median of 10)\n", qlonglong(rows),
                    percentile(runs, 0.5));
    }
    store.reset();

    // 5. A week of one controller at one block per 10 s among 15 others, then its history.
    auto week = openStore(weekLocation);
    if (!week)
        return 1;
    constexpr int Neighbours = 16;
    constexpr qint64 WeekMs = 7LL * 24 * 3600 * 1000;
    constexpr qint64 StepMs = WeekMs / 1920;
    // A thousand blocks of each controller, reused round the week: building every block would take
    // longer than storing it.
    std::vector<std::vector<StoredBlock>> pool(Neighbours);
    for (int c = 0; c < Neighbours; ++c) {
        for (int i = 0; i < 1000; ++i)
            pool[std::size_t(c)].push_back(fleet.poll(20000000 + c, 0));
    }
    qint64 weekRows = 0;
    {
        QElapsedTimer t;
        t.start();
        StoreBatch batch;
        for (qint64 ms = 0; ms < WeekMs; ms += 10000) {
            for (int c = 0; c < Neighbours; ++c) {
                StoredBlock b = pool[std::size_t(c)][std::size_t(ms / 10000 % 1000)];
                b.timeMs = start + ms + c * 37;
                batch.blocks.append(std::move(b));
            }
            if (batch.blocks.size() >= 2000) {
                weekRows += batch.blocks.size();
                if (!write(*week, batch))
                    return 1;
                batch = {};
            }
        }
        weekRows += batch.blocks.size();
        if (!write(*week, batch))
            return 1;
        std::printf("a week of %d controllers at 1 block/10 s: %lld blocks stored in %.1f s\n", Neighbours,
                    weekRows, msSince(t) / 1000.0);
    }
    week.reset();
    {
        QString error;
        week = Store::open(weekLocation, &error);
        if (!week) {
            std::printf("cannot open the week's store again: %s\n", qPrintable(error));
            return 1;
        }
    }
    const QList<StatusField> fields{StatusField::T1_1, StatusField::T2Avg, StatusField::VoltageA,
                                    StatusField::SystemVoltage, StatusField::BatteryCurrent};
    std::vector<double> runs;
    qsizetype points = 0;
    for (int i = 0; i < 6; ++i) {
        QElapsedTimer t;
        t.start();
        points = week->history(20000000 + 5, start, start + WeekMs, fields, StepMs).size();
        runs.push_back(msSince(t));
    }
    std::printf("history(): a week of one controller (%lld blocks) in 1 920 steps of %lld s, %d fields: %lld "
                "points; first %.0f ms (store just opened), then %.0f ms (median of 5)\n",
                WeekMs / 10000, StepMs / 1000, int(fields.size()), qlonglong(points), runs.front(),
                percentile(std::vector<double>(runs.begin() + 1, runs.end()), 0.5));

    // 6. Retention: the oldest day, 10 000 rows a call.
    {
        std::vector<double> calls;
        qint64 removed = 0;
        QElapsedTimer all;
        all.start();
        for (;;) {
            QElapsedTimer t;
            t.start();
            const qint64 n = week->prune(start + 24LL * 3600 * 1000, 10000);
            if (n <= 0)
                break;
            calls.push_back(msSince(t));
            removed += n;
        }
        std::printf(
            "prune(): %lld rows of the oldest day in %d calls of 10 000: %.0f ms a call (median), %.0f ms "
            "worst, %.0f rows/s\n",
            removed, int(calls.size()), percentile(calls, 0.5),
            calls.empty() ? 0.0 : *std::max_element(calls.begin(), calls.end()),
            double(removed) / (msSince(all) / 1000.0));
    }
    return 0;
}
