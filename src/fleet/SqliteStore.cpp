#include "fleet/SqliteStore.h"

#include <QDateTime>
#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace zvk::fleet {

namespace {

// Version 1. Every field of the status record has its typed column, named as the record names it;
// this list is frozen with the version, so a field added to the record needs a step that adds its
// column (the store will not open without it).
const char* const SchemaV1 = R"sql(
CREATE TABLE controllers (
    id INTEGER PRIMARY KEY,
    address TEXT NOT NULL DEFAULT '',
    first_seen_ms INTEGER NOT NULL DEFAULT 0,
    last_seen_ms INTEGER NOT NULL DEFAULT 0,
    last_poll_ms INTEGER NOT NULL DEFAULT 0,
    connected INTEGER NOT NULL DEFAULT 0,
    firmware TEXT NOT NULL DEFAULT '',
    polls INTEGER NOT NULL DEFAULT 0,
    failures INTEGER NOT NULL DEFAULT 0,
    node TEXT NOT NULL DEFAULT ''
);
-- Each controller's blocks lie together in time order, so that its history or its export reads few
-- pages, and retention empties whole pages.
CREATE TABLE blocks (
    controller INTEGER NOT NULL,
    time_ms INTEGER NOT NULL,
    -- Tells apart two blocks of one controller in one millisecond: 0, then 1, ...
    seq INTEGER NOT NULL DEFAULT 0,
    -- The reply line "ZVK" + hex digits + CRC digits: the digits after "ZVK" as bytes when they
    -- are upper-case pairs (as every controller sends them), otherwise the line as it came.
    raw BLOB,
    line BLOB,
    version_major INTEGER, version_minor INTEGER, subversion INTEGER, mode INTEGER,
    identifier INTEGER, inputs1 INTEGER, inputs2 INTEGER, inputs3 INTEGER, climate1 INTEGER,
    climate2 INTEGER, climate3 INTEGER, t1_1 INTEGER, t1_2 INTEGER, t1_avg INTEGER, t1_3 INTEGER,
    t2_1 INTEGER, t2_2 INTEGER, t2_avg INTEGER, t2_3 INTEGER, t2_4 INTEGER, t3_1 INTEGER,
    t3_2 INTEGER, t3_avg INTEGER, alarms INTEGER, links1 INTEGER, links2 INTEGER,
    meter_error INTEGER, phase_flags INTEGER, energy INTEGER, power_a INTEGER, power_b INTEGER,
    power_c INTEGER, voltage_a INTEGER, voltage_b INTEGER, voltage_c INTEGER,
    rectifier_type INTEGER, rectifier_alarms INTEGER, system_status INTEGER, system_voltage REAL,
    system_current REAL, system_used_capacity INTEGER, battery_voltage REAL, battery_current REAL,
    input_line_a_voltage REAL, input_line_b_voltage REAL, input_line_c_voltage REAL,
    ps_temperature1 REAL, ps_temperature2 REAL, status_communication INTEGER,
    status_battery_mode INTEGER, dcs_total_voltage REAL, dcs_total_current REAL,
    rects_rated_voltage REAL, batts_total_current REAL, rects_total_current REAL,
    rects_total_quantity INTEGER, batts_temperature1 REAL, batts_temperature2 REAL,
    batts_charge_status INTEGER,
    PRIMARY KEY (controller, time_ms, seq)
) WITHOUT ROWID;
CREATE INDEX blocks_time ON blocks (time_ms, controller);
-- AUTOINCREMENT: an id is never given twice, even after retention emptied the table, so a reader
-- that follows the events by id misses none.
CREATE TABLE events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    controller INTEGER NOT NULL,
    time_ms INTEGER NOT NULL,
    kind TEXT NOT NULL,
    indicator TEXT NOT NULL DEFAULT '',
    name TEXT NOT NULL DEFAULT '',
    text TEXT NOT NULL DEFAULT '',
    level TEXT NOT NULL DEFAULT '',
    previous_level TEXT NOT NULL DEFAULT ''
);
CREATE INDEX events_controller_id ON events (controller, id);
CREATE INDEX events_controller_time ON events (controller, time_ms);
CREATE INDEX events_time ON events (time_ms);
)sql";

// Version 2: which service node holds which controller, for several nodes on one store.
const char* const SchemaV2 = R"sql(
CREATE TABLE leases (
    controller INTEGER PRIMARY KEY,
    node TEXT NOT NULL,
    expires_ms INTEGER NOT NULL,
    -- When the connection that took it was made: a claim older than this one loses.
    claimed_ms INTEGER NOT NULL
);
CREATE INDEX leases_node ON leases (node);
)sql";

constexpr int BusyTimeoutMs = 5000;

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString message(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Closes a connection that has not become a store.
struct Connection {
    sqlite3* db = nullptr;
    ~Connection() { sqlite3_close_v2(db); }
    sqlite3* release() { return std::exchange(db, nullptr); }
};

class Statement {
public:
    Statement() = default;
    explicit Statement(sqlite3_stmt* s) : m_s(s) {}
    Statement(Statement&& o) noexcept : m_s(std::exchange(o.m_s, nullptr)) {}
    Statement& operator=(Statement&& o) noexcept {
        std::swap(m_s, o.m_s);
        return *this;
    }
    ~Statement() { sqlite3_finalize(m_s); }
    sqlite3_stmt* get() const { return m_s; }
    operator sqlite3_stmt*() const { return m_s; }

private:
    sqlite3_stmt* m_s = nullptr;
};

// Prepared for many uses when persistent, or for this call only.
bool prepare(sqlite3* db, const QByteArray& sql, Statement* out, QString* error, bool persistent = true) {
    sqlite3_stmt* s = nullptr;
    const int rc = sqlite3_prepare_v3(db, sql.constData(), int(sql.size()),
                                      persistent ? SQLITE_PREPARE_PERSISTENT : 0, &s, nullptr);
    if (rc != SQLITE_OK) {
        setError(error, message(db));
        sqlite3_finalize(s);
        return false;
    }
    *out = Statement(s);
    return true;
}

// Leaves a statement ready for its next use when the scope ends, whatever the way out.
struct Reset {
    sqlite3_stmt* s;
    ~Reset() { sqlite3_reset(s); }
};

bool exec(sqlite3* db, const char* sql, QString* error) {
    char* text = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &text) == SQLITE_OK)
        return true;
    setError(error, QString::fromUtf8(text ? text : sqlite3_errmsg(db)));
    sqlite3_free(text);
    return false;
}

