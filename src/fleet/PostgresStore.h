#pragma once
// The store for several service nodes: a PostgreSQL database through libpq. The schema is the SQLite
// store's, version by version, with the blocks in a table partitioned by day (UTC) on time_ms: the
// writer makes each day's partition before a batch needs it (and the next day's ahead), and
// retention drops the days wholly past the bound instead of deleting their rows. A batch is one
// transaction: its controllers in one statement, its blocks by a binary COPY, its events in one
// statement.
//
// Every exchange with the server has a deadline: a server that stops answering (gone, cut off,
// frozen) fails the call with an error instead of holding it up, the connection is dropped, and the
// next call connects again. The password never appears in an error text.

#include "fleet/SchemaStep.h"
#include "fleet/Store.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace zvk::fleet {

class PostgresStore final : public Store {
public:
    struct Options {
        int connectTimeoutMs = 10000;
        // No byte from the server this long and it is taken for gone. Above statementTimeoutMs, so
        // that a slow statement is ended by the server, with its reason, before this.
        int answerTimeoutMs = 30000;
        int statementTimeoutMs = 20000; // the server's statement_timeout for this store's statements
    };

    // A libpq URI ("postgresql://..." or "postgres://...") or libpq's keyword form
    // ("host=... dbname=...").
    static bool isLocation(const QString& location);
    // The location with its password (in the user part, a "password" parameter or keyword) as "***".
    static QString displayLocation(const QString& location);

    // This store's schema, one step per version from 1, the same versions as the SQLite store's.
    static const QList<SchemaStep>& schemaSteps();

    static std::unique_ptr<PostgresStore> open(const QString& location, QString* error);
    // For the tests: with another list of steps (the program's own, then a later version's), and
    // other deadlines.
    static std::unique_ptr<PostgresStore> open(const QString& location, const QList<SchemaStep>& steps,
                                               const Options& options, QString* error);
    // Creates or migrates the database's schema with these steps only, without opening a store on it.
    static bool migrateDatabase(const QString& location, const QList<SchemaStep>& steps, QString* error);

    // The statement that makes the partition of the blocks of that time's day, when there is none: for
    // a statement of a test's own that inserts blocks directly.
    static QByteArray partitionStatement(qint64 timeMs);

    ~PostgresStore() override;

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

    // each may read the store (not write to it) meanwhile: the blocks come through a cursor.
    bool blocks(std::optional<qint32> controller, qint64 fromMs, qint64 toMs,
                const std::function<bool(const StoredBlock&)>& each) override;
    std::optional<StoredBlock> lastBlock(qint32 controller) override;
    QList<HistoryPoint> history(qint32 controller, qint64 fromMs, qint64 toMs,
                                const QList<StatusField>& fields, qint64 stepMs) override;

    // A negative limit means no limit.
    QList<StoredEvent> events(qint64 afterId, std::optional<qint32> controller, int limit) override;
    QList<StoredEvent> eventsSince(qint64 sinceMs, std::optional<qint32> controller, int limit) override;

    // Drops the partitions wholly older than beforeMs (their rows counted as the server's statistics
    // have them), then deletes older rows of the day that holds beforeMs and older events, at most
    // maxRows of those.
    qint64 prune(qint64 beforeMs, qint64 maxRows) override;
    Size size() override;

    // Why the last call failed: the reads have no error of their own and answer nothing instead.
    QString lastError() const { return m_lastError; }
    // The server process serving this store's connection (0 while not connected): for the tests.
    int serverProcess() const;

private:
    class Connection;
    struct Partitions;
    PostgresStore(std::unique_ptr<Connection> connection, int version);

    bool writeOnce(const StoreBatch& batch, StoreError* error, bool* partitionGone);
    bool ensurePartitions(const QList<StoredBlock>& blocks, QString* error);
    bool fail(const QString& what, StoreError* error);

    std::unique_ptr<Connection> m_connection;
    std::unique_ptr<Partitions> m_partitions;
    int m_version = 0;
    int m_cursors = 0; // names the cursors of blocks()
    QString m_lastError;
};

} // namespace zvk::fleet
