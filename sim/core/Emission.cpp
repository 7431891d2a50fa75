/*
 * Schedules replies in time. OutputQueue chains each piece's delay after the previous piece's due
 * time. PacedLine sends each piece once the line is free and adds the time its bytes take on the
 * wire. Both keep their pieces in a DueEmissions list that takeDue drains from the front.
 */
#include "core/Emission.h"

#include <algorithm>

namespace zvk::sim {

void OutputQueue::push(const Emissions& pieces, qint64 now) {
    // A non-empty queue continues from its last due time, so a new reply waits behind pending
    // ones; negative delays count as zero.
    qint64 due = m_items.isEmpty() ? now : std::max(now, m_lastDue);
    for (const Emission& e : pieces) {
        due += std::max(0, e.delayMs) * m_ticksPerMs;
        m_items.append(due, e);
    }
    if (!pieces.isEmpty())
        m_lastDue = due;
}

Emissions DueEmissions::takeDue(qint64 now) {
    Emissions out;
    while (!m_items.isEmpty() && m_items.first().due <= now)
        out.append(m_items.takeFirst().emission);
    return out;
}

void OutputQueue::clear() {
    m_items.clear();
    m_lastDue = 0;
}

qint64 PacedLine::put(const Emission& piece, qint64 startNs) {
    // Pieces put while the line is busy start when the previous piece ends.
    m_busyUntil = std::max(startNs, m_busyUntil) + lineTimeNs(piece.bytes.size());
    m_items.append(m_busyUntil, piece);
    return m_busyUntil;
}

void PacedLine::clear() {
    m_items.clear();
    m_busyUntil = 0;
}

qint64 PacedLine::lineTimeNs(qsizetype bytes) const {
    constexpr qint64 BitsPerByte = 10; // start bit, 8 data bits, stop bit
    constexpr qint64 NsPerSecond = 1'000'000'000;
    // Rounded up: a piece is never through before its last stop bit.
    return (bytes * BitsPerByte * NsPerSecond + m_baud - 1) / m_baud;
}

} // namespace zvk::sim
