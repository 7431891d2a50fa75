#pragma once
// The embedded store: one SQLite file in WAL mode. A batch is one transaction on statements
// prepared once; synchronous=NORMAL keeps every committed batch when the process is killed (only a
// power cut may take the last ones back). Blocks keep the reply line as bytes, not as its hex text.
// The log is copied into the database by a thread of the store's own, on a connection of its own,
// so that a commit never waits for that copy and its flush to disk.

#include "fleet/SchemaStep.h"
#include "fleet/Store.h"

#include <QByteArray>
#include <limits>

struct sqlite3;
struct sqlite3_stmt;

namespace zvk::fleet {

class SqliteStore final : public Store {
public:
    // This store's schema, one step per version from 1; the last is Store::SchemaVersion. A new
    // version is one more entry at the end. A released entry never changes: files of its version
    // exist and are only ever taken on by the steps after it.
    static const QList<SchemaStep>& schemaSteps();

    static std::unique_ptr<SqliteStore> open(const QString& path, QString* error);

    // For the migration tests: the schema built by another list of steps, which must hold at least
    // the program's own (a later version's steps added after them).
    static std::unique_ptr<SqliteStore> open(const QString& path, const QList<SchemaStep>& steps,
                                             QString* error);
    // Creates or migrates the file's schema with these steps only and closes it, without opening a
    // store on it: how a test builds a file of an earlier version (the program's steps cut short).
    static bool migrateFile(const QString& path, const QList<SchemaStep>& steps, QString* error);

    ~SqliteStore() override;

    int schemaVersion() override { return m_version; }
    bool write(const StoreBatch& batch, StoreError* error) override;

    QList<ControllerRow> controllers() override;
    std::optional<ControllerRow> controller(qint32 id) override;
    bool markDisconnected(const QString& node, StoreError* error) override;

    bool claimLeases(const QString& node, const QList<qint32>& controllers, qint64 nowMs, qint64 ttlMs,
                     StoreError* error) override;
    std::optional<QSet<qint32>> renewLeases(const QString& node, qint64 nowMs, qint64 ttlMs,
                                            StoreError* error) override;
    bool releaseLeases(const QString& node, const QList<qint32>& controllers, StoreError* error) override;
    bool releaseAllLeases(const QString& node, StoreError* error) override;
    QHash<qint32, QString> leaseHolders(qint64 nowMs) override;

    bool blocks(std::optional<qint32> controller, qint64 fromMs, qint64 toMs,
                const std::function<bool(const StoredBlock&)>& each) override;
    std::optional<StoredBlock> lastBlock(qint32 controller) override;
    bool latestBlocks(const std::function<bool(const ControllerRow&, const StoredBlock*)>& each) override;
    QList<HistoryPoint> history(qint32 controller, qint64 fromMs, qint64 toMs,
                                const QList<StatusField>& fields, qint64 stepMs) override;

    // A negative limit means no limit.
    QList<StoredEvent> events(qint64 afterId, std::optional<qint32> controller, int limit) override;
    QList<StoredEvent> eventsSince(qint64 sinceMs, std::optional<qint32> controller, int limit) override;
    qint64 lastEventId() override;

    qint64 prune(qint64 beforeMs, qint64 maxRows) override;
    Size size() override;

    // Why the last call failed: the reads have no error of their own and answer nothing instead.
    QString lastError() const { return m_lastError; }

private:
    struct Statements;
    class Checkpointer;
    SqliteStore(sqlite3* db, int version);
    static int committed(void* store, sqlite3* db, const char* name, int logFrames);

    // Notes the failure of the statement that failed, rolls back, and answers false.
    bool fail(const char* what, StoreError* error, sqlite3_stmt* failed);
    bool rollBack();
    QList<StoredEvent> readEvents(sqlite3_stmt* statement);

    sqlite3* m_db = nullptr;
    int m_version = 0;
    qint64 m_pruneCursor = std::numeric_limits<qint64>::min(); // the controller retention goes on with
    std::unique_ptr<Statements> m_statements;
    std::unique_ptr<Checkpointer> m_checkpointer; // from the first commit on
    QString m_lastError;
};

} // namespace zvk::fleet
