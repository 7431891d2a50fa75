#pragma once
// A real file system that fills up, and no mount left behind: the body runs in a child process
// with a mount namespace of its own, in which a small tmpfs covers the folder. The mount is seen by
// the child alone and goes with it, however the test ends. Root takes a mount namespace directly;
// any other user gets one inside a user namespace of its own, where the kernel allows it.

#include <QByteArray>
#include <QString>
#include <functional>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zvk::fleet::test {

struct TmpfsRun {
    QString unavailable; // why no tmpfs could be mounted (the body did not run)
    bool passed = false; // the body ran and none of its expectations failed
};

namespace detail {
inline bool writeProcFile(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY);
    const bool ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (fd >= 0)
        ::close(fd);
    return ok;
}
} // namespace detail

// The body's failures are reported by the child's own output, as they happen.
inline TmpfsRun runOnPrivateTmpfs(const QString& folder, int kib, const std::function<void()>& body) {
    TmpfsRun run;
    int fds[2];
    if (pipe(fds) != 0) {
        run.unavailable = QStringLiteral("no pipe");
        return run;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(fds[0]);
        const auto unavailable = [&](const char* what) {
            const QByteArray text = QByteArray(what) + ": " + std::strerror(errno);
            [[maybe_unused]] const auto written = ::write(fds[1], text.constData(), size_t(text.size()));
            _exit(77);
        };
        if (uid != 0) {
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                unavailable("no user namespace");
            if (!detail::writeProcFile("/proc/self/setgroups", "deny") ||
                !detail::writeProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
                !detail::writeProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
                unavailable("cannot map the user into its namespace");
        } else if (unshare(CLONE_NEWNS) != 0) {
            unavailable("no mount namespace");
        }
        // Without this, the mount would spread to the namespace the child came from.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            unavailable("cannot make the mounts private");
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        if (mount("tmpfs", folder.toLocal8Bit().constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                  options.constData()) != 0)
            unavailable("cannot mount a tmpfs");
        ::close(fds[1]);
        body();
        std::fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        run.unavailable = QStringLiteral("cannot fork");
        return run;
    }
    QByteArray reason;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(fds[0], chunk, sizeof chunk)) > 0)
        reason.append(chunk, n);
    ::close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        run.unavailable = QString::fromLocal8Bit(reason);
    else
        run.passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

} // namespace zvk::fleet::test
