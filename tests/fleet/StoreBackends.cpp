#include "StoreBackends.h"

#include "PostgresCluster.h"
#include "fleet/PostgresStore.h"
#include "fleet/SqliteStore.h"

#include <QThread>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>

namespace zvk::fleet::test {

namespace {

bool sqliteExecute(const QString& location, const QByteArray& sql, QString* error) {
    sqlite3* db = nullptr;
    bool ok =
        sqlite3_open_v2(location.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_busy_timeout(db, 5000);
        char* text = nullptr;
        ok = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &text) == SQLITE_OK;
        if (!ok && error)
            *error = QString::fromUtf8(text);
        sqlite3_free(text);
    } else if (error) {
        *error = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_close_v2(db);
    return ok;
}

QString sqliteIntegrity(const QString& location) {
    sqlite3* db = nullptr;
    QString found;
    if (sqlite3_open_v2(location.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        found = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) != SQLITE_OK) {
            found = QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                const QString line =
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
                if (line != QLatin1String("ok"))
                    found += line + QLatin1Char('\n');
            }
            if (rc != SQLITE_DONE)
                found += QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(s);
    }
    sqlite3_close_v2(db);
    return found;
}

QList<SchemaStep> withAdded(QList<SchemaStep> steps, const QList<QByteArray>& added) {
    for (const QByteArray& sql : added)
        steps.append({int(steps.size()) + 1, sql});
    return steps;
}

PostgresCluster* cluster() {
    return PostgresCluster::instance(nullptr);
}

// As the store's own role, through its location.
bool postgresExecute(const QString& location, const QByteArray& sql, QString* error) {
    PGconn* c = PQconnectdb(location.toUtf8().constData());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        PQsetNoticeProcessor(
            c, [](void*, const char*) {}, nullptr);
        PGresult* r = PQexec(c, sql.constData());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        if (!ok && error)
            *error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        PQclear(r);
    } else if (error) {
        *error = QString::fromUtf8(PQerrorMessage(c)).trimmed();
    }
    PQfinish(c);
    return ok;
}

// The work of a client killed a moment before ends first (the server rolls its transaction back as
// it finds the connection gone); then every B-tree index is checked against its table, and every
// table's pages, by the server's own checker.
QString postgresIntegrity(const QString& location) {
    const QString database = PostgresCluster::databaseOf(location);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        const QStringList others = cluster()->rows(
            database, "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                      " AND pid <> pg_backend_pid()");
        if (others == QStringList{QStringLiteral("0")})
            break;
        if (std::chrono::steady_clock::now() > deadline)
            return QStringLiteral("the killed client's work never ended: %1")
                .arg(others.join(QLatin1Char(' ')));
        QThread::msleep(20);
    }
    QString found;
    QStringList rows;
    if (!cluster()->execute(
            database,
            "CREATE EXTENSION IF NOT EXISTS amcheck;"
            "SELECT bt_index_check(c.oid, true) FROM pg_class c JOIN pg_am a ON a.oid = c.relam"
            " WHERE a.amname = 'btree' AND c.relkind = 'i' AND c.relnamespace = 'public'::regnamespace;"
            "SELECT c.relname || ': ' || v.msg FROM pg_class c, verify_heapam(c.oid) v"
            " WHERE c.relkind = 'r' AND c.relnamespace = 'public'::regnamespace",
            &found, &rows))
        return found;
    return rows.join(QLatin1Char('\n'));
}

} // namespace

const QList<StoreBackend>& storeBackends() {
    static const QList<StoreBackend> backends{
        {
            "Sqlite",
            [](const QString& scratch) { return scratch + QStringLiteral("/fleet.db"); },
            [](const QString& location, int version, QString* error) {
                return SqliteStore::migrateFile(location, SqliteStore::schemaSteps().first(version), error);
            },
            [](const QString& location, const QList<QByteArray>& added,
               QString* error) -> std::unique_ptr<Store> {
                return SqliteStore::open(location, withAdded(SqliteStore::schemaSteps(), added), error);
            },
            sqliteExecute,
            "CREATE TRIGGER refuse_marked BEFORE INSERT ON events WHEN NEW.text = 'refuse'"
            " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
            "DROP TRIGGER refuse_marked",
            sqliteIntegrity,
            [](const QByteArray& bytes) { return "x'" + bytes.toHex() + "'"; },
            [](qint64) { return QByteArray(); },
            [] { return QString(); },
        },
        {
            "Postgres",
            [](const QString&) { return cluster()->createDatabase(); },
            [](const QString& location, int version, QString* error) {
                return PostgresStore::migrateDatabase(location, PostgresStore::schemaSteps().first(version),
                                                      error);
            },
            [](const QString& location, const QList<QByteArray>& added,
               QString* error) -> std::unique_ptr<Store> {
                return PostgresStore::open(location, withAdded(PostgresStore::schemaSteps(), added),
                                           PostgresStore::Options{}, error);
            },
            postgresExecute,
            "CREATE FUNCTION refuse_marked() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN"
            " IF NEW.text = 'refuse' THEN RAISE EXCEPTION 'refused by the test'; END IF; RETURN NEW; END$$;"
            "CREATE TRIGGER refuse_marked BEFORE INSERT ON events FOR EACH ROW EXECUTE FUNCTION "
            "refuse_marked()",
            "DROP TRIGGER refuse_marked ON events; DROP FUNCTION refuse_marked()",
            postgresIntegrity,
            [](const QByteArray& bytes) { return "'\\x" + bytes.toHex() + "'::bytea"; },
            [](qint64 timeMs) { return PostgresStore::partitionStatement(timeMs); },
            [] {
                QString why;
                PostgresCluster::instance(&why);
                return why;
            },
        },
    };
    return backends;
}

} // namespace zvk::fleet::test
