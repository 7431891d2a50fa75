/*
 * Publishes committed store batches to an MQTT broker through libmosquitto, on a thread of its own
 * that FleetMqtt owns. The writer's thread hands batches to committed(), which keeps them in a
 * mutex-guarded inbox and posts process() to the publisher's thread. process() turns events into
 * event messages and changed controllers into retained state messages, and pump() publishes the
 * queue while fewer than Window messages wait for acknowledgement. The socket is driven by Qt
 * socket notifiers and a one-second timer calling libmosquitto's loop functions; its callbacks
 * only set flags, which afterIo() then acts on. A lost connection puts unacknowledged messages
 * back in front and reconnects with growing waits, and finish() delivers what it can in a bounded
 * time, marks the node offline and disconnects.
 */
#include "fleet/MqttPublisher.h"

#include "fleet/FleetJson.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QThread>

#include <mosquitto.h>
#include <mutex>
#include <poll.h>

Q_LOGGING_CATEGORY(lcMqtt, "zvk35.fleet.mqtt")

namespace zvk::fleet {

namespace {

// Where the system keeps the certificate authorities it trusts (Debian's ca-certificates).
const char* const SystemCaPath = "/etc/ssl/certs";

// mosquitto_lib_init has to run before any client is created; call_once runs it at most once,
// however many publishers or threads call start().
void initLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// A connection that cannot carry on: the socket is gone or the broker said no.
bool connectionError(int rc) {
    // pump() and publishNode() use this to tell a failure that ends the connection from one that
    // loses only the message being published.
    return rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST || rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_CONN_REFUSED ||
           rc == MOSQ_ERR_PROTOCOL || rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_KEEPALIVE || rc == MOSQ_ERR_AUTH;
}

QString errorText(int rc) {
    // With MOSQ_ERR_ERRNO the library leaves the cause in errno, so the text comes from strerror
    // rather than mosquitto_strerror.
    if (rc == MOSQ_ERR_ERRNO)
        return QString::fromLocal8Bit(std::strerror(errno));
    return QString::fromUtf8(mosquitto_strerror(rc));
}

} // namespace

QByteArray MqttPublisher::stateTopic(qint32 id) {
    // For example, id 42 gives "zvk35/42/state".
    return "zvk35/" + QByteArray::number(id) + "/state";
}

QByteArray MqttPublisher::eventTopic(qint32 id) {
    return "zvk35/" + QByteArray::number(id) + "/event";
}

QByteArray MqttPublisher::nodeTopic(const QString& node) {
    // A level of a topic holds no separator and no wildcard.
    QByteArray name = node.toUtf8();
    // Bytes are replaced one by one; these ASCII bytes never occur inside a multi-byte UTF-8
    // sequence. For example, node "a/b+" gives "zvk35/node/a_b_/online".
    for (char& c : name) {
        if (c == '/' || c == '+' || c == '#' || c == '\0')
            c = '_';
    }
    // An empty level would leave "zvk35/node//online"; "_" keeps it non-empty.
    if (name.isEmpty())
        name = "_";
    return "zvk35/node/" + name + "/online";
}

// The timers are children of the publisher, so they move with it to its thread.
MqttPublisher::MqttPublisher(const FleetConfig& config, FleetStats& stats)
    : m_config(config), m_stats(stats), m_node(config.nodeName()), m_nodeTopic(nodeTopic(m_node)), m_keepAlive(this),
      m_retry(this), m_connectTimeout(this) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &MqttPublisher::connectToBroker);
    m_connectTimeout.setSingleShot(true);
    m_connectTimeout.setInterval(ConnectTimeoutMs);
    // Fires only when no CONNACK has come since connectToBroker(); lost() then destroys the client
    // and schedules the next attempt.
    connect(&m_connectTimeout, &QTimer::timeout, this, [this] {
        if (!m_connected)
            lost(QStringLiteral("no answer from the broker in %1 s").arg(ConnectTimeoutMs / 1000));
    });
    // Pings the broker when nothing else went out, and notices a broker that stopped answering.
    m_keepAlive.setInterval(1000);
    connect(&m_keepAlive, &QTimer::timeout, this, [this] {
        if (!m_client)
            return;
        // loop_misc sends a ping when the keep-alive falls due and reports a broker that failed to
        // answer; any error other than "no connection" asks afterIo() to drop the connection.
        const int rc = mosquitto_loop_misc(m_client);
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN)
            m_dropRequested = true;
        afterIo();
    });
}