// The first column of the first row: nullopt on an error, the fallback when there is no row.
std::optional<qint64> queryInt(sqlite3* db, const char* sql, qint64 fallback, QString* error) {
    Statement s;
    if (!prepare(db, sql, &s, error, false))
        return std::nullopt;
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        return sqlite3_column_int64(s, 0);
    if (rc == SQLITE_DONE)
        return fallback;
    setError(error, message(db));
    return std::nullopt;
}

void bindText(sqlite3_stmt* s, int i, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

QString columnText(sqlite3_stmt* s, int i) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                             sqlite3_column_bytes(s, i));
}

// A whole number goes in as an integer (the compact form SQLite keeps), anything else as it is;
// no value as NULL. What comes back is the same double.
void bindValue(sqlite3_stmt* s, int i, double v) {
    constexpr double Exact = 9007199254740992.0; // 2^53: every whole double below converts exactly
    if (std::isnan(v))
        sqlite3_bind_null(s, i);
    else if (v == std::trunc(v) && std::fabs(v) <= Exact)
        sqlite3_bind_int64(s, i, qint64(v));
    else
        sqlite3_bind_double(s, i, v);
}

double columnValue(sqlite3_stmt* s, int i) {
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL:
        return std::numeric_limits<double>::quiet_NaN();
    case SQLITE_INTEGER:
        return double(sqlite3_column_int64(s, i));
    default:
        return sqlite3_column_double(s, i);
    }
}

