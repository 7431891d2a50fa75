/*
 * Drives a thread's Qt event loop from one epoll set: socket notifiers become epoll interest bits,
 * and each processEvents turn delivers posted events, waits, dispatches ready descriptors and
 * fires due timers. Each descriptor keeps one Watch holding up to three notifiers, and updateWatch
 * turns them into a single epoll registration. Timers live in m_timers by id and in a min-heap of
 * Due entries; a stale heap entry is not removed but recognised by its sequence number and skipped
 * when it reaches the top. An eventfd in the same set lets wakeUp and interrupt end a blocking
 * wait from any thread.
 */
#include "link/EpollDispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>
#include <chrono>

#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace zvk {

namespace {
// More ready descriptors than this stay in the kernel; epoll is level-triggered here (no EPOLLET),
// so the next wait reports them again.
constexpr int MaxEventsPerTurn = 512;
} // namespace

// Both descriptors are close-on-exec so child processes do not inherit them; without either one
// the loop could not run, hence the fatal exit.
EpollDispatcher::EpollDispatcher(QObject* parent) : QAbstractEventDispatcher(parent) {
    m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll < 0 || m_wake < 0)
        qFatal("EpollDispatcher: cannot create an epoll instance or an eventfd: %s", strerror(errno));
    epoll_event ev{};
    ev.events = EPOLLIN;
    // data.fd is how processEvents tells the wake descriptor from a socket.
    ev.data.fd = m_wake;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
}

EpollDispatcher::~EpollDispatcher() {
    ::close(m_wake);
    ::close(m_epoll);
}

// The steady clock is used so that changing the wall clock neither fires nor delays timers.
qint64 EpollDispatcher::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// --- Socket notifiers ---------------------------------------------------------------------------

void EpollDispatcher::registerSocketNotifier(QSocketNotifier* notifier) {
    const int fd = int(notifier->socket());
    // operator[] makes a Watch with events 0 on first use, which makes updateWatch choose
    // EPOLL_CTL_ADD.
    Watch& w = m_fds[fd];
    switch (notifier->type()) {
    case QSocketNotifier::Read:
        w.read = notifier;
        break;
    case QSocketNotifier::Write:
        w.write = notifier;
        break;
    case QSocketNotifier::Exception:
        w.exception = notifier;
        break;
    }
    updateWatch(fd);
}

void EpollDispatcher::unregisterSocketNotifier(QSocketNotifier* notifier) {
    const int fd = int(notifier->socket());
    auto it = m_fds.find(fd);
    if (it == m_fds.end())
        return;
    if (it->read == notifier)
        it->read = nullptr;
    if (it->write == notifier)
        it->write = nullptr;
    if (it->exception == notifier)
        it->exception = nullptr;
    updateWatch(fd);
}

// Recomputes the interest mask from the notifiers still present; read also asks for EPOLLRDHUP so
// a peer's half-close wakes the read notifier.
void EpollDispatcher::updateWatch(int fd) {
    auto it = m_fds.find(fd);
    if (it == m_fds.end())
        return;
    quint32 events = 0;
    if (it->read)
        events |= EPOLLIN | EPOLLRDHUP;
    if (it->write)
        events |= EPOLLOUT;
    if (it->exception)
        events |= EPOLLPRI;
    // An unchanged non-empty mask needs no system call; an empty mask always goes on to delete the
    // entry.
    if (events == it->events && events != 0)
        return;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    if (events == 0) {
        // The descriptor may already be closed, which removed it from the set by itself.
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, &ev);
        m_fds.erase(it);
        return;
    }
    // A zero recorded mask means epoll has never been given this descriptor.
    const int op = it->events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    if (::epoll_ctl(m_epoll, op, fd, &ev) != 0) {
        // A descriptor closed and reused behind our back: start over with it.
        if (op == EPOLL_CTL_MOD && errno == ENOENT)
            ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        else if (op == EPOLL_CTL_ADD && errno == EEXIST)
            ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
        else
            qWarning("EpollDispatcher: cannot watch descriptor %d: %s", fd, strerror(errno));
    }
    it->events = events;
}

// --- Timers -------------------------------------------------------------------------------------

void EpollDispatcher::queue(Timer& timer) {
    // Every (re)queue takes a new sequence, so any older heap entry for the same id no longer
    // matches and is dropped when met. The sequence also orders timers due at the same
    // millisecond.
    timer.sequence = ++m_sequence;
    m_due.push({timer.due, timer.id, timer.sequence});
}

void EpollDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) {
    // A negative interval counts as 0; at now 1000 an interval of 250 is due at 1250.
    Timer t{timerId, std::max<qint64>(0, interval), timerType, object, nowMs() + std::max<qint64>(0, interval), 0};
    // Reusing an id replaces the Timer; its old heap entry goes stale through the new sequence.
    auto it = m_timers.insert(timerId, t);
    queue(*it);
    m_timersOf.insert(object, timerId);
}

bool EpollDispatcher::unregisterTimer(int timerId) {
    auto it = m_timers.find(timerId);
    if (it == m_timers.end())
        return false;
    m_timersOf.remove(it->object, timerId);
    // The heap entry stays; timeToNextTimer and activateTimers discard it because the id is gone.
    m_timers.erase(it);
    return true;
}

