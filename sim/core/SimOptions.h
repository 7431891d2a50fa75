#pragma once
// The simulator's command line.

#include "core/Controller.h"
#include "core/Faults.h"
#include "core/Modem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zvk::sim {

// Many controllers in one process, each on its own TCP connection (--fleet N).
struct FleetOptions {
    int size = 0;               // 0: one controller
    double churnPerHour = 0;    // drops across the fleet
    double connectRate = 0;     // dials a second at start; 0: all at once
    double statsSeconds = 0;    // 0: no stats lines
    double pollHintSeconds = 0; // the server's expected poll period; 0: not known
};

struct SimOptions {
    bool pty = false;
    bool modbus = false;
    QString tcpHost;
    quint16 tcpPort = 0;
    bool tcpOnRequest = false;
    std::optional<ModemConfig> modem;
    ControllerConfig controller;
    QList<FaultRule> faults;
    bool verbose = false;
    int reconnectMs = 1500;
    int baud = 0; // the line's pace; 0: bytes cross at once
    QString eepromFile;
    FleetOptions fleet;
    bool useTcp() const { return tcpPort != 0; }
};

struct ParseOutcome {
    enum class Kind { Run, Help, Version, Error } kind = Kind::Run;
    SimOptions options;
    QString text; // usage, version or the error with the usage
};

ParseOutcome parseCommandLine(const QStringList& arguments);

} // namespace zvk::sim
