/*
 * Session threads push blocks, events, controller updates and lease changes into queues under one
 * mutex, and the writer's thread drains them. commit takes everything queued as one batch; if the
 * store refuses it, the batch goes back ahead of whatever arrived meanwhile. Lease changes are
 * applied in order before each commit and each renewal, and m_claimed records which claims the
 * store accepted, so that a renewal can tell which controllers another node has taken. Pruning
 * advances one chunk per commit while a pass is under way, and otherwise starts again once
 * PruneEveryMs has passed.
 */
#include "fleet/StoreWriter.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <chrono>

Q_LOGGING_CATEGORY(lcStore, "zvk35.fleet.store")

namespace zvk::fleet {

qint64 StoreWriter::steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

StoreWriter::StoreWriter(std::unique_ptr<Store> store, FleetStats& stats, int commitMs, int keepDays, QString node,
                         int leaseSeconds, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_stats(stats), m_keepDays(keepDays), m_node(std::move(node)),
      m_leaseMs(qint64(leaseSeconds) * 1000), m_renewTimer(this), m_commitTimer(this) {
    // Renews every third of the lease, but never more often than once a second: a 30 s lease
    // renews every 10000 ms, and a 2 s lease still renews every 1000 ms.
    m_renewTimer.setInterval(int(std::max<qint64>(1000, m_leaseMs / 3)));
    connect(&m_renewTimer, &QTimer::timeout, this, &StoreWriter::renewLeases);
    m_commitTimer.setInterval(commitMs);
    m_commitTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_commitTimer, &QTimer::timeout, this, &StoreWriter::commit);
}

StoreWriter::~StoreWriter() = default;

void StoreWriter::addBlock(StoredBlock block, qint64 sentNs) {
    QMutexLocker lock(&m_mutex);
    // At the bound the oldest block goes and counts as dropped, so pendingBlocks stays the same;
    // below the bound pendingBlocks grows by one.
    if (m_blocks.size() >= MaxPendingBlocks) {
        m_blocks.removeFirst();
        ++m_stats.droppedBlocks;
    } else {
        ++m_stats.pendingBlocks;
    }
    m_blocks.append({std::move(block), sentNs});
}

void StoreWriter::addEvent(StoredEvent event) {
    QMutexLocker lock(&m_mutex);
    // Events are few beside blocks; the same bound keeps a store that never comes back from
    // growing them without end.
    if (m_events.size() >= MaxPendingBlocks)
        m_events.removeFirst();
    m_events.append(std::move(event));
}

void StoreWriter::addController(const ControllerUpdate& update) {
    QMutexLocker lock(&m_mutex);
    // Keeps one pending update per controller, and merge folds each later update into it.
    auto it = m_controllers.find(update.id);
    if (it == m_controllers.end())
        m_controllers.insert(update.id, update);
    else
        merge(*it, update);
}

void StoreWriter::merge(ControllerUpdate& into, const ControllerUpdate& from) {
    // seenMs keeps the larger of the two; a field present in from overrides into's, and an absent
    // one leaves it alone; the counts add, so updates of 3 and 2 polls store 5.
    into.seenMs = std::max(into.seenMs, from.seenMs);
    if (from.address)
        into.address = from.address;
    if (from.lastPollMs)
        into.lastPollMs = from.lastPollMs;
    if (from.connected)
        into.connected = from.connected;
    if (from.firmware)
        into.firmware = from.firmware;
    if (from.node)
        into.node = from.node;
    into.pollsAdded += from.pollsAdded;
    into.failuresAdded += from.failuresAdded;
}

void StoreWriter::claimLease(qint32 controller, qint64 identifiedMs) {
    QMutexLocker lock(&m_mutex);
    // An identifiedMs of 0 marks a release in the queue, so a claim's time is raised to at least 1
    // to stay a claim.
    m_leaseChanges.append({controller, std::max<qint64>(1, identifiedMs)});
}

void StoreWriter::releaseLease(qint32 controller) {
    QMutexLocker lock(&m_mutex);
    m_leaseChanges.append({controller, 0});
}

void StoreWriter::start() {
    m_commitTimer.start();
    if (!m_node.isEmpty())
        m_renewTimer.start();
    prune();
}

void StoreWriter::finish() {
    m_commitTimer.stop();
    m_renewTimer.stop();
    commit();
    if (!m_node.isEmpty()) {
        // What is left of this node's leases (connections closed as it stopped) goes with it.
        StoreError error;
        if (!m_store->releaseAllLeases(m_node, &error))
            qCWarning(lcStore).noquote() << "cannot release this node's leases:" << error.text;
        m_claimed.clear();
    }
}

void StoreWriter::applyLeases() {
    QList<LeaseChange> changes;
    {
        QMutexLocker lock(&m_mutex);
        // Takes the queue whole under the lock and applies it without the lock, so the store calls
        // never hold up the session threads that queue changes.
        changes = std::exchange(m_leaseChanges, {});
    }
    for (qsizetype i = 0; i < changes.size(); ++i) {
        const LeaseChange& c = changes[i];
        StoreError error;
        // One transaction per controller; the claim passes its identification time as nowMs, so a
        // claim that arrives late cannot take back a newer lease.
        const bool ok = c.identifiedMs > 0
                            ? m_store->claimLeases(m_node, {c.controller}, c.identifiedMs, m_leaseMs, &error)
                            : m_store->releaseLeases(m_node, {c.controller}, &error);
        if (!ok) {
            // Tried again with the next commit, in their order.
            ++m_stats.storeErrors;
            QMutexLocker lock(&m_mutex);
            // With changes A, B, C where B fails, B and C go back ahead of anything queued since
            // and are tried first next time; A stays applied.
            m_leaseChanges = changes.mid(i) + m_leaseChanges;
            return;
        }
        if (c.identifiedMs > 0)
            m_claimed.insert(c.controller);
        else
            m_claimed.remove(c.controller);
    }
}

void StoreWriter::renewLeases() {
    // Queued claims are stored first, so the held set already contains them and they are not
    // reported as lost.
    applyLeases();
    StoreError error;
    const auto held = m_store->renewLeases(m_node, QDateTime::currentMSecsSinceEpoch(), m_leaseMs, &error);
    if (!held) {
        ++m_stats.storeErrors;
        return;
    }
    // Claimed here and stored, yet held by another node now: the controller redialled elsewhere.
    const QSet<qint32> claimed = m_claimed;
    for (qint32 id : claimed) {
        if (!held->contains(id)) {
            m_claimed.remove(id);
            Q_EMIT leaseLost(id);
        }
    }
}

void StoreWriter::commit() {
    // Leases exist only for a named node, and the renewal timer likewise starts only then.
    if (!m_node.isEmpty())
        applyLeases();
    StoreBatch batch;
    QList<qint64> sent;
    {
        QMutexLocker lock(&m_mutex);
        // With nothing queued there is no empty transaction, but a prune pass that is under way
        // still advances one chunk.
        if (m_blocks.isEmpty() && m_events.isEmpty() && m_controllers.isEmpty()) {
            lock.unlock();
            if (m_pruning)
                prune();
            return;
        }
        batch.blocks.reserve(m_blocks.size());
        sent.reserve(m_blocks.size());
        // sent[i] pairs with batch.blocks[i]; the failure path relies on that pairing to rebuild
        // the pending blocks.
        for (PendingBlock& p : m_blocks) {
            batch.blocks.append(std::move(p.block));
            sent.append(p.sentNs);
        }
        m_blocks.clear();
        batch.events = std::move(m_events);
        m_events.clear();
        batch.controllers = m_controllers.values();
        m_controllers.clear();
    }

    StoreError error;
    if (m_store->write(batch, &error)) {
        const qint64 now = steadyNs();
        for (qint64 s : std::as_const(sent)) {
            // A send time of 0 or less leaves the block out of the poll-to-commit figures.
            if (s > 0) {
                m_stats.pollToCommit.add(double(now - s) / 1e9);
                m_stats.pollToCommitWindow.add(double(now - s) / 1e9);
            }
        }
        m_stats.storedBlocks += batch.blocks.size();
        m_stats.storedEvents += batch.events.size();
        m_stats.pendingBlocks -= batch.blocks.size();
        if (m_failing) {
            qCInfo(lcStore).noquote() << "storing resumed";
            m_failing = false;
        }
        // The handler runs on this thread before the signal and before pruning, so the next commit
        // waits until it returns.
        if (m_committed)
            m_committed(batch);
        if (!batch.events.isEmpty())
            Q_EMIT eventsCommitted();
        // With m_lastPrune starting at 0, the hourly check passes at the first successful commit.
        if (m_keepDays > 0 &&
            (m_pruning || QDateTime::currentMSecsSinceEpoch() - m_lastPrune >= PruneEveryMs))
            prune();
        return;
    }

    ++m_stats.storeErrors;
    // Only the first failure in a run is logged; storeErrors still counts every one.
    if (!m_failing) {
        qCWarning(lcStore).noquote() << (error.full
                                             ? "the store is full; storing paused, polling goes on:"
                                             : "the store refused a batch; storing paused, polling goes on:")
                                     << error.text;
        m_failing = true;
    }
    // Put the batch back in front of what came meanwhile, in its order, for the next try.
    QMutexLocker lock(&m_mutex);
    QList<PendingBlock> blocks;
    blocks.reserve(batch.blocks.size() + m_blocks.size());
    for (qsizetype i = 0; i < batch.blocks.size(); ++i)
        blocks.append({std::move(batch.blocks[i]), sent[i]});
    blocks.append(std::move(m_blocks));
    // Trims the oldest blocks once the rejoined list passes the bound: 590000 put back plus 20000
    // new leaves 10000 dropped.
    const qsizetype excess = blocks.size() - MaxPendingBlocks;
    if (excess > 0) {
        blocks.remove(0, excess);
        m_stats.droppedBlocks += excess;
        m_stats.pendingBlocks -= excess;
    }
    m_blocks = std::move(blocks);
    // The failed batch's events go ahead of those queued since, keeping their order.
    batch.events.append(std::move(m_events));
    m_events = std::move(batch.events);
    for (const ControllerUpdate& u : std::as_const(batch.controllers)) {
        auto it = m_controllers.find(u.id);
        if (it == m_controllers.end()) {
            m_controllers.insert(u.id, u);
        } else {
            // The older update first, then what came since.
            ControllerUpdate merged = u;
            merge(merged, *it);
            *it = merged;
        }
    }
}

void StoreWriter::prune() {
    if (m_keepDays <= 0)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Whole days (UTC) are kept: a store that keeps its blocks by day drops the oldest at once
    // instead of deleting its rows an hour at a time. At most a day more than asked is kept.
    constexpr qint64 DayMs = 86400 * 1000;
    const qint64 bound = now - qint64(m_keepDays) * DayMs;
    // Rounds the bound down to midnight UTC: with keepDays 7 at 15:00, the cut falls at 00:00
    // seven days back, which keeps 15 hours more than asked.
    const qint64 removed = m_store->prune(bound - bound % DayMs, PruneChunkRows);
    // On an error the pass ends and counts as done now, so the next attempt waits for
    // PruneEveryMs.
    if (removed < 0) {
        ++m_stats.storeErrors;
        m_pruning = false;
        m_lastPrune = now;
        return;
    }
    m_stats.prunedRows += removed;
    // A full chunk: more may be left; the next commit takes the next chunk.
    m_pruning = removed >= PruneChunkRows;
    // Only a finished pass resets the clock, so a pass spread over several chunks is timed from
    // its last chunk.
    if (!m_pruning)
        m_lastPrune = now;
}

} // namespace zvk::fleet
