// The listening socket with a list of allowed peers, against real clients on the loopback.

#include "Recorder.h"
#include "TcpClient.h"
#include "link/OperationLog.h"
#include "link/TcpServerLink.h"

#include <QCoreApplication>
#include <QEvent>
#include <gtest/gtest.h>

using namespace zvk;
using namespace zvk::test;

namespace {

// Start of the log entry for a peer refused by the allow list; the peer's address follows "IP=".
// refusals() filters the logged texts by it.
const QString Refused = QStringLiteral("Отклонено подключение с адреса не из списка разрешённых: IP=");

struct TcpAllowListTest : ::testing::Test {
    // The log is attached to the recorder view so the server's messages can be read back. Each
    // server signal is turned into a text in events, so tests can compare the exact order of
    // connects, lines, disconnects and failures.
    TcpAllowListTest() : tcp(log) {
        log.setView(&view);
        QObject::connect(&tcp, &TcpServerLink::clientConnected, &tcp,
                         [this](const QString& a) { events << QStringLiteral("connected ") + a; });
        QObject::connect(&tcp, &TcpServerLink::clientDisconnected, &tcp,
                         [this](const QString& a) { events << QStringLiteral("disconnected ") + a; });
        QObject::connect(&tcp, &TcpServerLink::clientError, &tcp,
                         [this](int, const QString& a) { events << QStringLiteral("error ") + a; });
        QObject::connect(&tcp, &Link::failed, &tcp, [this] { events << QStringLiteral("failed"); });
        QObject::connect(&tcp, &Link::lineReceived, &tcp, [this](const QByteArray& line) {
            events << QStringLiteral("line ") + fromWire(line);
        });
    }
    // Every test starts with the server already listening.
    void SetUp() override { listen(); }
    void listen() {
        // Port 0 lets the system pick a free port. boundPort() then reads the port actually bound,
        // which the clients connect to.
        tcp.setPort(0);
        QString error;
        ASSERT_TRUE(tcp.activate(&error)) << error.toStdString();
        port = tcp.boundPort();
    }
    void allow(const char* text) {
        // parse returns an empty optional for a text it rejects. The assertion stops there, so
        // setAllowList only ever gets a parsed list.
        const std::optional<AllowList> list = AllowList::parse(QString::fromLatin1(text));
        ASSERT_TRUE(list) << text;
        tcp.setAllowList(*list);
    }
    QStringList refusals() const { return view.texts().filter(Refused); }
    // Refused sockets are deleted later; none may stay behind.
    int socketsLeft() const {
        // Delivering the pending DeferredDelete events runs queued deleteLater calls now, so
        // findChildren counts only sockets that are still alive.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return int(tcp.findChildren<QTcpSocket*>().size());
    }

    OperationLog log;
    RecorderLogView view;
    TcpServerLink tcp;
    quint16 port = 0;
    QStringList events;
};

} // namespace