MqttPublisher::~MqttPublisher() {
    closeClient();
}

// Runs on the publisher's thread. It checks the files and opens the store, then posts the
// connection attempt, so start() returns to its blocking caller before any network work happens.
bool MqttPublisher::start(QString* error) {
    initLibrary();
    const MqttConfig& m = m_config.mqtt;
    const auto unreadable = [](const QString& path) {
        const QFileInfo info(path);
        return !info.isFile() || !info.isReadable();
    };
    // An empty path means the file is not configured; a configured one must be a readable regular
    // file.
    for (const QString* file : {&m.caFile, &m.certFile, &m.keyFile}) {
        if (!file->isEmpty() && unreadable(*file)) {
            if (error)
                *error = QStringLiteral("cannot read %1").arg(*file);
            return false;
        }
    }
    if (m.certFile.isEmpty() != m.keyFile.isEmpty()) {
        if (error)
            *error = QStringLiteral("mqtt-cert and mqtt-key go together");
        return false;
    }
    QString storeError;
    // The publisher's own store handle, read by process() for rows and last blocks and by
    // markAllStale().
    m_store = Store::open(m_config.db, &storeError);
    if (!m_store) {
        if (error)
            *error = QStringLiteral("cannot open the store %1: %2").arg(m_config.db, storeError);
        return false;
    }
    m_stats.mqttEnabled = true;
    QTimer::singleShot(0, this, &MqttPublisher::connectToBroker);
    return true;
}

// ---------------------------------------------------------------------------------------------
// From the writer to the queue.

void MqttPublisher::committed(const StoreBatch& batch) {
    {
        // Runs on the writer's thread; the mutex guards the inbox, its message count and the
        // dropped ids, which process() takes over.
        QMutexLocker lock(&m_inboxMutex);
        m_inbox.append(batch); // shares the lists, copies nothing
        m_inboxMessages += batch.events.size() + batch.controllers.size();
        // A publisher that cannot keep up gives up the oldest batches here, as the queue does.
        while (m_inboxMessages > m_config.mqtt.maxQueue && m_inbox.size() > 1) {
            const StoreBatch& oldest = m_inbox.first();
            const qsizetype n = oldest.events.size() + oldest.controllers.size();
            for (const ControllerUpdate& u : oldest.controllers)
                m_inboxDropped.insert(u.id);
            for (const StoredBlock& b : oldest.blocks)
                m_inboxDropped.insert(b.controller);
            m_stats.mqttDropped += n;
            m_inboxMessages -= n;
            m_inbox.removeFirst();
        }
    }
    // Only the first batch since the last process() posts a call; later ones join the inbox that
    // call will take.
    if (!m_wakePosted.exchange(true))
        QMetaObject::invokeMethod(this, &MqttPublisher::process, Qt::QueuedConnection);
}