// "ZVK" and upper-case hex pairs: every reply line as a controller sends it.
bool isCompactLine(const QByteArray& line) {
    if (line.size() <= 3 || (line.size() - 3) % 2 != 0 || !line.startsWith("ZVK"))
        return false;
    for (qsizetype i = 3; i < line.size(); ++i) {
        const char c = line[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

void bindLine(sqlite3_stmt* s, int rawIndex, const QByteArray& line) {
    if (isCompactLine(line)) {
        const QByteArray bytes = QByteArray::fromHex(line.mid(3));
        sqlite3_bind_blob(s, rawIndex, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        sqlite3_bind_null(s, rawIndex + 1);
    } else {
        sqlite3_bind_null(s, rawIndex);
        sqlite3_bind_blob(s, rawIndex + 1, line.constData(), int(line.size()), SQLITE_TRANSIENT);
    }
}

QByteArray columnBytes(sqlite3_stmt* s, int i) {
    return QByteArray(static_cast<const char*>(sqlite3_column_blob(s, i)), sqlite3_column_bytes(s, i));
}

QByteArray columnLine(sqlite3_stmt* s, int rawIndex) {
    if (sqlite3_column_type(s, rawIndex) != SQLITE_NULL)
        return QByteArrayLiteral("ZVK") + columnBytes(s, rawIndex).toHex().toUpper();
    return columnBytes(s, rawIndex + 1);
}

// The columns of a block in the order every block statement uses: controller, time_ms, raw, line,
// then the record's fields in its own order.
QByteArray blockColumns() {
    QByteArray columns = "controller, time_ms, raw, line";
    for (const StatusFieldInfo& info : statusFields())
        columns += QByteArray(", ") + info.name;
    return columns;
}
constexpr int FirstFieldColumn = 4;

// The block's columns start at column first of the row.
StoredBlock readBlock(sqlite3_stmt* s, int first = 0) {
    StoredBlock block;
    block.controller = qint32(sqlite3_column_int64(s, first));
    block.timeMs = sqlite3_column_int64(s, first + 1);
    block.block = columnLine(s, first + 2);
    for (int f = 0; f < StatusFieldCount; ++f) {
        const double v = columnValue(s, first + FirstFieldColumn + f);
        if (!std::isnan(v))
            block.record.set(StatusField(f), v);
    }
    return block;
}

const char* const ControllerColumns =
    "id, address, first_seen_ms, last_seen_ms, last_poll_ms, connected, firmware, polls, failures, node";
// The same, read with the controller's lease: the lease decides connected and node while there is
// one (?1: now).
const char* const ControllerWithLeaseColumns =
    "c.id, c.address, c.first_seen_ms, c.last_seen_ms, c.last_poll_ms,"
    " CASE WHEN l.controller IS NULL THEN c.connected WHEN l.expires_ms > ?1 THEN 1 ELSE 0 END,"
    " c.firmware, c.polls, c.failures,"
    " CASE WHEN l.controller IS NULL THEN c.node WHEN l.expires_ms > ?1 THEN l.node ELSE '' END"
    " FROM controllers c LEFT JOIN leases l ON l.controller = c.id";

ControllerRow readController(sqlite3_stmt* s) {
    ControllerRow row;
    row.id = qint32(sqlite3_column_int64(s, 0));
    row.address = columnText(s, 1);
    row.firstSeenMs = sqlite3_column_int64(s, 2);
    row.lastSeenMs = sqlite3_column_int64(s, 3);
    row.lastPollMs = sqlite3_column_int64(s, 4);
    row.connected = sqlite3_column_int64(s, 5) != 0;
    row.firmware = columnText(s, 6);
    row.polls = sqlite3_column_int64(s, 7);
    row.failures = sqlite3_column_int64(s, 8);
    row.node = columnText(s, 9);
    return row;
}

const char* const EventColumns =
    "id, controller, time_ms, kind, indicator, name, text, level, previous_level";

// The file's schema version: 0 for a file without our tables; nullopt (error set) for a file that
// is no database, or holds tables of something else.
std::optional<int> readVersion(sqlite3* db, QString* error) {
    const auto ours = queryInt(
        db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'", 0, error);
    if (!ours)
        return std::nullopt;
    if (*ours == 0) {
        const auto others = queryInt(db, "SELECT count(*) FROM sqlite_master", 0, error);
        if (!others)
            return std::nullopt;
        if (*others != 0) {
            setError(error, QStringLiteral("the file holds a database that is not a fleet store"));
            return std::nullopt;
        }
        return 0;
    }
    const auto version = queryInt(db, "SELECT version FROM schema_version", -1, error);
    if (!version)
        return std::nullopt;
    if (*version < 0 || *version > std::numeric_limits<int>::max()) {
        setError(error, QStringLiteral("the store's schema version is missing"));
        return std::nullopt;
    }
    return int(*version);
}

QString newerText(int version, int known) {
    return QStringLiteral("the store's schema is version %1, newer than this program knows (%2)")
        .arg(version)
        .arg(known);
}

// Takes the schema step by step to the last version of steps, one transaction per step, so that a
// step that fails leaves the version before it. Returns the version reached.
std::optional<int> migrate(sqlite3* db, const QList<SchemaStep>& steps, QString* error) {
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (steps[i].version != i + 1) {
            setError(error, QStringLiteral("schema step %1 is numbered %2").arg(i + 1).arg(steps[i].version));
            return std::nullopt;
        }
    }
    const int known = int(steps.size());
    // A store of the current version needs no write: a reader may open it beside a busy writer.
    const auto current = readVersion(db, error);
    if (!current)
        return std::nullopt;
    if (*current > known) {
        setError(error, newerText(*current, known));
        return std::nullopt;
    }
    if (*current == known)
        return known;

    for (;;) {
        QString text;
        if (!exec(db, "BEGIN IMMEDIATE", &text)) {
            setError(error, QStringLiteral("cannot migrate the store's schema: %1").arg(text));
            return std::nullopt;
        }
        // Another process may have migrated it meanwhile.
        const auto version = readVersion(db, error);
        if (!version || *version > known) {
            if (version)
                setError(error, newerText(*version, known));
            exec(db, "ROLLBACK", nullptr);
            return std::nullopt;
        }
        if (*version == known) {
            exec(db, "COMMIT", nullptr);
            return known;
        }
        const SchemaStep& step = steps[*version];
        const bool ok =
            (*version > 0 || exec(db,
                                  "CREATE TABLE schema_version (version INTEGER NOT NULL);"
                                  "INSERT INTO schema_version VALUES (0)",
                                  &text)) &&
            exec(db, step.sql.constData(), &text) &&
            exec(db,
                 QByteArray("UPDATE schema_version SET version = " + QByteArray::number(step.version))
                     .constData(),
                 &text) &&
            exec(db, "COMMIT", &text);
        if (!ok) {
            exec(db, "ROLLBACK", nullptr);
            setError(error, QStringLiteral("cannot migrate the store's schema to version %1: %2")
                                .arg(step.version)
                                .arg(text));
            return std::nullopt;
        }
    }
}

// Opens (creating) the file and sets what every connection of a store needs.
bool connect(const QString& path, Connection* connection, QString* error) {
    if (path.isEmpty()) {
        setError(error, QStringLiteral("no store file given"));
        return false;
    }
    const QByteArray name = path.toUtf8();
    const int rc = sqlite3_open_v2(name.constData(), &connection->db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    const auto failed = [&](const QString& text) {
        setError(error, QStringLiteral("cannot open the store %1: %2").arg(path, text));
        return false;
    };
    if (rc != SQLITE_OK)
        return failed(connection->db ? message(connection->db) : QString::fromUtf8(sqlite3_errstr(rc)));
    sqlite3* db = connection->db;
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BusyTimeoutMs);

    // Nothing is changed in a file before it is known to be empty or a fleet store.
    QString text;
    if (!readVersion(db, &text))
        return failed(text);
    {
        Statement wal;
        if (!prepare(db, "PRAGMA journal_mode = WAL", &wal, &text, false))
            return failed(text);
        if (sqlite3_step(wal) != SQLITE_ROW)
            return failed(message(db));
        if (columnText(wal, 0) != QLatin1String("wal"))
            return failed(QStringLiteral("it cannot be put in WAL mode"));
    }
    // NORMAL in WAL mode: a commit is in the log once the process hands it over, so killing the
    // process loses nothing committed. The cache keeps the last page of many controllers' blocks,
    // where the writer comes back; the log is cut back to 64 MB after a large transaction.
    if (!exec(db,
              "PRAGMA synchronous = NORMAL;"
              "PRAGMA cache_size = -32768;"
              "PRAGMA journal_size_limit = 67108864;",
              &text))
        return failed(text);
    return true;
}

} // namespace

const QList<SchemaStep>& SqliteStore::schemaSteps() {
    static const QList<SchemaStep> steps{
        {1, SchemaV1},
        {2, SchemaV2},
    };
    static_assert(Store::SchemaVersion == 2, "add the new version's step to the list above");
    return steps;
}

struct SqliteStore::Statements {
    Statement begin, commit, rollback;
    Statement upsertController, insertBlock, insertEvent;
    Statement allControllers, oneController, lastBlock, latestBlocks, lastEventId;
    Statement eventsAfter, eventsAfterOf, eventsSince, eventsSinceOf;
    Statement markAll, markNode;
    Statement claimLease, renewLeases, releaseLease, releaseAllLeases, leaseHolders;
    Statement nextPruned, pruneBlocks, pruneEvents;

    bool prepareAll(sqlite3* db, QString* error) {
        const QByteArray block = blockColumns();
        // The first block of its millisecond is 0, a second one 1, ...
        QByteArray insertColumns = "controller, time_ms, seq, raw, line";
        QByteArray insertValues = "?1, ?2, coalesce((SELECT max(seq) + 1 FROM blocks WHERE controller = ?1 "
                                  "AND time_ms = ?2), 0), ?3, ?4";
        for (int f = 0; f < StatusFieldCount; ++f) {
            insertColumns += QByteArray(", ") + statusFields()[std::size_t(f)].name;
            insertValues += ", ?" + QByteArray::number(FirstFieldColumn + 1 + f);
        }
        const QByteArray controllers = ControllerColumns;
        const QByteArray events = EventColumns;
        // Kinds that a later program may add are left out by the query itself, so that a limit
        // counts only events this one can give, and a reader following the ids is never held up
        // behind them. (The kinds are the enumeration's values from 0 until one has no name.)
        QByteArray known = " AND kind IN ('" + eventKindName(EventKind(0)).toLatin1() + "'";
        for (int k = 1; !eventKindName(EventKind(k)).isEmpty(); ++k)
            known += ", '" + eventKindName(EventKind(k)).toLatin1() + "'";
        known += ")";
        // A new row takes what the update gives; an existing one keeps what it does not give.
        // lastSeen never goes back, so an update that arrives late cannot undo a later one.
        const QByteArray upsert =
            "INSERT INTO controllers (" + controllers +
            ") VALUES (?1, coalesce(?2, ''), ?3, ?3, coalesce(?4, 0), coalesce(?5, 0), coalesce(?6, ''),"
            " ?7, ?8, coalesce(?9, ''))"
            " ON CONFLICT (id) DO UPDATE SET address = coalesce(?2, address),"
            " last_seen_ms = max(last_seen_ms, ?3), last_poll_ms = coalesce(?4, last_poll_ms),"
            " connected = coalesce(?5, connected), firmware = coalesce(?6, firmware),"
            " polls = polls + ?7, failures = failures + ?8, node = coalesce(?9, node)";
        const struct {
            Statement* statement;
            QByteArray sql;
        } all[] = {
            {&begin, "BEGIN IMMEDIATE"},
            {&commit, "COMMIT"},
            {&rollback, "ROLLBACK"},
            {&upsertController, upsert},
            {&insertBlock, "INSERT INTO blocks (" + insertColumns + ") VALUES (" + insertValues + ")"},
            {&insertEvent, "INSERT INTO events (controller, time_ms, kind, indicator, name, text, level,"
                           " previous_level) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"},
            {&allControllers, QByteArray("SELECT ") + ControllerWithLeaseColumns + " ORDER BY c.id"},
            {&oneController, QByteArray("SELECT ") + ControllerWithLeaseColumns + " WHERE c.id = ?2"},
            {&lastBlock,
             "SELECT " + block + " FROM blocks WHERE controller = ? ORDER BY time_ms DESC, seq DESC LIMIT 1"},
            // Each controller's newest block through the (controller, time) key, one seek each.
            {&latestBlocks, "SELECT c." + QByteArray(controllers).replace(", ", ", c.") + ", b." +
                                QByteArray(block).replace(", ", ", b.") +
                                " FROM controllers c LEFT JOIN blocks b ON b.controller = c.id AND (b.time_ms, b.seq) ="
                                " (SELECT time_ms, seq FROM blocks WHERE controller = c.id"
                                " ORDER BY time_ms DESC, seq DESC LIMIT 1) ORDER BY c.id"},
            {&lastEventId, "SELECT coalesce(max(id), 0) FROM events"},
            {&eventsAfter,
             "SELECT " + events + " FROM events WHERE id > ?2" + known + " ORDER BY id LIMIT ?3"},
            {&eventsAfterOf, "SELECT " + events + " FROM events WHERE controller = ?1 AND id > ?2" + known +
                                 " ORDER BY id LIMIT ?3"},
            {&eventsSince, "SELECT " + events + " FROM events WHERE time_ms >= ?2" + known +
                               " ORDER BY time_ms, id LIMIT ?3"},
            {&eventsSinceOf, "SELECT " + events + " FROM events WHERE controller = ?1 AND time_ms >= ?2" +
                                 known + " ORDER BY time_ms, id LIMIT ?3"},
            {&markAll, "UPDATE controllers SET connected = 0, node = '' WHERE connected <> 0"},
            {&markNode, "UPDATE controllers SET connected = 0, node = '' WHERE connected <> 0 AND node = ?"},
            {&claimLease,
             "INSERT INTO leases (controller, node, expires_ms, claimed_ms) VALUES (?1, ?2, ?3 + ?4, ?3)"
             " ON CONFLICT (controller) DO UPDATE SET node = excluded.node, expires_ms = excluded.expires_ms,"
             " claimed_ms = excluded.claimed_ms WHERE claimed_ms <= excluded.claimed_ms"},
            {&renewLeases,
             "UPDATE leases SET expires_ms = max(expires_ms, ?2) WHERE node = ?1 RETURNING controller"},
            {&releaseLease, "DELETE FROM leases WHERE controller = ?2 AND node = ?1"},
            {&releaseAllLeases, "DELETE FROM leases WHERE node = ?1"},
            {&leaseHolders, "SELECT controller, node FROM leases WHERE expires_ms > ?1"},
            {&nextPruned, "SELECT min(controller) FROM blocks WHERE controller >= ?"},
            // A controller's oldest rows, at most ?3 of them (give or take blocks of one millisecond).
            {&pruneBlocks,
             "DELETE FROM blocks WHERE controller = ?1 AND time_ms < ?2 AND time_ms <= coalesce("
             "(SELECT time_ms FROM blocks WHERE controller = ?1 AND time_ms < ?2"
             " ORDER BY time_ms LIMIT 1 OFFSET ?3 - 1), ?2)"},
            {&pruneEvents, "DELETE FROM events WHERE id IN"
                           " (SELECT id FROM events WHERE time_ms < ?1 ORDER BY time_ms LIMIT ?2)"},
        };
        for (const auto& s : all) {
            if (!prepare(db, s.sql, s.statement, error))
                return false;
        }
        return true;
    }
};

std::unique_ptr<SqliteStore> SqliteStore::open(const QString& path, QString* error) {
    return open(path, schemaSteps(), error);
}

std::unique_ptr<SqliteStore> SqliteStore::open(const QString& path, const QList<SchemaStep>& steps,
                                               QString* error) {
    if (steps.size() < schemaSteps().size()) {
        setError(error, QStringLiteral("a store needs every step of its schema"));
        return nullptr;
    }
    Connection connection;
    if (!connect(path, &connection, error))
        return nullptr;
    QString text;
    const auto version = migrate(connection.db, steps, &text);
    if (!version) {
        setError(error, QStringLiteral("cannot open the store %1: %2").arg(path, text));
        return nullptr;
    }
    auto statements = std::make_unique<Statements>();
    if (!statements->prepareAll(connection.db, &text)) {
        setError(error, QStringLiteral("the store %1 does not fit this program: %2").arg(path, text));
        return nullptr;
    }
    std::unique_ptr<SqliteStore> store(new SqliteStore(connection.release(), *version));
    store->m_statements = std::move(statements);
    return store;
}

bool SqliteStore::migrateFile(const QString& path, const QList<SchemaStep>& steps, QString* error) {
    Connection connection;
    if (!connect(path, &connection, error))
        return false;
    return migrate(connection.db, steps, error).has_value();
}

// Copies the log into the database after each commit, beside the writer: done before the next batch
// comes, it lets the writer start the log afresh, so the log stays short.
class SqliteStore::Checkpointer {
public:
    explicit Checkpointer(QByteArray path) : m_path(std::move(path)), m_thread([this] { run(); }) {}
    ~Checkpointer() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    void ask() {
        {
            std::lock_guard lock(m_mutex);
            m_asked = true;
        }
        m_wake.notify_one();
    }

    // The whole log at once, on the writer's connection, after the thread's copy if one is under
    // way (a second copy beside it would only be turned away): with no commit in between, the
    // writer's next batch starts the log afresh.
    void copyNow(sqlite3* writer) {
        std::lock_guard copying(m_copying);
        sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }

private:
    void run() {
        // Without its connection the thread waits out the store; the writer's bound on the log
        // still holds.
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(m_path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK) {
            exec(db, "PRAGMA synchronous = NORMAL", nullptr);
        } else {
            sqlite3_close_v2(db);
            db = nullptr;
        }
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_asked || m_stop; });
            if (m_stop)
                break;
            m_asked = false;
            lock.unlock();
            // Passive: it copies what no reader still needs and never holds up the writer. What
            // fails (a full disk) stays in the log, which is read as part of the database.
            if (db) {
                std::lock_guard copying(m_copying);
                sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            }
            lock.lock();
        }
        lock.unlock();
        sqlite3_close_v2(db);
    }

    const QByteArray m_path;
    std::mutex m_mutex;
    std::mutex m_copying;
    std::condition_variable m_wake;
    bool m_asked = false;
    bool m_stop = false;
    std::thread m_thread; // last: it starts once the rest is there
};

