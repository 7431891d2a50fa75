// Several fleet nodes on one PostgreSQL store, each part in its own process on this machine (the
// PostgreSQL server is a private one, as the tests start it):
//   steady    two nodes, N controllers each (the simulator's fleet dialling each node), polled every P
//             seconds: blocks stored a second and request-to-commit p99 per node, and whether every
//             block was stored; then one node on SQLite with N controllers, side by side
//   failover  N controllers through HAProxy (Debian's haproxy) to two nodes; one node is killed:
//             the time until every controller has redialled and been polled by the other, the blocks
//             committed before the kill still there, the polls missed meanwhile
// Usage: bench_nodes [steady|failover|all] [--controllers N] [--seconds S] [--poll P]

#include "PostgresCluster.h"
#include "fleet/Store.h"
#include "fleet_processes.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

using namespace bench;

namespace {

// Both executable paths come from build-time macros, so the benchmark runs the fleet service and
// simulator it was built with.
const QString FleetExe = QStringLiteral(ZVK_FLEET_PATH);
const QString SimExe = QStringLiteral(ZVK_SIM_PATH);

// Defaults used when `main` gets no flags; `failover` receives a copy whose controller count is
// capped at 8000.
struct Options {
    QString scenario = QStringLiteral("all");
    int controllers = 10000;
    int seconds = 120;
    int poll = 10;
};

// Every node listens on loopback at its own port and gets the same `--db` value as the others in a
// run: a PostgreSQL database name for shared-store nodes or a file path for the SQLite node. The
// poll period comes from the options; the remaining flags are fixed.
QStringList nodeArguments(const Options& o, quint16 port, const QString& db, const QString& node) {
    return {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--db"), db,
            QStringLiteral("--poll"), QString::number(o.poll), QStringLiteral("--node"), node,
            QStringLiteral("--http"), QStringLiteral("off"), QStringLiteral("--keep-days"), QStringLiteral("0"),
            QStringLiteral("--lease-seconds"), QStringLiteral("15")};
}

QString target(quint16 port) {
    return QStringLiteral("127.0.0.1:%1").arg(port);
}

// Opens its own `Store` on the location rather than asking a node, so it can run after the nodes
// have stopped or been killed. Returns -1 when the store cannot be opened.
qint64 count(const QString& location, const QByteArray& where) {
    QString error;
    auto store = zvk::fleet::Store::open(location, &error);
    if (!store)
        return -1;
    qint64 n = 0;
    // An empty `where` means no upper bound. Otherwise `where` is read as the upper limit passed
    // to `blocks`; `failover` passes a millisecond timestamp here.
    const qint64 to = where.isEmpty() ? std::numeric_limits<qint64>::max() : where.toLongLong();
    store->blocks(std::nullopt, 0, to, [&](const zvk::fleet::StoredBlock&) {
        ++n;
        return true;
    });
    return n;
}

// The rate is committed blocks over the window's length; for example, 12000 committed in a 120 s
// window prints 100.0. The yes/no compares the `stored` figure given by the caller with the node's
// last "blocks" figure for equality.
void printNode(const char* name, const Window& w, Figures end, double stored) {
    std::printf("  %-22s blocks stored a second %.1f, request to commit median %.0f ms, p99 %.0f ms, max %.0f ms, "
                "CPU %.1f %%; every block stored: %s\n",
                name, (end["committed"]) / w.seconds, end["commit_p50_ms"], end["commit_p99_ms"], end["commit_max_ms"],
                w.cpuShare * 100, stored == figure(w.service.last, "blocks") ? "yes" : "NO");
}

// Runs two nodes sharing one PostgreSQL database, each dialled by its own simulated fleet, and
// measures both over the same window. It then repeats the run with a single node on a SQLite file
// for comparison.
void steady(const Options& o, zvk::fleet::test::PostgresCluster& pg) {
    QString error;
    const QString db = pg.createDatabase(&error);
    if (db.isEmpty()) {
        std::printf("steady: no database: %s\n", qPrintable(error));
        return;
    }
    const quint16 portA = freePort();
    const quint16 portB = freePort();
    FleetProcess a(FleetExe, nodeArguments(o, portA, db, QStringLiteral("node-a")));
    FleetProcess b(FleetExe, nodeArguments(o, portB, db, QStringLiteral("node-b")));
    SimFleet simA(SimExe, o.controllers, target(portA), 1, o.poll);
    SimFleet simB(SimExe, o.controllers, target(portB), 2, o.poll);
    // Allows each node up to 240 s to hold every controller; if node A falls short, node B is not
    // waited on. On failure the last figures read are printed.
    if (!a.waitHeld(o.controllers, 240000) || !b.waitHeld(o.controllers, 240000)) {
        std::printf("steady: not every controller held (%.0f and %.0f of %d)\n", figure(a.last, "controllers"),
                    figure(b.last, "controllers"), o.controllers);
        return;
    }
    // Lets one full poll period plus 2 s pass before measuring, so the windows open on steady
    // polling rather than on the dial-in.
    pump(o.poll * 1000 + 2000);
    // Both windows are opened before the same single pump and closed one after the other, so the
    // two nodes are measured over the same stretch.
    Window wa(a);
    Window wb(b);
    pump(o.seconds * 1000);
    const Figures ea = wa.close();
    const Figures eb = wb.close();
    // The nodes are stopped before the totals are printed and before `count` opens the store
    // itself.
    a.stop();
    b.stop();
    std::printf("steady: two nodes on one PostgreSQL, %d controllers each, polled every %d s, %.0f s window\n",
                o.controllers, o.poll, wa.seconds);
    printNode("node A (PostgreSQL)", wa, ea, figure(a.last, "stored"));
    printNode("node B (PostgreSQL)", wb, eb, figure(b.last, "stored"));
    // `count(db, {})` counts every block in the database. It is printed beside the sum of both
    // nodes' "blocks" figures, so the two can be compared.
    std::printf("  blocks in the store %lld, received by the nodes %.0f\n", static_cast<long long>(count(db, {})),
                figure(a.last, "blocks") + figure(b.last, "blocks"));

    // The temporary directory, and with it the SQLite file, lasts until the function returns,
    // which is after the single node has stopped.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fleet.db"));
    const quint16 port = freePort();
    FleetProcess one(FleetExe, nodeArguments(o, port, file, QStringLiteral("single")));
    SimFleet sim(SimExe, o.controllers, target(port), 3, o.poll);
    if (!one.waitHeld(o.controllers, 240000)) {
        std::printf("steady: the SQLite node held only %.0f\n", figure(one.last, "controllers"));
        return;
    }
    pump(o.poll * 1000 + 2000);
    Window w(one);
    pump(o.seconds * 1000);
    const Figures e = w.close();
    one.stop();
    printNode("one node (SQLite)", w, e, figure(one.last, "stored"));
}

// Puts HAProxy in front of two nodes that share one database, kills node A once every controller
// is held, then measures how long node B takes to hold them all. It also checks that blocks
// committed up to the kill survive, and estimates the polls missed in between.
void failover(const Options& o, zvk::fleet::test::PostgresCluster& pg) {
    const QString haproxy = QStringLiteral("/usr/sbin/haproxy");
    if (!QFile::exists(haproxy)) {
        std::printf("failover: needs Debian's haproxy (apt-get install haproxy)\n");
        return;
    }
    QString error;
    const QString db = pg.createDatabase(&error);
    if (db.isEmpty()) {
        std::printf("failover: no database: %s\n", qPrintable(error));
        return;
    }
    // One port is HAProxy's front, which the simulator dials; the other two belong to the nodes
    // behind it.
    const quint16 front = freePort();
    const quint16 portA = freePort();
    const quint16 portB = freePort();
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("haproxy.cfg"));
    {
        QFile f(config);
        f.open(QIODevice::WriteOnly);
        // The config is written as plain TCP with least-connections balancing and health checks
        // every 1 s; a server is marked down after 2 failed checks and up after 2 good ones.
        // `redispatch` with 3 retries lets a failed connect go to the other server. `maxconn` 9000
        // sits above the 8000 cap set in `main`.
        f.write(QStringLiteral("global\n  maxconn 9000\n"
                               "defaults\n  mode tcp\n  timeout connect 2s\n  timeout client 1h\n  timeout server 1h\n"
                               "  option redispatch\n  retries 3\n"
                               "frontend controllers\n  bind 127.0.0.1:%1\n  default_backend fleet\n"
                               "backend fleet\n  balance leastconn\n"
                               "  server node-a 127.0.0.1:%2 check inter 1s fall 2 rise 2\n"
                               "  server node-b 127.0.0.1:%3 check inter 1s fall 2 rise 2\n")
                    .arg(front)
                    .arg(portA)
                    .arg(portB)
                    .toLatin1());
    }
    auto a = std::make_unique<FleetProcess>(FleetExe, nodeArguments(o, portA, db, QStringLiteral("node-a")));
    FleetProcess b(FleetExe, nodeArguments(o, portB, db, QStringLiteral("node-b")));
    // HAProxy once both nodes listen, and a moment for its checks to find them up.
    QProcess proxy;
    proxy.setProcessChannelMode(QProcess::ForwardedChannels);
    // `-db` keeps HAProxy in the foreground as a child of this process, so `terminate` and
    // `waitForFinished` can stop it.
    proxy.start(haproxy, {QStringLiteral("-db"), QStringLiteral("-f"), config});
    proxy.waitForStarted();
    pump(3000);
    SimFleet sim(SimExe, o.controllers, target(front), 4, o.poll);
    // Each round pumps events for 500 ms, then reads both nodes' figures afresh and compares their
    // sum with the fleet size, for up to 240 s. The failure message prints the last cached
    // figures.
    const bool held = pumpUntil(
        [&] {
            pump(500);
            return figure(a->figures(), "controllers") + figure(b.figures(), "controllers") >= o.controllers;
        },
        240000);
    if (!held) {
        std::printf("failover: not every controller held (%.0f + %.0f of %d)\n", figure(a->last, "controllers"),
                    figure(b.last, "controllers"), o.controllers);
        return;
    }
    pump(o.poll * 1000 + 2000);
    // These values are read just before the kill: A's controller count is reported, and B's block
    // count is the baseline for what B receives afterwards.
    const double onA = figure(a->figures(), "controllers");
    const double bBefore = figure(b.figures(), "blocks");
    // The kill time becomes the upper limit for both counts, so blocks committed after the kill
    // are excluded and the two counts cover the same blocks.
    const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
    a->kill();
    const qint64 before = count(db, QByteArray::number(killedAt));
    QElapsedTimer clock;
    // The clock starts after the first count returns, so the time that count takes is not part of
    // the redial time.
    clock.start();
    const bool moved = b.waitHeld(o.controllers, 300000, 200);
    const double seconds = double(clock.elapsed()) / 1000.0;
    // One more poll period gives node B time to poll the moved controllers before the second count
    // and the received total are taken.
    pump(o.poll * 1000);
    const qint64 after = count(db, QByteArray::number(killedAt));
    const double received = figure(b.figures(), "blocks") - bBefore;
    // The expected count is polls per second times the stretch; for example, 8000 controllers
    // polled every 10 s is 800 a second, and with a 5 s redial that gives 800 × 15 = 12000.
    const double expected = double(o.controllers) / o.poll * (seconds + o.poll);
    b.stop();
    proxy.terminate();
    proxy.waitForFinished();
    std::printf("failover: %d controllers through HAProxy to two nodes on one PostgreSQL; node A (holding %.0f) "
                "killed\n",
                o.controllers, onA);
    std::printf("  every controller redialled and polled by node B after %.1f s%s\n", seconds,
                moved ? "" : " (NOT all)");
    // Blocks received before the kill by the node that lives on are committed after the first count,
    // so the second may be larger; a smaller one would be a loss.
    std::printf("  blocks received before the kill and committed: %lld right after it, %lld later (%s)\n",
                static_cast<long long>(before), static_cast<long long>(after), after >= before ? "none lost" : "LOST");
    // Missed polls are clamped at zero, since B may store more than the estimate.
    std::printf("  polls in the %.0f s after the kill: %.0f stored of about %.0f due (%.0f missed while redialling)\n",
                seconds + o.poll, received, expected, std::max(0.0, expected - received));
}

} // namespace

