#include "fleet/Session.h"

#include "fleet/Shard.h"
#include "fleet/StoreWriter.h"
#include "link/AllowList.h"

#include <QTcpSocket>

namespace zvk::fleet {

namespace {
// Replies are short and requests tiny: a peer that leaves this much unread is not reading at all.
constexpr qint64 MaxWriteBacklog = 64 * 1024;
// Qt reads no further than this ahead of us, so a flood waits in the kernel, not in our memory.
constexpr qint64 ReadBufferBytes = 64 * 1024;
} // namespace

bool TokenBucket::take(double n, qint64 nowMs) {
    if (m_last >= 0)
        m_tokens = std::min(m_burst, m_tokens + double(nowMs - m_last) * m_rate / 1000.0);
    m_last = nowMs;
    m_tokens -= n;
    return m_tokens >= 0;
}

Session::Session(Shard& shard, quint64 serial, QTcpSocket* socket, const QHostAddress& peer,
                 const FleetConfig& config)
    : QObject(&shard), m_shard(shard), m_serial(serial), m_socket(socket), m_peer(AllowList::unmapped(peer)),
      m_config(config), m_lines(config.limits.maxLineBytes),
      m_lineBudget(config.limits.linesPerSecond, config.limits.burstLines),
      m_byteBudget(config.limits.bytesPerSecond, config.limits.burstBytes) {
    m_socket->setParent(this);
    m_socket->setReadBufferSize(ReadBufferBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &Session::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { close(CloseReason::PeerClosed); });
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        close(e == QAbstractSocket::RemoteHostClosedError ? CloseReason::PeerClosed : CloseReason::SocketError);
    });
}

Session::~Session() = default;

QString Session::peerText() const {
    return m_peer.toString();
}

void Session::begin(qint64 nowMs) {
    m_state = State::Greeting;
    sendPoll(nowMs);
}

void Session::sendPoll(qint64 nowMs) {
    if (m_closing)
        return;
    const QByteArray wire = m_exchange.start(m_shard.statusRequest(), nowMs);
    m_sentNs = StoreWriter::steadyNs();
    if (m_state != State::Greeting)
        m_state = State::Polling;
    m_socket->write(wire);
    if (m_socket->bytesToWrite() > MaxWriteBacklog) {
        close(CloseReason::WriteBacklog);
        return;
    }
    m_shard.schedule(*this, m_exchange.deadline());
}

void Session::wake(qint64 nowMs) {
    if (m_closing || m_state == State::Relayed)
        return;
    if (m_exchange.busy()) {
        if (nowMs >= m_exchange.deadline()) {
            m_exchange.expire();
            finishRequest(nowMs);
        } else {
            m_shard.schedule(*this, m_exchange.deadline());
        }
        return;
    }
    sendPoll(nowMs);
}

void Session::onReadyRead() {
    if (m_closing)
        return;
    if (m_state == State::Relayed) {
        // The controller answers the tool: passed on as it comes, at the tool's pace.
        m_tool->write(m_socket->readAll());
        return;
    }
    const qint64 now = Shard::nowMs();
    const QByteArray data = m_socket->readAll();
    if (!m_byteBudget.take(double(data.size()), now)) {
        close(CloseReason::FloodBytes);
        return;
    }
    bool overflow = false;
    m_lines.feed(data, {[&](const QByteArray& line) {
                            if (!m_closing)
                                onLine(line, now);
                        },
                        [&](qsizetype) { overflow = true; }});
    if (overflow && !m_closing)
        close(CloseReason::LineTooLong);
}

void Session::onLine(const QByteArray& line, qint64 nowMs) {
    if (!m_lineBudget.take(1, nowMs)) {
        close(CloseReason::FloodLines);
        return;
    }
    switch (m_exchange.line(line)) {
    case Exchange::LineUse::Ended:
        finishRequest(nowMs);
        return;
    case Exchange::LineUse::Skipped:
    case Exchange::LineUse::Stray:
        m_shard.strayLine(*this);
        return;
    }
}