SqliteStore::SqliteStore(sqlite3* db, int version) : m_db(db), m_version(version) {
    sqlite3_wal_hook(m_db, &SqliteStore::committed, this);
}

SqliteStore::~SqliteStore() {
    // The thread's connection goes first, so that closing the store's own copies the rest of the
    // log and removes it.
    m_checkpointer.reset();
    m_statements.reset();
    sqlite3_close_v2(m_db);
}

int SqliteStore::committed(void* store, sqlite3* db, const char*, int logFrames) {
    // A log the thread cannot keep short (batches back to back, a slow disk) is copied here, at the
    // writer's cost, so that it stays bounded.
    constexpr int MostLogFrames = 16384; // 64 MB of 4 KiB pages
    auto* self = static_cast<SqliteStore*>(store);
    if (!self->m_checkpointer)
        self->m_checkpointer = std::make_unique<Checkpointer>(QByteArray(sqlite3_db_filename(db, "main")));
    self->m_checkpointer->ask();
    if (logFrames >= MostLogFrames)
        self->m_checkpointer->copyNow(db);
    return SQLITE_OK;
}

namespace {

// Runs a statement that returns no rows, leaving it ready for its next use.
bool run(sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// What went wrong with the last statement, noted before the statement is reset.
struct Failure {
    int code = SQLITE_OK;
    QList<int> systemErrors; // of the connection, the database file and its log
    QString text;
};

Failure failureOf(sqlite3* db) {
    Failure f{sqlite3_extended_errcode(db), {sqlite3_system_errno(db)}, message(db)};
    // The connection's own errno is read after the fact and may be gone; each file keeps the error
    // of its last failed call.
    int fileErrno = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_LAST_ERRNO, &fileErrno) == SQLITE_OK)
        f.systemErrors.append(fileErrno);
    sqlite3_file* log = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) == SQLITE_OK && log &&
        log->pMethods && log->pMethods->xFileControl(log, SQLITE_FCNTL_LAST_ERRNO, &fileErrno) == SQLITE_OK)
        f.systemErrors.append(fileErrno);
    return f;
}

