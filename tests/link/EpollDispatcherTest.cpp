// The epoll event dispatcher under what Qt's classes ask of a dispatcher: timers (single, repeating,
// stopped from their own handler, zero intervals beside sockets), sockets (lines, large writes,
// peers that leave), events posted from other threads, and many idle sockets beside a busy one.

#include "link/EpollDispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace zvk;

namespace {

// A thread whose event loop runs on the epoll dispatcher; run() executes a function on it and
// returns once it is done.
class EpollThread {
public:
    EpollThread() {
        // Qt takes a thread's dispatcher only before start(). m_context is moved there so queued
        // calls on it run on the epoll loop.
        m_thread.setEventDispatcher(new EpollDispatcher);
        m_thread.start();
        m_context.moveToThread(&m_thread);
    }
    ~EpollThread() {
        // A wait that times out fails the test instead of hanging it. The members are destroyed
        // only after this body returns, that is, after the thread has stopped.
        m_thread.quit();
        EXPECT_TRUE(m_thread.wait(5000));
    }
    void run(const std::function<void()>& f) {
        // The caller blocks until f has returned on the epoll thread. Calling this from that
        // thread itself would deadlock.
        QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection);
    }
    QThread& thread() { return m_thread; }
    QObject& context() { return m_context; }

private:
    QThread m_thread;
    QObject m_context;
};

// Runs f on the epoll thread inside a local event loop until done() holds or ms pass; true when it
// held.
bool spin(EpollThread& t, const std::function<void(QEventLoop&)>& setup, int ms) {
    // The guard exits the loop with 1 when time runs out, and the test's own loop.quit() gives 0.
    // So ok is true only when the test finished first. Objects parented to the local loop die with
    // it on the epoll thread.
    bool ok = false;
    t.run([&] {
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, [&] { loop.exit(1); });
        guard.start(ms);
        setup(loop);
        ok = loop.exec() == 0;
    });
    return ok;
}

} // namespace

TEST(EpollDispatcher, TimersFireOnTimeRepeatAndStopFromTheirHandler) {
    EpollThread t;
    int single = 0;
    int repeats = 0;
    qint64 singleAfter = -1;
    const bool done = spin(
        t,
        [&](QEventLoop& loop) {
            // The clock lives on the heap because setup returns long before the single shot fires.
            // Its handler deletes it.
            auto* clock = new QElapsedTimer;
            clock->start();
            QTimer::singleShot(50, &loop, [&, clock] {
                ++single;
                singleAfter = clock->elapsed();
                delete clock;
            });
            auto* repeating = new QTimer(&loop);
            repeating->setInterval(10);
            QObject::connect(repeating, &QTimer::timeout, &loop, [&, repeating] {
                // After the stop, the 30 ms single shot keeps the loop running. A 10 ms timer
                // still armed would fire about three more times and push repeats past 5.
                if (++repeats == 5) {
                    repeating->stop();
                    // Something the loop still has to do after the stop.
                    QTimer::singleShot(30, &loop, [&loop] { loop.quit(); });
                }
            });
            repeating->start();
        },
        3000);
    EXPECT_TRUE(done);
    EXPECT_EQ(single, 1);
    // One millisecond of slack is allowed below the 50 ms interval.
    EXPECT_GE(singleAfter, 49);
    EXPECT_EQ(repeats, 5) << "a timer stopped in its own handler fired again";
}

TEST(EpollDispatcher, RemainingTimeAndRestartedTimers) {
    EpollThread t;
    t.run([] {
        QTimer timer;
        timer.start(10000);
        // Read at once after start(), so only a little time has passed off the 10000 ms.
        const int left = timer.remainingTime();
        EXPECT_GT(left, 9000);
        EXPECT_LE(left, 10000);
        timer.start(20000); // a restart replaces the earlier expiry
        EXPECT_GT(timer.remainingTime(), 19000);
        timer.stop();
        // A stopped QTimer reports -1.
        EXPECT_EQ(timer.remainingTime(), -1);
    });
}

TEST(EpollDispatcher, ZeroIntervalTimerDoesNotStarveSockets) {
    EpollThread t;
    int idleTicks = 0;
    QByteArray got;
    const bool done = spin(
        t,
        [&](QEventLoop& loop) {
            auto* server = new QTcpServer(&loop);
            // A failed ASSERT returns only from this lambda. The loop then runs until the guard
            // fires, and done comes out false.
            ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
            auto* idle = new QTimer(&loop);
            // A zero-interval timer is due at every pass of the loop. Sockets must still get their
            // turn beside it.
            idle->setInterval(0);
            QObject::connect(idle, &QTimer::timeout, &loop, [&] { ++idleTicks; });
            idle->start();
            QObject::connect(server, &QTcpServer::newConnection, &loop, [&, server] {
                QTcpSocket* s = server->nextPendingConnection();
                QObject::connect(s, &QTcpSocket::readyRead, &loop, [&, s] {
                    got += s->readAll();
                    // The line may arrive in several reads, so only the final '\n' ends the test.
                    if (got.endsWith('\n'))
                        loop.quit();
                });
            });
            auto* client = new QTcpSocket(&loop);
            QObject::connect(client, &QTcpSocket::connected, &loop, [client] { client->write("ZVK+TS?\r\n"); });
            client->connectToHost(QHostAddress::LocalHost, server->serverPort());
        },
        3000);
    EXPECT_TRUE(done);
    EXPECT_EQ(got, QByteArray("ZVK+TS?\r\n"));
    EXPECT_GT(idleTicks, 0);
}