void MqttPublisher::process() {
    // Cleared before the inbox is taken, so a batch committed after the swap posts a new call
    // instead of waiting unseen.
    m_wakePosted = false;
    QList<StoreBatch> batches;
    QSet<qint32> dropped;
    {
        QMutexLocker lock(&m_inboxMutex);
        batches.swap(m_inbox);
        dropped.swap(m_inboxDropped);
        m_inboxMessages = 0;
    }
    // Controllers whose batches were dropped in the inbox get their state republished once the
    // queue is through.
    m_stale.unite(dropped);
    for (const StoreBatch& batch : std::as_const(batches)) {
        // Each event becomes one event message, in the batch's order.
        for (const StoredEvent& e : batch.events) {
            Message m;
            m.topic = eventTopic(e.controller);
            appendEvent(m.payload, e);
            enqueue(std::move(m));
        }
        // One state per controller the batch changed, with its newest block of the batch. A block
        // and its controller's update may fall into consecutive batches: either names it.
        QHash<qint32, const StoredBlock*> newest;
        // changed keeps the order in which controllers first appear, with updates before blocks;
        // named keeps each id only once.
        QList<qint32> changed;
        QSet<qint32> named;
        changed.reserve(batch.controllers.size());
        for (const ControllerUpdate& u : batch.controllers) {
            if (!named.contains(u.id)) {
                named.insert(u.id);
                changed.append(u.id);
            }
        }
        for (const StoredBlock& b : batch.blocks) {
            if (!named.contains(b.controller)) {
                named.insert(b.controller);
                changed.append(b.controller);
            }
            // A later block of the same controller replaces an earlier one, so the last listed in
            // the batch is used.
            newest.insert(b.controller, &b);
        }
        for (qint32 id : std::as_const(changed)) {
            // The row as the store has it now: counts and times as the API shows them.
            const std::optional<ControllerRow> row = m_store->controller(id);
            // A controller without a row in the store gets no state message.
            if (!row)
                continue;
            const StoredBlock* block = newest.value(id);
            std::optional<StoredBlock> last;
            // A controller already in the view gets a null block here, and m_view.update decides
            // what it keeps.
            if (!block && !m_view.find(id)) {
                // First heard of since the start without a block in this batch: its stored one.
                last = m_store->lastBlock(id);
                block = last ? &*last : nullptr;
            }
            enqueue(stateMessage(m_view.update(*row, block)));
        }
    }
    // While disconnected pump() returns at once and the messages wait in the queue.
    pump();
}

// Retained, so a subscriber arriving later still gets the last state; state and controller let the
// queue count state messages per controller.
MqttPublisher::Message MqttPublisher::stateMessage(const ControllerView& view) const {
    Message m;
    m.topic = stateTopic(view.row.id);
    m.payload.reserve(768);
    appendController(m.payload, view, QDateTime::currentMSecsSinceEpoch());
    m.retain = true;
    m.state = true;
    m.controller = view.row.id;
    return m;
}

void MqttPublisher::enqueue(Message message) {
    // Dropping before appending keeps the queue at maxQueue at most.
    if (qsizetype(m_queue.size()) >= m_config.mqtt.maxQueue)
        dropOldest();
    if (message.state) {
        // m_queuedStates counts the state messages of each controller still in the queue;
        // dropOldest() and pump() count them down.
        ++m_queuedStates[message.controller];
        // This state is newer than whatever the broker lacked.
        m_stale.remove(message.controller);
    }
    // Sequences only grow, so lost() can put messages that were in flight back in the order they
    // were first queued.
    message.sequence = ++m_sequence;
    m_queue.push_back(std::move(message));
    ++m_stats.mqttQueued;
    m_stats.mqttWaiting = qint64(m_queue.size()) + m_inflight.size();
}

void MqttPublisher::dropOldest() {
    // Both callers reach this only with at least maxQueue messages queued.
    const Message& oldest = m_queue.front();
    if (oldest.state) {
        auto it = m_queuedStates.find(oldest.controller);
        // Only losing a controller's last queued state marks it stale. With two states of
        // controller 7 queued the count is 2; dropping the older leaves 1, and the newer still
        // carries the latest state.
        if (it != m_queuedStates.end() && --*it <= 0) {
            m_queuedStates.erase(it);
            // Its latest state is gone: published again from the store once the queue is empty.
            m_stale.insert(oldest.controller);
        }
    }
    m_queue.pop_front();
    ++m_stats.mqttDropped;
}