// Out of room: the file system (SQLite reports a short write as full), or the quota or the file
// size limit behind a failed write.
bool isFull(const Failure& f) {
    const int primary = f.code & 0xFF;
    if (primary == SQLITE_FULL)
        return true;
    if (primary != SQLITE_IOERR)
        return false;
    for (int e : f.systemErrors) {
        if (e == ENOSPC || e == EDQUOT || e == EFBIG)
            return true;
    }
    return false;
}

} // namespace

bool SqliteStore::rollBack() {
    // An I/O error or a full disk may already have rolled the transaction back.
    if (sqlite3_get_autocommit(m_db))
        return true;
    return run(m_statements->rollback);
}

bool SqliteStore::fail(const char* what, StoreError* error, sqlite3_stmt* failed) {
    // Noted before the statement is reset and the rollback sets the connection's error anew.
    const Failure f = failureOf(m_db);
    if (failed)
        sqlite3_reset(failed);
    rollBack();
    m_lastError = QStringLiteral("%1: %2").arg(QLatin1String(what), f.text);
    if (error) {
        error->text = m_lastError;
        error->full = isFull(f);
    }
    return false;
}

bool SqliteStore::write(const StoreBatch& batch, StoreError* error) {
    if (batch.isEmpty())
        return true;
    Statements& st = *m_statements;
    const auto step = [](sqlite3_stmt* s) { return sqlite3_step(s) == SQLITE_DONE; };
    {
        Reset reset{st.begin};
        if (!step(st.begin))
            return fail("cannot start the batch", error, st.begin);
    }

    for (const ControllerUpdate& c : batch.controllers) {
        sqlite3_stmt* s = st.upsertController;
        Reset reset{s};
        sqlite3_bind_int64(s, 1, c.id);
        c.address ? bindText(s, 2, *c.address) : void(sqlite3_bind_null(s, 2));
        sqlite3_bind_int64(s, 3, c.seenMs);
        c.lastPollMs ? void(sqlite3_bind_int64(s, 4, *c.lastPollMs)) : void(sqlite3_bind_null(s, 4));
        c.connected ? void(sqlite3_bind_int(s, 5, *c.connected ? 1 : 0)) : void(sqlite3_bind_null(s, 5));
        c.firmware ? bindText(s, 6, *c.firmware) : void(sqlite3_bind_null(s, 6));
        sqlite3_bind_int64(s, 7, c.pollsAdded);
        sqlite3_bind_int64(s, 8, c.failuresAdded);
        c.node ? bindText(s, 9, *c.node) : void(sqlite3_bind_null(s, 9));
        if (!step(s))
            return fail("cannot store a controller", error, s);
    }
    for (const StoredBlock& b : batch.blocks) {
        sqlite3_stmt* s = st.insertBlock;
        Reset reset{s};
        sqlite3_bind_int64(s, 1, b.controller);
        sqlite3_bind_int64(s, 2, b.timeMs);
        bindLine(s, 3, b.block);
        for (int f = 0; f < StatusFieldCount; ++f)
            bindValue(s, FirstFieldColumn + 1 + f, b.record.value(StatusField(f)));
        if (!step(s))
            return fail("cannot store a block", error, s);
    }
    for (const StoredEvent& e : batch.events) {
        sqlite3_stmt* s = st.insertEvent;
        Reset reset{s};
        sqlite3_bind_int64(s, 1, e.controller);
        sqlite3_bind_int64(s, 2, e.timeMs);
        bindText(s, 3, eventKindName(e.kind));
        bindText(s, 4, e.indicator);
        bindText(s, 5, e.name);
        bindText(s, 6, e.text);
        bindText(s, 7, e.level);
        bindText(s, 8, e.previousLevel);
        if (!step(s))
            return fail("cannot store an event", error, s);
    }
    {
        Reset reset{st.commit};
        if (!step(st.commit))
            return fail("cannot commit the batch", error, st.commit);
    }
    return true;
}

