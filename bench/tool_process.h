#pragma once
// Shared by the attack benchmarks: the tool's own executable run as a child process (offscreen, in a
// temporary application folder, listening on a free port, under a limit of open files if asked), the
// controller simulator connected to it as a well-behaved controller, and what the kernel says of the
// tool: resident memory, open descriptors, CPU time.

#include "resident.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {

// A port nobody listens on now.
inline quint16 freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    socklen_t size = sizeof addr;
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// A client socket to 127.0.0.1:port, connected within timeoutMs; -1 otherwise. The socket stays
// non-blocking.
inline int connectWithin(quint16 port, int timeoutMs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            ::close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (::poll(&p, 1, timeoutMs) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ||
            error != 0) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

// Raises this process's own soft limit of open files to its hard limit (the clients are many).
inline rlim_t raiseOwnFileLimit() {
    rlimit l{};
    getrlimit(RLIMIT_NOFILE, &l);
    l.rlim_cur = l.rlim_max;
    setrlimit(RLIMIT_NOFILE, &l);
    getrlimit(RLIMIT_NOFILE, &l);
    return l.rlim_cur;
}

inline long countEntries(const QString& folder) {
    return long(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

inline long lineCount(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    long n = 0;
    while (!f.atEnd()) {
        const QByteArray block = f.read(1 << 20);
        n += long(block.count('\n'));
    }
    return n;
}

// The tool with a controller: `zvk35 --appdir DIR --listen PORT`, offscreen, its settings file holding
// form1 and form4 lines; then `zvk35-sim --tcp 127.0.0.1:PORT --static --seed 1 --verbose`.
class ToolUnderTest {
public:
    // openFiles > 0: soft and hard limit of open files of the tool, as `ulimit -n` sets them.
    ToolUnderTest(const QByteArray& form1, const QByteArray& form4, rlim_t openFiles) {
        port = freePort();
        QDir(dir.path()).mkdir(QStringLiteral("INI"));
        QFile ini(dir.filePath(QStringLiteral("INI/5099.ini")));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Form1]\r\n" + form1 + "[Form4]\r\n" + form4);
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        tool.setProcessEnvironment(env);
        tool.setStandardOutputFile(dir.filePath(QStringLiteral("tool-output.txt")));
        tool.setStandardErrorFile(dir.filePath(QStringLiteral("tool-errors.txt")));
        if (openFiles > 0)
            tool.setChildProcessModifier([openFiles] {
                const rlimit l{openFiles, openFiles};
                setrlimit(RLIMIT_NOFILE, &l);
            });
        tool.start(QStringLiteral(ZVK_TOOL_PATH), {QStringLiteral("--appdir"), dir.path(),
                                                   QStringLiteral("--listen"), QString::number(port)});
        tool.waitForStarted(10000);
        pid = QString::number(tool.processId()).toStdString();
    }
    ~ToolUnderTest() {
        sim.terminate();
        sim.waitForFinished(5000);
        tool.terminate();
        if (!tool.waitForFinished(30000))
            tool.kill();
    }

    // Waits until the tool listens (a probe client that leaves at once), then starts the simulator
    // and waits for its first polls in the status log.
    bool startController(int polls = 3) {
        bool listening = false;
        for (int i = 0; i < 300 && !listening && alive(); ++i) {
            const int fd = connectWithin(port, 1000);
            listening = fd >= 0;
            if (fd >= 0)
                ::close(fd);
            else
                QThread::msleep(100);
        }
        if (!listening)
            return false;
        QThread::msleep(500); // the probe's departure handled
        sim.setStandardErrorFile(simTraffic());
        sim.start(QStringLiteral(ZVK_SIM_PATH),
                  {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port),
                   QStringLiteral("--static"), QStringLiteral("--seed"), QStringLiteral("1"),
                   QStringLiteral("--verbose")});
        if (!sim.waitForStarted(10000))
            return false;
        for (int i = 0; i < 300; ++i) {
            if (statusLines() >= polls)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    bool alive() { return tool.state() == QProcess::Running && !exited(); }
    long residentKiB() const { return statusKiB(pid, "VmRSS:"); }
    long descriptors() const {
        return countEntries(QStringLiteral("/proc/%1/fd").arg(QString::fromStdString(pid)));
    }
    // utime + stime of the tool, in seconds.
    double cpuSeconds() const {
        QFile f(QStringLiteral("/proc/%1/stat").arg(QString::fromStdString(pid)));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray stat = f.readAll();
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 13)
            return -1;
        return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    // Lines in LOG/log_TS.csv: one per status block the tool decoded.
    long statusLines() const { return lineCount(dir.filePath(QStringLiteral("LOG/log_TS.csv"))); }
    // Status requests the controller received.
    long requestsAtController() const {
        QFile f(simTraffic());
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        long n = 0;
        while (!f.atEnd())
            n += f.readLine().contains("<- ZVK+TS?") ? 1 : 0;
        return n;
    }
    // The bytes of the operation log's day files.
    qint64 dayFileBytes() const {
        qint64 total = 0;
        const QFileInfoList files = QDir(dir.filePath(QStringLiteral("LOG")))
                                        .entryInfoList({QStringLiteral("oplog-*.txt")}, QDir::Files);
        for (const QFileInfo& f : files)
            total += f.size();
        return total;
    }
    QString simTraffic() const { return dir.filePath(QStringLiteral("sim-traffic.txt")); }
    QString errors() const {
        QFile f(dir.filePath(QStringLiteral("tool-errors.txt")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll().right(2000)) : QString();
    }

    QTemporaryDir dir;
    quint16 port = 0;
    QProcess tool;
    QProcess sim;
    std::string pid;

private:
    bool exited() const { return statusKiB(pid, "VmRSS:") < 0; }
};

} // namespace bench
