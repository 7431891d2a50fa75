// A remote session's cost: the same exchange ("ZVK+VT?" and its reply) with a simulated controller
// directly over TCP, and through the fleet service's relay (the API's session upgrade), each timed
// from the request's last byte sent to the reply's line end received. Prints median and p99 of both
// and their difference.
// Usage: bench_relay [EXCHANGES]   (default 300)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <csignal>

namespace {

// Both executable paths come from build-time macros.
const QString FleetExe = QStringLiteral(ZVK_FLEET_PATH);
const QString SimExe = QStringLiteral(ZVK_SIM_PATH);

// Checks `done` before each round, so a condition that is already true returns at once. Otherwise
// events are processed for up to 5 ms at a time until more than `ms` has elapsed.
bool pumpUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Listening on port 0 lets the system pick a free port. The probe closes on return, so the port
// stays free only until something else takes it.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Times `count` exchanges on a connected socket; received holds what came before (the greeting).
std::vector<double> exchanges(QTcpSocket& s, int count) {
    // Holds one latency in milliseconds per completed exchange; there are fewer than `count` if a
    // reply times out.
    std::vector<double> ms;
    QByteArray in;
    // The handler captures the local `in`. The `s.disconnect()` before returning removes it, along
    // with every other connection from `s`'s signals.
    QObject::connect(&s, &QTcpSocket::readyRead, [&] { in += s.readAll(); });
    for (int i = 0; i < count; ++i) {
        // Clearing before each request drops the greeting and any leftovers, so the check below
        // sees only this reply.
        in.clear();
        s.write("ZVK+VT?\r\n");
        s.flush();
        QElapsedTimer t;
        // The timer starts after `flush` returns, so the time runs from the request being handed
        // to the socket.
        t.start();
        // A reply counts as complete once it holds "VT=" and ends in a newline. A 5 s timeout ends
        // the loop early.
        if (!pumpUntil([&] { return in.contains("VT=") && in.endsWith('\n'); }, 5000)) {
            std::printf("no reply to exchange %d\n", i);
            break;
        }
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    s.disconnect();
    return ms;
}

// Sorts a copy and takes the element at floor(q × size), clamped to the last index. For 300
// values, q 0.5 picks index 150 and q 0.99 picks index 297; an empty set gives 0.
double percentile(std::vector<double> v, double q) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The exchange count is at least 10; a non-numeric argument reads as 0 and so becomes 10.
    const int count = argc > 1 ? std::max(10, atoi(argv[1])) : 300;

    // Direct: the controller dials a socket of ours.
    std::vector<double> direct;
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        QProcess sim;
        sim.start(SimExe, {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(server.serverPort())});
        if (!pumpUntil([&] { return server.hasPendingConnections(); }, 10000)) {
            std::printf("the simulator did not connect\n");
            return 1;
        }
        QTcpSocket* s = server.nextPendingConnection();
        // Low delay turns off Nagle's algorithm, so the short request is sent at once rather than
        // held back.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        direct = exchanges(*s, count);
        sim.kill();
        sim.waitForFinished();
    }

    // Through the fleet: the controller dials the service, the tool opens a session on its API.
    std::vector<double> relayed;
    {
        QTemporaryDir dir;
        const quint16 port = freePort();
        const quint16 http = freePort();
        QProcess fleet;
        fleet.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        fleet.start(FleetExe, {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                               QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(http), QStringLiteral("--db"),
                               dir.filePath(QStringLiteral("fleet.db")), QStringLiteral("--poll"), QStringLiteral("600")});
        QProcess sim;
        sim.start(SimExe, {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--seed"),
                           QStringLiteral("3")});
        // The controller's identifier, once the service holds it.
        QByteArray id;
        // Each attempt opens a new API connection, sends a request with `Connection: close`, waits
        // up to 2 s for the server to close, then parses the body after the blank line and takes
        // the first controller's `id`. Between empty attempts it sleeps 200 ms, and it keeps
        // trying for up to 20 s.
        pumpUntil(
            [&] {
                QTcpSocket api;
                api.connectToHost(QHostAddress::LocalHost, http);
                if (!api.waitForConnected(1000))
                    return false;
                api.write("GET /api/controllers HTTP/1.1\r\nHost: fleet\r\nConnection: close\r\n\r\n");
                QByteArray reply;
                QObject::connect(&api, &QTcpSocket::readyRead, [&] { reply += api.readAll(); });
                pumpUntil([&] { return api.state() == QAbstractSocket::UnconnectedState; }, 2000);
                const auto body = QJsonDocument::fromJson(reply.mid(reply.indexOf("\r\n\r\n") + 4)).object();
                const auto list = body.value(QStringLiteral("controllers")).toArray();
                if (!list.isEmpty())
                    id = list.first().toObject().value(QStringLiteral("id")).toString().toLatin1();
                if (id.isEmpty())
                    QThread::msleep(200);
                return !id.isEmpty();
            },
            20000);
        QTcpSocket tool;
        QByteArray head;
        // `head` gathers only the upgrade reply. `tool.disconnect()` then drops this handler, so
        // `exchanges` installs its own reader on the same socket.
        QObject::connect(&tool, &QTcpSocket::readyRead, [&] { head += tool.readAll(); });
        tool.connectToHost(QHostAddress::LocalHost, http);
        tool.waitForConnected(2000);
        tool.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        tool.write("GET /api/controllers/" + id +
                   "/session HTTP/1.1\r\nHost: fleet\r\nConnection: Upgrade\r\nUpgrade: zvk35-session\r\n\r\n");
        pumpUntil([&] { return head.contains("\r\n\r\n"); }, 5000);
        tool.disconnect();
        // A 101 status means the service switched the connection to the session, so bytes from
        // here on travel to and from the controller.
        if (!head.startsWith("HTTP/1.1 101")) {
            std::printf("the session did not open: %s\n", head.left(200).constData());
            return 1;
        }
        relayed = exchanges(tool, count);
        // The service is terminated and the simulator killed once the relayed exchanges are done;
        // the temporary database goes with `dir` at the end of the block.
        fleet.terminate();
        fleet.waitForFinished();
        sim.kill();
        sim.waitForFinished();
    }

    std::printf("exchanges: %d each (the simulated controller takes its own time to answer)\n", count);
    std::printf("  direct         median %.2f ms, p99 %.2f ms\n", percentile(direct, 0.5), percentile(direct, 0.99));
    std::printf("  through relay  median %.2f ms, p99 %.2f ms\n", percentile(relayed, 0.5), percentile(relayed, 0.99));
    // The added cost is the difference between the two percentiles, not a percentile of
    // per-exchange differences.
    std::printf("  relay adds     median %.2f ms, p99 %.2f ms\n", percentile(relayed, 0.5) - percentile(direct, 0.5),
                percentile(relayed, 0.99) - percentile(direct, 0.99));
    return 0;
}
