#pragma once
// A TCP socket listening on a port the kernel chose (port 0), on every address as the tool listens.
// A test takes a free port by holding one and hands it to the tool (TcpServerLink's hand-over), so no
// other process can take the port between a probe and the tool's bind. Until handed over, it also
// keeps the port busy, which is how a test sees a refused listening port.

#include <QtGlobal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zvk::test {

class ListeningSocket {
public:
    ListeningSocket() {
        m_fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        // As QTcpServer sets them: one socket for both address families, and an address that can be
        // bound again while connections it accepted are still closing.
        const int off = 0;
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_fd, 50) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        m_port = ntohs(address.sin6_port);
    }
    ~ListeningSocket() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    bool isValid() const { return m_fd >= 0; }
    quint16 port() const { return m_port; }
    // Gives up the descriptor; whoever takes it closes it.
    qintptr release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

} // namespace zvk::test