void Session::finishRequest(qint64 nowMs) {
    const Reply reply = m_exchange.takeReply();
    const bool greeting = m_state == State::Greeting;
    const bool block = m_shard.statusReply(*this, m_exchange.request(), reply, m_sentNs);
    if (m_closing)
        return;
    if (block) {
        m_failures = 0;
        m_state = State::Idle;
    } else if (++m_failures >= m_config.limits.maxFailures) {
        close(CloseReason::Failures);
        return;
    }
    // A connection that has not told who it is yet is asked again a period later; a known
    // controller keeps its phase.
    if (greeting && !block)
        m_state = State::Greeting;
    else if (!block)
        m_state = State::Idle;
    if (m_tool) {
        enterRelay();
        return;
    }
    scheduleNextPoll(nowMs);
}

void Session::scheduleNextPoll(qint64 nowMs) {
    // The first regular poll comes at least half a period after the first exchange; later ones keep
    // to the phase, skipping a slot that passed while a late reply was awaited.
    const qint64 after = m_slot < 0 ? nowMs + qint64(m_config.pollSeconds) * 500 : std::max(nowMs, m_slot);
    m_slot = m_shard.nextSlot(m_controller, m_serial, after);
    m_shard.schedule(*this, m_slot);
}

bool Session::canRelay() const {
    return !m_closing && !m_tool && m_controller.has_value();
}

void Session::startRelay(QTcpSocket* tool, const QByteArray& alreadySent, const QString& who) {
    m_tool = tool;
    m_tool->setParent(this);
    m_tool->setReadBufferSize(ReadBufferBytes);
    m_toolPending = alreadySent;
    m_toolWho = who;
    m_tool->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_tool, &QTcpSocket::readyRead, this, &Session::onToolReadyRead);
    connect(m_tool, &QTcpSocket::disconnected, this, [this] { endRelay(CloseReason::ToolLeft); });
    connect(m_tool, &QTcpSocket::errorOccurred, this, [this] { endRelay(CloseReason::ToolLeft); });
    m_shard.relayStarted(*this, who);
    // A poll in flight finishes first: its reply belongs to it, not to the tool.
    if (!m_exchange.busy())
        enterRelay();
}

void Session::enterRelay() {
    m_state = State::Relayed;
    ++generation; // no poll is due while the tool holds the controller
    m_lines.reset();
    // What the controller sent after the last poll's reply is the tool's now.
    if (m_socket->bytesAvailable() > 0)
        m_tool->write(m_socket->readAll());
    if (!m_toolPending.isEmpty())
        m_socket->write(std::exchange(m_toolPending, {}));
    onToolReadyRead();
}

void Session::onToolReadyRead() {
    if (!m_tool)
        return;
    if (m_state != State::Relayed) {
        // The poll in flight is not over yet: the tool's request waits for it.
        m_toolPending += m_tool->readAll();
        return;
    }
    if (m_tool->bytesAvailable() > 0)
        m_socket->write(m_tool->readAll());
}

void Session::endRelay(const QString& why) {
    if (!m_tool)
        return;
    QTcpSocket* tool = std::exchange(m_tool, nullptr);
    tool->disconnect(this);
    tool->abort();
    tool->deleteLater();
    m_toolPending.clear();
    m_shard.relayEnded(*this, why);
    if (m_closing)
        return;
    // Back to polling at the controller's phase; a half-read line of the tool's exchange is not ours.
    m_lines.reset();
    m_state = State::Idle;
    if (!m_exchange.busy())
        scheduleNextPoll(Shard::nowMs());
}

void Session::close(const QString& reason) {
    if (m_closing)
        return;
    m_closing = true;
    endRelay(reason);
    m_state = State::Closed;
    m_exchange.cancel();
    m_socket->disconnect(this);
    m_socket->abort();
    m_shard.sessionClosed(*this, reason);
    deleteLater();
}

} // namespace zvk::fleet
