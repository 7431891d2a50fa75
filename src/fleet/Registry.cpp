/*
 * Keeps one entry per controller behind a single mutex, so session threads on every shard can
 * claim, release and query holders; m_held counts the entries that have a holder now.
 */
#include "fleet/Registry.h"

#include <QMutexLocker>

namespace zvk::fleet {

std::optional<Holder> Registry::claim(qint32 controller, Holder holder) {
    QMutexLocker lock(&m_mutex);
    Entry& e = m_entries[controller];
    std::optional<Holder> previous = e.holder;
    if (!previous)
        ++m_held;
    e.holder = holder;
    // The same connection claiming again is no takeover, so nothing is returned and the caller
    // closes no connection.
    if (previous && previous->serial == holder.serial)
        return std::nullopt;
    return previous;
}

bool Registry::release(qint32 controller, quint64 serial) {
    QMutexLocker lock(&m_mutex);
    auto it = m_entries.find(controller);
    // A late release by a replaced connection changes nothing, and the newer holder keeps the
    // controller.
    if (it == m_entries.end() || !it->holder || it->holder->serial != serial)
        return false;
    it->holder.reset();
    --m_held;
    return true;
}

std::optional<Holder> Registry::holder(qint32 controller) const {
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(controller);
    return it == m_entries.constEnd() ? std::nullopt : it->holder;
}

int Registry::held() const {
    QMutexLocker lock(&m_mutex);
    return m_held;
}

QList<quint32> Registry::indicatorStates(qint32 controller) const {
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.constFind(controller);
    return it == m_entries.constEnd() ? QList<quint32>() : it->indicators;
}

void Registry::setIndicatorStates(qint32 controller, QList<quint32> states) {
    QMutexLocker lock(&m_mutex);
    // An entry made here has no holder, so m_held is untouched; indicator states outlive a
    // release.
    m_entries[controller].indicators = std::move(states);
}

} // namespace zvk::fleet