void MqttPublisher::markAllStale() {
    // refresh reloads the view from the store; if it fails nothing is marked, and only later
    // changes publish states.
    if (!m_view.refresh(*m_store)) {
        qCWarning(lcMqtt).noquote() << "cannot read the controllers' states from the store to publish them again";
        return;
    }
    // This node's controllers and those no node holds; another node publishes its own.
    for (const ControllerView& v : m_view.controllers()) {
        if (!v.row.connected || v.row.node == m_node)
            m_stale.insert(v.row.id);
    }
}

// ---------------------------------------------------------------------------------------------
// The broker's connection.

void MqttPublisher::connectToBroker() {
    if (m_client || m_finishing)
        return;
    const MqttConfig& c = m_config.mqtt;
    // Without a configured id the id follows the node name, so node "n1" is "zvk35-fleet-n1" on
    // every connection and the broker can find its session again.
    const QByteArray id =
        (c.clientId.isEmpty() ? QStringLiteral("zvk35-fleet-") + m_node : c.clientId).toUtf8();
    // A session the broker keeps for this client tells, at the next connection, that the broker
    // kept its state (and the retained states with it).
    m_client = mosquitto_new(id.constData(), false, this);
    if (!m_client) {
        lost(QStringLiteral("cannot create the MQTT client"));
        return;
    }
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Caps libmosquitto's unacknowledged QoS 1 messages at Window, the same limit pump() keeps on
    // m_inflight.
    mosquitto_int_option(m_client, MOSQ_OPT_SEND_MAXIMUM, Window);
    mosquitto_connect_with_flags_callback_set(m_client, &MqttPublisher::onConnectCallback);
    mosquitto_publish_callback_set(m_client, &MqttPublisher::onPublishCallback);
    mosquitto_disconnect_callback_set(m_client, &MqttPublisher::onDisconnectCallback);
    static const QByteArray offline = "offline";
    // The last will: the broker publishes a retained "offline" at QoS 1 on the node topic if the
    // connection ends without a clean disconnect; publishNode("online") replaces it after
    // connecting.
    int rc = mosquitto_will_set(m_client, m_nodeTopic.constData(), int(offline.size()), offline.constData(), 1, true);
    if (rc == MOSQ_ERR_SUCCESS && !c.user.isEmpty()) {
        const QByteArray user = c.user.toUtf8();
        const QByteArray password = c.password.toUtf8();
        // An empty password is passed as null, so only the user name is sent.
        rc = mosquitto_username_pw_set(m_client, user.constData(), c.password.isEmpty() ? nullptr : password.constData());
    }
    if (rc == MOSQ_ERR_SUCCESS && c.tls) {
        const QByteArray ca = QFile::encodeName(c.caFile);
        const QByteArray cert = QFile::encodeName(c.certFile);
        const QByteArray key = QFile::encodeName(c.keyFile);
        // Without a CA file the system directory is used; the client certificate and key are
        // passed only when configured, and start() has checked that they come together.
        rc = mosquitto_tls_set(m_client, ca.isEmpty() ? nullptr : ca.constData(), ca.isEmpty() ? SystemCaPath : nullptr,
                               cert.isEmpty() ? nullptr : cert.constData(), key.isEmpty() ? nullptr : key.constData(),
                               nullptr);
    }
    // Every setup failure goes through lost(), which destroys the half-made client and schedules
    // another try.
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(QStringLiteral("cannot set the MQTT client up: %1").arg(errorText(rc)));
        return;
    }
    const QByteArray host = c.host.toUtf8();
    // Starts the connection without waiting for it; the answer comes through onConnectCallback,
    // and m_connectTimeout bounds the wait.
    rc = mosquitto_connect_async(m_client, host.constData(), c.port, c.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        lost(errorText(rc));
        return;
    }
    const int socket = mosquitto_socket(m_client);
    if (socket < 0) {
        lost(QStringLiteral("no socket"));
        return;
    }
    // The read notifier stays on; the write notifier is enabled only while libmosquitto has bytes
    // to send, as a writable socket would otherwise fire it over and over.
    m_readNotifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &MqttPublisher::onReadable);
    m_writeNotifier = new QSocketNotifier(socket, QSocketNotifier::Write, this);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &MqttPublisher::onWritable);
    updateWriteNotifier();
    m_connectTimeout.start();
    m_keepAlive.start();
}

