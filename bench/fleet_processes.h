#pragma once
// What the fleet's benchmarks share: the service and the simulator's fleet each in a process of its
// own, the service's figures read from its stats lines (SIGUSR1 prints one and empties the interval's
// latency histograms), and the process's own CPU and memory from /proc.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QThread>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace bench {

inline void pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
}

inline bool pumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

inline quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Every controller holds a descriptor in each program: take all the soft limit may be raised to.
inline void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// CPU seconds (user and system) of a process so far.
inline double cpuSeconds(qint64 pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// A figure of /proc/<pid>/status in KiB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline long statusKiB(qint64 pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string k;
    while (status >> k) {
        if (k == key) {
            long v = 0;
            status >> v;
            return v;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

using Figures = std::map<std::string, double>;

inline double figure(const Figures& f, const char* name) {
    const auto it = f.find(name);
    return it == f.end() ? 0.0 : it->second;
}

// zvk35-fleet serve in its own process. Its stats lines are read as they come; its other lines are
// passed on to stderr.
class FleetProcess {
public:
    FleetProcess(const QString& exe, const QStringList& serveArguments) {
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] {
            m_buffer += m_process.readAllStandardError();
            qsizetype end;
            while ((end = m_buffer.indexOf('\n')) >= 0) {
                const QByteArray line = m_buffer.left(end);
                m_buffer.remove(0, end + 1);
                if (line.contains("sessions="))
                    parse(line);
                else if (line.contains("listening on port"))
                    m_listening = true;
                else if (!line.trimmed().isEmpty())
                    std::fprintf(stderr, "  service: %s\n", line.constData());
            }
        });
        m_process.start(exe, QStringList{QStringLiteral("serve")} + serveArguments);
        m_process.waitForStarted();
        // A signal before its handlers are in place would end it.
        pumpUntil([&] { return m_listening || m_process.state() == QProcess::NotRunning; }, 60000);
    }
    ~FleetProcess() { stop(); }

    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    void signal(int s) {
        if (running())
            ::kill(pid_t(pid()), s);
    }
    // SIGTERM, and the wait for it to commit what it holds and end.
    void stop() {
        signal(SIGTERM);
        pumpUntil([&] { return !running(); }, 60000);
    }
    void kill() {
        signal(SIGKILL);
        pumpUntil([&] { return !running(); }, 10000);
    }
    // A stats line now: its figures (the interval's latencies are those since the last line).
    Figures figures() {
        const int before = m_lines;
        signal(SIGUSR1);
        pumpUntil([&] { return m_lines > before || !running(); }, 5000);
        return last;
    }
    // Asks for a stats line every stepMs until the service holds n controllers.
    bool waitHeld(int n, int ms, int stepMs = 500) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (figure(figures(), "controllers") >= n)
                return true;
            pump(stepMs);
        }
        return false;
    }

    Figures last; // the last stats line, also the one it printed as it stopped

private:
    void parse(const QByteArray& line) {
        static const QRegularExpression pair(QStringLiteral("([a-z0-9_]+)=([0-9.]+)"));
        auto it = pair.globalMatch(QString::fromLatin1(line));
        Figures values;
        while (it.hasNext()) {
            const auto m = it.next();
            values[m.captured(1).toStdString()] = m.captured(2).toDouble();
        }
        last = values;
        ++m_lines;
    }
    QProcess m_process;
    QByteArray m_buffer;
    bool m_listening = false;
    int m_lines = 0;
};

// zvk35-sim --fleet in its own process.
class SimFleet {
public:
    SimFleet(const QString& exe, int count, const QString& target, int seed, int pollHint,
             const QStringList& extra = {}) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(exe, QStringList{QStringLiteral("--fleet"), QString::number(count), QStringLiteral("--tcp"),
                                         target, QStringLiteral("--seed"), QString::number(seed),
                                         QStringLiteral("--poll-hint"), QString::number(pollHint),
                                         QStringLiteral("--stats"), QStringLiteral("30")} +
                                extra);
        m_process.waitForStarted();
    }
    ~SimFleet() {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
};

// A measuring window between two stats lines: the service's figures at both ends and its CPU share.
struct Window {
    explicit Window(FleetProcess& s) : service(s) {
        start = s.figures();
        cpu = cpuSeconds(s.pid());
        clock.start();
    }
    Figures close() {
        const Figures end = service.figures();
        seconds = double(clock.elapsed()) / 1000.0;
        cpuShare = (cpuSeconds(service.pid()) - cpu) / seconds;
        return end;
    }
    FleetProcess& service;
    Figures start;
    double cpu = 0;
    double seconds = 0;
    double cpuShare = 0;
    QElapsedTimer clock;
};

} // namespace bench