TEST(EpollDispatcher, LargeWritesAndAPeerThatLeaves) {
    EpollThread t;
    // 4 MiB, far more than one socket write takes.
    const QByteArray payload(4 * 1024 * 1024, 'x');
    qint64 received = 0;
    bool peerLeft = false;
    const bool done = spin(
        t,
        [&](QEventLoop& loop) {
            auto* server = new QTcpServer(&loop);
            ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
            QObject::connect(server, &QTcpServer::newConnection, &loop, [&, server] {
                QTcpSocket* s = server->nextPendingConnection();
                // More than the kernel buffers take at once: the write notifier must carry the rest.
                s->write(payload);
                // The server disconnects only once its buffer is empty, so the client has every
                // byte before disconnected.
                QObject::connect(s, &QTcpSocket::bytesWritten, &loop, [s] {
                    if (s->bytesToWrite() == 0)
                        s->disconnectFromHost();
                });
            });
            auto* client = new QTcpSocket(&loop);
            QObject::connect(client, &QTcpSocket::readyRead, &loop, [&, client] { received += client->readAll().size(); });
            QObject::connect(client, &QTcpSocket::disconnected, &loop, [&] {
                peerLeft = true;
                loop.quit();
            });
            client->connectToHost(QHostAddress::LocalHost, server->serverPort());
        },
        10000);
    EXPECT_TRUE(done);
    EXPECT_EQ(received, payload.size());
    EXPECT_TRUE(peerLeft);
}

TEST(EpollDispatcher, EventsPostedFromAnotherThreadWakeItAtOnce) {
    EpollThread t;
    // The epoll thread sleeps in a long wait; a queued call from here must end it at once.
    std::atomic<qint64> tookMs{-1};
    QElapsedTimer clock;
    // An empty blocking call makes sure the loop is up and then waiting before the clock starts.
    t.run([] {}); // the loop runs and waits
    clock.start();
    // The post comes from the test thread. tookMs is the delay until the epoll loop ran it.
    QMetaObject::invokeMethod(&t.context(), [&] { tookMs = clock.elapsed(); }, Qt::QueuedConnection);
    QElapsedTimer wait;
    wait.start();
    while (tookMs.load() < 0 && wait.elapsed() < 5000)
        QThread::msleep(1);
    ASSERT_GE(tookMs.load(), 0);
    // Anything near a full second would mean the loop woke on a timeout rather than on the post.
    EXPECT_LT(tookMs.load(), 1000);
    // deleteLater goes through the same path.
    auto* doomed = new QObject;
    doomed->moveToThread(&t.thread());
    bool destroyed = false;
    // A direct connection runs the handler on the epoll thread, as the object is destroyed there.
    QObject::connect(doomed, &QObject::destroyed, doomed, [&] { destroyed = true; }, Qt::DirectConnection);
    doomed->deleteLater();
    wait.restart();
    while (!destroyed && wait.elapsed() < 5000)
        QThread::msleep(1);
    EXPECT_TRUE(destroyed);
}

TEST(EpollDispatcher, ManyIdleSocketsBesideABusyOne) {
    EpollThread t;
    // 500 silent clients and one busy client, 501 connections in all.
    constexpr int Idle = 500;
    int lines = 0;
    int accepted = 0;
    QTcpSocket* busy = nullptr;
    const bool done = spin(
        t,
        [&](QEventLoop& loop) {
            auto* server = new QTcpServer(&loop);
            // Backlog and pending limit are both raised to 501 so no connection waits on or is
            // refused by the server.
            server->setListenBacklogSize(Idle + 1);
            ASSERT_TRUE(server->listen(QHostAddress::LocalHost, 0));
            server->setMaxPendingConnections(Idle + 1);
            QObject::connect(server, &QTcpServer::newConnection, &loop, [&, server] {
                // Several connections can be pending on one signal, so all are taken each time.
                while (QTcpSocket* s = server->nextPendingConnection()) {
                    ++accepted;
                    QObject::connect(s, &QTcpSocket::readyRead, &loop, [&, s] {
                        // Only the busy client's server side ever receives. Each line it gets is
                        // answered until 1000 lines are counted.
                        lines += int(s->readAll().count('\n'));
                        if (lines == 1000)
                            loop.quit();
                        else
                            s->write("ZVK+TS?\n");
                    });
                }
                // The ping-pong starts only once all 501 connections are accepted, so every
                // exchange runs beside the full set of idle sockets. busy is already set, because
                // the loop runs only after setup returns.
                if (accepted == Idle + 1)
                    busy->write("ZVK=0\n");
            });
            // These clients connect and never write.
            for (int i = 0; i < Idle; ++i)
                (new QTcpSocket(&loop))->connectToHost(QHostAddress::LocalHost, server->serverPort());
            busy = new QTcpSocket(&loop);
            // The client answers every reply with another line, which keeps the exchange going.
            QObject::connect(busy, &QTcpSocket::readyRead, &loop, [busy] {
                busy->readAll();
                busy->write("ZVK=0\n");
            });
            busy->connectToHost(QHostAddress::LocalHost, server->serverPort());
        },
        20000);
    EXPECT_TRUE(done);
    EXPECT_EQ(lines, 1000);

}