// The callbacks run inside mosquitto_loop_read or loop_write on this thread and only set flags for
// afterIo() or flushFor().
void MqttPublisher::onConnectCallback(mosquitto*, void* self, int rc, int flags) {
    auto* p = static_cast<MqttPublisher*>(self);
    if (rc != 0) {
        // Kept for the log line afterIo() writes through lost().
        p->m_refusal = QString::fromUtf8(mosquitto_connack_string(rc));
        p->m_dropRequested = true;
        return;
    }
    p->m_justConnected = true;
    // Bit 0 of the CONNACK flags tells whether the broker kept this client's session.
    p->m_sessionPresent = (flags & 1) != 0;
}

void MqttPublisher::onPublishCallback(mosquitto*, void* self, int mid) {
    auto* p = static_cast<MqttPublisher*>(self);
    // The node topic's publish has its own message id, so its acknowledgement goes to m_nodeAcked,
    // which finish() waits on, and not to the queue's count.
    if (mid == p->m_nodeMid) {
        p->m_nodeAcked = true;
        p->m_nodeMid = -1;
        return;
    }
    // An id no longer in flight counts nothing.
    if (p->m_inflight.remove(mid))
        ++p->m_stats.mqttSent;
}

void MqttPublisher::onDisconnectCallback(mosquitto*, void* self, int) {
    // Any disconnection, including one the broker starts, ends in lost() through afterIo().
    static_cast<MqttPublisher*>(self)->m_dropRequested = true;
}

void MqttPublisher::onReadable() {
    if (!m_client)
        return;
    // Reads what the socket holds and runs the callbacks it triggers; a failure is kept for the
    // log text.
    if (const int rc = mosquitto_loop_read(m_client, 1); rc != MOSQ_ERR_SUCCESS) {
        m_dropRequested = true;
        m_lastError = rc;
    }
    afterIo();
}

void MqttPublisher::onWritable() {
    if (!m_client)
        return;
    if (const int rc = mosquitto_loop_write(m_client, 1); rc != MOSQ_ERR_SUCCESS) {
        m_dropRequested = true;
        m_lastError = rc;
    }
    afterIo();
}

// What libmosquitto's callbacks asked for, done once it has returned: a client is never destroyed,
// nor a message published, from inside its own callback.
void MqttPublisher::afterIo() {
    // A connection flagged for dropping in the same round is not reported as connected.
    if (m_justConnected && !m_dropRequested) {
        m_justConnected = false;
        onConnected(m_sessionPresent);
    }
    if (m_dropRequested) {
        m_justConnected = false;
        // The log names the broker's refusal first, then the library's error, then a plain end.
        lost(!m_refusal.isEmpty()              ? QStringLiteral("refused: ") + m_refusal
             : m_lastError != MOSQ_ERR_SUCCESS ? errorText(m_lastError)
                                               : QStringLiteral("the connection ended"));
        return;
    }
    // During finish() pumping is left to its own loop.
    if (!m_finishing)
        pump();
    // Run after pump(), so the write notifier sees the bytes just published.
    updateWriteNotifier();
}

