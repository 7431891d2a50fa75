#pragma once
// Publishing the fleet to an MQTT broker (libmosquitto), for the plant's other systems:
//
//   zvk35/<id>/state           the controller as /api/controllers lists it, retained, after each
//                              commit that changed it (a block, a failed poll, a departure)
//   zvk35/<id>/event           each event as /api/events gives it (without the store's id)
//   zvk35/node/<name>/online   "online" (retained) while this node is connected; "offline" on a
//                              clean stop, and the broker's last will when the node dies
//
// QoS 1 throughout. The store writer only hands each committed batch over (a copy under a mutex);
// decoding, JSON and the broker's socket are this thread's. Messages wait in one bounded queue while
// the broker is away (beyond its bound the oldest is dropped and counted); at most Window of them are
// handed to libmosquitto unacknowledged, and those go back to the front of the queue when the
// connection is lost, so nothing waits unbounded inside the library.
//
// The socket is driven by this thread's event loop (a QSocketNotifier each way and a keep-alive
// timer) rather than by libmosquitto's own thread: that thread select()s, which fails for a
// descriptor above 1023, and a service holding thousands of connections has such descriptors.
//
// Retained states are published again, from the store, when the broker may lack them: after this
// process's first connection (a node that died left its controllers shown connected) and after a
// connection on which the broker kept no session for this client (a fresh broker, or one that lost
// its state), and for each controller whose latest state was dropped from the queue.

#include "fleet/FleetConfig.h"
#include "fleet/FleetStats.h"
#include "fleet/FleetView.h"
#include "fleet/Store.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <deque>
#include <memory>

struct mosquitto;
class QSocketNotifier;
class QThread;

namespace zvk::fleet {

class MqttPublisher : public QObject {
    Q_OBJECT
public:
    // Messages handed to libmosquitto and not yet acknowledged.
    static constexpr int Window = 1000;
    static constexpr int ConnectTimeoutMs = 10000;
    // Reconnecting waits this long first, doubling up to the last.
    static constexpr int FirstRetryMs = 1000;
    static constexpr int LastRetryMs = 10000;

    MqttPublisher(const FleetConfig& config, FleetStats& stats);
    ~MqttPublisher() override;

    // Any thread (the store writer's): what a batch committed. Takes a copy and returns.
    void committed(const StoreBatch& batch);

    // On this object's thread: opens the store and starts connecting. False with *error when the
    // store or a TLS file cannot be had.
    bool start(QString* error);
    // On this object's thread: publishes what waits (for at most waitMs while the broker is there),
    // then "offline", and disconnects.
    void finish(int waitMs);

    static QByteArray stateTopic(qint32 id);
    static QByteArray eventTopic(qint32 id);
    static QByteArray nodeTopic(const QString& node);

private:
    struct Message {
        QByteArray topic;
        QByteArray payload;
        bool retain = false;
        bool state = false; // a controller's state (controller says whose)
        qint32 controller = 0;
        quint64 sequence = 0;
    };

    void process();
    void enqueue(Message message);
    void dropOldest();
    Message stateMessage(const ControllerView& view) const;
    void markAllStale();

    void connectToBroker();
    void afterIo();
    void onReadable();
    void onWritable();
    void onConnected(bool sessionPresent);
    void pump();
    void lost(const QString& why);
    void retryLater();
    void closeClient();
    void updateWriteNotifier();
    bool flushFor(int ms); // drives the socket without the event loop (at the stop)
    void publishNode(const QByteArray& payload);

    static void onConnectCallback(mosquitto*, void* self, int rc, int flags);
    static void onPublishCallback(mosquitto*, void* self, int mid);
    static void onDisconnectCallback(mosquitto*, void* self, int rc);

    const FleetConfig m_config;
    FleetStats& m_stats;
    const QString m_node;
    const QByteArray m_nodeTopic;
    std::unique_ptr<Store> m_store;
    FleetView m_view;

    // Handed over by the writer.
    QMutex m_inboxMutex;
    QList<StoreBatch> m_inbox;
    qsizetype m_inboxMessages = 0;
    QSet<qint32> m_inboxDropped; // controllers whose state went with a batch given up in the inbox
    std::atomic<bool> m_wakePosted{false};

    std::deque<Message> m_queue;
    QHash<qint32, int> m_queuedStates; // states in the queue, by controller
    QSet<qint32> m_stale;              // controllers whose latest state the broker may lack
    QHash<int, Message> m_inflight;    // by libmosquitto's message id
    quint64 m_sequence = 0;

    mosquitto* m_client = nullptr;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer m_keepAlive;
    QTimer m_retry;
    QTimer m_connectTimeout;
    int m_retryMs = FirstRetryMs;
    bool m_connected = false;
    bool m_everConnected = false;
    bool m_finishing = false;
    int m_nodeMid = -1;        // the node message awaiting its acknowledgement
    bool m_nodeAcked = false;
    // Set by libmosquitto's callbacks, acted on once it has returned.
    bool m_justConnected = false;
    bool m_sessionPresent = false;
    bool m_dropRequested = false;
    QString m_refusal;
    int m_lastError = 0; // libmosquitto's code for the failure that ended the connection
    bool m_reportedDown = false; // the broker's absence was logged (once per outage)
};

// The publisher on its own thread, as the service holds it.
class FleetMqtt {
public:
    FleetMqtt(const FleetConfig& config, FleetStats& stats);
    ~FleetMqtt();
    bool start(QString* error);
    // Any thread: what a batch committed.
    void committed(const StoreBatch& batch);
    // Publishes what waits for at most waitMs, says "offline", disconnects, ends the thread.
    void stop(int waitMs);

private:
    std::unique_ptr<QThread> m_thread;
    MqttPublisher* m_publisher = nullptr;
};

} // namespace zvk::fleet
