// The fleet service under a simulated fleet, both in their own processes on this machine:
//   steady     N controllers polled every P seconds for S seconds: polls a second, request-to-commit
//              latency (median, 99th percentile), the service's CPU share of one core, its resident
//              memory, rows and bytes stored per million blocks, and whether every poll was stored
//   storm      the service restarted under N connected controllers: time until every one has been
//              polled again
//   isolation  N/2 well-behaved controllers beside 1 000 that never answer and one connection
//              flooding 100 000 lines a second: the well-behaved ones' latency
// Usage: bench_fleet [steady|storm|isolation|all] [--controllers N] [--seconds S] [--poll P]
//                    [--threads T] [--event-loop epoll|qt]
// Run it with a descriptor limit above twice N (ulimit -n).

#include "fleet/Store.h"
#include "fleet_processes.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

using namespace bench;

namespace {

// Both executables' paths are fixed when the bench is built, so each scenario starts its service
// and simulator fleets from the same binaries.
const QString FleetExe = QStringLiteral(ZVK_FLEET_PATH);
const QString SimExe = QStringLiteral(ZVK_SIM_PATH);

// Command-line defaults; a threads value of 0 leaves out --threads so the service uses its own
// default, and any argument that is not an option becomes the scenario.
struct Options {
    QString scenario = QStringLiteral("all");
    int controllers = 10000;
    int seconds = 300;
    int poll = 10;
    int threads = 0;
    QString loop = QStringLiteral("epoll");
};

// Builds the service's arguments with its HTTP side off; storm passes the same port and database
// to the restarted service, so it finds the first service's stored data.
QStringList serveArguments(const Options& o, quint16 port, const QString& db) {
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--db"), db,
                     QStringLiteral("--poll"), QString::number(o.poll), QStringLiteral("--event-loop"), o.loop,
                     QStringLiteral("--http"), QStringLiteral("off")};
    if (o.threads > 0)
        args << QStringLiteral("--threads") << QString::number(o.threads);
    return args;
}

QString target(quint16 port) {
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// A connection that floods the service with short lines, and comes back whenever it is closed.
class Flooder : public QObject {
public:
    // The timer fires every 10 ms, 100 times a second, so the rate is split per tick: 100 000
    // lines a second gives 1 000 lines a tick, and any rate under 100 gives 0.
    Flooder(quint16 port, int linesPerSecond) : m_port(port), m_perTick(linesPerSecond / 100) {
        connect(&m_socket, &QTcpSocket::disconnected, this, [this] { ++closes; });
        connect(&m_tick, &QTimer::timeout, this, [this] {
            // A closed connection is counted in closes and opened again on the next tick, so the
            // flood keeps coming back after the service closes it.
            if (m_socket.state() == QAbstractSocket::UnconnectedState)
                m_socket.connectToHost(QHostAddress::LocalHost, m_port);
            // Writes only while less than 1 MiB is queued, so the socket's buffer stays bounded if
            // the service stops reading; sent counts lines queued, not lines the service received.
            if (m_socket.state() == QAbstractSocket::ConnectedState && m_socket.bytesToWrite() < 1 << 20) {
                m_socket.write(QByteArray("JUNK LINE 0123456789\r\n").repeated(m_perTick));
                sent += m_perTick;
            }
        });
        m_tick.start(10);
    }
    qint64 sent = 0;
    int closes = 0;

private:
    quint16 m_port;
    int m_perTick;
    QTcpSocket m_socket;
    QTimer m_tick;
};

// Waits for the whole fleet to be held, lets one full poll period plus 2 s pass so every
// controller's phase falls inside the window, then takes differences of the service's figures
// between the window's start and end.
void steady(const Options& o) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("fleet.db"));
    const quint16 port = freePort();
    FleetProcess service(FleetExe, serveArguments(o, port, db));
    SimFleet sim(SimExe, o.controllers, target(port), 1, o.poll);
    QElapsedTimer clock;
    clock.start();
    if (!service.waitHeld(o.controllers, 180000)) {
        std::printf("steady: only %.0f of %d controllers held after 180 s\n", figure(service.last, "controllers"),
                    o.controllers);
        return;
    }
    std::printf("steady: %d controllers held after %.1f s\n", o.controllers, double(clock.elapsed()) / 1000.0);
    pump(o.poll * 1000 + 2000); // a whole period, so every phase is in the window
    Window w(service);
    pump(o.seconds * 1000);
    auto end = w.close();
    const double polls = end["blocks"] - w.start["blocks"];
    // Memory is read from the running process before it is stopped, while its pid still exists.
    const long rss = statusKiB(service.pid(), "VmRSS:");
    const long hwm = statusKiB(service.pid(), "VmHWM:");
    const double failures = end["failures"] - w.start["failures"];
    // Stopping the service first lets blocks and stored be taken from its final figures and lets
    // the database be opened after the service has exited.
    service.stop();
    const double blocks = figure(service.last, "blocks");
    const double stored = figure(service.last, "stored");

    QString error;
    // If the store does not open, size stays zero and the per-million line below is skipped.
    auto store = zvk::fleet::Store::open(db, &error);
    const auto size = store ? store->size() : zvk::fleet::Store::Size{};
    std::printf("steady: %d controllers every %d s, %.0f s window (event loop %s)\n", o.controllers, o.poll, w.seconds,
                qPrintable(o.loop));
    std::printf("  polls completed a second      %.1f (expected %.1f)\n", polls / w.seconds,
                double(o.controllers) / o.poll);
    std::printf("  failed polls in the window     %.0f\n", failures);
    std::printf("  request to commit             median %.0f ms, p99 %.0f ms, max %.0f ms\n", end["commit_p50_ms"],
                end["commit_p99_ms"], end["commit_max_ms"]);
    std::printf("  request to reply              median %.0f ms, p99 %.0f ms\n", end["reply_p50_ms"], end["reply_p99_ms"]);
    std::printf("  service CPU                   %.1f %% of one core\n", w.cpuShare * 100);
    std::printf("  service resident memory       %.0f MB (peak %.0f MB)\n", double(rss) / 1024, double(hwm) / 1024);
    std::printf("  blocks received / stored      %.0f / %.0f (%s)\n", blocks, stored,
                blocks == stored ? "every block stored" : "BLOCKS MISSING");
    if (size.blocks > 0)
        std::printf("  per million blocks            %.0f rows, %.0f MB\n", 1e6,
                    double(size.bytes) / double(size.blocks) * 1e6 / 1e6);
}

