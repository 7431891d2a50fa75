/*
 * Simulates a fleet of controllers, each dialling the configured TCP server over its own
 * non-blocking socket, all driven by one epoll set and one timer. start resolves the server,
 * builds every Member (its controller, its fault counts, a TextPort and a reply queue), and seeds
 * m_due, a min-heap of timed work: dial batches, redials, replies falling due, churn drops and
 * statistics lines. onEvents finishes dials, reads requests into a member's port and delivers the
 * replies at once, or through a Reply entry later. A member's generation goes into both heap
 * entries and epoll data and changes with each socket opened or lost, so stale entries and events
 * are dropped.
 */
#include "carriers/FleetCarrier.h"

#include "core/Fleet.h"
#include "core/Ports.h"

#include <QHostAddress>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zvk::sim {

namespace {

constexpr int ReconnectJitterMs = 1000;  // spreads a fleet's redials after its server went away
constexpr int BusyRetryMs = 500;         // a rebooting controller tries again this much later
constexpr qint64 SiteCatchUpMs = 60'000; // a site left alone longer resumes where it stood
constexpr quint32 DialsPerTurn = 1000;   // the start-up dialling yields to the loop between batches
// The largest number of epoll events taken per notifier activation.
constexpr int EventsPerTurn = 1024;
// The largest number of heap entries handled per timer firing. Leftovers are already due, so rearm
// fires again after 0 ms.
constexpr int DuePerTurn = 4096;
constexpr size_t ReadChunk = 16384; // one read per ready socket and turn: no connection starves the rest
constexpr quint32 FirstSource = 0x7F010001; // 127.1.0.1, the first controller's own loopback address

// Idle has no socket. Dialling waits for a non-blocking connect to be decided. Connected reads
// requests and sends replies.
enum class State : quint8 { Idle, Dialling, Connected };

QString errorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// VmRSS of this process in bytes; 0 when it cannot be read.
qint64 residentBytes() {
    // Reads whitespace-separated tokens and skips the rest of each line that is not VmRSS. The
    // kernel gives the value in kB, so "VmRSS: 5120 kB" returns 5,242,880.
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            qint64 kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// Local ports the kernel hands out to outgoing connections; 0 when unknown.
int localPorts() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    int low = 0, high = -1;
    // For a range reading "1024 2047" the result is 1024. A file that cannot be read or parsed
    // gives 0.
    if (!(range >> low >> high))
        return 0;
    return high - low + 1;
}

} // namespace

bool raiseOpenFileLimit(int sockets, QString* why) {
    constexpr int Spare = 8; // the epoll set, and what Qt and the C library may still open
    int open = 0;
    std::error_code error;
    // Counts the descriptors already open. A listing error stops the count early, and the total is
    // then lower than the real one.
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++open; // counts the listing's own descriptor too
    // For example, 10,000 sockets with 12 descriptors open need 10,020.
    const auto needed = static_cast<rlim_t>(sockets) + static_cast<rlim_t>(open) + Spare;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return true; // nothing known: let the dials report what fails
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    // An unlimited soft limit, or one at least as large as needed, passes. Only a limit that is
    // too low returns false.
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed)
        return true;
    if (why)
        *why = QStringLiteral("%1 controllers need %2 open files (a socket each and %3 more), but the "
                              "limit is %4 (hard limit %5): raise it (as root: ulimit -n, or LimitNOFILE= "
                              "in a service unit), or split the fleet over processes with different seeds")
                   .arg(sockets)
                   .arg(static_cast<qint64>(needed))
                   .arg(static_cast<qint64>(needed) - sockets)
                   .arg(static_cast<qint64>(limit.rlim_cur))
                   .arg(static_cast<qint64>(limit.rlim_max));
    return false;
}

struct FleetCarrier::Member {
    // port is built from *controller and faults, so it depends on those two members being
    // declared, and so initialised, before it.
    Member(std::unique_ptr<Controller> c, const FaultSet& f, std::int32_t identifier)
        : controller(std::move(c)), faults(f), port(*controller, faults), id(identifier) {}
    std::unique_ptr<Controller> controller;
    FaultSet faults; // its own counts: "@1" is the first request of each controller
    TextPort port;
    OutputQueue queue;
    QByteArray unsent; // what the socket would not take yet; nothing is read meanwhile
    qint64 siteMs = 0; // how far the site has been moved
    qint64 connectedMs = -1;
    qint64 statusMs = -1; // the last status read
    qint64 replyDue = -1; // the reply time waiting in the fleet's queue
    std::int32_t id;
    int fd = -1;
    quint32 generation = 0; // changes with every socket opened or lost: stale events are ignored
    State state = State::Idle;
    bool everConnected = false;
    bool closing = false; // the controller ended the session: closes once `unsent` is out
};

