#pragma once
// What zvk35-fleet list and export print from a store, and the views of a stored block that the
// API shares with them: its status as the status tabs would show it, its active alarms, its status
// log line.

#include "fleet/Store.h"
#include "status/StatusIndicators.h"

#include <QByteArray>
#include <QIODevice>
#include <QJsonObject>

namespace zvk::fleet {

// The status view of a stored block, decoded as the tool decodes a block it polls.
struct DecodedBlock {
    QList<StatusIndicator> indicators;
    QByteArray logLine; // the status log line (without CR LF), timed at the block's local time
    bool complete = false;
};
DecodedBlock decodeStored(const StoredBlock& block);

// "Дверь открыта", ... : the indicators standing in alarm.
QStringList activeAlarms(const QList<StatusIndicator>& indicators);

// One controller as list --json prints it (and the API's list): identifier, connected, address,
// times in ISO 8601, counts, firmware, active alarms.
QJsonObject controllerJson(const ControllerRow& row, const QStringList& alarms);

// list: a header and one line per controller, or a JSON array (one object per controller).
bool writeControllerList(Store& store, bool json, QIODevice& out, QString* error);
// export: one line per stored block: the identifier, ";", the status log line, CR LF.
bool writeExport(Store& store, std::optional<qint32> controller, qint64 fromMs, qint64 toMs, QIODevice& out,
                 QString* error);

} // namespace zvk::fleet
