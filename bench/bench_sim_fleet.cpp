// The simulator's fleet under a fleet service's load: `zvk35-sim --fleet N` in its own process
// dials a minimal server in this one, which asks every connection "ZVK+TS?" every 10 s, each at
// its own phase (N / 10 requests a second). Per size: the time until all N are connected, the
// simulator's CPU share of one core and its resident memory while polled, the replies' latency
// as the server sees it (the controller's own 40 ms job time included), and the time until all
// N have dialled in again after the server dropped every connection at once.
//
// Run as root after `ulimit -n 1048576` (both processes hold N sockets):
//     bench_sim_fleet [--measure SECONDS] [N ...]        default: 30 s, 10000 and 20000

#include "link/Frames.h"
#include "resident.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int PollPeriodMs = 10'000;
constexpr int TickMs = 10;

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        runFor(5);
    return done();
}

// User and system CPU seconds of a process so far.
double cpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')'); // the command name may hold spaces
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stod(field);
        if (i == 15)
            stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Accepts through QTcpServer and keeps the bare descriptors in one epoll set, so the server's own
// cost stays small beside the simulator's at 20 000 connections.
class PollingServer : public QTcpServer {
public:
    PollingServer() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {
        setListenBacklogSize(4096);
        m_notifier = std::make_unique<QSocketNotifier>(m_epoll, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { onEvents(); });
        QObject::connect(&m_tick, &QTimer::timeout, [this] { poll(); });
        m_clock.start();
    }
    ~PollingServer() override {
        dropAll();
        ::close(m_epoll);
    }

    int connected() const { return static_cast<int>(m_connections.size()) - m_closed; }
    qint64 replies = 0;
    qint64 badReplies = 0;
    qint64 unanswered = 0; // polls due while the one before was still open
    std::vector<qint64> latencyUs;

    void startPolling() {
        m_pollStart = m_clock.nsecsElapsed();
        m_sent = 0;
        m_tick.start(TickMs);
    }
    void stopPolling() { m_tick.stop(); }

    // Every connection closed at once, as a server that is restarted.
    void dropAll() {
        for (Connection& c : m_connections) {
            if (c.fd >= 0)
                ::close(c.fd);
        }
        m_connections.clear();
        m_closed = 0;
    }

protected:
    void incomingConnection(qintptr descriptor) override {
        const int fd = static_cast<int>(descriptor);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = m_connections.size();
        m_connections.push_back({fd, -1, {}});
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &e);
    }

private:
    struct Connection {
        int fd;
        qint64 sentNs;
        QByteArray pending;
    };

    void poll() {
        if (m_connections.empty())
            return;
        const qint64 now = m_clock.nsecsElapsed();
        const auto n = static_cast<qint64>(m_connections.size());
        const qint64 due = (now - m_pollStart) / 1'000'000 * n / PollPeriodMs;
        for (; m_sent < due; ++m_sent) {
            Connection& c = m_connections[static_cast<size_t>(m_sent % n)];
            if (c.fd < 0)
                continue;
            if (c.sentNs >= 0)
                ++unanswered;
            c.sentNs = now;
            ::send(c.fd, "ZVK+TS?\r\n", 9, MSG_NOSIGNAL);
        }
    }

    void onEvents() {
        epoll_event events[1024];
        const int n = ::epoll_wait(m_epoll, events, 1024, 0);
        char buffer[16384];
        for (int i = 0; i < n; ++i) {
            Connection& c = m_connections[events[i].data.u64];
            const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EAGAIN)
                continue;
            if (got <= 0) {
                ::close(c.fd);
                c.fd = -1;
                ++m_closed;
                continue;
            }
            c.pending.append(buffer, got);
            for (qsizetype end = c.pending.indexOf("\r\n"); end >= 0; end = c.pending.indexOf("\r\n")) {
                const QByteArray line = c.pending.left(end);
                c.pending.remove(0, end + 2);
                if (line.startsWith("ZVK") && zvk::CheckCRC(line)) {
                    ++replies;
                    if (c.sentNs >= 0)
                        latencyUs.push_back((m_clock.nsecsElapsed() - c.sentNs) / 1000);
                } else {
                    ++badReplies;
                }
                c.sentNs = -1;
            }
        }
    }

    int m_epoll;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<Connection> m_connections;
    int m_closed = 0;
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_pollStart = 0;
    qint64 m_sent = 0;
};

qint64 quantile(std::vector<qint64> v, double q) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

struct Figures {
    int size = 0;
    long residentKiB = 0;
};

