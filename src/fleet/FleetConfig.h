#pragma once
// The options of zvk35-fleet: its command line and its config file, read through one table of
// options so that every option can be given either way (the command line wins).
//
// Config file: UTF-8 text, one "key = value" per line, the keys the long options' names without
// "--"; blank lines and lines starting with '#' or ';' are ignored. A wrong line is refused with its
// number.

#include "fleet/ApiAccess.h"
#include "link/AllowList.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <optional>

namespace zvk::fleet {

// How much one connection may send before it is closed: it cannot grow memory without bound or
// starve the others.
struct SessionLimits {
    qsizetype maxLineBytes = 16 * 1024; // bytes without a line end
    double linesPerSecond = 10;         // sustained lines...
    double burstLines = 50;             // ...and in one burst
    double bytesPerSecond = 64 * 1024;  // sustained bytes...
    double burstBytes = 256 * 1024;     // ...and in one burst
    int maxFailures = 5;                // consecutive polls without a block
};

// The HTTP API and /metrics.
struct HttpConfig {
    static constexpr quint16 DefaultPort = 7780;
    bool enabled = true;
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = DefaultPort;
    HttpAccess access;       // the trusted peers and the tokens
    QString tlsCertificate;  // PEM files: HTTPS when both are given
    QString tlsKey;
    int maxConnections = 256;
    int maxStreams = 32;     // event streams held at once
    int requestTimeoutMs = 10000;
    int idleTimeoutMs = 60000;
};

// Publishing to an MQTT broker: each controller's state (retained), its events, this node's
// availability.
struct MqttConfig {
    static constexpr quint16 DefaultPort = 1883;
    static constexpr quint16 DefaultTlsPort = 8883;
    bool enabled = false;
    bool tls = false;         // mqtts://
    QString host;
    quint16 port = DefaultPort;
    QString user;
    QString password;         // config file only
    QString caFile;           // PEM; none: the system's certificate authorities
    QString certFile;         // a client certificate and its key (PEM), when the broker asks for one
    QString keyFile;
    QString clientId;         // empty: "zvk35-fleet-" and the node's name
    qsizetype maxQueue = 100000; // messages waiting for the broker; beyond, the oldest is dropped
    int keepAliveSeconds = 30;
};

struct FleetConfig {
    static constexpr quint16 DefaultPort = 7778;

    QHostAddress listenAddress = QHostAddress::Any;
    quint16 listenPort = DefaultPort;
    QString db = QStringLiteral("fleet.db");
    int pollSeconds = 60;
    int replyTimeoutSeconds = 20;
    AllowList allow;
    QString allowText;
    int keepDays = 90; // 0: keep every block
    int threads = 0;   // session threads; 0: one per processor core
    int maxSessions = 65536;
    int commitMs = 100; // the longest a stored block waits for its transaction
    QString node;       // this service node's name; empty: the host name
    int statsSeconds = 0;
    int leaseSeconds = 30; // a node that stops renewing loses its controllers this long after
    bool epollLoop = true; // false: Qt's own event loop in the session threads (for comparison)
    QString configFile;
    SessionLimits limits;
    HttpConfig http;
    MqttConfig mqtt;

    int sessionThreads() const;
    QString nodeName() const;
};

struct FleetCommand {
    enum class Action { Serve, List, Export, Help, Version, Error };
    Action action = Action::Error;
    FleetConfig config;
    bool json = false;                   // list --json
    std::optional<qint32> controller;    // export --controller
    std::optional<qint64> fromMs, toMs;  // export --from/--to, UTC milliseconds
    QString text;                        // Help, Version: for stdout; Error: for stderr

    int exitCode() const { return action == Action::Error ? 2 : 0; }

    // args as main() got them, the program first. Reads the config file named by --config.
    static FleetCommand parse(const QStringList& args);
    static QString helpText();
};

// Reads a config file's text into config. False with *error ("line N: ...") on the first wrong line.
bool readConfigText(const QByteArray& text, FleetConfig& config, QString* error);
bool readConfigFile(const QString& path, FleetConfig& config, QString* error);

// An ISO 8601 date and time ("2026-12-13T10:00:00Z", "2026-12-13T13:00:00+03:00", "2026-12-13 10:00",
// "2026-12-13"; without a zone, local time), or milliseconds since the epoch; nothing when it is
// neither.
std::optional<qint64> parseTime(const QString& text);
// UTC milliseconds in ISO 8601 with the zone ("2026-12-13T10:00:00.000Z").
QString isoTime(qint64 ms);

} // namespace zvk::fleet