QList<ControllerRow> SqliteStore::controllers() {
    QList<ControllerRow> rows;
    sqlite3_stmt* s = m_statements->allControllers;
    Reset reset{s};
    sqlite3_bind_int64(s, 1, QDateTime::currentMSecsSinceEpoch());
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        rows.append(readController(s));
    if (rc != SQLITE_DONE)
        m_lastError = message(m_db);
    return rows;
}

std::optional<ControllerRow> SqliteStore::controller(qint32 id) {
    sqlite3_stmt* s = m_statements->oneController;
    Reset reset{s};
    sqlite3_bind_int64(s, 1, QDateTime::currentMSecsSinceEpoch());
    sqlite3_bind_int64(s, 2, id);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        return readController(s);
    if (rc != SQLITE_DONE)
        m_lastError = message(m_db);
    return std::nullopt;
}

bool SqliteStore::markDisconnected(const QString& node, StoreError* error) {
    sqlite3_stmt* s = node.isEmpty() ? m_statements->markAll.get() : m_statements->markNode.get();
    Reset reset{s};
    if (!node.isEmpty())
        bindText(s, 1, node);
    if (sqlite3_step(s) == SQLITE_DONE)
        return true;
    return fail("cannot mark the controllers disconnected", error, s);
}

bool SqliteStore::claimLeases(const QString& node, const QList<qint32>& controllers, qint64 nowMs,
                              qint64 ttlMs, StoreError* error) {
    if (controllers.isEmpty())
        return true;
    Statements& st = *m_statements;
    {
        Reset reset{st.begin};
        if (sqlite3_step(st.begin) != SQLITE_DONE)
            return fail("cannot claim the leases", error, st.begin);
    }
    for (qint32 id : controllers) {
        sqlite3_stmt* s = st.claimLease;
        Reset reset{s};
        sqlite3_bind_int64(s, 1, id);
        bindText(s, 2, node);
        sqlite3_bind_int64(s, 3, nowMs);
        sqlite3_bind_int64(s, 4, ttlMs);
        if (sqlite3_step(s) != SQLITE_DONE)
            return fail("cannot claim the leases", error, s);
    }
    Reset reset{st.commit};
    if (sqlite3_step(st.commit) != SQLITE_DONE)
        return fail("cannot claim the leases", error, st.commit);
    return true;
}

std::optional<QSet<qint32>> SqliteStore::renewLeases(const QString& node, qint64 nowMs, qint64 ttlMs,
                                                     StoreError* error) {
    sqlite3_stmt* s = m_statements->renewLeases;
    Reset reset{s};
    bindText(s, 1, node);
    sqlite3_bind_int64(s, 2, nowMs + ttlMs);
    QSet<qint32> held;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        held.insert(qint32(sqlite3_column_int64(s, 0)));
    if (rc != SQLITE_DONE) {
        fail("cannot renew the leases", error, s);
        return std::nullopt;
    }
    return held;
}

bool SqliteStore::releaseLeases(const QString& node, const QList<qint32>& controllers, StoreError* error) {
    if (controllers.isEmpty())
        return true;
    Statements& st = *m_statements;
    {
        Reset reset{st.begin};
        if (sqlite3_step(st.begin) != SQLITE_DONE)
            return fail("cannot release the leases", error, st.begin);
    }
    for (qint32 id : controllers) {
        sqlite3_stmt* s = st.releaseLease;
        Reset reset{s};
        bindText(s, 1, node);
        sqlite3_bind_int64(s, 2, id);
        if (sqlite3_step(s) != SQLITE_DONE)
            return fail("cannot release the leases", error, s);
    }
    Reset reset{st.commit};
    if (sqlite3_step(st.commit) != SQLITE_DONE)
        return fail("cannot release the leases", error, st.commit);
    return true;
}