void MqttPublisher::onConnected(bool sessionPresent) {
    m_connected = true;
    m_connectTimeout.stop();
    // A working connection restarts the reconnect waits from the first.
    m_retryMs = FirstRetryMs;
    m_reportedDown = false;
    m_refusal.clear();
    m_stats.mqttConnected = 1;
    ++m_stats.mqttConnections;
    qCInfo(lcMqtt).noquote() << QStringLiteral("connected to %1:%2 as %3%4; %5 messages waiting")
                                    .arg(m_config.mqtt.host)
                                    .arg(m_config.mqtt.port)
                                    .arg(m_node)
                                    .arg(sessionPresent ? QString() : QStringLiteral(" (a new session)"))
                                    .arg(m_queue.size() + m_inflight.size());
    if (!m_finishing)
        publishNode("online");
    // On the first connection since the start, or when the broker kept no session, it may lack the
    // retained states, so this node's are all queued for publishing again.
    if (!m_everConnected || !sessionPresent)
        markAllStale();
    m_everConnected = true;
}

void MqttPublisher::publishNode(const QByteArray& payload) {
    int mid = 0;
    m_nodeAcked = false;
    const int rc = mosquitto_publish(m_client, &mid, m_nodeTopic.constData(), int(payload.size()), payload.constData(),
                                     1, true);
    m_nodeMid = mid;
    // Other failures leave m_nodeAcked false, and finish() waits for it only for a bounded time.
    if (rc != MOSQ_ERR_SUCCESS && connectionError(rc))
        m_dropRequested = true;
}

void MqttPublisher::pump() {
    if (!m_connected || !m_client)
        return;
    // Stops at the window, on a requested drop, or when both the queue and the stale set are
    // empty.
    while (m_inflight.size() < Window && !m_dropRequested) {
        if (m_queue.empty()) {
            if (m_stale.isEmpty())
                break;
            // The queue is through: states the broker may lack, newest from the view.
            const QList<qint32> ids = m_stale.values().mid(0, Window);
            for (qint32 id : ids) {
                m_stale.remove(id);
                if (const ControllerView* v = m_view.find(id))
                    enqueue(stateMessage(*v));
            }
            continue;
        }
        Message message = std::move(m_queue.front());
        m_queue.pop_front();
        // The state leaves the queue, so its controller's queued count goes down.
        if (message.state) {
            auto it = m_queuedStates.find(message.controller);
            if (it != m_queuedStates.end() && --*it <= 0)
                m_queuedStates.erase(it);
        }
        int mid = 0;
        const int rc = mosquitto_publish(m_client, &mid, message.topic.constData(), int(message.payload.size()),
                                         message.payload.constData(), 1, message.retain);
        // On a connection error a non-zero id means the library still took the message, so it
        // stays in flight and lost() returns it to the queue; any other failure drops it and
        // counts it.
        if (rc == MOSQ_ERR_SUCCESS || (connectionError(rc) && mid != 0)) {
            // Held until acknowledged; back to the queue should the connection end first.
            m_inflight.insert(mid, std::move(message));
        } else {
            ++m_stats.mqttDropped;
            qCWarning(lcMqtt).noquote() << "cannot publish on" << message.topic << ":" << errorText(rc);
        }
        if (rc != MOSQ_ERR_SUCCESS && connectionError(rc))
            m_dropRequested = true;
    }
    m_stats.mqttWaiting = qint64(m_queue.size()) + m_inflight.size();
}

void MqttPublisher::updateWriteNotifier() {
    if (m_client && m_writeNotifier)
        m_writeNotifier->setEnabled(mosquitto_want_write(m_client));
}

void MqttPublisher::closeClient() {
    // Deferred deletion, because this can run from a notifier's own signal (onReadable, afterIo,
    // lost); the notifiers are disabled first so none fires on the closed socket.
    for (QSocketNotifier* n : {m_readNotifier, m_writeNotifier}) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    m_readNotifier = m_writeNotifier = nullptr;
    if (m_client) {
        mosquitto_destroy(m_client);
        m_client = nullptr;
    }
    m_keepAlive.stop();
    m_connectTimeout.stop();
}

