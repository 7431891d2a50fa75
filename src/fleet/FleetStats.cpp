/*
 * Implements LatencyHistogram, a count per millisecond slot from 0 to Slots, guarded by one mutex.
 * add, summary, cumulative and reset may run on any thread.
 */
#include "fleet/FleetStats.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>

namespace zvk::fleet {

void LatencyHistogram::add(double seconds) {
    // Rounds to the nearest millisecond and clamps: 0.0374 s goes to slot 37, a negative value to
    // 0, and 75 s to slot Slots. The exact seconds still feed the sum and max.
    const int slot = int(std::clamp(std::lround(seconds * 1000.0), 0L, long(Slots)));
    QMutexLocker lock(&m_mutex);
    ++m_slots[std::size_t(slot)];
    ++m_count;
    m_sum += seconds;
    m_max = std::max(m_max, seconds);
}

LatencyHistogram::Summary LatencyHistogram::summary() const {
    QMutexLocker lock(&m_mutex);
    Summary s;
    s.count = m_count;
    s.sum = m_sum;
    s.max = m_max;
    if (m_count == 0)
        return s;
    const auto at = [&](double q) {
        // Nearest rank: with 10 samples, p99 takes rank ceil(9.9) = 10, the slot of the tenth
        // smallest.
        const qint64 rank = std::max<qint64>(1, qint64(std::ceil(q * double(m_count))));
        qint64 seen = 0;
        for (std::size_t i = 0; i < m_slots.size(); ++i) {
            seen += m_slots[i];
            if (seen >= rank)
                return double(i) / 1000.0;
        }
        return double(Slots) / 1000.0;
    };
    s.p50 = at(0.50);
    s.p99 = at(0.99);
    return s;
}

std::vector<qint64> LatencyHistogram::cumulative(const std::vector<double>& bounds) const {
    QMutexLocker lock(&m_mutex);
    std::vector<qint64> out;
    out.reserve(bounds.size());
    qint64 seen = 0;
    std::size_t slot = 0;
    for (double bound : bounds) {
        // The slot index only moves forward, so bounds must be ascending. Each bound counts every
        // slot up to and including its millisecond.
        const std::size_t last = std::size_t(std::clamp(std::lround(bound * 1000.0), 0L, long(Slots)));
        while (slot <= last && slot < m_slots.size())
            seen += m_slots[slot++];
        out.push_back(seen);
    }
    return out;
}

void LatencyHistogram::reset() {
    QMutexLocker lock(&m_mutex);
    std::fill(m_slots.begin(), m_slots.end(), 0);
    m_count = 0;
    m_sum = 0;
    m_max = 0;
}

} // namespace zvk::fleet
