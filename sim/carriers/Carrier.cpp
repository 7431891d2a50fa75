/*
 * Moves bytes between an Endpoint and a line, where subclasses supply the line through writeBytes
 * and act. With baud 0, received bytes go to the endpoint at once with the millisecond clock. Its
 * emissions wait in m_queue until onTimer sends them, and schedule re-arms the timer from the
 * queue's and the endpoint's next times. With a baud rate every time is in nanoseconds: m_received
 * holds incoming bytes until their wire time has passed, m_queue holds replies until their think
 * time, and m_sent holds them until they are out; onPacedTimer walks the three in that order.
 * lineLost bumps m_generation, which send checks to stop part-way.
 */
#include "carriers/Carrier.h"

#include <algorithm>
#include <cstdio>

namespace zvk::sim {

namespace {
constexpr qint64 NsPerMs = 1'000'000;

// Binary data becomes upper-case hex pairs separated by spaces. Text keeps printable bytes and
// bytes from 0x80 up, spells CR and LF as \r and \n, and writes other control bytes and DEL as \x
// with two lower-case hex digits. For example, byte 0x1B prints as \x1b.
QByteArray printable(const QByteArray& data, bool binary) {
    if (binary)
        return data.toHex(' ').toUpper();
    QByteArray out;
    for (char c : data) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (u < 0x20 || u == 0x7F)
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
        else
            out += c;
    }
    return out;
}
} // namespace

void TrafficLog::bytes(const char* carrier, const char* direction, const QByteArray& data,
                       bool binary) const {
    // A disabled log or empty data prints nothing, whereas note always prints. Each line is
    // flushed at once so it interleaves correctly with other stderr output.
    if (!m_enabled || data.isEmpty())
        return;
    std::fprintf(stderr, "[%s] %s %s\n", carrier, direction, printable(data, binary).constData());
    std::fflush(stderr);
}

void TrafficLog::note(const QString& text) const {
    std::fprintf(stderr, "zvk35-sim: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

void TrafficLog::detail(const QString& text) const {
    if (m_enabled)
        note(text);
}

Carrier::Carrier(const char* name, Endpoint& endpoint, const QElapsedTimer& clock, const TrafficLog& log,
                 int baud, QObject* parent)
    : QObject(parent), m_name(name), m_endpoint(endpoint), m_clock(clock), m_log(log), m_baud(baud),
      m_queue(baud > 0 ? NsPerMs : 1), m_received(baud), m_sent(baud) {
    // The timer is single-shot: each run re-arms it explicitly through schedule or schedulePaced,
    // or leaves it stopped when nothing is pending.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Carrier::onTimer);
}

void Carrier::received(const QByteArray& bytes) {
    if (m_baud > 0) {
        // The tool's bytes are all here at once; a wire would still be carrying them.
        m_received.put({0, bytes}, m_clock.nsecsElapsed());
        schedulePaced();
        return;
    }
    m_log.bytes(m_name, "<-", bytes, m_endpoint.binary());
    const qint64 now = m_clock.elapsed();
    // Unpaced: the endpoint's answers are queued at the current millisecond. The immediate onTimer
    // then sends whatever is due now and re-arms the timer for the rest.
    m_queue.push(m_endpoint.feed(bytes, now), now);
    onTimer();
}

void Carrier::lineLost() {
    // The new generation lets a send loop already running notice the loss and stop. The queues and
    // the endpoint are cleared so that nothing from the old session reaches a new one.
    ++m_generation;
    m_queue.clear();
    m_received.clear();
    m_sent.clear();
    m_endpoint.reset();
    m_timer.stop();
}

void Carrier::schedule() {
    if (m_baud > 0) {
        schedulePaced();
        return;
    }
    // The next wake-up is the earlier of the queue's next due time and the endpoint's deadline,
    // with -1 meaning none. For example, queue 1200 and deadline 900 give 900; both -1 stops the
    // timer.
    qint64 next = m_queue.nextDue();
    const qint64 deadline = m_endpoint.nextDeadline();
    if (deadline >= 0)
        next = next < 0 ? deadline : std::min(next, deadline);
    if (next < 0) {
        m_timer.stop();
        return;
    }
    // An overdue time is clamped to a 0 ms delay, so it fires on the next loop turn.
    m_timer.start(static_cast<int>(std::max<qint64>(0, next - m_clock.elapsed())));
}

void Carrier::onTimer() {
    if (m_baud > 0) {
        onPacedTimer();
        return;
    }
    const qint64 now = m_clock.elapsed();
    m_queue.push(m_endpoint.poll(now), now);
    // When send reports the line lost, lineLost has already cleared everything and stopped the
    // timer, so nothing is rescheduled.
    if (send(m_queue.takeDue(m_clock.elapsed())))
        schedule();
}

bool Carrier::send(const Emissions& pieces) {
    const int generation = m_generation;
    for (const Emission& e : pieces) {
        if (!e.bytes.isEmpty()) {
            m_log.bytes(m_name, "->", e.bytes, e.binary);
            writeBytes(e.bytes);
        }
        if (e.action != LineAction::None)
            act(e.action);
        // act may drop the line, and the subclass then calls lineLost. Once the generation
        // differs, the remaining pieces belong to a dead session and are not sent.
        if (generation != m_generation)
            return false;
    }
    return true;
}

void Carrier::schedulePaced() {
    qint64 next = -1;
    const auto consider = [&next](qint64 due) {
        if (due >= 0 && (next < 0 || due < next))
            next = due;
    };
    consider(m_received.nextDue());
    consider(m_queue.nextDue());
    consider(m_sent.nextDue());
    const qint64 deadlineMs = m_endpoint.nextDeadline();
    // The endpoint's deadline is in milliseconds, so it is scaled to nanoseconds to compare with
    // the paced lines; -1 stays as none.
    consider(deadlineMs < 0 ? -1 : deadlineMs * NsPerMs);
    if (next < 0) {
        m_timer.stop();
        return;
    }
    // Rounded up, and only here: the timer is never early, and the bookkeeping stays exact.
    const qint64 wait = std::max<qint64>(0, next - m_clock.nsecsElapsed());
    // For example, a wait of 1 ns becomes 1 ms and a wait of 2,000,001 ns becomes 3 ms.
    m_timer.start(static_cast<int>((wait + NsPerMs - 1) / NsPerMs));
}

void Carrier::onPacedTimer() {
    const qint64 now = m_clock.nsecsElapsed();
    // The controller's think time counts from its last received byte, not from this late timer.
    for (qint64 due = m_received.nextDue(); due >= 0 && due <= now; due = m_received.nextDue()) {
        for (const Emission& chunk : m_received.takeDue(due)) {
            m_log.bytes(m_name, "<-", chunk.bytes, m_endpoint.binary());
            // The endpoint sees the millisecond when the chunk's last byte arrived, and its
            // answers are queued from that nanosecond rather than from now.
            m_queue.push(m_endpoint.feed(chunk.bytes, due / NsPerMs), due);
        }
    }
    // poll lets the endpoint emit what its own timers owe at the current millisecond.
    m_queue.push(m_endpoint.poll(now / NsPerMs), now);
    // Each emission goes on the wire when its think time is over, or after the one before it.
    for (qint64 due = m_queue.nextDue(); due >= 0 && due <= now; due = m_queue.nextDue()) {
        for (const Emission& e : m_queue.takeDue(due))
            m_sent.put(e, due);
    }
    // Only emissions whose pacing has finished by now reach the line. The rest stay in m_sent, and
    // schedulePaced wakes up for them.
    if (send(m_sent.takeDue(now)))
        schedulePaced();
}

} // namespace zvk::sim
