#pragma once
// The trends of the live poll, kept from start-up whether or not a chart shows them, and the loading
// of a status log file off the window's thread.

#include "status/TrendLog.h"

#include <QObject>
#include <thread>

namespace zvk {

class TrendHistory : public QObject {
    Q_OBJECT
public:
    // A day of samples: about 2.4 MB at the shortest poll period of 1 s.
    static constexpr qint64 KeptMs = 24LL * 60 * 60 * 1000;

    explicit TrendHistory(QObject* parent = nullptr) : QObject(parent) {}

    // A status log line as written (or as it would have been, when the write failed). Lines that do
    // not parse are ignored: the decoder wrote them, so only a block without its date could do that.
    void addLine(const QByteArray& line);
    const TrendStore& store() const { return m_store; }

Q_SIGNALS:
    void appended();

private:
    TrendStore m_store;
};

// One file read on a thread of its own. finished() comes on the owner's thread; the destructor
// cancels a read in progress and waits for it.
class TrendFileLoad : public QObject {
    Q_OBJECT
public:
    explicit TrendFileLoad(QObject* parent = nullptr) : QObject(parent) {}
    ~TrendFileLoad() override;

    // Starts reading path; a read in progress is cancelled first (its finished() never comes).
    void start(const QString& path);
    void cancel();
    bool running() const { return m_thread.joinable() && !m_done; }
    QString path() const { return m_path; }
    // The result after finished().
    TrendLoadResult takeResult() { return std::move(m_result); }

Q_SIGNALS:
    void progress(int percent);
    void finished();

private:
    void stopThread();

    QString m_path;
    std::thread m_thread;
    std::atomic_bool m_cancel{false};
    bool m_done = false;
    quint64 m_generation = 0;
    TrendLoadResult m_result;
};

} // namespace zvk
