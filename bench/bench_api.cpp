// The fleet's HTTP API and /metrics under a polled fleet, each part in its own process on this machine:
// the service (zvk35-fleet serve), N controllers played by this program in a child process and polled
// every P seconds, and this program as the API's client. The store is seeded first with the N
// controllers and one more that has a week of blocks every 10 s.
//   list      GET /api/controllers: median and 99th percentile over R requests on one connection
//   history   GET /api/controllers/{id}/history over a week at 1 920 steps: median and p99
//   metrics   GET /metrics: size, time to answer, and the service's CPU with a scrape every 15 s
//             against the same time without one
// Usage: bench_api [--controllers N] [--poll P] [--requests R] [--scrape-seconds S]
// The polls' own figures (request to commit) are printed for each phase, from the service's stats.

#include "BlockBuilder.h"
#include "fleet/FleetReports.h"
#include "fleet/SqliteStore.h"
#include "status/StatusIndicators.h"
#include "link/EpollDispatcher.h"
#include "status/StatusDecoder.h"
#include "fleet_processes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace zvk;
using namespace zvk::fleet;
using namespace bench;

namespace {

const QString FleetExe = QStringLiteral(ZVK_FLEET_PATH);
// An id far above the 1 to N the players answer as, so its week of seeded history stays apart from
// them; it still fits in a qint32.
constexpr qint32 HistoryController = 2000000000;

// The status reply a controller with this id sends: the id is written at byte 14, and t1 at bytes
// 23 and 103, with t1 + 1 at byte 25.
test::BlockBuilder siteBlock(qint32 id, int t1) {
    test::BlockBuilder b;
    b.version(20, 20, 1).allLinks().set32(14, quint32(id)).set(23, t1).set(25, t1 + 1).set(103, t1);
    // Every tenth site has its door open: alarms in the list and the metrics.
    b.set16(18, id % 10 == 0 ? 0x0FEA : 0x0FEB).set16(20, 0x01EB).set16(104, 0x01EB);
    b.set16(26, 228).set16(28, 229).set16(30, 230).set(134, 0x11).set32(58, 538);
    return b;
}

// Pairs the raw reply with the record decoded from it at timeMs, so the seeded store holds both
// halves of a block.
StoredBlock storedBlock(qint32 id, qint64 timeMs, int t1) {
    StoredBlock block{id, timeMs, siteBlock(id, t1).reply(), {}};
    StatusView view;
    block.record = DecodirovanieUL(block.block, view, DecodeContext{true, false, QDateTime::fromMSecsSinceEpoch(timeMs)})
                       .record;
    return block;
}

// ---- The controllers, in a child process: each connects and answers every status request.

int play(int count, quint16 port) {
    std::vector<QTcpSocket*> sockets;
    std::vector<QByteArray> replies;
    sockets.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const qint32 id = i + 1;
        replies.push_back(siteBlock(id, 15 + id % 20).reply() + "\r\n");
        auto* s = new QTcpSocket;
        // The reply is captured by copy, and one is written for each "ZVK+TS?" found in a read, so
        // two requests that arrive in one read each get an answer.
        QObject::connect(s, &QTcpSocket::readyRead, s, [s, reply = replies.back()] {
            const QByteArray in = s->readAll();
            for (qsizetype at = in.indexOf("ZVK+TS?"); at >= 0; at = in.indexOf("ZVK+TS?", at + 1))
                s->write(reply);
        });
        s->connectToHost(QHostAddress::LocalHost, port);
        sockets.push_back(s);
        // Running the event loop every 500 connects lets the pending connects progress in batches
        // instead of all N waiting for exec.
        if (i % 500 == 499)
            QCoreApplication::processEvents();
    }
    // Runs until the parent kills this process after the last phase.
    return QCoreApplication::exec();
}

// ---- A blocking HTTP client: the bench measures what a client waits.

struct Reply {
    int status = 0;
    QByteArray body;
};

