/*
 * Runs the sessions of one event-loop thread: it adopts accepted sockets as sessions, wakes each
 * one at the time it asks for through one single-shot timer over a heap of wake-ups, and turns
 * each finished poll into store writes. A reply that checks and decodes becomes a block, a
 * controller update and indicator events, and a failed one becomes a failure event for an
 * identified controller. The first block that carries an identifier claims the controller in the
 * shared Registry and closes any older connection of it, on this shard directly or on another
 * through a queued call. A wake-up counts only while its generation matches the session's, so
 * rescheduling never removes anything from the heap.
 */
#include "fleet/Shard.h"

#include "fleet/FleetStats.h"
#include "fleet/Registry.h"
#include "fleet/StoreWriter.h"
#include "status/StatusDecoder.h"
#include "status/StatusIndicators.h"
#include "status/StatusRead.h"
#include "link/Frames.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <atomic>

Q_LOGGING_CATEGORY(lcSession, "zvk35.fleet.session")

namespace zvk::fleet {

namespace {
// Shared by all shards, so every connection in the process gets a different serial, starting from
// 1.
std::atomic<quint64> nextSerial{1};

// A stable spread of the identifiers over the period (a 64-bit mix, so neighbouring identifiers
// land far apart).
quint64 mix(quint64 x) {
    // Only the result modulo the period is used, in pollSlot; the mix is fixed, so a controller
    // keeps its phase across reconnects and restarts.
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

QString firmwareText(const StatusRecord& r) {
    // Empty unless both major and minor are present, with each value truncated to an integer;
    // major 3, minor 12 and subversion 4 give "3.12.4", and without a subversion "3.12".
    if (!r.has(StatusField::Major) || !r.has(StatusField::Minor))
        return {};
    QString text = QString::number(qint64(r.value(StatusField::Major))) + QLatin1Char('.') +
                   QString::number(qint64(r.value(StatusField::Minor)));
    if (r.has(StatusField::Subversion))
        text += QLatin1Char('.') + QString::number(qint64(r.value(StatusField::Subversion)));
    return text;
}
} // namespace

Shard::Shard(int index, const FleetConfig& config, Registry& registry, StoreWriter& writer, FleetStats& stats)
    : m_index(index), m_config(config), m_registry(registry), m_writer(writer), m_stats(stats),
      m_statusRequest(StatusRead::text(config.replyTimeoutSeconds * 1000)), m_timer(this) {
    m_timer.setSingleShot(true);
    // PreciseTimer keeps wake-ups on the poll slots instead of letting Qt coarsen them.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Shard::onTimer);
}

Shard::~Shard() {
    // Sessions are children; make sure none reports to a half-destroyed shard.
    const auto sessions = m_sessions;
    // Iterates a copy and then empties the map, so no session is looked up by serial while the
    // children are destroyed.
    for (Session* s : sessions)
        s->disconnect();
    m_sessions.clear();
}

qint64 Shard::nowMs() {
    // Milliseconds on the steady clock: poll slots and wake-ups use it, while events and blocks
    // carry wall-clock time.
    return StoreWriter::steadyNs() / 1000000;
}

void Shard::adopt(qintptr descriptor, const QHostAddress& peer) {
    auto* socket = new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        qCWarning(lcSession).noquote() << "cannot take a connection from" << peer.toString() << ":"
                                       << socket->errorString();
        delete socket;
        // The connection never became a session, so sessionClosed will not run for it and the
        // session count is taken back here instead.
        --m_stats.sessions;
        return;
    }
    // A poll is one short line; it goes out at once, not after the peer's delayed acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Keep-alive lets the kernel notice a half-open connection whose controller vanished without
    // closing it.
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    auto* session = new Session(*this, nextSerial++, socket, peer, m_config);
    // Registered before begin, because the first poll schedules a wake-up that onTimer looks up by
    // serial.
    m_sessions.insert(session->serial(), session);
    Q_EMIT sessionCountChanged(m_index, int(m_sessions.size()));
    session->begin(nowMs());
}

void Shard::closeSession(quint64 serial, const QString& reason) {
    // An unknown serial means the session has closed already, for example before a queued
    // replacement arrived, and nothing happens.
    if (Session* s = m_sessions.value(serial))
        s->close(reason);
}

void Shard::applyAllowList(const AllowList& list) {
    // A copy, because close reaches sessionClosed, which removes the session from m_sessions in
    // the middle of the loop.
    const auto sessions = m_sessions;
    for (Session* s : sessions) {
        if (!list.accepts(s->peer())) {
            qCInfo(lcSession).noquote() << "closing" << s->peerText() << ":" << CloseReason::NotAllowed;
            s->close(CloseReason::NotAllowed);
        }
    }
}

void Shard::closeAll(const QString& reason) {
    // Copied for the same reason as in applyAllowList.
    const auto sessions = m_sessions;
    for (Session* s : sessions)
        s->close(reason);
}

void Shard::schedule(Session& session, qint64 atMs) {
    // The bump makes every earlier wake-up of this session stale; the timer is re-armed only when
    // this one comes before the armed time, and otherwise stays set for the sooner one.
    ++session.generation;
    session.wakeAt = atMs;
    m_wakes.push({atMs, session.serial(), session.generation});
    if (m_armedAt < 0 || atMs < m_armedAt)
        arm();
}

void Shard::arm() {
    // Stale wake-ups on top (their session moved on or left) go first, so the timer is set for one
    // that matters.
    while (!m_wakes.empty()) {
        const Wake& w = m_wakes.top();
        Session* s = m_sessions.value(w.serial);
        if (s && s->generation == w.generation)
            break;
        m_wakes.pop();
    }
    if (m_wakes.empty()) {
        m_timer.stop();
        m_armedAt = -1;
        return;
    }
    m_armedAt = m_wakes.top().at;
    // Clamped to between 0 and 24 h: an overdue wake fires at once, and a farther one fires early,
    // finds nothing due in onTimer and re-arms; the clamp also keeps the value within an int.
    m_timer.start(int(std::clamp<qint64>(m_armedAt - nowMs(), 0, 24 * 3600 * 1000)));
}

void Shard::onTimer() {
    // Cleared first, so a session that schedules itself from wake re-arms at once; the final arm
    // sets the timer for the earliest live wake-up left.
    m_armedAt = -1;
    const qint64 now = nowMs();
    while (!m_wakes.empty() && m_wakes.top().at <= now) {
        // Copied because pop invalidates the reference to the top.
        const Wake w = m_wakes.top();
        m_wakes.pop();
        Session* s = m_sessions.value(w.serial);
        if (s && s->generation == w.generation)
            s->wake(now);
    }
    arm();
}

qint64 pollSlot(quint64 key, qint64 periodMs, qint64 afterMs) {
    const qint64 phase = qint64(mix(key) % quint64(periodMs));
    // The first time t > afterMs with t = phase (mod period).
    qint64 t = afterMs - ((afterMs - phase) % periodMs + periodMs) % periodMs;
    // With period 10000, phase 3000 and afterMs 25000 the first step gives 23000, which is not
    // after afterMs, so the result is 33000; afterMs 1000 gives -7000 and then 3000. The double
    // modulo keeps the remainder non-negative below the phase, and an exact hit on afterMs also
    // moves one period on.
    if (t <= afterMs)
        t += periodMs;
    return t;
}

qint64 Shard::nextSlot(std::optional<qint32> controller, quint64 serial, qint64 afterMs) const {
    // A connection not yet identified has a phase of its own, apart from every identifier's.
    const quint64 key = controller ? quint64(quint32(*controller)) : (serial | (quint64(1) << 40));
    // An identifier is zero-extended into the low 32 bits, while an unidentified key has bit 40
    // set, so identifier 7 gives key 7 and serial 7 gives 2^40 + 7. Once identified, the phase
    // follows the controller rather than the connection.
    return pollSlot(key, qint64(m_config.pollSeconds) * 1000, afterMs);
}

bool Shard::acceptsRelay(quint64 serial) const {
    const Session* s = m_sessions.value(serial);
    return s && s->canRelay();
}

void Shard::relay(quint64 serial, QTcpSocket* tool, const QByteArray& alreadySent, const QString& who) {
    Session* s = m_sessions.value(serial);
    // The tool's socket passes to the session in startRelay; when no session can take it, it is
    // aborted and deleted here.
    if (!s || !s->canRelay()) {
        tool->abort();
        delete tool;
        return;
    }
    s->startRelay(tool, alreadySent, who);
}

void Shard::relayStarted(Session& session, const QString& who) {
    // controller() is dereferenced without a check because relay calls startRelay only after
    // canRelay, which needs an identified controller, and relayEnded runs only while a tool is
    // held.
    qCInfo(lcSession).noquote() << "remote session with controller" << *session.controller() << "for" << who;
    StoredEvent e;
    e.controller = *session.controller();
    e.timeMs = QDateTime::currentMSecsSinceEpoch();
    e.kind = EventKind::Remote;
    e.text = QStringLiteral("opened for ") + who;
    m_writer.addEvent(std::move(e));
}

void Shard::relayEnded(Session& session, const QString& why) {
    qCInfo(lcSession).noquote() << "remote session with controller" << *session.controller() << "ended:" << why;
    StoredEvent e;
    e.controller = *session.controller();
    e.timeMs = QDateTime::currentMSecsSinceEpoch();
    e.kind = EventKind::Remote;
    e.text = QStringLiteral("closed: ") + why;
    m_writer.addEvent(std::move(e));
}

void Shard::strayLine(Session&) {
    // Stray or skipped lines are only counted: they neither fail the poll nor close the
    // connection.
    ++m_stats.strayLines;
}

bool Shard::statusReply(Session& session, const Request& request, const Reply& reply, qint64 sentNs) {
    // Taken on entry, so the reply time leaves out checking and decoding.
    const qint64 receivedNs = StoreWriter::steadyNs();
    ++m_stats.polls;
    // A cancelled exchange, from a closing session, counts as a poll but records no failure.
    if (reply.status == ReplyStatus::Cancelled)
        return false;
    const StatusRead::Result checked = StatusRead::check(request, reply);
    switch (checked.fault) {
    case StatusRead::Fault::None:
        break;
    case StatusRead::Fault::OtherLine:
        failure(session, QStringLiteral("another line instead of the status block: ") +
                             fromWire(checked.line.left(40)),
                false);
        return false;
    case StatusRead::Fault::BadCrc:
        failure(session, QStringLiteral("the status block's CRC does not match"), false);
        return false;
    case StatusRead::Fault::NoReply:
    case StatusRead::Fault::NoModbusReply:
        failure(session, QStringLiteral("no reply"), true);
        return false;
    }
    // Seconds, and only for replies that passed the check.
    m_stats.replyTime.add(double(receivedNs - sentNs) / 1e9);
    m_stats.replyTimeWindow.add(double(receivedNs - sentNs) / 1e9);

    const QDateTime now = QDateTime::currentDateTime();
    const qint64 wallMs = now.toMSecsSinceEpoch();
    // Each decode starts from m_blank rather than from the previous block's values, since
    // m_scratch is reused by every session of the shard.
    m_scratch = m_blank;
    DecodeContext context;
    context.crcDigits = true;
    context.now = now;
    DecodeResult decoded = DecodirovanieUL(checked.block, m_scratch, context);
    if (!decoded.complete) {
        failure(session,
                QStringLiteral("the status block does not decode (%1)").arg(decoded.unreadNames().join(QStringLiteral(", "))),
                false);
        return false;
    }
    if (!decoded.record.has(StatusField::Identifier)) {
        failure(session, QStringLiteral("the status block carries no identifier"), false);
        return false;
    }
    const qint32 id = qint32(decoded.record.value(StatusField::Identifier));
    // True for the first block on a connection, which has no controller yet, and for a block whose
    // identifier differs from the one before.
    if (session.controller() != id)
        identified(session, id, wallMs);
    ++m_stats.blocks;

    // The indicators that changed since the controller's last block; after a restart of the
    // service only those that stand in alarm or warning, as news of this connection.
    const QList<quint32> states = statusIndicatorStates(m_scratch);
    const QList<quint32> previous = m_registry.indicatorStates(id);
    if (states != previous) {
        const QList<StatusIndicator> indicators = statusIndicators(m_scratch);
        QHash<QString, QString> previousLevels;
        for (qsizetype i = 0; i < indicators.size(); ++i) {
            const StatusIndicator& ind = indicators[i];
            const bool known = previous.size() == states.size();
            // Known when the sizes match, and then only indices whose state differs make events:
            // [0,1,0] to [0,2,0] gives one, for the second. Otherwise (nothing recorded since the
            // service started, or a different count) each indicator at alarm or warning makes one.
            if (known ? previous[i] == states[i]
                      : (ind.level != IndicatorLevel::Alarm && ind.level != IndicatorLevel::Warning))
                continue;
            StoredEvent e;
            e.controller = id;
            e.timeMs = wallMs;
            e.kind = EventKind::Indicator;
            e.indicator = ind.key;
            e.name = ind.name;
            e.text = ind.text;
            e.level = indicatorLevelName(ind.level);
            m_writer.addEvent(std::move(e));
        }
        // Stored only when different, so the next block is compared against this one.
        m_registry.setIndicatorStates(id, states);
    }

    StoredBlock block;
    block.controller = id;
    block.timeMs = wallMs;
    block.block = checked.block;
    block.record = decoded.record;
    m_writer.addBlock(std::move(block), sentNs);

    ControllerUpdate update;
    update.id = id;
    update.seenMs = wallMs;
    update.lastPollMs = wallMs;
    update.firmware = firmwareText(decoded.record);
    update.pollsAdded = 1;
    m_writer.addController(update);
    return true;
}

void Shard::identified(Session& session, qint32 controller, qint64 wallMs) {
    // A connection that changes identifier releases the old one, which succeeds only if it still
    // holds it; only a first identification adds to m_stats.identified, which sessionClosed takes
    // back.
    if (const auto old = session.controller())
        m_registry.release(*old, session.serial());
    else
        ++m_stats.identified;
    session.setController(controller);
    // claim has already made this connection the holder, so the older one's sessionClosed gets
    // false from release and leaves the controller connected in the store.
    if (const auto previous = m_registry.claim(controller, {this, session.serial()})) {
        ++m_stats.replaced;
        qCInfo(lcSession).noquote() << "controller" << controller << "connected again from" << session.peerText()
                                    << "; closing its older connection";
        Shard* other = previous->shard;
        const quint64 serial = previous->serial;
        // A session lives on its shard's thread, so another shard's session is closed by a queued
        // call there.
        if (other == this)
            closeSession(serial, CloseReason::Replaced);
        else
            QMetaObject::invokeMethod(other, [other, serial] { other->closeSession(serial, CloseReason::Replaced); },
                                      Qt::QueuedConnection);
    }
    // Claimed at each identification, with wall-clock time; the Connected event carries the peer's
    // address.
    m_writer.claimLease(controller, wallMs);
    StoredEvent e;
    e.controller = controller;
    e.timeMs = wallMs;
    e.kind = EventKind::Connected;
    e.text = session.peerText();
    m_writer.addEvent(std::move(e));

    ControllerUpdate update;
    update.id = controller;
    update.seenMs = wallMs;
    update.address = session.peerText();
    update.connected = true;
    update.node = m_config.nodeName();
    m_writer.addController(update);
}

void Shard::failure(Session& session, const QString& reason, bool timeout) {
    ++m_stats.failures;
    // timeout is set only for a missing reply; a wrong line, a bad CRC, a failed decode or a
    // missing identifier count as bad replies.
    if (timeout)
        ++m_stats.timeouts;
    else
        ++m_stats.badReplies;
    const auto id = session.controller();
    // A connection not yet identified has no controller to record against, so it gets no event and
    // no store update.
    if (!id)
        return;
    const qint64 wallMs = QDateTime::currentMSecsSinceEpoch();
    StoredEvent e;
    e.controller = *id;
    e.timeMs = wallMs;
    e.kind = EventKind::PollFailed;
    e.text = reason;
    m_writer.addEvent(std::move(e));
    ControllerUpdate update;
    update.id = *id;
    update.seenMs = wallMs;
    update.failuresAdded = 1;
    m_writer.addController(update);
}

void Shard::sessionClosed(Session& session, const QString& reason) {
    // Removing the serial first makes the session's pending wake-ups stale, since arm and onTimer
    // no longer find it.
    m_sessions.remove(session.serial());
    --m_stats.sessions;
    // Compared by text, so only closes with these CloseReason strings count as limit closes.
    static const QStringList limits{CloseReason::LineTooLong, CloseReason::FloodLines, CloseReason::FloodBytes,
                                    CloseReason::Failures, CloseReason::WriteBacklog};
    if (limits.contains(reason))
        ++m_stats.limitCloses;
    Q_EMIT sessionCountChanged(m_index, int(m_sessions.size()));
    const auto id = session.controller();
    if (!id) {
        // Ordinary ends, where the peer left or the service stops, are not logged.
        if (reason != CloseReason::PeerClosed && reason != CloseReason::Stopping)
            qCInfo(lcSession).noquote() << "closed the connection from" << session.peerText() << ":" << reason;
        return;
    }
    --m_stats.identified;
    // False when a newer connection has claimed the controller: the Disconnected event is still
    // written, but the lease and the connected flag stay with the newer holder.
    const bool stillHeld = m_registry.release(*id, session.serial());
    const qint64 wallMs = QDateTime::currentMSecsSinceEpoch();
    StoredEvent e;
    e.controller = *id;
    e.timeMs = wallMs;
    e.kind = EventKind::Disconnected;
    e.text = reason;
    m_writer.addEvent(std::move(e));
    // A controller already held by a newer connection stays connected in the store.
    if (stillHeld) {
        m_writer.releaseLease(*id);
        ControllerUpdate update;
        update.id = *id;
        update.seenMs = wallMs;
        update.connected = false;
        m_writer.addController(update);
    }
    if (reason != CloseReason::PeerClosed && reason != CloseReason::Stopping)
        qCInfo(lcSession).noquote() << "controller" << *id << "from" << session.peerText() << "closed:" << reason;
}

} // namespace zvk::fleet