void MqttPublisher::lost(const QString& why) {
    const bool wasConnected = m_connected;
    m_connected = false;
    m_dropRequested = false;
    m_justConnected = false;
    m_stats.mqttConnected = 0;
    closeClient();
    m_nodeMid = -1;
    // What the broker did not acknowledge goes back in front, in the order it was taken.
    if (!m_inflight.isEmpty()) {
        // For example, in-flight messages with sequences 5, 3 and 8 sort to 3, 5, 8 and are pushed
        // to the front in reverse, so the queue starts 3, 5, 8 ahead of anything queued since.
        std::vector<Message> back;
        back.reserve(std::size_t(m_inflight.size()));
        for (auto it = m_inflight.begin(); it != m_inflight.end(); ++it)
            back.push_back(std::move(*it));
        m_inflight.clear();
        std::sort(back.begin(), back.end(), [](const Message& a, const Message& b) { return a.sequence < b.sequence; });
        for (auto it = back.rbegin(); it != back.rend(); ++it) {
            // Back in the queue, so it counts again as a queued state.
            if (it->state)
                ++m_queuedStates[it->controller];
            m_queue.push_front(std::move(*it));
        }
        // The returned messages may push the queue past its limit; dropOldest() takes from the
        // front, where they now are.
        while (qsizetype(m_queue.size()) > m_config.mqtt.maxQueue)
            dropOldest();
    }
    m_stats.mqttWaiting = qint64(m_queue.size());
    const QString where = QStringLiteral("%1:%2").arg(m_config.mqtt.host).arg(m_config.mqtt.port);
    // One line for each loss of a working connection; failed attempts are reported only once until
    // a connection succeeds again.
    if (wasConnected) {
        qCWarning(lcMqtt).noquote() << QStringLiteral("lost the broker at %1 (%2); %3 messages wait, reconnecting")
                                           .arg(where, why)
                                           .arg(m_queue.size());
    } else if (!m_reportedDown) {
        qCWarning(lcMqtt).noquote() << QStringLiteral("cannot connect to the broker at %1: %2; retrying up to every %3 s")
                                           .arg(where, why)
                                           .arg(LastRetryMs / 1000);
    }
    m_reportedDown = true;
    m_refusal.clear();
    m_lastError = MOSQ_ERR_SUCCESS;
    retryLater();
}

void MqttPublisher::retryLater() {
    if (m_finishing)
        return;
    m_retry.start(m_retryMs);
    // A wait of w is followed by one of 2w next time, up to LastRetryMs; onConnected() resets it.
    m_retryMs = std::min(m_retryMs * 2, LastRetryMs);
}

// ---------------------------------------------------------------------------------------------
// The stop.

bool MqttPublisher::flushFor(int ms) {
    // One poll round of up to ms for the stop, which runs in a loop outside the event loop, so the
    // notifiers cannot drive the socket; false when there is no client or the connection ended.
    if (!m_client)
        return false;
    // Always waits for input; for output only while libmosquitto has bytes to send.
    pollfd p{mosquitto_socket(m_client), short(POLLIN | (mosquitto_want_write(m_client) ? POLLOUT : 0)), 0};
    if (p.fd < 0)
        return false;
    if (::poll(&p, 1, ms) > 0) {
        // A hang-up or error goes through loop_read, which reports it.
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            if (mosquitto_loop_read(m_client, 1) != MOSQ_ERR_SUCCESS)
                m_dropRequested = true;
        }
        if (m_client && !m_dropRequested && (p.revents & POLLOUT)) {
            if (mosquitto_loop_write(m_client, 1) != MOSQ_ERR_SUCCESS)
                m_dropRequested = true;
        }
    }
    // Does what afterIo() does with the callbacks' flags, without pumping.
    if (m_justConnected && !m_dropRequested) {
        m_justConnected = false;
        onConnected(m_sessionPresent);
    }
    if (m_dropRequested) {
        lost(QStringLiteral("the connection ended while stopping"));
        return false;
    }
    return true;
}