bool measure(int size, int measureSeconds, Figures* figures) {
    PollingServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(server.errorString()));
        return false;
    }
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    QElapsedTimer wall;
    wall.start();
    sim.start(QStringLiteral(ZVK_SIM_PATH),
              {QStringLiteral("--fleet"), QString::number(size), QStringLiteral("--tcp"),
               QStringLiteral("127.0.0.1:%1").arg(server.serverPort()), QStringLiteral("--seed"),
               QStringLiteral("1")});
    if (!sim.waitForStarted(5000))
        return false;
    const qint64 pid = sim.processId();
    if (!runUntil([&] { return server.connected() >= size || sim.state() == QProcess::NotRunning; },
                  120'000)) {
        std::fprintf(stderr, "%d of %d connected after 120 s\n%s", server.connected(), size,
                     sim.readAllStandardError().constData());
        return false;
    }
    const double connectSeconds = wall.elapsed() / 1000.0;
    const QByteArray simSays = sim.readAllStandardError().trimmed();

    // One whole round first: a site's first read catches up with the time since start.
    server.startPolling();
    runFor(PollPeriodMs);
    server.latencyUs.clear();
    const qint64 repliesBefore = server.replies;
    const qint64 unansweredBefore = server.unanswered;
    const double cpuBefore = cpuSeconds(pid);
    QElapsedTimer window;
    window.start();
    runFor(measureSeconds * 1000);
    const double seconds = window.elapsed() / 1000.0;
    const double cpu = cpuSeconds(pid) - cpuBefore;
    const long residentKiB = bench::statusKiB(std::to_string(pid), "VmRSS:");
    server.stopPolling();
    const qint64 replies = server.replies - repliesBefore;

    std::printf("fleet of %d: all connected %.2f s after the simulator started (%s)\n", size, connectSeconds,
                simSays.constData());
    std::printf("fleet of %d: polled every %d s for %.0f s: %.0f replies/s, %lld unanswered, %lld bad; "
                "simulator CPU %.1f %% of one core\n",
                size, PollPeriodMs / 1000, seconds, replies / seconds,
                static_cast<long long>(server.unanswered - unansweredBefore),
                static_cast<long long>(server.badReplies), 100.0 * cpu / seconds);
    std::printf("fleet of %d: reply latency at the server median %.1f ms, p99 %.1f ms (40 ms of it the "
                "controller's job time)\n",
                size, quantile(server.latencyUs, 0.5) / 1000.0, quantile(server.latencyUs, 0.99) / 1000.0);
    std::printf("fleet of %d: simulator resident %.1f MB, %.0f bytes a controller\n", size,
                residentKiB / 1024.0, residentKiB * 1024.0 / size);

    *figures = {size, residentKiB};

    // The server drops everyone at once: the fleet dials in again after 1.5 s plus up to 1 s.
    server.dropAll();
    QElapsedTimer back;
    back.start();
    const bool allBack = runUntil([&] { return server.connected() >= size; }, 60'000);
    std::printf("fleet of %d: %s %.2f s after the server dropped them all\n", size,
                allBack ? "all dialled in again" : "NOT all back", back.elapsed() / 1000.0);
    std::fflush(stdout);

    sim.terminate();
    sim.waitForFinished(10'000);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);

    int measureSeconds = 30;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--measure" && i + 1 < argc)
            measureSeconds = std::max(1, std::atoi(argv[++i]));
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {10000, 20000};
    std::printf("open-file limit %lld; simulator %s\n", static_cast<long long>(limit.rlim_cur), ZVK_SIM_PATH);
    // Each process holds a socket per controller besides its own few files.
    constexpr int OwnFiles = 64;
    const auto fits = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1'000'000) - OwnFiles);
    std::vector<Figures> done;
    for (int size : sizes) {
        if (size <= 0)
            return 1;
        if (size > fits) {
            std::printf("fleet of %d does not fit the open-file limit of %lld a process (hard limit %lld): "
                        "measured at %d instead\n",
                        size, static_cast<long long>(limit.rlim_cur), static_cast<long long>(limit.rlim_max),
                        fits);
            size = fits;
        }
        Figures f;
        if (!measure(size, measureSeconds, &f))
            return 1;
        done.push_back(f);
    }
    if (done.size() >= 2 && done.back().size != done.front().size)
        std::printf("simulator resident memory per added controller (%d to %d): %.0f bytes\n",
                    done.front().size, done.back().size,
                    (done.back().residentKiB - done.front().residentKiB) * 1024.0 /
                        (done.back().size - done.front().size));
    return 0;
}
