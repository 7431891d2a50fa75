#pragma once
// A share of the sessions with the thread that runs them: its own event loop, its own scheduler (one
// timer for every session's next poll and time-out, whatever their number), and the decoding of the
// blocks its sessions receive. Shards share nothing but the registry of controllers, the store
// writer and the figures, so a busy connection slows only its own shard's turn.

#include "fleet/FleetConfig.h"
#include "fleet/Session.h"
#include "link/Request.h"
#include "status/StatusView.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <functional>
#include <queue>
#include <vector>

namespace zvk::fleet {

class Registry;
class StoreWriter;
struct FleetStats;

// The first time after afterMs at the phase of key within the period: every controller polls at its
// own phase, spread evenly over the period by a mix of its identifier, the same across reconnects.
qint64 pollSlot(quint64 key, qint64 periodMs, qint64 afterMs);

class Shard : public QObject {
    Q_OBJECT
public:
    Shard(int index, const FleetConfig& config, Registry& registry, StoreWriter& writer, FleetStats& stats);
    ~Shard() override;

    int index() const { return m_index; }
    // The service's clock in milliseconds (steady, shared by every shard).
    static qint64 nowMs();

    // On the shard's thread (queue them with QMetaObject::invokeMethod from elsewhere):
    // takes an accepted connection.
    void adopt(qintptr descriptor, const QHostAddress& peer);
    // Closes the connection with that serial, if this shard still holds it.
    void closeSession(quint64 serial, const QString& reason);
    // Closes every connection whose address the list refuses.
    void applyAllowList(const AllowList& list);
    // Closes every connection (the service stops).
    void closeAll(const QString& reason);
    int sessionCount() const { return int(m_sessions.size()); }

    // For the sessions.
    void schedule(Session& session, qint64 atMs);
    // The poll slot of a controller: each at its own phase of the period, so that thousands of
    // controllers do not poll in one burst, and the same phase across reconnects.
    qint64 nextSlot(std::optional<qint32> controller, quint64 serial, qint64 afterMs) const;
    // A status reply of the session; true when it brought a block.
    bool statusReply(Session& session, const Request& request, const Reply& reply, qint64 sentNs);
    // A request that will not be sent (the session is closing) or a stray line: counted only.
    void strayLine(Session& session);
    void sessionClosed(Session& session, const QString& reason);

    // Remote sessions. From another thread: acceptsRelay through a blocking queued call (is the
    // connection there and free for one?), then the tool's socket moved to this thread and relay
    // queued. A connection gone meanwhile closes the tool's.
    bool acceptsRelay(quint64 serial) const;
    void relay(quint64 serial, QTcpSocket* tool, const QByteArray& alreadySent, const QString& who);
    void relayStarted(Session& session, const QString& who);
    void relayEnded(Session& session, const QString& why);
    const Request& statusRequest() const { return m_statusRequest; }

Q_SIGNALS:
    void sessionCountChanged(int shard, int count);

private:
    void onTimer();
    void arm();
    void failure(Session& session, const QString& reason, bool timeout);
    void identified(Session& session, qint32 controller, qint64 wallMs);

    struct Wake {
        qint64 at;
        quint64 serial;
        quint32 generation;
        bool operator>(const Wake& o) const { return at > o.at; }
    };

    int m_index;
    const FleetConfig& m_config;
    Registry& m_registry;
    StoreWriter& m_writer;
    FleetStats& m_stats;
    Request m_statusRequest;
    QHash<quint64, Session*> m_sessions;
    std::priority_queue<Wake, std::vector<Wake>, std::greater<>> m_wakes;
    QTimer m_timer;
    qint64 m_armedAt = -1;
    StatusView m_blank;   // the design state every block is decoded over
    StatusView m_scratch; // the decoding of the current block
};

} // namespace zvk::fleet
