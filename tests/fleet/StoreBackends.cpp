#include "StoreBackends.h"

#include "fleet/SqliteStore.h"

#include <sqlite3.h>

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

QList<SchemaStep> withAdded(const QList<QByteArray>& added) {
    QList<SchemaStep> steps = SqliteStore::schemaSteps();
    for (const QByteArray& sql : added)
        steps.append({int(steps.size()) + 1, sql});
    return steps;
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
            [](const QString& location, const QList<QByteArray>& added, QString* error)
                -> std::unique_ptr<Store> { return SqliteStore::open(location, withAdded(added), error); },
            sqliteExecute,
            "CREATE TRIGGER refuse_marked BEFORE INSERT ON events WHEN NEW.text = 'refuse'"
            " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
            "DROP TRIGGER refuse_marked",
            sqliteIntegrity,
            [](const QByteArray& bytes) { return "x'" + bytes.toHex() + "'"; },
            [](qint64) { return QByteArray(); },
            [] { return QString(); },
        },
    };
    return backends;
}

} // namespace zvk::fleet::test