bool SqliteStore::releaseAllLeases(const QString& node, StoreError* error) {
    sqlite3_stmt* s = m_statements->releaseAllLeases;
    Reset reset{s};
    bindText(s, 1, node);
    if (sqlite3_step(s) == SQLITE_DONE)
        return true;
    return fail("cannot release the leases", error, s);
}

QHash<qint32, QString> SqliteStore::leaseHolders(qint64 nowMs) {
    QHash<qint32, QString> holders;
    sqlite3_stmt* s = m_statements->leaseHolders;
    Reset reset{s};
    sqlite3_bind_int64(s, 1, nowMs);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        holders.insert(qint32(sqlite3_column_int64(s, 0)), columnText(s, 1));
    if (rc != SQLITE_DONE) {
        m_lastError = message(m_db);
        holders.clear();
    }
    return holders;
}

bool SqliteStore::blocks(std::optional<qint32> controller, qint64 fromMs, qint64 toMs,
                         const std::function<bool(const StoredBlock&)>& each) {
    // Prepared for this call: each may read the store meanwhile.
    const QByteArray sql =
        "SELECT " + blockColumns() + " FROM blocks WHERE " +
        (controller ? "controller = ?3 AND time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms, seq"
                    : "time_ms >= ?1 AND time_ms < ?2 ORDER BY time_ms, controller, seq");
    Statement s;
    if (!prepare(m_db, sql, &s, &m_lastError, false))
        return false;
    sqlite3_bind_int64(s, 1, fromMs);
    sqlite3_bind_int64(s, 2, toMs);
    if (controller)
        sqlite3_bind_int64(s, 3, *controller);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        if (!each(readBlock(s)))
            return true;
    }
    if (rc == SQLITE_DONE)
        return true;
    m_lastError = message(m_db);
    return false;
}

std::optional<StoredBlock> SqliteStore::lastBlock(qint32 controller) {
    sqlite3_stmt* s = m_statements->lastBlock;
    Reset reset{s};
    sqlite3_bind_int64(s, 1, controller);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW)
        return readBlock(s);
    if (rc != SQLITE_DONE)
        m_lastError = message(m_db);
    return std::nullopt;
}

bool SqliteStore::latestBlocks(const std::function<bool(const ControllerRow&, const StoredBlock*)>& each) {
    sqlite3_stmt* s = m_statements->latestBlocks;
    Reset reset{s};
    constexpr int BlockColumn = 10; // after the controller's columns
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const ControllerRow row = readController(s);
        if (sqlite3_column_type(s, BlockColumn) == SQLITE_NULL) {
            if (!each(row, nullptr))
                return true;
            continue;
        }
        const StoredBlock block = readBlock(s, BlockColumn);
        if (!each(row, &block))
            return true;
    }
    if (rc == SQLITE_DONE)
        return true;
    m_lastError = message(m_db);
    return false;
}

QList<HistoryPoint> SqliteStore::history(qint32 controller, qint64 fromMs, qint64 toMs,
                                         const QList<StatusField>& fields, qint64 stepMs) {
    QList<HistoryPoint> points;
    if (toMs <= fromMs)
        return points;
    for (StatusField f : fields) {
        if (int(f) < 0 || int(f) >= StatusFieldCount) {
            m_lastError = QStringLiteral("no such field");
            return points;
        }
    }
    const QByteArray range = " FROM blocks WHERE controller = ?1 AND time_ms >= ?2 AND time_ms < ?3";
    const auto bindRange = [&](sqlite3_stmt* s) {
        sqlite3_bind_int64(s, 1, controller);
        sqlite3_bind_int64(s, 2, fromMs);
        sqlite3_bind_int64(s, 3, toMs);
    };

    // Reduced only when there are more blocks than steps.
    bool reduce = false;
    if (stepMs > 0) {
        const quint64 span = quint64(toMs) - quint64(fromMs);
        const quint64 steps = span / quint64(stepMs) + (span % quint64(stepMs) != 0 ? 1 : 0);
        Statement count;
        if (!prepare(m_db, "SELECT count(*)" + range, &count, &m_lastError, false))
            return points;
        bindRange(count);
        if (sqlite3_step(count) != SQLITE_ROW) {
            m_lastError = message(m_db);
            return points;
        }
        reduce = quint64(sqlite3_column_int64(count, 0)) > steps;
    }

    // The rows come in time order in the (controller, time) key's order and are reduced as they come:
    // a GROUP BY on the step would sort every row of the range first.
    QByteArray sql = "SELECT time_ms";
    for (StatusField f : fields)
        sql += ", " + QByteArray(statusFieldInfo(f).name);
    sql += range + " ORDER BY time_ms, seq";
    Statement s;
    if (!prepare(m_db, sql, &s, &m_lastError, false))
        return points;
    bindRange(s);
    const int n = int(fields.size());
    qint64 currentStep = -1;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const qint64 time = sqlite3_column_int64(s, 0);
        if (!reduce) {
            HistoryPoint p;
            p.timeMs = time;
            p.count = 1;
            p.min.reserve(n);
            for (int i = 0; i < n; ++i)
                p.min.append(columnValue(s, 1 + i));
            p.max = p.min;
            points.append(std::move(p));
            continue;
        }
        const qint64 step = (time - fromMs) / stepMs;
        if (step != currentStep) {
            HistoryPoint p;
            p.timeMs = fromMs + step * stepMs;
            p.min.fill(std::numeric_limits<double>::quiet_NaN(), n);
            p.max.fill(std::numeric_limits<double>::quiet_NaN(), n);
            points.append(std::move(p));
            currentStep = step;
        }
        HistoryPoint& p = points.back();
        ++p.count;
        for (int i = 0; i < n; ++i) {
            const double v = columnValue(s, 1 + i);
            if (std::isnan(v))
                continue;
            if (std::isnan(p.min[i]) || v < p.min[i])
                p.min[i] = v;
            if (std::isnan(p.max[i]) || v > p.max[i])
                p.max[i] = v;
        }
    }
    if (rc != SQLITE_DONE)
        m_lastError = message(m_db);
    return points;
}

