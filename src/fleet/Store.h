#pragma once
// Where the fleet keeps what it learns: the controllers it has seen, every status block they sent,
// and the events (connections, departures, failed polls, changes of an alarm or state indicator).
// One interface, two engines: an SQLite file, the embedded default, and a PostgreSQL database for
// several service nodes. Both create their schema at open and migrate an older one to the current
// version, so a store written by an earlier release opens as it is.
//
// Writes come in batches, each one transaction: a batch is stored whole or not at all. A store is
// used from one thread at a time; the service's writer and each reader (the API, the command line)
// open their own.

#include "status/StatusRecord.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zvk::fleet {

// Times are UTC milliseconds since the epoch throughout the store.
struct StoredBlock {
    qint32 controller = 0; // the identifier the block carries
    qint64 timeMs = 0;     // when it was received
    QByteArray block;      // the reply line as received: "ZVK", the hexadecimal digits, the CRC digits
    StatusRecord record;   // its decoded fields
};

enum class EventKind {
    Connected,    // a connection identified as this controller (detail: the address)
    Disconnected, // its connection ended (detail: why)
    PollFailed,   // a poll without a block (detail: why)
    Indicator,    // an alarm or state indicator changed between two consecutive blocks
    Remote,       // an engineer's tool took the controller over, or gave it back (detail: who, why)
};
// "connect", "disconnect", "poll_failure", "indicator", "remote_session"
QString eventKindName(EventKind kind);
std::optional<EventKind> eventKindByName(const QString& name);

struct StoredEvent {
    qint64 id = 0; // given by the store, increasing
    qint32 controller = 0;
    qint64 timeMs = 0;
    EventKind kind = EventKind::Connected;
    QString indicator; // Indicator: its key ("SG1.3"); empty otherwise
    QString name;      // Indicator: what it is ("D3", "OUT 1"); empty otherwise
    QString text;      // Indicator: what the tab shows now; otherwise the detail (address, reason)
    QString level;     // Indicator: "off", "normal", "warning", "alarm"; empty otherwise
    QString previousLevel;
};

struct ControllerRow {
    qint32 id = 0;
    QString address; // the last peer address
    qint64 firstSeenMs = 0;
    qint64 lastSeenMs = 0;  // the last time anything was heard from it
    qint64 lastPollMs = 0;  // the time of its last stored block (0: none)
    bool connected = false; // see Store::controllers()
    QString firmware;       // "20.20.1" from its last block
    qint64 polls = 0;       // blocks received
    qint64 failures = 0;    // polls that ended without a block
    QString node;           // the service node holding it, while connected
};

// What a batch changes in a controller's row: counts add up, the rest is set when present.
struct ControllerUpdate {
    qint32 id = 0;
    qint64 seenMs = 0; // sets lastSeen (and firstSeen of a new row)
    std::optional<QString> address;
    std::optional<qint64> lastPollMs;
    std::optional<bool> connected;
    std::optional<QString> firmware;
    std::optional<QString> node;
    qint64 pollsAdded = 0;
    qint64 failuresAdded = 0;
};

struct StoreBatch {
    QList<StoredBlock> blocks;
    QList<StoredEvent> events; // their id is ignored
    QList<ControllerUpdate> controllers;
    bool isEmpty() const { return blocks.isEmpty() && events.isEmpty() && controllers.isEmpty(); }
};

struct StoreError {
    QString text;
    bool full = false; // the disk (or the database's quota) is full: retry later, nothing is damaged
};

// Rows of history reduced for a chart: per step the lowest and highest value of each field.
struct HistoryPoint {
    qint64 timeMs = 0; // the start of the step (or the block's time when not reduced)
    qint64 count = 0;  // blocks in the step
    QList<double> min; // per requested field; NaN when no block of the step has it
    QList<double> max;
};

class Store {
public:
    virtual ~Store() = default;

    // "postgresql://..." or "postgres://..." (a libpq URI) opens PostgreSQL, and so does libpq's
    // keyword form ("host=... dbname=..."); anything else is an SQLite file. Creates or migrates the
    // schema. Nothing (with *error set) when it cannot be opened or its schema is newer than this
    // program knows. The error never holds a password the location may have.
    static std::unique_ptr<Store> open(const QString& location, QString* error);
    // The location as logs and messages may show it: a password replaced by "***".
    static QString displayLocation(const QString& location);

    // 1: controllers, blocks, events. 2: leases.
    static constexpr int SchemaVersion = 2;
    virtual int schemaVersion() = 0;

    // One transaction: all of the batch or nothing. False with *error when nothing was stored.
    virtual bool write(const StoreBatch& batch, StoreError* error) = 0;

