#pragma once
// What the simulated devices send back: pieces of bytes, each after a pause, and the few
// things a device can do to the line besides sending (hang up, drop a socket).

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace zvk::sim {

enum class LineAction {
    None,
    EndSession,    // the controller ends the link: a TCP client closes, a data call ends
    CarrierLost,   // the modem's carrier goes (DCD low where the line can show it)
    ConnectServer, // the controller was told to go and connect to the configuration server
};

struct Emission {
    int delayMs = 0; // pause before this piece, counted from the piece before it
    QByteArray bytes;
    LineAction action = LineAction::None; // done after the bytes are sent
    bool binary = false;                  // a Modbus frame, shown in hex in the log
};

using Emissions = QList<Emission>;

// Emissions with the time each is due, kept in the order they were added (their times never fall).
class DueEmissions {
public:
    void append(qint64 due, const Emission& e) { m_items.append({due, e}); }
    // -1 when empty.
    qint64 nextDue() const { return m_items.isEmpty() ? -1 : m_items.first().due; }
    // The emissions due at now, taken out.
    Emissions takeDue(qint64 now);
    void clear() { m_items.clear(); }
    bool isEmpty() const { return m_items.isEmpty(); }

private:
    struct Item {
        qint64 due;
        Emission emission;
    };
    QList<Item> m_items;
};

// Orders emissions in time: each piece is due its delay after the piece before it (or after
// `now` when nothing is pending), so replies never overtake each other. Times are in
// milliseconds, or in finer ticks (a paced line counts in nanoseconds) given `ticksPerMs`.
class OutputQueue {
public:
    explicit OutputQueue(qint64 ticksPerMs = 1) : m_ticksPerMs(ticksPerMs) {}
    void push(const Emissions& pieces, qint64 now);
    // -1 when empty.
    qint64 nextDue() const { return m_items.nextDue(); }
    Emissions takeDue(qint64 now) { return m_items.takeDue(now); }
    void clear();
    bool isEmpty() const { return m_items.isEmpty(); }

private:
    qint64 m_ticksPerMs;
    DueEmissions m_items;
    qint64 m_lastDue = 0;
};

// One direction of a serial line of `baud` baud, 8N1 (10 bits a byte). Pieces leave it in the
// order they were put on it, each when its last byte is through. Times are in nanoseconds, so
// thousands of short frames do not gather rounding.
class PacedLine {
public:
    explicit PacedLine(int baud) : m_baud(baud) {}
    // The piece goes on the line at `startNs`, or once the line is free; returns when it is through.
    qint64 put(const Emission& piece, qint64 startNs);
    // -1 when empty.
    qint64 nextDue() const { return m_items.nextDue(); }
    Emissions takeDue(qint64 nowNs) { return m_items.takeDue(nowNs); }
    void clear();
    qint64 lineTimeNs(qsizetype bytes) const;

private:
    int m_baud;
    DueEmissions m_items;
    qint64 m_busyUntil = 0;
};

} // namespace zvk::sim
