#pragma once
// The one writer of the store: the session threads hand it blocks, events and controller changes,
// and it commits them on its own thread in one transaction every commit interval (or sooner when
// much is waiting). A store that cannot take a batch (a full disk, a server gone) stops storing,
// never the polling: the batch waits, up to a bound beyond which the oldest blocks are given up and
// counted, and is retried until the store takes it again. Old blocks and events are pruned between
// batches, a chunk at a time, whole days of them.
//
// It also keeps this node's leases on the controllers it holds, for a store shared by several
// nodes: a claim when a connection identifies a controller, a release when it ends, a renewal every
// third of the lease's time; a controller that another node has taken since is reported, so that
// its stale connection here is closed.

#include "fleet/FleetStats.h"
#include "fleet/Store.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

namespace zvk::fleet {

class StoreWriter : public QObject {
    Q_OBJECT
public:
    // Blocks waiting beyond this (about ten minutes of 1 000 polls a second) give way to newer ones.
    static constexpr qsizetype MaxPendingBlocks = 600000;
    static constexpr qint64 PruneChunkRows = 20000;
    static constexpr qint64 PruneEveryMs = 3600 * 1000;

    StoreWriter(std::unique_ptr<Store> store, FleetStats& stats, int commitMs, int keepDays,
                QString node = {}, int leaseSeconds = 30, QObject* parent = nullptr);
    ~StoreWriter() override;

    // From any thread. sentNs: the steady clock (QElapsedTimer::nsecsElapsed of the service's
    // clock) when the block's request went out, for the poll-to-commit figure.
    void addBlock(StoredBlock block, qint64 sentNs);
    void addEvent(StoredEvent event);
    void addController(const ControllerUpdate& update);
    // A connection identified the controller at identifiedMs (UTC), or ended.
    void claimLease(qint32 controller, qint64 identifiedMs);
    void releaseLease(qint32 controller);

    // Called on the writer's thread after each commit with what it committed (its events without
    // the ids the store gave them). It only takes the batch over: the next commit waits for it. Set
    // before the writer's thread starts.
    using CommittedHandler = std::function<void(const StoreBatch&)>;
    void setCommittedHandler(CommittedHandler handler) { m_committed = std::move(handler); }

    // On the writer's thread: starts committing.
    void start();
    // On the writer's thread: commits what waits (one last try), stops. The store stays open.
    void finish();

    // The service's clock, shared with the sessions.
    static qint64 steadyNs();

Q_SIGNALS:
    // A batch with events was committed (on the writer's thread).
    void eventsCommitted();
    // Another node holds the controller now (on the writer's thread).
    void leaseLost(qint32 controller);

private:
    void commit();
    void prune();
    void applyLeases();
    void renewLeases();
    static void merge(ControllerUpdate& into, const ControllerUpdate& from);

    struct PendingBlock {
        StoredBlock block;
        qint64 sentNs;
    };

    std::unique_ptr<Store> m_store;
    FleetStats& m_stats;
    CommittedHandler m_committed;
    int m_keepDays;

    QMutex m_mutex;
    QList<PendingBlock> m_blocks;
    QList<StoredEvent> m_events;
    QHash<qint32, ControllerUpdate> m_controllers;

    struct LeaseChange {
        qint32 controller;
        qint64 identifiedMs; // 0: a release
    };
    QList<LeaseChange> m_leaseChanges; // in their order, under m_mutex
    QSet<qint32> m_claimed;            // claims stored and not released (the writer's thread only)
    QString m_node;
    qint64 m_leaseMs;
    QTimer m_renewTimer;

    QTimer m_commitTimer;
    bool m_failing = false; // the last commit failed and was reported
    qint64 m_lastPrune = 0;
    bool m_pruning = false; // a prune pass is under way, one chunk per commit
};

} // namespace zvk::fleet
