#pragma once
// Another program on the same port: a child process, named as the test says (what /proc shows as
// its name), that opens a file (a pseudo-terminal) and holds it open until the object goes. The child
// only opens, reports and waits, so forking from a test that runs Qt is safe.

#include <QFile>
#include <QString>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zvk::test {

class HoldingProcess {
public:
    HoldingProcess(const QString& path, const char* name) {
        if (::pipe(m_ready) != 0 || ::pipe(m_release) != 0)
            return;
        const QByteArray file = QFile::encodeName(path);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::prctl(PR_SET_NAME, name, 0, 0, 0);
            const int fd = ::open(file.constData(), O_RDWR | O_NOCTTY);
            char c = fd >= 0 ? 'y' : 'n';
            (void)!::write(m_ready[1], &c, 1);
            (void)!::read(m_release[0], &c, 1);
            ::_exit(0);
        }
        char c = 0;
        m_holding = m_pid > 0 && ::read(m_ready[0], &c, 1) == 1 && c == 'y';
    }
    ~HoldingProcess() {
        if (m_pid > 0) {
            const char c = 0;
            (void)!::write(m_release[1], &c, 1);
            ::waitpid(m_pid, nullptr, 0);
        }
        for (int fd : {m_ready[0], m_ready[1], m_release[0], m_release[1]})
            if (fd >= 0)
                ::close(fd);
    }
    HoldingProcess(const HoldingProcess&) = delete;
    HoldingProcess& operator=(const HoldingProcess&) = delete;

    // The child runs and holds the file open.
    bool isHolding() const { return m_holding; }
    pid_t pid() const { return m_pid; }

private:
    int m_ready[2] = {-1, -1};
    int m_release[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_holding = false;
};

} // namespace zvk::test
