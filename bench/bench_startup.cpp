// Start-up beside CuteCom (Debian's `cutecom`, a general Qt serial terminal): the time from process
// start until the top-level window is mapped on the X display, and the resident memory (VmRSS of
// /proc/<pid>/status) 1 s later; median of five runs each, after one unmeasured run each so both
// start with their libraries in the page cache. Goals: the tool's window no later than CuteCom's, and
// at most half of CuteCom's memory. The anonymous part (RssAnon) is printed beside VmRSS: shared
// libraries count in full in VmRSS, and under Xvfb CuteCom's Qt 5 loads Mesa's software GL driver.
//
// Run under an X server, both programs on the xcb platform of that server:
//     xvfb-run -a -s "-screen 0 1366x768x24" build/bench/bench_startup [TOOL]
// TOOL is the tool's executable, by default the one of this build. The default build is unoptimised,
// so its code is about twice the size of the shipped one: for the figures of the tool as installed,
// give the executable of the package's release build (scripts/package.sh builds it in build-package/).
// No outside tool: the bench watches the root window with xcb (SubstructureNotify) and takes the first
// map of a normal window whose _NET_WM_PID is the child's, so the wait sleeps in poll() and the time
// is that of the event, not of a polling step. Each run starts in a fresh temporary folder (the
// tool's AppDir, with a settings file that moves its listening port to a free one) with HOME and
// XDG_CONFIG_HOME inside it, so no saved settings of either program count. Without cutecom on the
// PATH the tool's figures are printed and the comparison is skipped.

#include "resident.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Runs = 5;
constexpr int WindowTimeoutMs = 30000;
constexpr int SettleMs = 1000;

struct Sample {
    double windowMs = 0;
    long rssKiB = 0;
    long anonKiB = 0;
};

// A port nobody listens on now, so the tool's listener does not meet another process's.
quint16 freePort() {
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

// Whether the child has exited, leaving it unreaped so its pid cannot be reused before stop().
bool exited(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

class Display {
public:
    bool open() {
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn))
            return false;
        // The children must not inherit the watcher's connection.
        ::fcntl(xcb_get_file_descriptor(m_conn), F_SETFD, FD_CLOEXEC);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_conn, m_root, XCB_CW_EVENT_MASK, &mask);
        static const char name[] = "_NET_WM_PID";
        auto* atom =
            xcb_intern_atom_reply(m_conn, xcb_intern_atom(m_conn, 0, sizeof name - 1, name), nullptr);
        if (!atom)
            return false;
        m_pidAtom = atom->atom;
        std::free(atom);
        return true;
    }
    ~Display() {
        if (m_conn)
            xcb_disconnect(m_conn);
    }

    // Maps left over from an earlier run must not be taken for the next child's window.
    void drain() {
        xcb_flush(m_conn);
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn))
            std::free(e);
    }

    // Waits for a normal top-level window of pid to be mapped; nullopt when the child exits first or
    // the time runs out.
    std::optional<Clock::time_point> waitForWindow(pid_t pid) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(WindowTimeoutMs);
        while (Clock::now() < deadline) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_conn)) {
                const auto now = Clock::now();
                bool found = false;
                if ((e->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                    const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(e);
                    found = !map->override_redirect && ownedBy(map->window, pid);
                }
                std::free(e);
                if (found)
                    return now;
            }
            if (xcb_connection_has_error(m_conn) || exited(pid))
                return std::nullopt;
            pollfd fd{xcb_get_file_descriptor(m_conn), POLLIN, 0};
            ::poll(&fd, 1, 100); // wakes at an event; the timeout only notices an early exit
        }
        return std::nullopt;
    }

private:
    std::optional<uint32_t> pidOf(xcb_window_t w) {
        auto* reply = xcb_get_property_reply(
            m_conn, xcb_get_property(m_conn, 0, w, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<uint32_t> pid;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

    // Under a window manager the root's child is the frame, with the client inside it.
    bool ownedBy(xcb_window_t w, pid_t pid) {
        if (pidOf(w) == uint32_t(pid))
            return true;
        auto* tree = xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, w), nullptr);
        bool owned = false;
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !owned; ++i)
                owned = pidOf(children[i]) == uint32_t(pid);
            std::free(tree);
        }
        return owned;
    }

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
};

// This environment with the given variables replaced, for execve.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const bool replaced = std::any_of(
            set.begin(), set.end(), [&](const auto& kv) { return entry.rfind(kv.first + '=', 0) == 0; });
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [key, value] : set)
        env.push_back(key + '=' + value);
    return env;
}

// Terminate, wait up to 5 s, then kill; the wait status.
int stop(pid_t pid) {
    int status = 0;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        ::poll(nullptr, 0, 10);
    }
    std::fprintf(stderr, "pid %d ignored SIGTERM for 5 s: killed\n", int(pid));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return status;
}

// A clean end is exit code 0 (the tool closes on SIGTERM) or death by SIGTERM (CuteCom does not catch it).
QByteArray endText(int status) {
    if (WIFEXITED(status))
        return "exit code " + QByteArray::number(WEXITSTATUS(status));
    return "signal " + QByteArray::number(WTERMSIG(status));
}
bool cleanEnd(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) == 0 : WTERMSIG(status) == SIGTERM;
}

struct Program {
    const char* label;
    QString path;
    bool isTool; // the tool gets a settings file in its AppDir
};

