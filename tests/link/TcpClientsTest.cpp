// The listening socket against many and silent clients, long lines and a lack of descriptors, with
// real sockets on the loopback.

#include "Recorder.h"
#include "TcpClient.h"
#include "link/Frames.h"
#include "link/LinkState.h"
#include "link/OperationLog.h"
#include "link/RequestEngine.h"
#include "link/SerialLink.h"
#include "link/TcpServerLink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTcpServer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace zvk;
using namespace zvk::test;

namespace {

const QString Full = QStringLiteral("Отклонено подключение сверх 64 клиентов: IP=");

struct TcpClientsTest : ::testing::Test {
    TcpClientsTest() : tcp(log) {
        log.setView(&view);
        QObject::connect(&tcp, &TcpServerLink::clientDisconnected, &tcp,
                         [this](const QString& a) { events << QStringLiteral("disconnected ") + a; });
        QObject::connect(&tcp, &Link::failed, &tcp, [this] { events << QStringLiteral("failed"); });
        QObject::connect(&tcp, &Link::lineReceived, &tcp, [this](const QByteArray& line) {
            events << QStringLiteral("line ") + fromWire(line);
        });
    }
    void SetUp() override {
        tcp.setPort(0);
        QString error;
        ASSERT_TRUE(tcp.activate(&error)) << error.toStdString();
        port = tcp.boundPort();
    }
    QStringList logged(const QString& prefix) const { return view.texts().filter(prefix); }
    int socketsLeft() const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return int(tcp.findChildren<QTcpSocket*>().size());
    }

    OperationLog log;
    RecorderLogView view;
    TcpServerLink tcp;
    quint16 port = 0;
    QStringList events;
};