FleetCarrier::FleetCarrier(const SimOptions& options, const QElapsedTimer& clock, const TrafficLog& log,
                           QObject* parent)
    : QObject(parent), m_options(options), m_clock(clock), m_log(log),
      m_random(fleetMix(options.controller.seed, -1)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FleetCarrier::onTimer);
}

FleetCarrier::~FleetCarrier() {
    // The notifier goes first so it stops watching the epoll descriptor before that descriptor is
    // closed.
    m_notifier.reset();
    for (const auto& m : m_members) {
        if (m->fd >= 0)
            ::close(m->fd);
    }
    if (m_epoll >= 0)
        ::close(m_epoll);
}

bool FleetCarrier::start(QString* error) {
    const FleetOptions& f = m_options.fleet;
    const QByteArray host = m_options.tcpHost.toLocal8Bit();
    const QByteArray service = QByteArray::number(m_options.tcpPort);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    // The port is given as a number and is not looked up as a service name. Only the first address
    // found is used.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int rc = ::getaddrinfo(host.constData(), service.constData(), &hints, &found); rc != 0) {
        *error = QStringLiteral("cannot resolve %1: %2")
                     .arg(m_options.tcpHost, QString::fromLocal8Bit(gai_strerror(rc)));
        return false;
    }
    std::memcpy(&m_address, found->ai_addr, found->ai_addrlen);
    m_addressLength = found->ai_addrlen;
    ::freeaddrinfo(found);
    if (m_address.ss_family == AF_INET) {
        const quint32 server = ntohl(reinterpret_cast<const sockaddr_in*>(&m_address)->sin_addr.s_addr);
        m_ownSources = (server >> 24) == 127;
    }

    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0) {
        *error = QStringLiteral("cannot make an epoll set: %1").arg(errorText(errno));
        return false;
    }

    FaultSet faults;
    for (const FaultRule& r : m_options.faults)
        faults.add(r);
    const qint64 before = residentBytes();
    m_members.reserve(static_cast<size_t>(f.size));
    for (int i = 0; i < f.size; ++i)
        m_members.push_back(std::make_unique<Member>(makeFleetMember(m_options.controller, i), faults,
                                                     fleetIdentifier(m_options.controller.seed, i)));
    // A rough per-controller cost: the growth of resident memory while the fleet was built,
    // divided by its size.
    const qint64 each = (residentBytes() - before) / f.size;
    m_log.note(QStringLiteral("a fleet of %1 controllers, identifiers %2 to %3, about %4 bytes each, "
                              "dialling %5:%6")
                   .arg(f.size)
                   .arg(m_members.front()->id)
                   .arg(m_members.back()->id)
                   .arg(each)
                   .arg(m_options.tcpHost)
                   .arg(m_options.tcpPort));
    if (m_ownSources)
        m_log.note(QStringLiteral("each controller dials from its own address, 127.1.0.1 to %1")
                       .arg(QHostAddress(FirstSource + static_cast<quint32>(f.size) - 1).toString()));
    else if (const int ports = localPorts(); ports > 0 && f.size > ports)
        m_log.note(QStringLiteral("only %1 local ports are open to outgoing connections "
                                  "(/proc/sys/net/ipv4/ip_local_port_range): the rest of the fleet "
                                  "cannot connect to one server address")
                       .arg(ports));

    // The notifier watches the epoll descriptor itself, which turns readable when any member's
    // socket has an event.
    m_notifier = std::make_unique<QSocketNotifier>(m_epoll, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FleetCarrier::onEvents);
    const qint64 now = m_clock.elapsed();
    // Every site starts at now, so advanceSite later moves each site only by the time that has
    // passed since start.
    for (const auto& m : m_members)
        m->siteMs = now;
    m_dialStartMs = now;
    // The first Dial entry is due at once. dialBatch pushes the next one for as long as members
    // remain undialled.
    push(now, DueKind::Dial);
    if (f.churnPerHour > 0)
        scheduleChurn(now);
    if (f.statsSeconds > 0) {
        m_lastStatsMs = now;
        push(now + static_cast<qint64>(f.statsSeconds * 1000), DueKind::Stats);
    }
    rearm();
    return true;
}