class Client {
public:
    // Waits at most 5 s for the connection; a failure is not reported here, and get then answers
    // with status 0.
    explicit Client(quint16 port) { m_socket.connectToHost(QHostAddress::LocalHost, port); m_socket.waitForConnected(5000); }
    // One request on the kept connection, waiting up to 30 s per read. The status is taken from
    // bytes 9 to 11 of the status line: "HTTP/1.1 200 OK" gives "200". A missing Content-Length
    // gives size 0 and an empty body. Headers that never end give status 0.
    Reply get(const QByteArray& target) {
        m_socket.write("GET " + target + " HTTP/1.1\r\nHost: bench\r\n\r\n");
        m_socket.flush();
        QByteArray in;
        qsizetype end = -1;
        while ((end = in.indexOf("\r\n\r\n")) < 0 && m_socket.waitForReadyRead(30000))
            in += m_socket.readAll();
        Reply r;
        if (end < 0)
            return r;
        r.status = in.mid(9, 3).toInt();
        static const QRegularExpression length(QStringLiteral("(?i)content-length: *([0-9]+)"));
        const qsizetype size = length.match(QString::fromLatin1(in.left(end))).captured(1).toLongLong();
        while (in.size() < end + 4 + size && m_socket.waitForReadyRead(30000))
            in += m_socket.readAll();
        r.body = in.mid(end + 4, size);
        return r;
    }

private:
    QTcpSocket m_socket;
};

struct Timing {
    double median = 0, p99 = 0, max = 0;
    qsizetype bytes = 0;
};

// Each request is timed from the write to the whole body. bytes keeps the size of the last reply
// only.
Timing measure(Client& client, const QByteArray& target, int requests) {
    std::vector<double> ms;
    Timing t;
    for (int i = 0; i < requests; ++i) {
        QElapsedTimer clock;
        clock.start();
        const Reply r = client.get(target);
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
        if (r.status != 200)
            std::printf("  %s answered %d\n", target.constData(), r.status);
        t.bytes = r.body.size();
        // Keeps this process's event loop turning between requests.
        QCoreApplication::processEvents();
    }
    std::sort(ms.begin(), ms.end());
    t.median = ms[ms.size() / 2];
    // The index is 99 % of the count, capped at the last one: 50 requests give 49 and 10 give 9,
    // so below 100 requests p99 equals max.
    t.p99 = ms[std::min(ms.size() - 1, std::size_t(double(ms.size()) * 0.99))];
    t.max = ms.back();
    return t;
}

