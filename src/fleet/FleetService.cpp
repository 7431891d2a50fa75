/*
 * Runs the serve command. start opens the store and clears this node's stale connection marks and
 * leases. It then starts a StoreWriter on its own thread and one Shard per session thread, and
 * listens, optionally with MQTT publishing and an HTTP API. Accepted descriptors are filtered and
 * handed to the shards in turn. Lease losses from the writer and relays from the API reach a shard
 * through the Registry's holder entry. POSIX signals arrive through a self-pipe, and stop tears
 * everything down in dependency order: connections, shards, writer, then MQTT.
 */
#include "fleet/FleetService.h"

#include "fleet/FleetApi.h"
#include "fleet/MqttPublisher.h"
#include "fleet/Shard.h"
#include "fleet/Store.h"
#include "fleet/StoreWriter.h"
#include "link/EpollDispatcher.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcFleet, "zvk35.fleet")

namespace zvk::fleet {

namespace {
// Both ends stay -1 until handleSignals creates the pipe, and a handler that fires before then
// writes nothing.
int signalPipe[2] = {-1, -1};

// Runs in signal context, so it only writes the signal number as one byte to the non-blocking
// pipe. onSignal reads it later on the event loop. errno is restored because write may change it
// under the code the signal interrupted.
extern "C" void onPosixSignal(int number) {
    const int saved = errno;
    const char byte = char(number);
    if (signalPipe[1] >= 0)
        [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

// Addresses already reported as refused or over capacity: reported once each, and a bounded set, so
// many distinct addresses cannot grow it without end.
constexpr qsizetype MaxLoggedAddresses = 4096;
// After the process ran out of descriptors, accepting pauses this long instead of spinning.
constexpr int AcceptPauseMs = 250;
// At the stop, what was committed is published for at most this long while the broker is there.
constexpr int MqttStopWaitMs = 5000;
// The kernel takes the smaller of this and net.core.somaxconn.
constexpr int ListenBacklog = 65535;

// Reads the peer address straight from the raw descriptor before any QTcpSocket exists. A
// descriptor whose peer cannot be read yields nullopt.
std::optional<QHostAddress> peerOf(qintptr descriptor) {
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::nullopt;
    return QHostAddress(reinterpret_cast<const sockaddr*>(&address));
}
} // namespace

// Overrides incomingConnection so Qt never wraps the descriptor in a socket here. The raw
// descriptor goes to FleetService::accept, which closes it or passes it to a shard thread.
class FleetService::Listener : public QTcpServer {
public:
    explicit Listener(FleetService& service) : m_service(service) {}

protected:
    void incomingConnection(qintptr descriptor) override { m_service.accept(descriptor); }

private:
    FleetService& m_service;
};

// The resume timer is single-shot, so each pause after an accept error lasts AcceptPauseMs once.
// The stats timer is only started in start, and only when statsSeconds is positive.
FleetService::FleetService(FleetConfig config, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_listener(std::make_unique<Listener>(*this)) {
    m_resumeAccepting.setSingleShot(true);
    m_resumeAccepting.setInterval(AcceptPauseMs);
    connect(&m_resumeAccepting, &QTimer::timeout, this, [this] { m_listener->resumeAccepting(); });
    connect(m_listener.get(), &QTcpServer::acceptError, this, &FleetService::onAcceptError);
    connect(&m_statsTimer, &QTimer::timeout, this,
            [this] { qCInfo(lcFleet).noquote() << statsLine(); });
}

FleetService::~FleetService() {
    stop();
}

quint16 FleetService::port() const {
    return m_listener->serverPort();
}

quint16 FleetService::httpPort() const {
    return m_http ? m_http->port() : 0;
}

// Order matters here. The writer must exist before the shards, which take a reference to it. The
// shards must run before listening, since accept hands connections to them. The HTTP API starts
// last, with the writer and the relay callback. Failures after the threads start go through stop
// so they are torn down.
bool FleetService::start(QString* error) {
    QString storeError;
    std::unique_ptr<Store> store = Store::open(m_config.db, &storeError);
    if (!store) {
        if (error)
            *error = QStringLiteral("cannot open the store %1: %2")
                         .arg(Store::displayLocation(m_config.db), storeError);
        return false;
    }
    // A node killed earlier left its controllers marked as connected, and its leases on them.
    StoreError markError;
    // If marking fails, releasing leases is not attempted because of the short circuit. Either
    // failure only logs a warning, and start goes on.
    if (!store->markDisconnected(m_config.nodeName(), &markError) ||
        !store->releaseAllLeases(m_config.nodeName(), &markError))
        qCWarning(lcFleet).noquote() << "cannot mark this node's controllers as disconnected:" << markError.text;

    m_writer = std::make_unique<StoreWriter>(std::move(store), m_stats, m_config.commitMs, m_config.keepDays,
                                             m_config.nodeName(), m_config.leaseSeconds);
    // A controller that redialled to another node: its connection here is stale.
    connect(m_writer.get(), &StoreWriter::leaseLost, this, &FleetService::onLeaseLost, Qt::QueuedConnection);
    if (m_config.mqtt.enabled) {
        m_mqtt = std::make_unique<FleetMqtt>(m_config, m_stats);
        QString mqttError;
        if (!m_mqtt->start(&mqttError)) {
            if (error)
                *error = QStringLiteral("cannot start publishing to MQTT: %1").arg(mqttError);
            // The writer is dropped here too: its thread has not started yet, so nothing else
            // references it.
            m_mqtt.reset();
            m_writer.reset();
            return false;
        }
        m_writer->setCommittedHandler([mqtt = m_mqtt.get()](const StoreBatch& batch) { mqtt->committed(batch); });
    }
    m_writerThread = std::make_unique<QThread>();
    m_writerThread->setObjectName(QStringLiteral("store"));
    // StoreWriter::start is invoked queued only after the move and the thread start, so it runs on
    // the store thread.
    m_writer->moveToThread(m_writerThread.get());
    m_writerThread->start();
    QMetaObject::invokeMethod(m_writer.get(), &StoreWriter::start, Qt::QueuedConnection);

    const int threads = m_config.sessionThreads();
    for (int i = 0; i < threads; ++i) {
        auto shard = std::make_unique<Shard>(i, m_config, m_registry, *m_writer, m_stats);
        auto thread = std::make_unique<QThread>();
        thread->setObjectName(QStringLiteral("sessions-%1").arg(i));
        if (m_config.epollLoop)
            thread->setEventDispatcher(new EpollDispatcher);
        shard->moveToThread(thread.get());
        thread->start();
        m_shards.push_back(std::move(shard));
        m_threads.push_back(std::move(thread));
    }

    // A restarted service meets the whole fleet redialling at once; a short accept queue would drop
    // the handshakes beyond it, and a controller that believes it is connected waits to be asked.
    m_listener->setListenBacklogSize(ListenBacklog);
    if (!m_listener->listen(m_config.listenAddress, m_config.listenPort)) {
        if (error)
            *error = QStringLiteral("cannot listen on port %1: %2").arg(m_config.listenPort).arg(m_listener->errorString());
        // stop joins the shard and writer threads already started. m_started stays false, so no
        // stopped stats line is logged.
        stop();
        return false;
    }
    if (m_config.http.enabled) {
        m_http = std::make_unique<FleetHttp>(
            m_config, m_stats,
            [this](qint32 controller, QTcpSocket* tool, const QByteArray& sentAfter, const QByteArray& greeting,
                   const QString& who) { return relay(controller, tool, sentAfter, greeting, who); });
        QString httpError;
        if (!m_http->start(m_writer.get(), &httpError)) {
            if (error)
                *error = QStringLiteral("cannot start the HTTP API: %1").arg(httpError);
            stop();
            return false;
        }
    }
    m_started = true;
    qCInfo(lcFleet).noquote() << QStringLiteral("listening on port %1, store %2, polling every %3 s, %4 session threads")
                                     .arg(port())
                                     .arg(Store::displayLocation(m_config.db))
                                     .arg(m_config.pollSeconds)
                                     .arg(threads);
    if (m_config.statsSeconds > 0)
        m_statsTimer.start(m_config.statsSeconds * 1000);
    return true;
}

// A descriptor whose peer cannot be read is closed without being counted or logged. Refusals close
// the descriptor, bump their counter and log the address only the first time, up to
// MaxLoggedAddresses entries. After the cap, new addresses are counted but never logged.
void FleetService::accept(qintptr descriptor) {
    const auto peer = peerOf(descriptor);
    const QHostAddress address = peer ? AllowList::unmapped(*peer) : QHostAddress();
    const auto refuse = [&](std::atomic<qint64>& counter, const char* why) {
        ::close(int(descriptor));
        ++counter;
        const QString key = address.toString();
        if (!m_refusedLogged.contains(key) && m_refusedLogged.size() < MaxLoggedAddresses) {
            m_refusedLogged.insert(key);
            qCInfo(lcFleet).noquote() << "refused a connection from" << key << ":" << why;
        }
    };
    if (!peer) {
        ::close(int(descriptor));
        return;
    }
    if (!m_config.allow.accepts(address)) {
        refuse(m_stats.refused, "not in the allow-list");
        return;
    }
    // The sessions counter is raised here, before the shard adopts the descriptor, so a burst of
    // accepts cannot overshoot maxSessions. The empty-shard test covers zero session threads.
    if (m_stats.sessions.load() >= m_config.maxSessions || m_shards.empty()) {
        refuse(m_stats.overCapacity, "too many connections");
        return;
    }
    ++m_stats.sessions;
    ++m_stats.accepted;
    // Round-robin: with 3 shards, successive connections go to shards 0, 1, 2, 0, and so on. adopt
    // runs queued on the shard's own thread.
    Shard* shard = m_shards[m_nextShard++ % m_shards.size()].get();
    QMetaObject::invokeMethod(shard, [shard, descriptor, address] { shard->adopt(descriptor, address); },
                              Qt::QueuedConnection);
}

// Arrives queued from the writer thread. A controller with no holder in the Registry has no
// connection here, so there is nothing to close. The close itself runs on the holder shard's
// thread, keyed by the session serial.
void FleetService::onLeaseLost(qint32 controller) {
    const auto holder = m_registry.holder(controller);
    if (!holder)
        return;
    qCInfo(lcFleet).noquote() << "controller" << controller << "is held by another node now; closing its connection here";
    Shard* shard = holder->shard;
    const quint64 serial = holder->serial;
    QMetaObject::invokeMethod(shard, [shard, serial] { shard->closeSession(serial, CloseReason::Moved); },
                              Qt::QueuedConnection);
}

void FleetService::onAcceptError(QAbstractSocket::SocketError error) {
    ++m_stats.acceptErrors;
    // Out of descriptors: the pending connection stays in the backlog and the socket stays readable,
    // so accepting again at once would spin. Pause, and let closing sessions free descriptors.
    if (!m_resumeAccepting.isActive()) {
        qCWarning(lcFleet).noquote() << "cannot accept a connection:" << m_listener->errorString() << "(" << int(error)
                                     << "); pausing for" << AcceptPauseMs << "ms";
        // The timer's active state doubles as the paused flag, so further errors during the pause
        // neither log again nor restart the 250 ms wait.
        m_listener->pauseAccepting();
        m_resumeAccepting.start();
    }
}

// Runs on the API's thread and blocks until the shard's thread answers whether the session can
// take a relay. The tool socket is only touched once the answer is yes, so on UnknownController or
// Busy nothing has been written. The greeting is written from this thread before the handover.
RelayResult FleetService::relay(qint32 controller, QTcpSocket* tool, const QByteArray& alreadySent,
                                 const QByteArray& greeting, const QString& who) {
    const auto holder = m_registry.holder(controller);
    if (!holder)
        return RelayResult::UnknownController;
    Shard* shard = holder->shard;
    const quint64 serial = holder->serial;
    bool free = false;
    QMetaObject::invokeMethod(shard, [&] { free = shard->acceptsRelay(serial); }, Qt::BlockingQueuedConnection);
    if (!free)
        return RelayResult::Busy;
    tool->write(greeting);
    // Dropping every signal connection stops the caller's handlers from firing after the handover.
    // The parent must be cleared because Qt refuses to move an object that has a parent to another
    // thread. The move itself must happen here, on the socket's current thread.
    tool->disconnect();
    tool->setParent(nullptr);
    tool->moveToThread(shard->thread());
    QMetaObject::invokeMethod(shard, [shard, serial, tool, alreadySent, who] { shard->relay(serial, tool, alreadySent, who); },
                              Qt::QueuedConnection);
    return RelayResult::Started;
}

// Clearing the logged set lets addresses refused under the new list be logged once again. Each
// shard applies the list on its own thread, queued.
void FleetService::setAllowList(const AllowList& list) {
    m_config.allow = list;
    m_refusedLogged.clear();
    for (auto& shard : m_shards) {
        Shard* s = shard.get();
        QMetaObject::invokeMethod(s, [s, list] { s->applyAllowList(list); }, Qt::QueuedConnection);
    }
}

// Without a config file there is nothing to re-read, and this counts as success. On a read error
// the current list and API access stay as they were.
bool FleetService::reloadAllowList(QString* error) {
    if (m_config.configFile.isEmpty())
        return true;
    FleetConfig fresh;
    if (!readConfigFile(m_config.configFile, fresh, error))
        return false;
    setAllowList(fresh.allow);
    if (m_http)
        m_http->setAccess(fresh.http.access);
    qCInfo(lcFleet).noquote() << "allow-list reloaded:" << (fresh.allow.isEmpty() ? QStringLiteral("every address")
                                                                                   : fresh.allow.text());
    return true;
}

// The pipe is created once, and a later call reuses it. SA_RESTART makes system calls the signal
// interrupts resume rather than fail with EINTR. SIGPIPE is ignored so a write to a peer that has
// gone fails with an error instead of ending the process.
void FleetService::handleSignals() {
    if (signalPipe[0] < 0) {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
    }
    struct sigaction action {};
    action.sa_handler = onPosixSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        ::sigaction(s, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    m_signalNotifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &FleetService::onSignal);
}

// Reads up to 16 pending signal bytes at once. SIGUSR1 and SIGHUP are handled and the loop goes
// on. Any other byte, which is SIGTERM or SIGINT, stops the service and quits, and bytes after it
// in the same read are dropped.
void FleetService::onSignal() {
    char bytes[16];
    const ssize_t n = ::read(signalPipe[0], bytes, sizeof bytes);
    for (ssize_t i = 0; i < n; ++i) {
        if (bytes[i] == SIGUSR1) {
            qCInfo(lcFleet).noquote() << statsLine();
            continue;
        }
        if (bytes[i] == SIGHUP) {
            QString error;
            if (!reloadAllowList(&error))
                qCWarning(lcFleet).noquote() << "allow-list not reloaded:" << error;
            continue;
        }
        qCInfo(lcFleet).noquote() << "stopping";
        stop();
        QCoreApplication::quit();
        return;
    }
}

// The HTTP API goes first and the listener is closed next, so no new relays or connections arrive.
// Each shard's closeAll is awaited before any thread ends, so departures reach the writer. The
// writer is finished only after all shards are gone, so its final commit includes them.
void FleetService::stop() {
    if (m_stopped)
        return;
    m_stopped = true;
    m_statsTimer.stop();
    m_http.reset();
    m_listener->close();
    for (auto& shard : m_shards) {
        Shard* s = shard.get();
        QMetaObject::invokeMethod(s, [s] { s->closeAll(CloseReason::Stopping); }, Qt::BlockingQueuedConnection);
    }
    for (std::size_t i = 0; i < m_threads.size(); ++i) {
        // The shard and its sessions go on the thread that runs them, as it ends.
        Shard* s = m_shards[i].release();
        QMetaObject::invokeMethod(s, [s] { s->deleteLater(); }, Qt::BlockingQueuedConnection);
        m_threads[i]->quit();
        m_threads[i]->wait();
    }
    m_shards.clear();
    m_threads.clear();
    if (m_writer) {
        // Blocks until finish has run on the store thread, so pending blocks are committed before
        // the writer is deleted.
        QMetaObject::invokeMethod(m_writer.get(), &StoreWriter::finish, Qt::BlockingQueuedConnection);
        StoreWriter* w = m_writer.release();
        QMetaObject::invokeMethod(w, [w] { w->deleteLater(); }, Qt::BlockingQueuedConnection);
        m_writerThread->quit();
        m_writerThread->wait();
        m_writerThread.reset();
    }
    // After the writer: its last commit (the departures) is published too.
    if (m_mqtt) {
        m_mqtt->stop(MqttStopWaitMs);
        m_mqtt.reset();
    }
    if (m_started)
        qCInfo(lcFleet).noquote() << "stopped:" << statsLine();
    Q_EMIT stopped();
}

// Not const: it empties the two window histograms, so each call reports latencies since the
// previous call while the counts stay cumulative. Latencies are printed in whole milliseconds, so
// a p50 of 0.0374 s prints 37. refused sums allow-list refusals and over-capacity closes.
QString FleetService::statsLine() {
    const auto commit = m_stats.pollToCommitWindow.summary();
    const auto reply = m_stats.replyTimeWindow.summary();
    m_stats.pollToCommitWindow.reset();
    m_stats.replyTimeWindow.reset();
    return QStringLiteral("sessions=%1 controllers=%2 polls=%3 blocks=%4 failures=%5 stray=%6 limit_closes=%7 "
                          "replaced=%8 refused=%9 stored=%10 pending=%11 store_errors=%12 dropped=%13 "
                          "reply_p50_ms=%14 reply_p99_ms=%15 commit_p50_ms=%16 commit_p99_ms=%17 commit_max_ms=%18 "
                          "committed=%19")
        .arg(m_stats.sessions.load())
        .arg(m_stats.identified.load())
        .arg(m_stats.polls.load())
        .arg(m_stats.blocks.load())
        .arg(m_stats.failures.load())
        .arg(m_stats.strayLines.load())
        .arg(m_stats.limitCloses.load())
        .arg(m_stats.replaced.load())
        .arg(m_stats.refused.load() + m_stats.overCapacity.load())
        .arg(m_stats.storedBlocks.load())
        .arg(m_stats.pendingBlocks.load())
        .arg(m_stats.storeErrors.load())
        .arg(m_stats.droppedBlocks.load())
        .arg(reply.p50 * 1000, 0, 'f', 0)
        .arg(reply.p99 * 1000, 0, 'f', 0)
        .arg(commit.p50 * 1000, 0, 'f', 0)
        .arg(commit.p99 * 1000, 0, 'f', 0)
        .arg(commit.max * 1000, 0, 'f', 0)
        .arg(commit.count) +
           (m_stats.mqttEnabled ? QStringLiteral(" mqtt_connected=%1 mqtt_queued=%2 mqtt_sent=%3 mqtt_dropped=%4 "
                                                 "mqtt_waiting=%5")
                                      .arg(m_stats.mqttConnected.load())
                                      .arg(m_stats.mqttQueued.load())
                                      .arg(m_stats.mqttSent.load())
                                      .arg(m_stats.mqttDropped.load())
                                      .arg(m_stats.mqttWaiting.load())
                                : QString());
}

} // namespace zvk::fleet