QByteArray FleetCarrier::name(const Member& m) const {
    return "tcp " + QByteArray::number(m.id);
}

void FleetCarrier::push(qint64 at, DueKind kind, quint32 member, quint32 generation) {
    m_due.push_back({at, member, generation, kind});
    // m_due stays a heap under std::greater, so its front is always the smallest Due, the one due
    // first.
    std::push_heap(m_due.begin(), m_due.end(), std::greater<>{});
}

void FleetCarrier::rearm() {
    if (m_due.empty()) {
        m_timer.stop();
        m_armedAt = -1;
        return;
    }
    const qint64 at = m_due.front().at;
    // Already armed for the same time: restarting would only push the firing back.
    if (m_timer.isActive() && at == m_armedAt)
        return;
    m_armedAt = at;
    // The delay is clamped to 0 to 24 hours so it fits the timer's int. A later entry is re-armed
    // when this timer fires.
    m_timer.start(static_cast<int>(std::clamp<qint64>(at - m_clock.elapsed(), 0, 24 * 3600 * 1000)));
}

void FleetCarrier::onTimer() {
    const qint64 now = m_clock.elapsed();
    for (int handled = 0; !m_due.empty() && m_due.front().at <= now && handled < DuePerTurn; ++handled) {
        std::pop_heap(m_due.begin(), m_due.end(), std::greater<>{});
        const Due d = m_due.back();
        m_due.pop_back();
        switch (d.kind) {
        case DueKind::Reply: {
            Member& m = *m_members[d.member];
            // A Reply entry counts only if the socket is the same and it is the one deliver last
            // recorded. An entry made obsolete by a sooner one fails the at check and is dropped.
            if (d.generation == m.generation && d.at == m.replyDue) {
                m.replyDue = -1;
                deliver(d.member, now);
            }
            break;
        }
        case DueKind::Redial: {
            const Member& m = *m_members[d.member];
            // A redial counts only if the member is still Idle with the same generation; a newer
            // socket or a loss voids it.
            if (d.generation == m.generation && m.state == State::Idle)
                dial(d.member);
            break;
        }
        case DueKind::Dial:
            dialBatch(now);
            break;
        case DueKind::Churn:
            churn(now);
            break;
        case DueKind::Stats:
            printStats(now);
            // The next statistics time counts from the scheduled time, not from now, so late
            // firings do not make the period drift.
            push(d.at + static_cast<qint64>(m_options.fleet.statsSeconds * 1000), DueKind::Stats);
            break;
        }
    }
    m_armedAt = -1; // the timer has fired: whatever is first now needs arming
    rearm();
}

void FleetCarrier::dialBatch(qint64 now) {
    const double rate = m_options.fleet.connectRate;
    // Member i dials i/rate seconds after the start. For example, at 50 per second member 120
    // dials 2400 ms in.
    const auto dialTime = [&](quint32 i) { return m_dialStartMs + static_cast<qint64>(i * 1000.0 / rate); };
    const auto size = static_cast<quint32>(m_members.size());
    // At most DialsPerTurn per call. A rate of 0 or less dials without spacing, only in batches.
    for (quint32 n = 0; m_nextDial < size && n < DialsPerTurn; ++n, ++m_nextDial) {
        if (rate > 0 && dialTime(m_nextDial) > now)
            break;
        dial(m_nextDial);
    }
    if (m_nextDial < size)
        push(rate > 0 ? std::max(now, dialTime(m_nextDial)) : now, DueKind::Dial);
}

void FleetCarrier::dial(quint32 index) {
    Member& m = *m_members[index];
    const qint64 now = m_clock.elapsed();
    // A rebooting controller first catches its site up. If it is still rebooting, it retries 500
    // ms later under the current generation.
    if (m.controller->rebooting()) {
        advanceSite(m, now);
        if (m.controller->rebooting()) {
            push(now + BusyRetryMs, DueKind::Redial, index, m.generation);
            return;
        }
    }
    const int fd = ::socket(m_address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        dialFailed(index, errno);
        return;
    }
    // After one bind failure, own sources stay off for every later dial.
    if (m_ownSources && !bindSource(fd, index))
        m_ownSources = false; // then all from the one address the kernel picks
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&m_address), m_addressLength) != 0 &&
        errno != EINPROGRESS) {
        const int e = errno;
        ::close(fd);
        dialFailed(index, e);
        return;
    }
    // Made at once or under way: either way the socket reports writable when it is decided.
    ++m.generation;
    m.fd = fd;
    m.state = State::Dialling;
    watch(index, EPOLLOUT, EPOLL_CTL_ADD);
}