// Keeps the service behind a unique_ptr so it can be replaced by a fresh process on the same port
// and database while the simulated fleet stays connected and redials.
void storm(const Options& o) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("fleet.db"));
    const quint16 port = freePort();
    auto service = std::make_unique<FleetProcess>(FleetExe, serveArguments(o, port, db));
    SimFleet sim(SimExe, o.controllers, target(port), 1, o.poll);
    if (!service->waitHeld(o.controllers, 180000)) {
        std::printf("storm: only %.0f of %d controllers held\n", figure(service->last, "controllers"), o.controllers);
        return;
    }
    pump(3000);
    service->stop();
    QElapsedTimer clock;
    // The clock starts after the old service has stopped, so the reported time includes the new
    // process's startup as well as the redial and the first polls.
    clock.start();
    service = std::make_unique<FleetProcess>(FleetExe, serveArguments(o, port, db));
    const bool all = service->waitHeld(o.controllers, 300000, 100);
    std::printf("storm: %d controllers redialled into a restarted service: %s %.1f s\n", o.controllers,
                all ? "every one polled after" : "NOT all polled after", double(clock.elapsed()) / 1000.0);
    std::printf("  held %.0f, blocks %.0f, failures %.0f\n", figure(service->last, "controllers"),
                figure(service->last, "blocks"), figure(service->last, "failures"));
}

// Runs half the fleet as well-behaved controllers beside 1 000 started with the no-reply fault,
// but waits only for the well-behaved half to be held. The flood begins after that, and the
// measured window is capped at 120 s.
void isolation(const Options& o) {
    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("fleet.db"));
    const quint16 port = freePort();
    FleetProcess service(FleetExe, serveArguments(o, port, db));
    const int good = o.controllers / 2;
    SimFleet wellBehaved(SimExe, good, target(port), 1, o.poll);
    SimFleet silent(SimExe, 1000, target(port), 2, o.poll, {QStringLiteral("--fault"), QStringLiteral("no-reply")});
    if (!service.waitHeld(good, 180000)) {
        std::printf("isolation: only %.0f of %d controllers held\n", figure(service.last, "controllers"), good);
        return;
    }
    Flooder flooder(port, 100000);
    pump(o.poll * 1000 + 2000);
    Window w(service);
    pump(std::min(o.seconds, 120) * 1000);
    auto end = w.close();
    std::printf("isolation: %d well-behaved, 1 000 silent, one flooding %d lines a second, %.0f s\n", good, 100000,
                w.seconds);
    // The expected rate counts only the well-behaved controllers: 5 000 of them polled every 10 s
    // expect 500 a second.
    std::printf("  well-behaved polls a second   %.1f (expected %.1f)\n", (end["blocks"] - w.start["blocks"]) / w.seconds,
                double(good) / o.poll);
    std::printf("  request to commit             median %.0f ms, p99 %.0f ms\n", end["commit_p50_ms"], end["commit_p99_ms"]);
    std::printf("  flood lines sent, closes       %lld, %d; connections closed for a limit %.0f\n",
                static_cast<long long>(flooder.sent), flooder.closes, end["limit_closes"]);
    std::printf("  service CPU                   %.1f %% of one core\n", w.cpuShare * 100);
}

} // namespace

// Each option consumes the argument after it, and an option with no following argument reads an
// empty string, which toInt turns into 0. Any other argument replaces the scenario, so the last
// such argument decides it.
int main(int argc, char** argv) {
    // Raises the descriptor limit before any sockets or child processes exist, since every
    // controller holds a descriptor in the service and in the simulator.
    raiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto next = [&] { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == QLatin1String("--controllers"))
            o.controllers = next().toInt();
        else if (a == QLatin1String("--seconds"))
            o.seconds = next().toInt();
        else if (a == QLatin1String("--poll"))
            o.poll = next().toInt();
        else if (a == QLatin1String("--threads"))
            o.threads = next().toInt();
        else if (a == QLatin1String("--event-loop"))
            o.loop = next();
        else
            o.scenario = a;
    }
    // Scenarios run one after another in this order, each with its own temporary database and
    // port; an unknown scenario name runs none of them and still returns 0.
    if (o.scenario == QLatin1String("steady") || o.scenario == QLatin1String("all"))
        steady(o);
    if (o.scenario == QLatin1String("storm") || o.scenario == QLatin1String("all"))
        storm(o);
    if (o.scenario == QLatin1String("isolation") || o.scenario == QLatin1String("all"))
        isolation(o);
    return 0;
}
