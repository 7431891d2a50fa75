// The dashboard's first table with a large fleet, in Debian's headless Chromium: the service
// (zvk35-fleet serve) and the simulator's fleet (zvk35-sim --fleet N) each in their own process,
// polled every P seconds, and the browser driven over WebDriver. Each round opens the dashboard
// afresh (a new document, the files from the browser's cache as a returning wall screen has them)
// and takes the page's own mark of its first table on screen, counted by the Performance API from
// the navigation's start; the list's request is given beside it (request to last byte).
// Usage: bench_dashboard [--controllers N] [--poll P] [--rounds R] [--width W --height H]
// Each controller holds a descriptor in each process: N must fit the open-file limit (20 000 here).

#include "WebDriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include <csignal>
#include <sys/resource.h>

using zvk::test::WebDriver;

namespace {

const QString FleetExe = QStringLiteral(ZVK_FLEET_PATH);
const QString SimExe = QStringLiteral(ZVK_SIM_PATH);

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A child that is stopped with SIGTERM (the service commits and exits) when the bench ends.
struct Child {
    QProcess process;
    ~Child() {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(60000))
            process.kill();
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    raiseDescriptorLimit();
    QCoreApplication app(argc, argv);
    int controllers = 10000, poll = 10, rounds = 7, width = 1920, height = 1080;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        const int v = args[i + 1].toInt();
        if (args[i] == QLatin1String("--controllers"))
            controllers = v;
        else if (args[i] == QLatin1String("--poll"))
            poll = v;
        else if (args[i] == QLatin1String("--rounds"))
            rounds = v;
        else if (args[i] == QLatin1String("--width"))
            width = v;
        else if (args[i] == QLatin1String("--height"))
            height = v;
    }
    if (const QString why = WebDriver::missing(); !why.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 1;
    }

    QTemporaryDir dir;
    const quint16 listen = freePort(), http = freePort();
    Child service, sim;
    service.process.setStandardOutputFile(QProcess::nullDevice());
    service.process.setStandardErrorFile(dir.filePath(QStringLiteral("service.log")));
    service.process.start(FleetExe, {QStringLiteral("serve"), QStringLiteral("--listen"),
                                     QStringLiteral("127.0.0.1:%1").arg(listen), QStringLiteral("--http"),
                                     QStringLiteral("127.0.0.1:%1").arg(http), QStringLiteral("--db"),
                                     dir.filePath(QStringLiteral("fleet.db")), QStringLiteral("--poll"),
                                     QString::number(poll), QStringLiteral("--keep-days"), QStringLiteral("0")});
    if (!service.process.waitForStarted()) {
        std::fprintf(stderr, "zvk35-fleet does not start\n");
        return 1;
    }
    sim.process.setStandardOutputFile(QProcess::nullDevice());
    sim.process.setStandardErrorFile(dir.filePath(QStringLiteral("sim.log")));
    sim.process.start(SimExe, {QStringLiteral("--fleet"), QString::number(controllers), QStringLiteral("--tcp"),
                               QStringLiteral("127.0.0.1:%1").arg(listen), QStringLiteral("--seed"), QStringLiteral("1")});
    if (!sim.process.waitForStarted()) {
        std::fprintf(stderr, "zvk35-sim does not start\n");
        return 1;
    }

    WebDriver browser;
    QString error;
    if (!browser.start(&error, {width, height})) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(http);
    // Ready when every controller of the fleet has been polled.
    std::printf("dashboard: %d controllers polled every %d s, Chromium at %dx%d\n", controllers, poll, width, height);
    QElapsedTimer ready;
    ready.start();
    for (;;) {
        if (!browser.navigate(url, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const int polled = browser.execute(QStringLiteral(
            "return fetch('/api/controllers').then((r) => r.json())"
            ".then((j) => j.controllers.filter((c) => c.last_poll !== null).length).catch(() => 0)")).toInt();
        if (polled >= controllers)
            break;
        if (ready.elapsed() > 300000 || sim.process.state() != QProcess::Running) {
            std::fprintf(stderr, "only %d of %d controllers polled (see %s)\n", polled, controllers,
                         qPrintable(dir.path()));
            dir.setAutoRemove(false);
            return 1;
        }
        WebDriver::pause(2000);
    }
    std::printf("  every controller polled %.0f s after the start\n", double(ready.elapsed()) / 1000);

    std::vector<double> drawn, list;
    for (int r = 0; r < rounds; ++r) {
        browser.navigate(QStringLiteral("about:blank"));
        if (!browser.navigate(url, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        if (!browser.waitFor(QStringLiteral("return performance.getEntriesByName('zvk35-table').length > 0"), 30000)) {
            std::fprintf(stderr, "round %d: no table within 30 s\n", r + 1);
            return 1;
        }
        const QJsonObject m = browser.execute(QStringLiteral(R"(
            const mark = performance.getEntriesByName('zvk35-table')[0];
            const req = performance.getEntriesByType('resource').find((e) => e.name.endsWith('/api/controllers'));
            return {drawn: mark.startTime, rows: mark.detail.rows,
                    drawnRows: document.querySelectorAll('#fleet-body tr[data-id]').length,
                    count: Number(document.getElementById('fleet').getAttribute('aria-rowcount')) - 1,
                    listStart: req ? req.startTime : -1, listEnd: req ? req.responseEnd : -1,
                    listBytes: req ? req.encodedBodySize : 0};)")).toObject();
        const int rows = m.value(QStringLiteral("rows")).toInt();
        if (rows != controllers) {
            std::fprintf(stderr, "round %d: the table has %d rows, not %d\n", r + 1, rows, controllers);
            return 1;
        }
        const double d = m.value(QStringLiteral("drawn")).toDouble();
        const double l = m.value(QStringLiteral("listEnd")).toDouble() - m.value(QStringLiteral("listStart")).toDouble();
        drawn.push_back(d);
        list.push_back(l);
        std::printf("  round %d: table of %d rows on screen %.0f ms after navigation (%d rows drawn), "
                    "the list's request %.0f ms for %.1f MB\n",
                    r + 1, rows, d, m.value(QStringLiteral("drawnRows")).toInt(), l,
                    m.value(QStringLiteral("listBytes")).toDouble() / 1e6);
    }
    std::printf("navigation to the table drawn with %d controllers: median %.0f ms, max %.0f ms (goal: under 2000 ms); "
                "the list's request median %.0f ms\n",
                controllers, median(drawn), *std::max_element(drawn.begin(), drawn.end()), median(list));
    browser.stop();
    return 0;
}