std::optional<Sample> runOnce(Display& display, const Program& program) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return std::nullopt;
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home + QStringLiteral("/.config"));
    if (program.isTool) {
        QDir(dir.path()).mkdir(QStringLiteral("INI"));
        QFile ini(dir.filePath(QStringLiteral("INI/5099.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return std::nullopt;
        ini.write("[Form4]\r\nEdit1Text=" + QByteArray::number(freePort()) + "\r\n");
    }
    const std::vector<std::string> env = environmentWith({
        {"QT_QPA_PLATFORM", "xcb"},
        {"HOME", home.toStdString()},
        {"XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toStdString()},
    });
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const std::string path = program.path.toStdString();
    const std::string cwd = dir.path().toStdString();
    const std::string logPath = dir.filePath(QStringLiteral("output.log")).toStdString();
    const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};

    display.drain();
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            _exit(127);
        if (log >= 0) {
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
        }
        ::execve(argv[0], argv, envp.data());
        _exit(127);
    }
    if (log >= 0)
        ::close(log);
    if (pid < 0)
        return std::nullopt;

    const auto shown = display.waitForWindow(pid);
    std::optional<Sample> sample;
    if (shown) {
        ::poll(nullptr, 0, SettleMs);
        sample = Sample{std::chrono::duration<double, std::milli>(*shown - start).count(),
                        bench::statusKiB(std::to_string(pid), "VmRSS:"),
                        bench::statusKiB(std::to_string(pid), "RssAnon:")};
    }
    const int status = stop(pid);
    const bool failed = !sample || sample->rssKiB < 0;
    if (failed || !cleanEnd(status)) {
        QFile out(QString::fromStdString(logPath));
        std::fprintf(stderr, "%s: %s, ended with %s; its output:\n%s\n", program.label,
                     failed ? "no window or it exited early" : "measured, but did not end cleanly",
                     endText(status).constData(),
                     out.open(QIODevice::ReadOnly) ? out.readAll().constData() : "");
    }
    return failed ? std::nullopt : sample;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    std::vector<double> windowMs;
    std::vector<double> rssMiB;
    std::vector<double> anonMiB;
};

void print(const char* label, const Figures& f) {
    std::printf("%-8s window mapped after (ms):", label);
    for (double ms : f.windowMs)
        std::printf(" %.0f", ms);
    std::printf("; resident 1 s later (MiB):");
    for (double mib : f.rssMiB)
        std::printf(" %.1f", mib);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "no X display: run under xvfb-run -a -s \"-screen 0 1366x768x24\"\n");
        return 2;
    }
    Display display;
    if (!display.open()) {
        std::fprintf(stderr, "cannot watch the X display %s\n", qgetenv("DISPLAY").constData());
        return 2;
    }
    const QString tool = argc > 1 ? QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath()
                                  : QStringLiteral(ZVK_TOOL_PATH);
    std::printf("tool: %s\n", qPrintable(tool));
    std::vector<Program> programs{{"zvk35", tool, true}};
    const QString cutecom = QStandardPaths::findExecutable(QStringLiteral("cutecom"));
    if (cutecom.isEmpty())
        std::printf("cutecom is not installed (Debian package `cutecom`): the comparison is skipped\n");
    else
        programs.push_back({"cutecom", cutecom, false});

    for (const Program& p : programs)
        if (!runOnce(display, p))
            return 2;
    // Alternate the two, so a drift of the machine's load falls on both alike.
    std::vector<Figures> figures(programs.size());
    for (int run = 0; run < Runs; ++run)
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const auto s = runOnce(display, programs[i]);
            if (!s)
                return 2;
            figures[i].windowMs.push_back(s->windowMs);
            figures[i].rssMiB.push_back(double(s->rssKiB) / 1024.0);
            figures[i].anonMiB.push_back(double(s->anonKiB) / 1024.0);
        }

    for (std::size_t i = 0; i < programs.size(); ++i)
        print(programs[i].label, figures[i]);
    const double toolMs = median(figures[0].windowMs);
    const double toolMiB = median(figures[0].rssMiB);
    const double toolAnon = median(figures[0].anonMiB);
    if (programs.size() == 1) {
        std::printf(
            "start-up to the window (median of %d): zvk35 %.0f ms; resident after start: zvk35 %.1f MiB "
            "(%.1f MiB anonymous); no comparison without cutecom\n",
            Runs, toolMs, toolMiB, toolAnon);
        return 0;
    }
    const double cuteMs = median(figures[1].windowMs);
    const double cuteMiB = median(figures[1].rssMiB);
    const double cuteAnon = median(figures[1].anonMiB);
    const bool fastEnough = toolMs <= cuteMs;
    const bool smallEnough = toolMiB <= cuteMiB / 2;
    std::printf("start-up to the window (median of %d): zvk35 %.0f ms, cutecom %.0f ms, ratio %.2f (goal: no "
                "later than cutecom: %s)\n",
                Runs, toolMs, cuteMs, toolMs / cuteMs, fastEnough ? "met" : "NOT met");
    std::printf(
        "resident after start (median of %d): zvk35 %.1f MiB, cutecom %.1f MiB, ratio %.2f (goal: at most "
        "half: %s); anonymous: zvk35 %.1f MiB, cutecom %.1f MiB\n",
        Runs, toolMiB, cuteMiB, toolMiB / cuteMiB, smallEnough ? "met" : "NOT met", toolAnon, cuteAnon);
    return fastEnough && smallEnough ? 0 : 1;
}
