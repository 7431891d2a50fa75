#include "fleet/SqliteStore.h"
#include "fleet/Store.h"

namespace zvk::fleet {

std::unique_ptr<Store> Store::open(const QString& location, QString* error) {
    // The location is not repeated in the text: a PostgreSQL URI may hold a password.
    if (location.startsWith(QLatin1String("postgresql://")) ||
        location.startsWith(QLatin1String("postgres://"))) {
        if (error)
            *error = QStringLiteral("cannot open the store: PostgreSQL is not built into this program");
        return nullptr;
    }
    return SqliteStore::open(location, error);
}

} // namespace zvk::fleet
