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
#include <QList>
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
    QString address;         // the last peer address
    qint64 firstSeenMs = 0;
    qint64 lastSeenMs = 0;   // the last time anything was heard from it
    qint64 lastPollMs = 0;   // the time of its last stored block (0: none)
    bool connected = false;
    QString firmware;        // "20.20.1" from its last block
    qint64 polls = 0;        // blocks received
    qint64 failures = 0;     // polls that ended without a block
    QString node;            // the service node holding it, while connected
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

    // "postgresql://..." or "postgres://..." opens PostgreSQL; anything else is an SQLite file.
    // Creates or migrates the schema. Nothing (with *error set) when it cannot be opened or its
    // schema is newer than this program knows.
    static std::unique_ptr<Store> open(const QString& location, QString* error);

    static constexpr int SchemaVersion = 1;
    virtual int schemaVersion() = 0;

    // One transaction: all of the batch or nothing. False with *error when nothing was stored.
    virtual bool write(const StoreBatch& batch, StoreError* error) = 0;

    virtual QList<ControllerRow> controllers() = 0;
    virtual std::optional<ControllerRow> controller(qint32 id) = 0;
    // Marks every controller held by node (every controller, when node is empty) as disconnected:
    // at the start of a node that may have been killed.
    virtual bool markDisconnected(const QString& node, StoreError* error) = 0;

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
    virtual qint64 prune(qint64 beforeMs, qint64 maxRows) = 0;

    // Rows and bytes the blocks take, for the figures.
    struct Size {
        qint64 blocks = 0;
        qint64 bytes = 0;
    };
    virtual Size size() = 0;
};

} // namespace zvk::fleet
