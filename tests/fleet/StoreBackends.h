#pragma once
// The stores the shared store suite runs on. Each backend gives fresh locations and the few things
// the suite must do beside the store itself, in its engine's own terms: build a schema of an
// earlier version, open with an added version, run a statement directly, check the structures.

#include "fleet/Store.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <ostream>

namespace zvk::fleet::test {

struct StoreBackend {
    const char* name; // the test names' suffix

    // An empty location for one test, its files (if any) inside the test's scratch folder.
    std::function<QString(const QString& scratch)> freshLocation;
    // Builds the schema of an earlier version there: the program's first `version` steps only.
    std::function<bool(const QString& location, int version, QString* error)> createAtVersion;
    // Opens with the program's steps followed by `added`, one statement list per later version.
    std::function<std::unique_ptr<Store>(const QString& location, const QList<QByteArray>& added,
                                         QString* error)>
        openWithAddedSteps;
    // Runs statements on the location through a connection of its own, beside any open store.
    std::function<bool(const QString& location, const QByteArray& sql, QString* error)> execute;
    // Statements that make every insert of an event whose text is "refuse" fail, and undo that.
    QByteArray refuseMarkedEvents;
    QByteArray allowMarkedEvents;
    // The engine's own check of what it stored: empty when sound, otherwise what it found. It waits
    // for the work of a client killed a moment before to end first.
    std::function<QString(const QString& location)> checkIntegrity;
    // A literal of these bytes in the engine's SQL.
    std::function<QByteArray(const QByteArray& bytes)> bytesLiteral;
    // Statements that let a statement of the test's own insert a block of that time.
    std::function<QByteArray(qint64 timeMs)> roomForBlocksAt;
    // Why the engine cannot run here (its tests are skipped), or empty.
    std::function<QString()> unavailable;
};

const QList<StoreBackend>& storeBackends();

// Names the backend in a failure's message.
inline void PrintTo(const StoreBackend& backend, std::ostream* out) {
    *out << backend.name;
}

} // namespace zvk::fleet::test
