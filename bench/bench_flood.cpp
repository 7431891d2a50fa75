// A flood on the listening socket, in the whole main window: one client sends 3 000 000 short lines
// ("ABCDEFGH") as fast as the tool takes them, first ending in LF alone, then in CR LF. Printed for
// each: the seconds the tool needed, the resident memory once every line has been received (the client
// still connected) and after the client has left, as growth over the start. Goal: growth under 64 MB.
// The lines in the operation log are printed too: a flood is collapsed into counts.

#include "app/LogWidget.h"
#include "bench_link.h"
#include "offscreen.h"
#include "resident.h"

#include <QApplication>
#include <QElapsedTimer>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

constexpr qsizetype Lines = 3000000;

struct Round {
    double seconds = 0;
    long received = 0; // KiB over the start, every line received
    long left = 0;     // KiB over the start, client gone
    qsizetype lines = 0;
};

Round flood(bench::Tool& tool, const QByteArray& end, long start) {
    qsizetype lines = 0;
    const auto counter = QObject::connect(&tool.tool->core.tcp, &zvk::Link::lineReceived,
                                          [&lines](const QByteArray&) { ++lines; });
    std::atomic<bool> sent{false};
    std::atomic<bool> mayLeave{false};
    Round r;
    QElapsedTimer wall;
    wall.start();
    std::thread client([&] {
        const int fd = bench::connectTo(tool.port);
        if (fd >= 0) {
            const QByteArray chunk = (QByteArray("ABCDEFGH") + end).repeated(100000);
            for (qsizetype i = 0; i < Lines / 100000; ++i)
                bench::sendAll(fd, chunk);
        }
        sent = true;
        while (!mayLeave)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fd >= 0)
            ::close(fd);
    });
    while ((!sent || lines < Lines) && wall.elapsed() < 600000)
        bench::runFor(20);
    r.seconds = wall.elapsed() / 1000.0;
    r.lines = lines;
    bench::runFor(1200); // the count of hidden lines, the widget's last batch
    r.received = bench::residentInUseKiB() - start;
    mayLeave = true;
    client.join();
    bench::settle();
    r.left = bench::residentInUseKiB() - start;
    QObject::disconnect(counter);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    bench::offscreenUnlessChosen();
    QApplication app(argc, argv);
    bench::Tool tool;
    bench::runFor(500);
    auto* log = tool.tool->window().findChild<zvk::LogWidget*>(QStringLiteral("RichEdit1"));
    const long start = bench::residentInUseKiB();
    bool ok = true;
    for (const QByteArray& end : {QByteArray("\n"), QByteArray("\r\n")}) {
        const Round r = flood(tool, end, start);
        std::printf(
            "flood of %lld lines ending in %-5s: received %lld in %.1f s; resident memory %+.1f MiB with "
            "the client connected, %+.1f MiB after it left (start %.1f MiB); log box %d lines\n",
            qlonglong(Lines), end.size() == 1 ? "LF" : "CR LF", qlonglong(r.lines), r.seconds,
            r.received / 1024.0, r.left / 1024.0, start / 1024.0, log ? log->blockCount() : -1);
        ok = ok && r.lines == Lines && r.received < 64 * 1024 && r.left < 64 * 1024;
    }
    std::printf("goal (growth under 64 MB, every line received): %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
