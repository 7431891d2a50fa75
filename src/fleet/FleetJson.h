#pragma once
// The JSON of one controller and of one event, as the API lists them and MQTT publishes them: one
// builder for both, so a subscriber reads the same object as a client of /api/controllers.

#include "fleet/FleetView.h"
#include "fleet/Store.h"

#include <QByteArray>

namespace zvk::fleet {

// An ISO 8601 time in quotes, or null for 0 (never).
void appendTime(QByteArray& out, qint64 ms);
// "#rrggbb", or null for a colour without a name.
void appendColour(QByteArray& out, Rgb colour);
// One controller: identifier, connection, last poll and its age at nowMs, firmware, counts, the
// headline values and the active alarms.
void appendController(QByteArray& out, const ControllerView& c, qint64 nowMs);
// One event; its "id" only when the store gave it one.
void appendEvent(QByteArray& out, const StoredEvent& e);

} // namespace zvk::fleet