int main(int argc, char** argv) {
    // The descriptor limit is raised before any process or socket is created.
    raiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments().mid(1);
    // A known flag takes the next argument, and a missing value reads as 0. Any other argument
    // becomes the scenario, with the last one winning; an unknown scenario runs nothing and exits
    // with 0.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const auto next = [&] { return i + 1 < args.size() ? args[++i] : QString(); };
        if (args[i] == QLatin1String("--controllers"))
            o.controllers = next().toInt();
        else if (args[i] == QLatin1String("--seconds"))
            o.seconds = next().toInt();
        else if (args[i] == QLatin1String("--poll"))
            o.poll = next().toInt();
        else
            o.scenario = args[i];
    }
    QString why;
    // A null cluster ends the run with status 1 before either scenario starts.
    auto* pg = zvk::fleet::test::PostgresCluster::instance(&why);
    if (!pg) {
        std::printf("no PostgreSQL server can run here: %s\n", qPrintable(why));
        return 1;
    }
    if (o.scenario == QLatin1String("steady") || o.scenario == QLatin1String("all"))
        steady(o, *pg);
    if (o.scenario == QLatin1String("failover") || o.scenario == QLatin1String("all")) {
        Options f = o;
        // HAProxy holds two descriptors a controller, within the same open-file limit.
        f.controllers = std::min(o.controllers, 8000);
        failover(f, *pg);
    }
    return 0;
}
