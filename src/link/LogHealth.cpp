/*
 * Tracks the failing logs by key, and emits changed only when an entry is added, altered or
 * removed.
 */
#include "link/LogHealth.h"

#include <QStringList>

namespace zvk {

void LogHealth::setFailing(const QString& key, const QString& text) {
    const auto it = m_failing.constFind(key);
    // The same text again is no change, so a repeated failure causes no repaint.
    if (it != m_failing.cend() && *it == text)
        return;
    m_failing.insert(key, text);
    Q_EMIT changed();
}

void LogHealth::setWorking(const QString& key) {
    if (m_failing.remove(key) > 0)
        Q_EMIT changed();
}

QString LogHealth::text() const {
    QStringList lines;
    for (const QString& line : m_failing)
        lines << line.trimmed();
    return lines.join(QLatin1Char('\n'));
}

} // namespace zvk