// Keys the service did not report print as 0.
void printPolls(const char* phase, const std::map<std::string, double>& f) {
    std::printf("  polls meanwhile (%s): %.0f committed, request to commit median %.0f ms, p99 %.0f ms\n", phase,
                f.count("committed") ? f.at("committed") : 0.0, f.count("commit_p50_ms") ? f.at("commit_p50_ms") : 0.0,
                f.count("commit_p99_ms") ? f.at("commit_p99_ms") : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    // Done before the --play branch, so the child that holds N sockets also gets the raised limit
    // and the epoll dispatcher.
    raiseDescriptorLimit();
    // Must be set before the application object is constructed so that it takes effect.
    QCoreApplication::setEventDispatcher(new EpollDispatcher);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--play"))
        return play(args.value(1).toInt(), quint16(args.value(2).toUInt()));

    int controllers = 10000, poll = 10, requests = 50, scrapeSeconds = 120;
    // Options are read as pairs from the front. An unknown option is skipped along with its value,
    // and a value that is not a number becomes 0.
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--controllers"))
            controllers = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--poll"))
            poll = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--requests"))
            requests = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--scrape-seconds"))
            scrapeSeconds = args[i + 1].toInt();
    }

    // A decode microbenchmark that needs neither store nor service. Each figure is the mean of
    // 2000 passes in microseconds.
    if (args.value(0) == QLatin1String("--decode")) {
        const StoredBlock b = storedBlock(7, QDateTime::currentMSecsSinceEpoch(), 20);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 2000; ++i)
            decodeStored(b);
        std::printf("decodeStored %.1f us\n", double(t.nsecsElapsed()) / 2000 / 1000);
        const StatusView blank;
        StatusView scratch;
        t.restart();
        for (int i = 0; i < 2000; ++i) {
            // Resetting from a blank view makes each decode start fresh, so the figure covers the
            // copy and the decode together.
            scratch = blank;
            DecodirovanieUL(b.block, scratch, DecodeContext{true, false, QDateTime::currentDateTime()});
        }
        std::printf("copy+decode %.1f us\n", double(t.nsecsElapsed()) / 2000 / 1000);
        t.restart();
        for (int i = 0; i < 2000; ++i)
            statusIndicatorStates(scratch);
        std::printf("states %.1f us\n", double(t.nsecsElapsed()) / 2000 / 1000);
        t.restart();
        for (int i = 0; i < 2000; ++i)
            statusIndicators(scratch);
        std::printf("indicators %.1f us\n", double(t.nsecsElapsed()) / 2000 / 1000);
        t.restart();
        // Construction and destruction only: the cost of a fresh view.
        for (int i = 0; i < 2000; ++i)
            StatusView v;
        std::printf("new view %.1f us\n", double(t.nsecsElapsed()) / 2000 / 1000);
        return 0;
    }

    QTemporaryDir dir;
    const QString db = dir.filePath(QStringLiteral("fleet.db"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        QElapsedTimer clock;
        clock.start();
        QString error;
        auto store = SqliteStore::open(db, &error);
        if (!store) {
            std::printf("cannot open the store: %s\n", qPrintable(error));
            return 1;
        }
        StoreBatch batch;
        const StoredBlock sample = storedBlock(HistoryController, now, 20);
        // 7 × 86400 s at 10 s steps is 60480 blocks, the 7 × 8640 printed later. T1_1 cycles
        // through 15 to 27 in 13 steps, so the history is not flat.
        for (qint64 t = now - 7 * 86400 * 1000LL; t < now; t += 10000) {
            StoredBlock b = sample;
            b.timeMs = t;
            b.record.set(StatusField::T1_1, 15 + double((t / 10000) % 13));
            batch.blocks.append(b);
        }
        ControllerUpdate history;
        history.id = HistoryController;
        history.seenMs = now;
        // The history controller counts as polled 10 s ago.
        history.lastPollMs = now - 10000;
        history.firmware = QStringLiteral("20.20.1");
        batch.controllers.append(history);
        // Each of the N controllers gets one block and a last poll a minute old. The polls during
        // the run then replace them with new blocks.
        for (qint32 id = 1; id <= controllers; ++id) {
            batch.blocks.append(storedBlock(id, now - 60000, 15 + id % 20));
            ControllerUpdate u;
            u.id = id;
            u.seenMs = now - 60000;
            u.lastPollMs = now - 60000;
            u.firmware = QStringLiteral("20.20.1");
            batch.controllers.append(u);
        }
        // The whole seed is written in one batch.
        if (!store->write(batch, nullptr)) {
            std::printf("cannot seed the store: %s\n", qPrintable(store->lastError()));
            return 1;
        }
        std::printf("store seeded: %d controllers and a week of blocks every 10 s of one more (%lld blocks) in %.1f s\n",
                    controllers, static_cast<long long>(batch.blocks.size()), double(clock.elapsed()) / 1000);
    }

    const quint16 port = freePort();
    const quint16 http = freePort();
    // The service takes controllers on port and HTTP on http, both on loopback.
    FleetProcess service(FleetExe, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                                    QStringLiteral("--db"), db, QStringLiteral("--poll"), QString::number(poll),
                                    QStringLiteral("--http"), QStringLiteral("127.0.0.1:%1").arg(http),
                                    QStringLiteral("--keep-days"), QStringLiteral("0")});
    // A second for the service to start listening before the players connect.
    pump(1000);
    QProcess players;
    players.setProcessChannelMode(QProcess::ForwardedChannels);
    // The players are this same executable in --play mode, with its output forwarded to this
    // one's.
    players.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--play"), QString::number(controllers), QString::number(port)});
    players.waitForStarted();
    QElapsedTimer held;
    held.start();
    // figures() refreshes last, which the next line prints. The wait ends when all N are held, or
    // after 180 s.
    while (service.figures()["controllers"] < controllers && held.elapsed() < 180000)
        pump(1000);
    std::printf("%.0f of %d controllers held after %.1f s, polled every %d s\n", service.last["controllers"], controllers,
                double(held.elapsed()) / 1000, poll);
    pump(poll * 1000 + 2000); // every controller polled once more: every block in the store is new
    service.figures();

    // One connection serves the list, history and metrics phases.
    Client client(http);
    {
        // The first request is timed on its own so its cold cost stays out of the median.
        QElapsedTimer cold;
        cold.start();
        const Reply first = client.get("/api/controllers");
        std::printf("GET /api/controllers, first (every controller's block decoded): %.1f ms, %lld bytes\n",
                    double(cold.nsecsElapsed()) / 1e6, static_cast<long long>(first.body.size()));
    }
    const Timing list = measure(client, "/api/controllers", requests);
    std::printf("GET /api/controllers with %d controllers: median %.1f ms, p99 %.1f ms, max %.1f ms, %lld bytes (%d requests)\n",
                controllers, list.median, list.p99, list.max, static_cast<long long>(list.bytes), requests);
    printPolls("list", service.figures());

    const QByteArray week = "/api/controllers/" + QByteArray::number(HistoryController) + "/history?from=" +
                            QByteArray::number(now - 7 * 86400 * 1000LL) + "&to=" + QByteArray::number(now);
    // Half the requests, but at least 10: the default 50 gives 25.
    const Timing history = measure(client, week, std::max(10, requests / 2));
    std::printf("GET history, a week of one controller (%d blocks) at 1 920 steps, the 12 temperatures: median %.1f ms, "
                "p99 %.1f ms, %lld bytes\n",
                7 * 8640, history.median, history.p99, static_cast<long long>(history.bytes));
    printPolls("history", service.figures());

    const Timing metrics = measure(client, "/metrics", 10);
    std::printf("GET /metrics with %d controllers: %lld bytes, median %.1f ms, p99 %.1f ms\n", controllers,
                static_cast<long long>(metrics.bytes), metrics.median, metrics.p99);

    // The cost of a scrape every 15 s: the service's CPU over a window with them, against a window
    // as long without any request (after the API's view has gone idle).
    pump(int(61000));
    // The quiet window is measured first: CPU seconds over wall seconds. For example, 1.2 s of CPU
    // over 120 s gives 0.01, printed as 1.0 %.
    double cpu = cpuSeconds(service.pid());
    QElapsedTimer window;
    window.start();
    pump(scrapeSeconds * 1000);
    const double quietShare = (cpuSeconds(service.pid()) - cpu) / (double(window.elapsed()) / 1000);
    cpu = cpuSeconds(service.pid());
    window.restart();
    int scrapes = 0;
    // Each scrape opens a fresh connection. After scrape k the loop waits until k × 15 s into the
    // window, capped at its end. With S = 120 the scrapes fall at 0, 15, … 105 s, which makes 8,
    // and after the last the wait runs to 120 s. A scrape slower than 15 s leads to a wait of 0.
    while (window.elapsed() < scrapeSeconds * 1000) {
        Client scraper(http);
        scraper.get("/metrics");
        ++scrapes;
        const qint64 next = qint64(scrapes) * 15000;
        pump(int(std::max<qint64>(0, std::min<qint64>(next, scrapeSeconds * 1000) - window.elapsed())));
    }
    const double scrapedShare = (cpuSeconds(service.pid()) - cpu) / (double(window.elapsed()) / 1000);
    std::printf("service CPU, %d s each: %.1f %% of a core without requests, %.1f %% with a scrape every 15 s "
                "(%d scrapes): the scrapes cost %.2f %% of a core\n",
                scrapeSeconds, quietShare * 100, scrapedShare * 100, scrapes, (scrapedShare - quietShare) * 100);
    printPolls("scrapes", service.figures());
    // The players are stopped only after the last phase's figures are printed.
    players.kill();
    players.waitForFinished(10000);
    return 0;
}
