#pragma once
// The lines of a fleet: N controllers, each a TCP client of the same server, in one process and
// one event loop. The sockets are plain non-blocking ones watched through one epoll set (a single
// notifier in Qt's loop), and every wait (a reply falling due, a redial, the next churn drop, the
// next stats line) sits in one time-ordered queue behind one timer, so the cost follows the
// traffic, not the number of controllers. A controller's site moves only when it is asked
// something, by the time that passed since.

#include "carriers/Carrier.h"
#include "core/SimOptions.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <random>
#include <set>
#include <sys/socket.h>
#include <vector>

namespace zvk::sim {

// Raises the soft limit of open files to the hard one; false, with the reason, when even that
// leaves too few for `sockets` connections beside the files already open and a few spare.
bool raiseOpenFileLimit(int sockets, QString* why);

class FleetCarrier : public QObject {
    Q_OBJECT
public:
    struct Counts {
        int connected = 0;
        quint64 requests = 0;   // request lines handled
        quint64 replies = 0;    // reply lines sent
        quint64 reconnects = 0; // connections made after a controller's first
        quint64 churnDrops = 0;
        quint64 dialFailures = 0;
    };

    FleetCarrier(const SimOptions& options, const QElapsedTimer& clock, const TrafficLog& log,
                 QObject* parent = nullptr);
    ~FleetCarrier() override;

    // Builds the controllers, resolves the server and starts dialling; false with the reason when
    // the address does not resolve or the event set cannot be made.
    bool start(QString* error);
    const Counts& counts() const { return m_counts; }

private:
    struct Member;
    enum class DueKind : quint8 { Reply, Redial, Dial, Churn, Stats };
    struct Due {
        qint64 at;
        quint32 member;
        quint32 generation;
        DueKind kind;
        bool operator>(const Due& o) const { return at > o.at; }
    };

    void onEvents();
    void onTimer();
    void rearm();
    void push(qint64 at, DueKind kind, quint32 member = 0, quint32 generation = 0);

    void dialBatch(qint64 now);
    void dial(quint32 index);
    void finishDial(quint32 index);
    void dialFailed(quint32 index, int error);
    void scheduleRedial(quint32 index, qint64 now);
    void readFrom(quint32 index);
    void deliver(quint32 index, qint64 now);
    bool send(quint32 index, const QByteArray& bytes);
    void flushUnsent(quint32 index);
    void watch(quint32 index, quint32 events, int op);
    void lose(quint32 index, const char* why);
    void advanceSite(Member& m, qint64 now);
    void churn(qint64 now);
    void scheduleChurn(qint64 now);
    void printStats(qint64 now);
    void reportOnce(int error, const QString& text);
    QByteArray name(const Member& m) const;
    bool bindSource(int fd, quint32 index);

    const SimOptions& m_options;
    const QElapsedTimer& m_clock;
    const TrafficLog& m_log;
    std::vector<std::unique_ptr<Member>> m_members;
    sockaddr_storage m_address{};
    socklen_t m_addressLength = 0;
    bool m_ownSources = false; // on a loopback server each controller dials from its own address
    int m_epoll = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<Due> m_due; // a min-heap on `at`
    QTimer m_timer;
    qint64 m_armedAt = -1;
    std::mt19937_64 m_random;
    quint32 m_nextDial = 0;
    qint64 m_dialStartMs = 0;
    Counts m_counts;
    Counts m_lastStats;
    qint64 m_lastStatsMs = 0;
    std::set<int> m_reported; // errors already shown once
};

} // namespace zvk::sim
