/*
 * Feeds parsed live status log lines into a trend store that keeps about a day, and runs one file
 * load at a time on a worker thread. The worker reports progress and its result back to the
 * owner's thread through queued calls. Each cancel bumps a generation counter, and every queued
 * call checks it, so calls from a cancelled or replaced load do nothing.
 */
#include "status/TrendHistory.h"

#include <QMetaObject>
#include <memory>

namespace zvk {

void TrendHistory::addLine(const QByteArray& line) {
    const auto sample = parseTrendLine(line);
    if (!sample)
        return;
    // KeptMs is a day, so nothing is dropped until the oldest sample is 25 hours older than the
    // new one; then the store is trimmed back to 24 hours before the newest.
    m_store.add(*sample);
    // Dropped an hour at a time: erasing the front of twenty columns every second would move the
    // whole day each time.
    if (sample->msecs - m_store.first() > KeptMs + 60 * 60 * 1000)
        m_store.dropBefore(m_store.last() - KeptMs);
    Q_EMIT appended();
}

TrendFileLoad::~TrendFileLoad() {
    stopThread();
}

void TrendFileLoad::stopThread() {
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
    // Cleared after the join so that the next thread does not start already cancelled.
    m_cancel = false;
}

void TrendFileLoad::cancel() {
    stopThread();
    // Any progress or finished call the old thread has already queued now sees a different
    // generation and returns.
    ++m_generation;
    m_done = true;
}

void TrendFileLoad::start(const QString& path) {
    cancel();
    m_path = path;
    m_done = false;
    // Captured by value so the worker and its queued calls compare against this start's
    // generation, not a later one.
    const quint64 generation = m_generation;
    m_thread = std::thread([this, path, generation] {
        TrendLoadResult result = loadTrendLogFile(path, &m_cancel, [this, generation](int percent) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, percent] {
                    if (generation == m_generation && !m_done)
                        Q_EMIT progress(percent);
                },
                Qt::QueuedConnection);
        });
        // Held by a shared pointer so the queued call carries the result without copying the
        // store.
        auto shared = std::make_shared<TrendLoadResult>(std::move(result));
        QMetaObject::invokeMethod(
            this,
            [this, generation, shared] {
                // A read cancelled or replaced after it ended says nothing.
                if (generation != m_generation || m_done)
                    return;
                // The worker posted this call as its last step, so the join only waits for its
                // lambda to return.
                if (m_thread.joinable())
                    m_thread.join();
                m_result = std::move(*shared);
                m_done = true;
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    });
}

} // namespace zvk
