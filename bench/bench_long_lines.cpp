// Long lines under every limit of lines: the tool's own executable polls the controller simulator
// every second while one more client sends RATE (190) lines a second of 65 000 bytes each (under the
// 200-lines-a-second flood limit and the 64 KiB line limit) for SECONDS (150). Printed: the tool's
// resident memory at the start, at its peak, at the end and after the client left (goal: growth under
// 64 MB), the growth of the operation log's day file (goal: within its cap of 100 MB a day), the
// tool's CPU time, and the controller's polls meanwhile (requests it received, and status blocks the
// tool decoded: the flood's lines come first in the one stream of lines, so most polls end with
// "Ошибка в ответе", as the protocol says; the point is that the poll goes on every period).
//
//     build/bench/bench_long_lines [SECONDS] [RATE]

#include "tool_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 150;
    const int rate = argc > 2 ? std::atoi(argv[2]) : 190;
    constexpr int LineBytes = 65000;

    bench::ToolUnderTest t("UD1=1\r\n", {}, 0);
    if (!t.startController()) {
        std::fprintf(stderr, "the tool did not poll the controller: %s\n", qPrintable(t.errors()));
        return 1;
    }
    QThread::msleep(2000);
    const long rssStart = t.residentKiB();
    const qint64 fileStart = t.dayFileBytes();
    const double cpuStart = t.cpuSeconds();
    const long requestsStart = t.requestsAtController();
    const long linesStart = t.statusLines();

    const int fd = bench::connectWithin(t.port, 3000);
    if (fd < 0) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    const QByteArray line = QByteArray(LineBytes, 'x') + "\r\n";
    QElapsedTimer clock;
    clock.start();
    qint64 sent = 0;     // lines
    qint64 unsentMs = 0; // time the socket would not take more
    long rssPeak = rssStart;
    qint64 nextSample = 0;
    QByteArray sink(1 << 16, '\0');
    while (clock.elapsed() < seconds * 1000LL && t.alive()) {
        // Paced: the lines due by now, in one go, then a short sleep.
        const qint64 due = clock.elapsed() * rate / 1000;
        while (sent < due) {
            qsizetype done = 0;
            while (done < line.size()) {
                const ssize_t n =
                    ::send(fd, line.constData() + done, size_t(line.size() - done), MSG_NOSIGNAL);
                if (n > 0) {
                    done += n;
                    continue;
                }
                if (n < 0 && errno != EAGAIN) {
                    std::fprintf(stderr, "the tool closed the connection\n");
                    return 1;
                }
                pollfd p{fd, POLLOUT, 0};
                QElapsedTimer wait;
                wait.start();
                ::poll(&p, 1, 100);
                unsentMs += wait.elapsed();
            }
            ++sent;
        }
        while (::recv(fd, sink.data(), size_t(sink.size()), MSG_DONTWAIT) > 0) {
        }
        if (clock.elapsed() >= nextSample) {
            rssPeak = std::max(rssPeak, t.residentKiB());
            nextSample += 1000;
        }
        QThread::msleep(5);
    }
    const double sendS = clock.elapsed() / 1000.0;
    QThread::msleep(1500);
    const long rssEnd = t.residentKiB();
    rssPeak = std::max(rssPeak, rssEnd);
    const qint64 fileEnd = t.dayFileBytes();
    const double cpuEnd = t.cpuSeconds();
    const long requests = t.requestsAtController() - requestsStart;
    const long decoded = t.statusLines() - linesStart;
    ::close(fd);
    QThread::msleep(3000);
    const long rssAfter = t.residentKiB();
    const bool alive = t.alive();

    std::printf("long lines: %lld lines of %d bytes in %.1f s (%.0f lines/s, %.1f MB/s; the socket held the "
                "sender back %.1f s)\n",
                qlonglong(sent), LineBytes, sendS, sent / sendS, sent * double(line.size()) / sendS / 1e6,
                unsentMs / 1000.0);
    std::printf(
        "tool's resident memory: %.1f MiB at the start, peak %+.1f MiB, %+.1f MiB at the end, %+.1f MiB "
        "after the client left (goal: growth under 64 MB)\n",
        rssStart / 1024.0, (rssPeak - rssStart) / 1024.0, (rssEnd - rssStart) / 1024.0,
        (rssAfter - rssStart) / 1024.0);
    std::printf("operation log day file: %+.2f MB (goal: within the cap of 100 MB a day)\n",
                (fileEnd - fileStart) / 1e6);
    std::printf("tool's CPU time: %.1f s for %.1f s\n", cpuEnd - cpuStart, sendS);
    std::printf("controller: %ld status requests received in %.1f s (period 1 s), %ld status blocks decoded; "
                "tool alive: %s\n",
                requests, sendS, decoded, alive ? "yes" : "NO");
    const bool ok = alive && (rssPeak - rssStart) < 64 * 1024 && fileEnd - fileStart < 100LL * 1024 * 1024 &&
                    requests >= long(sendS * 0.8);
    std::printf("goal (growth under 64 MB, day file within its cap, polled every period): %s\n",
                ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
