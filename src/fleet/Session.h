#pragma once
// One controller's connection: its own line assembly, its own request in flight, its own time-outs
// and limits. Nothing one connection sends can answer another's request, and a connection that
// sends junk, floods or stops answering is closed without touching the others.
//
// A session reads the status block at once, takes the controller's identifier from it, and then
// polls it at the controller's own phase of the poll period. It is driven by its socket's readiness
// and by its shard's scheduler; it never waits.
//
// An engineer's tool may take the controller over (a remote session): the session finishes the poll
// in flight, stops polling and passes bytes both ways unchanged between the controller and the
// tool's connection until the tool leaves, then polls again.

#include "fleet/Exchange.h"
#include "fleet/FleetConfig.h"
#include "link/LineAssembler.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <optional>

class QTcpSocket;

namespace zvk::fleet {

class Shard;

// Why a connection ended, as the events and the log say it.
namespace CloseReason {
inline const QString PeerClosed = QStringLiteral("the controller closed the connection");
inline const QString Replaced = QStringLiteral("replaced by a newer connection of the same controller");
inline const QString LineTooLong = QStringLiteral("a line longer than the limit");
inline const QString FloodLines = QStringLiteral("more lines a second than the limit");
inline const QString FloodBytes = QStringLiteral("more bytes a second than the limit");
inline const QString Failures = QStringLiteral("too many polls in a row without a block");
inline const QString NotAllowed = QStringLiteral("its address is no longer allowed");
inline const QString Stopping = QStringLiteral("the service stopped");
inline const QString SocketError = QStringLiteral("a network error");
inline const QString WriteBacklog = QStringLiteral("the controller does not read what is sent");
inline const QString ToolLeft = QStringLiteral("the remote session ended");
inline const QString Moved = QStringLiteral("the controller connected to another node");
} // namespace CloseReason

// What became of a request for a remote session with a controller.
enum class RelayResult {
    Started,           // the tool's connection now talks to the controller
    UnknownController, // no connection of this node holds it
    Busy,              // another remote session holds it
};

// A budget that refills at a rate up to its burst: what a connection may send.
class TokenBucket {
public:
    TokenBucket(double perSecond, double burst) : m_rate(perSecond), m_burst(burst), m_tokens(burst) {}
    // Takes n at time nowMs; false when the budget is exhausted.
    bool take(double n, qint64 nowMs);

private:
    double m_rate;
    double m_burst;
    double m_tokens;
    qint64 m_last = -1;
};

class Session : public QObject {
    Q_OBJECT
public:
    enum class State { Greeting, Idle, Polling, Relayed, Closed };

    Session(Shard& shard, quint64 serial, QTcpSocket* socket, const QHostAddress& peer, const FleetConfig& config);
    ~Session() override;

    quint64 serial() const { return m_serial; }
    State state() const { return m_state; }
    const QHostAddress& peer() const { return m_peer; }
    QString peerText() const;
    std::optional<qint32> controller() const { return m_controller; }
    void setController(qint32 id) { m_controller = id; }

    // Sends the first status request.
    void begin(qint64 nowMs);
    // The scheduler's call at the time the session asked for.
    void wake(qint64 nowMs);
    // Ends the connection (the socket is closed, the shard told once).
    void close(const QString& reason);

    // A remote session: the tool's connection (already moved to this thread) and what it sent
    // already. False when the session cannot take one (not identified, closing, another one runs).
    bool canRelay() const;
    void startRelay(QTcpSocket* tool, const QByteArray& alreadySent, const QString& who);
    bool relaying() const { return m_tool != nullptr; }

    // The scheduler's bookkeeping: a wake-up that no longer matches the generation is stale.
    quint32 generation = 0;
    qint64 wakeAt = -1;

    int consecutiveFailures() const { return m_failures; }

private:
    void onReadyRead();
    void onLine(const QByteArray& line, qint64 nowMs);
    void finishRequest(qint64 nowMs);
    void sendPoll(qint64 nowMs);
    void scheduleNextPoll(qint64 nowMs);
    void enterRelay();
    void endRelay(const QString& why);
    void onToolReadyRead();

    Shard& m_shard;
    quint64 m_serial;
    QTcpSocket* m_socket;
    QHostAddress m_peer;
    const FleetConfig& m_config;
    State m_state = State::Greeting;
    std::optional<qint32> m_controller;
    LineAssembler m_lines;
    Exchange m_exchange;
    qint64 m_sentNs = 0;
    qint64 m_slot = -1; // the poll slot (ms on the shard's clock) of the poll in flight or last sent
    int m_failures = 0;
    TokenBucket m_lineBudget;
    TokenBucket m_byteBudget;
    bool m_closing = false;
    QTcpSocket* m_tool = nullptr; // the remote session's connection, while one is held
    QByteArray m_toolPending;     // what the tool sent before the poll in flight ended
    QString m_toolWho;
};

} // namespace zvk::fleet
