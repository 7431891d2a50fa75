#pragma once
// zvk35-fleet serve: the listening socket, the session threads, the store writer and the signals.
// Connections are accepted here (the allow-list and the bound on connections applied before a
// connection costs anything) and handed to the shards in turn.

#include "fleet/FleetConfig.h"
#include "fleet/FleetStats.h"
#include "fleet/Registry.h"
#include "fleet/Session.h"

#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QTimer>
#include <memory>
#include <vector>

class QThread;
class QTcpSocket;
class QSocketNotifier;

namespace zvk::fleet {

class FleetHttp;
class FleetMqtt;
class Shard;
class StoreWriter;

class FleetService : public QObject {
    Q_OBJECT
public:
    explicit FleetService(FleetConfig config, QObject* parent = nullptr);
    ~FleetService() override;

    // Opens the store, starts the threads and listens. False with *error when the store or the port
    // cannot be had.
    bool start(QString* error);
    // Closes every connection, commits what is pending (and publishes it to MQTT, for a few seconds
    // at most), stops the threads. Idempotent.
    void stop();

    quint16 port() const;
    // The HTTP API's port (0 when it is off).
    quint16 httpPort() const;
    const FleetConfig& config() const { return m_config; }
    FleetStats& stats() { return m_stats; }
    Registry& registry() { return m_registry; }
    StoreWriter* writer() { return m_writer.get(); }
    // The config file's allow-list again (SIGHUP); connections it refuses are closed. The API's
    // trusted peers and tokens are read again too.
    bool reloadAllowList(QString* error);
    void setAllowList(const AllowList& list);

    // SIGTERM and SIGINT stop the service and quit the application; SIGHUP reloads the allow-list;
    // SIGUSR1 prints the stats line at once.
    void handleSignals();

    // Hands the tool's connection (owned by the calling thread, which must not be a session thread)
    // to the connection holding the controller, for a remote session: greeting is written to the
    // tool first, then what the tool sent already goes to the controller. On Started the connection
    // belongs to the session from then on; otherwise it stays the caller's and nothing was written.
    RelayResult relay(qint32 controller, QTcpSocket* tool, const QByteArray& alreadySent,
                      const QByteArray& greeting, const QString& who);

    // One line of figures, as --stats prints it: counts since the start, latencies of the interval
    // since the last line (whose histograms it empties).
    QString statsLine();

Q_SIGNALS:
    void stopped();

private:
    class Listener;
    void accept(qintptr descriptor);
    void onAcceptError(QAbstractSocket::SocketError error);
    void onSignal();
    void onLeaseLost(qint32 controller);

    FleetConfig m_config;
    FleetStats m_stats;
    Registry m_registry;
    std::unique_ptr<Listener> m_listener;
    std::unique_ptr<StoreWriter> m_writer;
    std::unique_ptr<QThread> m_writerThread;
    std::unique_ptr<FleetHttp> m_http;
    std::unique_ptr<FleetMqtt> m_mqtt;
    std::vector<std::unique_ptr<Shard>> m_shards;
    std::vector<std::unique_ptr<QThread>> m_threads;
    std::size_t m_nextShard = 0;
    QSet<QString> m_refusedLogged;
    QTimer m_resumeAccepting;
    QTimer m_statsTimer;
    QSocketNotifier* m_signalNotifier = nullptr;
    bool m_started = false;
    bool m_stopped = false;
};

} // namespace zvk::fleet