bool EpollDispatcher::unregisterTimers(QObject* object) {
    const QList<int> ids = m_timersOf.values(object);
    if (ids.isEmpty())
        return false;
    for (int id : ids)
        m_timers.remove(id);
    m_timersOf.remove(object);
    return true;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollDispatcher::registeredTimers(QObject* object) const {
    QList<TimerInfo> out;
    for (int id : m_timersOf.values(object)) {
        const auto it = m_timers.constFind(id);
        if (it != m_timers.constEnd())
            out.append(TimerInfo(id, int(it->interval), it->type));
    }
    return out;
}

int EpollDispatcher::remainingTime(int timerId) {
    const auto it = m_timers.constFind(timerId);
    if (it == m_timers.constEnd())
        return -1;
    // An overdue timer reports 0, never a negative time.
    return int(std::max<qint64>(0, it->due - nowMs()));
}

int EpollDispatcher::timeToNextTimer() {
    while (!m_due.empty()) {
        const Due& d = m_due.top();
        const auto it = m_timers.constFind(d.id);
        if (it != m_timers.constEnd() && it->sequence == d.sequence)
            return int(std::clamp<qint64>(d.at - nowMs(), 0, std::numeric_limits<int>::max()));
        m_due.pop(); // a timer stopped or restarted since
    }
    // -1 makes epoll_wait block until a descriptor or the wake eventfd is ready.
    return -1;
}

bool EpollDispatcher::activateTimers() {
    const qint64 now = nowMs();
    // Only the timers due now: one that fires again at once (interval 0) waits for the next turn,
    // so sockets and posted events are served between.
    std::vector<Due> due;
    while (!m_due.empty() && m_due.top().at <= now) {
        due.push_back(m_due.top());
        m_due.pop();
    }
    bool fired = false;
    for (const Due& d : due) {
        auto it = m_timers.find(d.id);
        if (it == m_timers.end() || it->sequence != d.sequence)
            continue;
        if (it->running) {
            // Still inside its timerEvent (a nested loop): try again on the next turn.
            it->due = now;
            queue(*it);
            continue;
        }
        // The next expiry follows the schedule, not the moment we got round to it, unless that
        // moment is already past.
        it->due = std::max(it->due + std::max<qint64>(1, it->interval), now + (it->interval == 0 ? 0 : 1));
        if (it->interval > 0 && it->due <= now)
            it->due = now + it->interval;
        queue(*it);
        // Set before sendEvent, which delivers synchronously; a nested loop reaching this timer
        // again sees the flag and reschedules it instead of re-entering.
        it->running = true;
        // Copied out because the handler may erase this timer or insert others, which can leave
        // the iterator invalid.
        const int id = it->id;
        QObject* object = it->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        fired = true;
        // The timer may have been stopped, restarted or its object deleted meanwhile.
        auto again = m_timers.find(id);
        if (again != m_timers.end())
            again->running = false;
    }
    return fired;
}

// --- The loop -----------------------------------------------------------------------------------

void EpollDispatcher::wakeUp() {
    // Only the first wakeUp until the loop reads the eventfd writes to it; the atomic exchange
    // keeps this right across threads.
    if (m_wakePending.exchange(true))
        return;
    const quint64 one = 1;
    [[maybe_unused]] const auto n = ::write(m_wake, &one, sizeof one);
}

// The flag makes processEvents skip its wait and stop delivering sockets and timers for this turn.
void EpollDispatcher::interrupt() {
    m_interrupted = true;
    wakeUp();
}

bool EpollDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags) {
    // Cleared first, so only an interrupt from this turn on, including one raised while posted
    // events run, takes effect.
    m_interrupted = false;
    Q_EMIT awake();
    QCoreApplication::sendPostedEvents();

    // Without WaitForMoreEvents the timeout stays 0 and epoll_wait only polls.
    const bool canWait = !m_interrupted.load() && (flags & QEventLoop::WaitForMoreEvents);
    int timeout = 0;
    if (canWait) {
        timeout = timeToNextTimer();
        Q_EMIT aboutToBlock();
    }
    epoll_event events[MaxEventsPerTurn];
    int n = ::epoll_wait(m_epoll, events, MaxEventsPerTurn, timeout);
    if (n < 0)
        n = 0; // EINTR: a signal; the turn goes on with the timers
    if (canWait)
        Q_EMIT awake();

    bool handled = false;
    for (int i = 0; i < n && !m_interrupted.load(); ++i) {
        const int fd = events[i].data.fd;
        const quint32 what = events[i].events;
        if (fd == m_wake) {
            quint64 count;
            // Reading an eventfd resets its counter to zero; m_wakePending is cleared afterwards,
            // so the next wakeUp writes again.
            [[maybe_unused]] const auto r = ::read(m_wake, &count, sizeof count);
            m_wakePending = false;
            handled = true;
            continue;
        }
        // Skipped events are not lost: the level-triggered set reports them again on a later wait.
        if (flags & QEventLoop::ExcludeSocketNotifiers)
            continue;
        // Each event may close the descriptor or remove a notifier; look again before each one.
        const auto deliver = [&](QSocketNotifier* Watch::*which) {
            const auto it = m_fds.constFind(fd);
            if (it == m_fds.constEnd())
                return;
            QSocketNotifier* notifier = (*it).*which;
            if (!notifier || !notifier->isEnabled())
                return;
            QEvent event(QEvent::SockAct);
            QCoreApplication::sendEvent(notifier, &event);
            handled = true;
        };
        // Hang-up and error go to both the read and the write notifier, so a socket waiting on
        // either learns of the failure.
        if (what & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR))
            deliver(&Watch::read);
        if (what & (EPOLLOUT | EPOLLHUP | EPOLLERR))
            deliver(&Watch::write);
        if (what & EPOLLPRI)
            deliver(&Watch::exception);
    }
    // Timers run after sockets, and not at all after an interrupt.
    if (!m_interrupted.load() && activateTimers())
        handled = true;
    // True when anything was delivered, a wake-up included.
    return handled;
}

} // namespace zvk