bool FleetCarrier::bindSource(int fd, quint32 index) {
    // The port is left to connect(), which then needs it free for this one server only.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    // Member index takes the address FirstSource plus index.
    source.sin_addr.s_addr = htonl(FirstSource + index);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) == 0)
        return true;
    m_log.note(QStringLiteral("cannot dial from %1 (%2): all controllers dial from one address")
                   .arg(QHostAddress(FirstSource + index).toString(), errorText(errno)));
    return false;
}

void FleetCarrier::finishDial(quint32 index) {
    Member& m = *m_members[index];
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR gives the result of the non-blocking connect; 0 means it succeeded.
    if (::getsockopt(m.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error != 0) {
        ::close(m.fd);
        m.fd = -1;
        ++m.generation;
        m.state = State::Idle;
        dialFailed(index, error);
        return;
    }
    m.state = State::Connected;
    m.connectedMs = m_clock.elapsed();
    // The port is reset so each connection starts a fresh session.
    m.port.reset();
    ++m_counts.connected;
    if (m.everConnected)
        ++m_counts.reconnects;
    m.everConnected = true;
    // Once connected, the socket waits for requests instead of for writability.
    watch(index, EPOLLIN, EPOLL_CTL_MOD);
    if (m_log.enabled())
        m_log.detail(QStringLiteral("controller %1 connected to %2:%3")
                         .arg(m.id)
                         .arg(m_options.tcpHost)
                         .arg(m_options.tcpPort));
}

void FleetCarrier::dialFailed(quint32 index, int error) {
    ++m_counts.dialFailures;
    QString text = QStringLiteral("cannot connect to %1:%2: %3")
                       .arg(m_options.tcpHost)
                       .arg(m_options.tcpPort)
                       .arg(errorText(error));
    // The hint names the usual cause of each exhaustion error.
    if (error == EMFILE || error == ENFILE)
        text += QStringLiteral(" (out of open files: raise ulimit -n)");
    else if (error == EADDRNOTAVAIL)
        text += QStringLiteral(" (no local port left: /proc/sys/net/ipv4/ip_local_port_range)");
    // reportOnce is keyed on the errno value, so each distinct error is printed only once per run,
    // whichever member hits it.
    reportOnce(error, text + QStringLiteral("; shown once, the controllers keep redialling"));
    scheduleRedial(index, m_clock.elapsed());
}

void FleetCarrier::scheduleRedial(quint32 index, qint64 now) {
    std::uniform_int_distribution<int> jitter(0, ReconnectJitterMs);
    // For example, reconnectMs 5000 redials between 5000 and 6000 ms later. The entry carries the
    // current generation, so a socket opened meanwhile voids it.
    push(now + m_options.reconnectMs + jitter(m_random), DueKind::Redial, index,
         m_members[index]->generation);
}

void FleetCarrier::reportOnce(int error, const QString& text) {
    if (m_reported.insert(error).second)
        m_log.note(text);
}

void FleetCarrier::watch(quint32 index, quint32 events, int op) {
    const Member& m = *m_members[index];
    epoll_event e{};
    e.events = events;
    // The high 32 bits hold the generation and the low 32 bits hold the member index.
    e.data.u64 = (quint64(m.generation) << 32) | index;
    ::epoll_ctl(m_epoll, op, m.fd, &e);
}

void FleetCarrier::onEvents() {
    epoll_event events[EventsPerTurn];
    // A timeout of 0 takes only what is ready now, up to EventsPerTurn events.
    const int n = ::epoll_wait(m_epoll, events, EventsPerTurn, 0);
    for (int i = 0; i < n; ++i) {
        const auto index = static_cast<quint32>(events[i].data.u64 & 0xFFFFFFFF);
        const auto generation = static_cast<quint32>(events[i].data.u64 >> 32);
        if (index >= m_members.size())
            continue;
        Member& m = *m_members[index];
        if (m.generation != generation || m.fd < 0)
            continue; // a socket closed earlier in this batch
        const quint32 ev = events[i].events;
        // In Dialling, any event, whether writable, error or hangup, decides the dial, and
        // finishDial reads the outcome.
        if (m.state == State::Dialling) {
            finishDial(index);
            continue;
        }
        // While unsent bytes are pending only EPOLLOUT is watched, so requests are not read until
        // the backlog is out.
        if ((ev & EPOLLOUT) && !m.unsent.isEmpty())
            flushUnsent(index);
        else if (ev & (EPOLLIN | EPOLLHUP | EPOLLERR))
            readFrom(index);
    }
    rearm();
}

void FleetCarrier::advanceSite(Member& m, qint64 now) {
    if (now > m.siteMs) {
        // The site catches up by at most SiteCatchUpMs; a longer gap moves it only 60 s.
        m.controller->advance(std::min(now - m.siteMs, SiteCatchUpMs));
        m.siteMs = now;
    }
}

void FleetCarrier::readFrom(quint32 index) {
    Member& m = *m_members[index];
    // One static buffer serves every member. Its bytes are copied into a QByteArray before the
    // next read.
    static char buffer[ReadChunk];
    const ssize_t n = ::recv(m.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // 0 means the server closed in order. Any other error loses the connection, and that schedules
    // a redial.
    if (n <= 0) {
        lose(index, n == 0 ? "the server closed the connection" : std::strerror(errno));
        return;
    }
    const qint64 now = m_clock.elapsed();
    advanceSite(m, now);
    const QByteArray bytes(buffer, static_cast<qsizetype>(n));
    if (m_log.enabled())
        m_log.bytes(name(m).constData(), "<-", bytes, false);
    // The counts are taken before feed, so only this feed's requests are added to the totals.
    const quint32 requests = m.port.requests();
    const quint32 statusRequests = m.port.statusRequests();
    const Emissions out = m.port.feed(bytes, now);
    m_counts.requests += m.port.requests() - requests;
    // A new status request updates statusMs, which printStats uses to count overdue controllers.
    if (m.port.statusRequests() != statusRequests)
        m.statusMs = now;
    m.queue.push(out, now);
    deliver(index, now);
}

void FleetCarrier::deliver(quint32 index, qint64 now) {
    Member& m = *m_members[index];
    const quint32 generation = m.generation;
    for (const Emission& e : m.queue.takeDue(now)) {
        // Once the session is closing, further bytes are dropped, but an EndSession is still acted
        // on.
        if (!e.bytes.isEmpty() && !m.closing) {
            if (m_log.enabled())
                m_log.bytes(name(m).constData(), "->", e.bytes, false);
            // send returns false only when the connection was lost, and then everything queued is
            // gone.
            if (!send(index, e.bytes))
                return;
            // Counts each emission ending in a newline as one reply.
            if (e.bytes.endsWith('\n'))
                ++m_counts.replies;
        }
        if (e.action == LineAction::EndSession) {
            // The session closes at once if nothing is waiting, otherwise after flushUnsent has
            // written the rest.
            if (m.unsent.isEmpty())
                lose(index, "the controller ended the session");
            else
                m.closing = true;
        }
        if (generation != m.generation)
            return;
    }
    const qint64 next = m.queue.nextDue();
    // A Reply entry is pushed only if it is sooner than the one waiting. For example, with
    // replyDue 500 and next 300, a new entry at 300 is pushed, and the entry at 500 later fails
    // its check.
    if (next >= 0 && (m.replyDue < 0 || next < m.replyDue)) {
        m.replyDue = next;
        push(next, DueKind::Reply, index, m.generation);
    }
}

bool FleetCarrier::send(quint32 index, const QByteArray& bytes) {
    Member& m = *m_members[index];
    // While a backlog exists, new bytes are appended behind it so the order on the wire is kept.
    if (!m.unsent.isEmpty()) {
        m.unsent += bytes;
        return true;
    }
    ssize_t n = ::send(m.fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL);
    if (n == bytes.size())
        return true;
    if (n < 0) {
        if (errno != EAGAIN && errno != EINTR) {
            lose(index, std::strerror(errno));
            return false;
        }
        n = 0;
    }
    // The server is not reading: keep the rest, and read nothing more until it is out, as a
    // controller whose transmit buffer is full stops taking requests.
    m.unsent = bytes.mid(n);
    // Watching EPOLLOUT alone stops reads until the backlog is flushed.
    watch(index, EPOLLOUT, EPOLL_CTL_MOD);
    return true;
}

void FleetCarrier::flushUnsent(quint32 index) {
    Member& m = *m_members[index];
    const ssize_t n = ::send(m.fd, m.unsent.constData(), static_cast<size_t>(m.unsent.size()), MSG_NOSIGNAL);
    if (n < 0) {
        if (errno != EAGAIN && errno != EINTR)
            lose(index, std::strerror(errno));
        return;
    }
    // A partial write removes only what went out and waits for the next writable event.
    m.unsent.remove(0, n);
    if (!m.unsent.isEmpty())
        return;
    m.unsent = QByteArray(); // give the buffer back
    if (m.closing)
        lose(index, "the controller ended the session");
    else
        watch(index, EPOLLIN, EPOLL_CTL_MOD);
}

void FleetCarrier::lose(quint32 index, const char* why) {
    Member& m = *m_members[index];
    if (m.fd >= 0)
        ::close(m.fd); // leaves the epoll set with it
    m.fd = -1;
    // Only a member that was Connected is taken off the connected count; a Dialling one never
    // joined it.
    if (m.state == State::Connected)
        --m_counts.connected;
    m.state = State::Idle;
    m.closing = false;
    // The new generation voids this member's pending Reply and Redial entries and any events still
    // in the current batch.
    ++m.generation;
    m.port.reset();
    m.queue.clear();
    m.unsent = QByteArray();
    m.replyDue = -1;
    m.connectedMs = -1;
    if (m_log.enabled())
        m_log.detail(QStringLiteral("controller %1: %2").arg(m.id).arg(QString::fromLocal8Bit(why)));
    // Every loss is followed by a redial.
    scheduleRedial(index, m_clock.elapsed());
}

void FleetCarrier::churn(qint64 now) {
    // A random controller, if the one drawn is connected: drops follow the connected share.
    std::uniform_int_distribution<quint32> pick(0, static_cast<quint32>(m_members.size() - 1));
    const quint32 index = pick(m_random);
    if (m_members[index]->state == State::Connected) {
        ++m_counts.churnDrops;
        lose(index, "dropped (churn)");
    }
    scheduleChurn(now);
}

void FleetCarrier::scheduleChurn(qint64 now) {
    // The gaps have a mean of 3,600,000 / churnPerHour ms; at 60 per hour that is 60,000 ms.
    std::exponential_distribution<double> gap(m_options.fleet.churnPerHour / 3'600'000.0);
    push(now + static_cast<qint64>(gap(m_random)), DueKind::Churn);
}

void FleetCarrier::printStats(qint64 now) {
    const Counts& c = m_counts;
    const Counts& l = m_lastStats;
    // The interval is at least 1 ms, so the rates never divide by zero.
    const double seconds = std::max<qint64>(1, now - m_lastStatsMs) / 1000.0;
    QString line = QStringLiteral("fleet: %1/%2 connected, requests %3 (%4/s), replies %5 (%6/s), "
                                  "reconnects %7 (+%8), churn drops %9 (+%10), dial failures %11 (+%12)")
                       .arg(c.connected)
                       .arg(m_members.size())
                       .arg(c.requests)
                       .arg((c.requests - l.requests) / seconds, 0, 'f', 1)
                       .arg(c.replies)
                       .arg((c.replies - l.replies) / seconds, 0, 'f', 1)
                       .arg(c.reconnects)
                       .arg(c.reconnects - l.reconnects)
                       .arg(c.churnDrops)
                       .arg(c.churnDrops - l.churnDrops)
                       .arg(c.dialFailures)
                       .arg(c.dialFailures - l.dialFailures);
    if (m_options.fleet.pollHintSeconds > 0) {
        // Connected, and not asked for the status for twice the server's period.
        const auto late = static_cast<qint64>(2000 * m_options.fleet.pollHintSeconds);
        int overdue = 0;
        for (const auto& m : m_members) {
            // A member never asked for the status counts from its connection time, since statusMs
            // stays older or is -1.
            if (m->state == State::Connected && now - std::max(m->statusMs, m->connectedMs) > late)
                ++overdue;
        }
        line += QStringLiteral(", overdue %1").arg(overdue);
    }
    m_log.note(line);
    // The snapshot is the base for the next line's increments and rates.
    m_lastStats = c;
    m_lastStatsMs = now;
}

} // namespace zvk::sim