void MqttPublisher::finish(int waitMs) {
    // No reconnection is started after the stop.
    m_retry.stop();
    // Takes the inbox now, so batches committed before the stop are queued.
    process();
    QElapsedTimer clock;
    clock.start();
    // What was committed up to the stop reaches a broker that is there (and a connection under way
    // gets its chance to complete); none is waited for when the broker is away.
    m_finishing = true;
    // Each round pumps and flushes for up to 50 ms; it ends when everything is acknowledged, time
    // runs out or the connection ends.
    while (m_client && clock.elapsed() < waitMs) {
        if (m_connected) {
            pump();
            if (m_queue.empty() && m_inflight.isEmpty() && m_stale.isEmpty())
                break;
        }
        // Also runs while a connection is still being made, so its CONNACK can arrive and pumping
        // starts in the next round.
        if (!flushFor(50))
            break;
    }
    // A clean disconnect does not trigger the will, so the retained "offline" is published
    // explicitly.
    if (m_client && m_connected) {
        publishNode("offline");
        QElapsedTimer acked;
        acked.start();
        // Waits up to 2000 ms for the broker to acknowledge the offline marker.
        while (m_client && !m_nodeAcked && acked.elapsed() < 2000 && flushFor(50)) {
        }
        if (m_client) {
            // disconnect only queues the packet; at most ten write calls push it out before the
            // client is destroyed.
            mosquitto_disconnect(m_client);
            for (int i = 0; i < 10 && m_client && mosquitto_want_write(m_client); ++i)
                mosquitto_loop_write(m_client, 1);
        }
    }
    const qsizetype left = qsizetype(m_queue.size()) + m_inflight.size();
    if (left > 0)
        qCWarning(lcMqtt).noquote() << left << "MQTT messages not delivered at the stop";
    m_connected = false;
    m_stats.mqttConnected = 0;
    closeClient();
}

// ---------------------------------------------------------------------------------------------

FleetMqtt::FleetMqtt(const FleetConfig& config, FleetStats& stats) {
    // Created without a parent and moved to the thread, so its timers, notifiers and queued calls
    // run there.
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("mqtt"));
    m_publisher = new MqttPublisher(config, stats);
    m_publisher->moveToThread(m_thread.get());
}

FleetMqtt::~FleetMqtt() {
    // No time is allowed for delivery here.
    stop(0);
}

bool FleetMqtt::start(QString* error) {
    m_thread->start();
    bool ok = false;
    QString text;
    MqttPublisher* p = m_publisher;
    // The blocking connection waits for start() on the publisher's thread, so ok and text can be
    // locals captured by reference.
    QMetaObject::invokeMethod(p, [p, &ok, &text] { ok = p->start(&text); }, Qt::BlockingQueuedConnection);
    if (!ok && error)
        *error = text;
    return ok;
}

void FleetMqtt::committed(const StoreBatch& batch) {
    // After stop() the pointer is null and a batch is ignored.
    if (m_publisher)
        m_publisher->committed(batch);
}

void FleetMqtt::stop(int waitMs) {
    if (!m_thread)
        return;
    // Exchanging the pointer makes a second stop(), as from the destructor, skip the publisher.
    if (MqttPublisher* p = std::exchange(m_publisher, nullptr)) {
        if (m_thread->isRunning()) {
            // finish() and delete run on the publisher's thread, where its timers and notifiers
            // live, and the call returns only once the publisher is gone.
            QMetaObject::invokeMethod(
                p,
                [p, waitMs] {
                    p->finish(waitMs);
                    delete p;
                },
                Qt::BlockingQueuedConnection);
        } else {
            delete p;
        }
    }
    // The thread is quit and joined before it is released.
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

} // namespace zvk::fleet
