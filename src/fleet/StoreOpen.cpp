/*
 * Picks the engine from the location. Whatever PostgresStore::isLocation accepts opens PostgreSQL
 * and anything else is taken as an SQLite path. Only PostgreSQL locations are rewritten for
 * display.
 */
#include "fleet/PostgresStore.h"
#include "fleet/SqliteStore.h"
#include "fleet/Store.h"

namespace zvk::fleet {

std::unique_ptr<Store> Store::open(const QString& location, QString* error) {
    if (PostgresStore::isLocation(location))
        return PostgresStore::open(location, error);
    return SqliteStore::open(location, error);
}

QString Store::displayLocation(const QString& location) {
    return PostgresStore::isLocation(location) ? PostgresStore::displayLocation(location) : location;
}

} // namespace zvk::fleet