    // Every controller ever seen, by id. Its connected and node come from its lease while it has
    // one (see the leases below): connected while the lease is unexpired (by this machine's clock),
    // and then node is the lease's. A controller without a lease row (one no node has claimed, or
    // whose lease was released) keeps what the batches last set on its row.
    virtual QList<ControllerRow> controllers() = 0;
    virtual std::optional<ControllerRow> controller(qint32 id) = 0;
    // Marks every controller held by node (every controller, when node is empty) as disconnected
    // on its row: at the start of a node that may have been killed. Its leases are apart
    // (releaseAllLeases).
    virtual bool markDisconnected(const QString& node, StoreError* error) = 0;

    // Leases: which service node holds which controller, when several nodes share one store. A
    // node claims a controller when a connection identifies it, renews what it holds well within
    // the ttl, and releases it when the connection ends; a node that stops renewing (killed, cut
    // off from the store) loses its leases ttl after its last renewal. Each call is a transaction
    // of its own, apart from the batches. Times are the caller's clock (UTC milliseconds).
    //
    // This node takes the controllers, whoever held them: the newest connection wins, so a
    // controller that redialled to this node moves here even while another node's lease runs. A
    // claim never takes back a lease claimed later than nowMs (a claim that reached the store late,
    // after its controller's next connection): nowMs is when the connection was identified.
    virtual bool claimLeases(const QString& node, const QList<qint32>& controllers, qint64 nowMs,
                             qint64 ttlMs, StoreError* error) = 0;
    // Extends every lease this node holds (expired ones too: nobody took them) to nowMs + ttlMs and
    // answers the controllers it holds after that. A connection of this node whose controller is
    // not among them was taken by another node: close it. Nothing on an error.
    virtual std::optional<QSet<qint32>> renewLeases(const QString& node, qint64 nowMs, qint64 ttlMs,
                                                    StoreError* error) = 0;
    // The node's connections to these controllers ended: their leases go, unless another node holds
    // them by now (a stale connection closing after its controller moved leaves the new lease be).
    virtual bool releaseLeases(const QString& node, const QList<qint32>& controllers, StoreError* error) = 0;
    // Every lease of the node: as it stops, or starts again after it was killed.
    virtual bool releaseAllLeases(const QString& node, StoreError* error) = 0;
    // The unexpired leases: which node holds each controller at nowMs. Empty on an error.
    virtual QHash<qint32, QString> leaseHolders(qint64 nowMs) = 0;

    // Blocks with from <= time < to, in time order (controller order within one time), of one
    // controller or of all (nullopt). each returns false to stop early.
    virtual bool blocks(std::optional<qint32> controller, qint64 fromMs, qint64 toMs,
                        const std::function<bool(const StoredBlock&)>& each) = 0;
    // The controller's latest block.
    virtual std::optional<StoredBlock> lastBlock(qint32 controller) = 0;
    // Every controller (in identifier order) with its latest block (nullptr: none stored), in one
    // pass: what a view of the whole fleet reads. each returns false to stop. False when the store
    // could not be read. This fallback asks for each controller's block apart; an engine answers
    // it with one query.
    virtual bool latestBlocks(const std::function<bool(const ControllerRow&, const StoredBlock*)>& each);
    // The fields' values between from and to: every block while there are at most maxPoints of
    // them, otherwise reduced to one point per stepMs (stepMs > 0).
    virtual QList<HistoryPoint> history(qint32 controller, qint64 fromMs, qint64 toMs,
                                        const QList<StatusField>& fields, qint64 stepMs) = 0;

    // Events with id > afterId (of one controller or all), oldest first, at most limit.
    virtual QList<StoredEvent> events(qint64 afterId, std::optional<qint32> controller, int limit) = 0;
    // Events at or after sinceMs.
    virtual QList<StoredEvent> eventsSince(qint64 sinceMs, std::optional<qint32> controller, int limit) = 0;
    // The newest event's id (0 when there is none), where a live reader of the events starts. This
    // fallback walks the events; an engine asks for the largest id.
    virtual qint64 lastEventId();

    // Retention: removes blocks and events older than beforeMs, at most about maxRows rows per call
    // so that a writer can interleave it with its batches. Returns the rows removed (-1 on error).
    // Where blocks are kept by day (PostgreSQL), a day wholly older than beforeMs goes at once,
    // whatever its rows, as cheaply as a chunk: a bound at the start of a day (UTC) removes no row
    // one by one.
    virtual qint64 prune(qint64 beforeMs, qint64 maxRows) = 0;

    // Rows and bytes the blocks take, for the figures.
    struct Size {
        qint64 blocks = 0;
        qint64 bytes = 0;
    };
    virtual Size size() = 0;
};

} // namespace zvk::fleet
