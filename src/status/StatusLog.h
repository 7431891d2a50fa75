#pragma once
// The status log "LOG/log_TS.csv" below the application folder: one line per decoded block.

#include "link/RecordLog.h"

namespace zvk {

class StatusLog : public RecordLog {
public:
    explicit StatusLog(const QString& appDir = {}) : RecordLog(QStringLiteral("LOG/log_TS.csv"), appDir) {}
};

} // namespace zvk