// A blocking client on a plain socket: connect() completes in the kernel's backlog, whether or not
// the tool has taken the connection yet.
int rawConnect(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// Past MaxClients a connection is closed at once, unread, without touching the link, and the
// address is logged once; a place that comes free is taken again.
TEST_F(TcpClientsTest, ClientsBeyondTheBoundAreClosedAtOnceAndLoggedOnce) {
    std::vector<std::unique_ptr<TcpClient>> clients;
    for (int i = 0; i < TcpServerLink::MaxClients; ++i)
        clients.push_back(std::make_unique<TcpClient>(port));
    ASSERT_TRUE(pumpUntil([&] { return tcp.clientCount() == TcpServerLink::MaxClients; }, 10000));
    events.clear();

    for (int i = 0; i < 3; ++i) {
        TcpClient extra(port, "127.0.0.1", "ZVK+TS?\r");
        EXPECT_TRUE(extra.waitClosedByTool()) << i;
    }
    TcpClient other(port, "127.0.0.2");
    EXPECT_TRUE(other.waitClosedByTool());
    pump(50);
    EXPECT_EQ(tcp.clientCount(), TcpServerLink::MaxClients);
    EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(logged(Full),
              (QStringList{Full + QStringLiteral("127.0.0.1"), Full + QStringLiteral("127.0.0.2")}));
    EXPECT_EQ(socketsLeft(), TcpServerLink::MaxClients);

    clients.back()->socket.abort();
    ASSERT_TRUE(pumpUntil([&] { return tcp.clientCount() == TcpServerLink::MaxClients - 1; }));
    TcpClient late(port, "127.0.0.1", "ZVK01\r");
    ASSERT_TRUE(pumpUntil([&] { return events.contains(QStringLiteral("line ZVK01")); }));
    EXPECT_EQ(tcp.clientCount(), TcpServerLink::MaxClients);
}

// A client that sends nothing for the idle time is closed by the tool; one that keeps talking, or that
// answered a request, stays. Closing a silent client leaves the others' link alone; closing the last
// one ends the link as a departure would.
TEST_F(TcpClientsTest, SilentClientsAreClosedButNotTheController) {
    tcp.setIdleCloseMs(400);
    TcpClient controller(port, "127.0.0.1", "ZVK0102\r\n");
    ASSERT_TRUE(pumpUntil([&] { return events.contains(QStringLiteral("line ZVK0102")); }));
    tcp.keepSenderOf("ZVK0102");
    TcpClient talker(port, "127.0.0.2");
    TcpClient silent(port, "127.0.0.3");
    ASSERT_TRUE(pumpUntil([&] { return tcp.clientCount() == 3; }));
    events.clear();

    QElapsedTimer clock;
    clock.start();
    QTimer chatter;
    QObject::connect(&chatter, &QTimer::timeout, &talker, [&] { talker.send("x"); }); // never a whole line
    chatter.start(100);
    ASSERT_TRUE(silent.waitClosedByTool(3000));
    EXPECT_GE(clock.elapsed(), 350);
    pump(600); // well past the idle time for the other two
    chatter.stop();
    EXPECT_EQ(tcp.clientCount(), 2);
    EXPECT_EQ(controller.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(talker.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(logged(QStringLiteral("Отключён клиент")),
              QStringList{QStringLiteral("Отключён клиент, молчавший 0.4 с: IP=127.0.0.3")});
    EXPECT_TRUE(events.isEmpty()) << "the link of the others stays: "
                                  << events.join(QLatin1Char('|')).toStdString();

    // Once the talker falls silent it goes too; then the controller is the only one, and it stays.
    ASSERT_TRUE(talker.waitClosedByTool(3000));
    pump(600);
    EXPECT_EQ(tcp.clientCount(), 1);
    EXPECT_EQ(controller.socket.state(), QAbstractSocket::ConnectedState);

    // With the controller gone, a last silent client closed by the tool ends the link.
    controller.socket.abort();
    ASSERT_TRUE(pumpUntil([&] { return tcp.clientCount() == 0; }));
    events.clear();
    TcpClient last(port, "127.0.0.4");
    ASSERT_TRUE(last.waitClosedByTool(3000));
    ASSERT_TRUE(pumpUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (QStringList{QStringLiteral("disconnected 127.0.0.4"), QStringLiteral("failed")}));
    EXPECT_EQ(socketsLeft(), 0);

    // Idle close off: nobody is closed for silence.
    tcp.setIdleCloseMs(0);
    TcpClient quiet(port, "127.0.0.5");
    ASSERT_TRUE(pumpUntil([&] { return tcp.clientCount() == 1; }));
    pump(700);
    EXPECT_EQ(quiet.socket.state(), QAbstractSocket::ConnectedState);
}

// Each client's bytes are assembled on their own: a reply split across packets is not spoiled by
// another client's unfinished line arriving between its pieces.
TEST_F(TcpClientsTest, UnfinishedLinesOfTwoClientsDoNotMix) {
    TcpClient a(port, "127.0.0.1", "ZVK01");
    ASSERT_TRUE(pumpUntil([&] { return tcp.partialLine() == "ZVK01"; }));
    TcpClient b(port, "127.0.0.2", "JUNK");
    ASSERT_TRUE(pumpUntil([&] { return tcp.partialLine() == "JUNK"; }));
    a.send("23\r\n");
    ASSERT_TRUE(pumpUntil([&] { return events.contains(QStringLiteral("line ZVK0123")); }));
    b.send("\r");
    ASSERT_TRUE(pumpUntil([&] { return events.contains(QStringLiteral("line JUNK")); }));
    EXPECT_EQ(events, (QStringList{QStringLiteral("line ZVK0123"), QStringLiteral("line JUNK")}));
}

// A line longer than the log shows is shown cut, with its length, and reaches the wait whole.
TEST_F(TcpClientsTest, LongLineIsShownCutAndHandedWhole) {
    LinkState state;
    SerialLink serial(state, log);
    RequestEngine engine(state, serial, log);
    engine.setTcpLink(&tcp);
    state.setLinkUp(true);
    state.setTcpLinkUp(true);
    const QByteArray reply = "ZVK" + QByteArray(5000, 'A');
    TcpClient controller(port);
    controller.onLine = [&](const QByteArray& line) {
        if (line == "ZVK+TS?")
            controller.send(reply + "\r\n");
    };
    ASSERT_TRUE(controller.waitConnected());
    ASSERT_TRUE(pumpUntil([&] { return tcp.clientCount() == 1; }));
    ASSERT_EQ(engine.Ozidanie("ZVK+TS?", "ZVK", TermCRLF, Match::Prefix, 3), RequestEngine::Matched);
    EXPECT_EQ(engine.LastLine, reply);
    const QString shown = QStringLiteral("ZVK") +
                          QString(OperationLog::ShownLineBytes - 3, QLatin1Char('A')) +
                          QStringLiteral("… (5003 байт)");
    EXPECT_TRUE(view.texts().contains(shown));
}

// With no descriptor left, a failed accept is logged once and accepting pauses instead of failing in
// a loop; the connection waiting in the backlog is taken once descriptors are free again.
TEST_F(TcpClientsTest, AcceptWithoutDescriptorsPausesAndResumes) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs descriptors of its own (its check of an object's type opens a
    // pipe), so with none left it reports our objects as broken. The ordinary build runs this test.
    GTEST_SKIP() << "needs descriptors the sanitizer runtime would take";
#endif
    int errors = 0;
    QObject::connect(tcp.findChild<QTcpServer*>(), &QTcpServer::acceptError, &tcp, [&] { ++errors; });
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); // made before the limit
    ASSERT_GE(client, 0);
    // The lowest free descriptor number: with the soft limit there, no new descriptor can be made.
    const int lowestAfter = ::dup(0);
    ASSERT_GE(lowestAfter, 0);
    ::close(lowestAfter);
    rlimit old{};
    getrlimit(RLIMIT_NOFILE, &old);
    rlimit tight = old;
    tight.rlim_cur = rlim_t(lowestAfter);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    pump(2500);
    const int errorsWhileFull = errors;
    const int clientsWhileFull = tcp.clientCount();
    setrlimit(RLIMIT_NOFILE, &old);

    ASSERT_EQ(connected, 0);
    EXPECT_EQ(clientsWhileFull, 0);
    EXPECT_GE(errorsWhileFull, 1);
    EXPECT_LE(errorsWhileFull, 4) << "one retry a second, not a busy loop";
    EXPECT_EQ(logged(QStringLiteral("Не удалось принять подключение")).size(), 1);
    EXPECT_TRUE(tcp.isListening());
    ASSERT_TRUE(pumpUntil([&] { return tcp.clientCount() == 1; }, 3000));
    ::close(client);
    ASSERT_TRUE(pumpUntil([&] { return tcp.clientCount() == 0; }));

    // A later client is taken at once.
    const int next = rawConnect(port);
    ASSERT_GE(next, 0);
    EXPECT_TRUE(pumpUntil([&] { return tcp.clientCount() == 1; }));
    ::close(next);
}