QList<StoredEvent> SqliteStore::readEvents(sqlite3_stmt* s) {
    QList<StoredEvent> events;
    Reset reset{s};
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        StoredEvent e;
        e.id = sqlite3_column_int64(s, 0);
        e.controller = qint32(sqlite3_column_int64(s, 1));
        e.timeMs = sqlite3_column_int64(s, 2);
        const auto kind = eventKindByName(columnText(s, 3));
        if (!kind)
            continue;
        e.kind = *kind;
        e.indicator = columnText(s, 4);
        e.name = columnText(s, 5);
        e.text = columnText(s, 6);
        e.level = columnText(s, 7);
        e.previousLevel = columnText(s, 8);
        events.append(std::move(e));
    }
    if (rc != SQLITE_DONE)
        m_lastError = message(m_db);
    return events;
}

QList<StoredEvent> SqliteStore::events(qint64 afterId, std::optional<qint32> controller, int limit) {
    sqlite3_stmt* s = controller ? m_statements->eventsAfterOf.get() : m_statements->eventsAfter.get();
    if (controller)
        sqlite3_bind_int64(s, 1, *controller);
    sqlite3_bind_int64(s, 2, afterId);
    sqlite3_bind_int64(s, 3, limit);
    return readEvents(s);
}

QList<StoredEvent> SqliteStore::eventsSince(qint64 sinceMs, std::optional<qint32> controller, int limit) {
    sqlite3_stmt* s = controller ? m_statements->eventsSinceOf.get() : m_statements->eventsSince.get();
    if (controller)
        sqlite3_bind_int64(s, 1, *controller);
    sqlite3_bind_int64(s, 2, sinceMs);
    sqlite3_bind_int64(s, 3, limit);
    return readEvents(s);
}

qint64 SqliteStore::lastEventId() {
    sqlite3_stmt* s = m_statements->lastEventId;
    Reset reset{s};
    if (sqlite3_step(s) == SQLITE_ROW)
        return sqlite3_column_int64(s, 0);
    m_lastError = message(m_db);
    return 0;
}

qint64 SqliteStore::prune(qint64 beforeMs, qint64 maxRows) {
    if (maxRows <= 0)
        return 0;
    Statements& st = *m_statements;
    {
        Reset reset{st.begin};
        if (sqlite3_step(st.begin) != SQLITE_DONE) {
            fail("cannot start pruning", nullptr, st.begin);
            return -1;
        }
    }
    // Controller by controller, each one's oldest rows (whole pages of them), going on from where the
    // last call stopped, once round the controllers at most.
    qint64 removed = 0;
    const qint64 startedAt = m_pruneCursor;
    qint64 cursor = startedAt;
    bool wrapped = false;
    while (removed < maxRows) {
        sqlite3_stmt* next = st.nextPruned;
        Reset resetNext{next};
        sqlite3_bind_int64(next, 1, cursor);
        if (sqlite3_step(next) != SQLITE_ROW) {
            fail("cannot prune", nullptr, next);
            return -1;
        }
        if (sqlite3_column_type(next, 0) == SQLITE_NULL) {
            if (wrapped)
                break;
            wrapped = true;
            cursor = std::numeric_limits<qint64>::min();
            continue;
        }
        const qint64 controller = sqlite3_column_int64(next, 0);
        if (wrapped && controller >= startedAt)
            break;
        const qint64 asked = maxRows - removed;
        sqlite3_stmt* s = st.pruneBlocks;
        Reset reset{s};
        sqlite3_bind_int64(s, 1, controller);
        sqlite3_bind_int64(s, 2, beforeMs);
        sqlite3_bind_int64(s, 3, asked);
        if (sqlite3_step(s) != SQLITE_DONE) {
            fail("cannot prune", nullptr, s);
            return -1;
        }
        const qint64 n = sqlite3_changes64(m_db);
        removed += n;
        // A controller that may have older rows left is taken up again by the next call.
        cursor = n >= asked ? controller : controller + 1;
    }
    if (removed < maxRows) {
        sqlite3_stmt* s = st.pruneEvents;
        Reset reset{s};
        sqlite3_bind_int64(s, 1, beforeMs);
        sqlite3_bind_int64(s, 2, maxRows - removed);
        if (sqlite3_step(s) != SQLITE_DONE) {
            fail("cannot prune", nullptr, s);
            return -1;
        }
        removed += sqlite3_changes64(m_db);
    }
    {
        Reset reset{st.commit};
        if (sqlite3_step(st.commit) != SQLITE_DONE) {
            fail("cannot commit the pruning", nullptr, st.commit);
            return -1;
        }
    }
    m_pruneCursor = cursor;
    return removed;
}

Store::Size SqliteStore::size() {
    Size size;
    QString text;
    if (const auto rows = queryInt(m_db, "SELECT count(*) FROM blocks", 0, &text))
        size.blocks = *rows;
    else
        m_lastError = text;
    // The pages of the table and its indexes; without the dbstat table, the file's used pages.
    const auto bytes = queryInt(m_db,
                                "SELECT coalesce(sum(pgsize), 0) FROM dbstat WHERE name IN"
                                " (SELECT name FROM sqlite_master WHERE tbl_name = 'blocks')",
                                0, &text);
    if (bytes) {
        size.bytes = *bytes;
    } else {
        const auto pages = queryInt(m_db,
                                    "SELECT page_count - freelist_count FROM pragma_page_count,"
                                    " pragma_freelist_count",
                                    0, &text);
        const auto pageSize = queryInt(m_db, "PRAGMA page_size", 0, &text);
        if (pages && pageSize)
            size.bytes = *pages * *pageSize;
    }
    return size;
}

} // namespace zvk::fleet