TEST_F(TcpAllowListTest, ClientsFromListedAddressesJoinOthersAreClosedUnread) {
    struct Case {
        const char* list;
        const char* from;
        bool accepted;
    };
    const Case cases[] = {
        {"", "127.0.0.1", true},            // no list: everyone, as before
        {"127.0.0.0/8", "127.0.0.9", true}, // a v4 network meets the dual-stack socket's ::ffff: peer
        {"127.0.0.2", "127.0.0.2", true},
        {"127.0.0.2", "127.0.0.3", false},
        {"10.0.0.0/8", "127.0.0.1", false},
        {"10.0.0.0/8, ::1", "::1", true},
        {"127.0.0.0/8", "::1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.from);
        // Setting a new list starts a new session, so a refusal is logged afresh in each case even
        // when the address repeats.
        allow(c.list);
        events.clear();
        view.clearLog();
        const QString address = QString::fromLatin1(c.from);
        TcpClient peer(port, c.from, "ZVK+TS?\r");
        if (c.accepted) {
            ASSERT_TRUE(pumpUntil([&] { return events.contains(QStringLiteral("line ZVK+TS?")); }));
            // The connected event comes before the line from the same client.
            EXPECT_EQ(events.first(), QStringLiteral("connected ") + address);
            EXPECT_EQ(tcp.clientCount(), 1);
            EXPECT_TRUE(refusals().isEmpty());
            peer.socket.abort();
            // Waiting for the client count to reach 0 makes the next case start with no client
            // left.
            ASSERT_TRUE(pumpUntil([&] { return tcp.clientCount() == 0; }));
        } else {
            // For a refused peer the tool closes the socket itself, before anything is read from
            // it.
            EXPECT_TRUE(peer.waitClosedByTool()) << peer.socket.errorString().toStdString();
            pump(50);
            // A refusal emits no signal at all: no connect, line, disconnect or failure.
            EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(tcp.clientCount(), 0);
            // An empty partial line shows the refused client's bytes were never read into the
            // link.
            EXPECT_TRUE(tcp.partialLine().isEmpty());
            EXPECT_TRUE(peer.received.isEmpty());
            // Exactly one refusal is logged, carrying the client's address as the server saw it.
            EXPECT_EQ(refusals(), QStringList{Refused + address});
            EXPECT_EQ(socketsLeft(), 0);
        }
    }
}

TEST_F(TcpAllowListTest, StrangerNeitherFeedsNorEndsTheControllersLink) {
    allow("127.0.0.1");
    TcpClient controller(port, "127.0.0.1", "ZVK01");
    // The controller's "ZVK01" waits as the unfinished line of the link.
    ASSERT_TRUE(pumpUntil([&] { return tcp.partialLine() == "ZVK01"; }));
    events.clear();

    TcpClient stranger(port, "127.0.0.2", "XX\r\n");
    // The stranger sends a whole line but is closed unread.
    ASSERT_TRUE(stranger.waitClosedByTool());
    controller.socket.write("23\r");
    ASSERT_TRUE(pumpUntil([&] { return !events.isEmpty(); }));
    pump(50);
    // The controller's "23\r" completes "ZVK0123". This proves the stranger's bytes and its
    // closing neither touched the pending line nor emitted a disconnect or failure.
    EXPECT_EQ(events, QStringList{QStringLiteral("line ZVK0123")}) << "the unfinished line went on untouched";
    EXPECT_EQ(tcp.clientCount(), 1);
    EXPECT_EQ(controller.socket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(TcpAllowListTest, EachRefusedAddressIsLoggedOncePerListening) {
    allow("10.0.0.0/8");
    // Each knock connects without data and waits until the tool closes the socket.
    auto knock = [this](const char* from) {
        TcpClient peer(port, from);
        EXPECT_TRUE(peer.waitClosedByTool()) << from;
    };
    for (int i = 0; i < 5; ++i)
        knock("127.0.0.1");
    knock("127.0.0.2");
    knock("127.0.0.1");
    EXPECT_EQ(refusals(),
              (QStringList{Refused + QStringLiteral("127.0.0.1"), Refused + QStringLiteral("127.0.0.2")}));

    // A new list, or listening switched on again, is a new session: the engineer sees the refusal
    // again instead of wondering why a controller does not appear.
    allow("10.0.0.0/8, 192.168.0.0/16");
    // After a new list the same address is logged again, making 3 entries.
    knock("127.0.0.1");
    EXPECT_EQ(refusals().size(), 3);
    tcp.deactivate();
    // listen() binds port 0 again and updates the port member the knocks use. The two knocks in
    // the new session add one entry, making 4.
    listen();
    knock("127.0.0.1");
    knock("127.0.0.1");
    EXPECT_EQ(refusals().size(), 4);
    // Every refused socket has been deleted once the deferred deletes run.
    EXPECT_EQ(socketsLeft(), 0);
}
