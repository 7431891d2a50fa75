#pragma once
// An event dispatcher on Linux's epoll for threads that hold thousands of sockets. Qt's own
// dispatchers hand the kernel the whole list of watched descriptors on every turn of the loop and
// walk it again afterwards, so each event costs in proportion to the number of connections; here a
// turn costs in proportion to what is ready. Timers are kept in a heap, so thousands of them cost
// little too.
//
// Install it for a thread before the thread runs: QThread::setEventDispatcher, or
// QCoreApplication::setEventDispatcher before the application object for the main thread.

#include <QAbstractEventDispatcher>
#include <QHash>
#include <QMultiHash>
#include <atomic>
#include <queue>
#include <vector>

namespace zvk {

class EpollDispatcher : public QAbstractEventDispatcher {
    Q_OBJECT
public:
    explicit EpollDispatcher(QObject* parent = nullptr);
    ~EpollDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier* notifier) override;
    void unregisterSocketNotifier(QSocketNotifier* notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject* object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject* object) override;
    QList<TimerInfo> registeredTimers(QObject* object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

    // Descriptors watched now, for tests and figures.
    int watchedDescriptors() const { return int(m_fds.size()); }

private:
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
        QSocketNotifier* exception = nullptr;
        quint32 events = 0; // what epoll watches for now
    };
    struct Timer {
        int id;
        qint64 interval;
        Qt::TimerType type;
        QObject* object;
        qint64 due; // ms on the steady clock
        quint64 sequence;
        bool running = false; // inside its timerEvent: not fired again until it returns
    };
    struct Due {
        qint64 at;
        int id;
        quint64 sequence;
        bool operator>(const Due& o) const { return at > o.at || (at == o.at && sequence > o.sequence); }
    };

    static qint64 nowMs();
    void updateWatch(int fd);
    // Fires the timers that are due; true when any fired.
    bool activateTimers();
    // Milliseconds to the next timer, -1 without timers.
    int timeToNextTimer();
    void queue(Timer& timer);

    int m_epoll = -1;
    int m_wake = -1; // eventfd
    std::atomic<bool> m_interrupted{false};
    std::atomic<bool> m_wakePending{false};
    QHash<int, Watch> m_fds;
    QHash<int, Timer> m_timers;
    QMultiHash<QObject*, int> m_timersOf;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> m_due;
    quint64 m_sequence = 0;
};

} // namespace zvk
