// Idle clients against the tool under a desktop's limit of open files: the tool's own executable runs
// with `ulimit -n 1024` (soft and hard, so raising its soft limit gains nothing), polls the controller
// simulator every second, and meets CLIENTS (2 000) connections from one host that never send a byte,
// held for HOLD seconds (25; the settings file closes silent clients after 10 s) and then closed.
// Printed: whether the tool is alive, the controller's polls meanwhile (the longest pause between two
// status log lines, goal: about the 1 s period), the tool's open descriptors and resident memory
// before, at their peak during, and 5 s after the clients left (goal: back to the start).
//
//     build/bench/bench_idle_clients [CLIENTS] [HOLD]

#include "tool_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int clients = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int holdS = argc > 2 ? std::atoi(argv[2]) : 25;
    const rlim_t own = bench::raiseOwnFileLimit();
    if (own < rlim_t(clients) + 64) {
        std::fprintf(stderr, "this process may open only %lu files; %d clients need more\n", (unsigned long)own,
                     clients);
        return 2;
    }

    bench::ToolUnderTest t("UD1=1\r\n", "IdleClientS=10\r\n", 1024);
    if (!t.startController()) {
        std::fprintf(stderr, "the tool did not poll the controller: %s\n", qPrintable(t.errors()));
        return 1;
    }
    QThread::msleep(2000);
    const long fdBefore = t.descriptors();
    const long rssBefore = t.residentKiB();

    // The attack: every connection held open, none sends anything.
    QElapsedTimer clock;
    clock.start();
    std::vector<int> sockets;
    int failed = 0;
    long fdPeak = fdBefore;
    long rssPeak = rssBefore;
    long lastLines = t.statusLines();
    qint64 lastLineAt = 0;
    qint64 longestPause = 0;
    const auto sample = [&] {
        fdPeak = std::max(fdPeak, t.descriptors());
        rssPeak = std::max(rssPeak, t.residentKiB());
        const long lines = t.statusLines();
        const qint64 now = clock.elapsed();
        if (lines != lastLines) {
            longestPause = std::max(longestPause, now - lastLineAt);
            lastLines = lines;
            lastLineAt = now;
        }
    };
    for (int i = 0; i < clients; ++i) {
        const int fd = bench::connectWithin(t.port, 3000);
        if (fd >= 0)
            sockets.push_back(fd);
        else
            ++failed;
        if (i % 50 == 49)
            sample();
    }
    const double connectS = clock.elapsed() / 1000.0;
    const long linesAtStart = t.statusLines();
    const qint64 holdStart = clock.elapsed();
    while (clock.elapsed() - holdStart < holdS * 1000 && t.alive()) {
        QThread::msleep(100);
        sample();
    }
    const double heldS = (clock.elapsed() - holdStart) / 1000.0;
    const long polledWhileHeld = t.statusLines() - linesAtStart;
    const bool aliveDuring = t.alive();

    for (const int fd : sockets)
        ::close(fd);
    const qint64 leftAt = clock.elapsed();
    while (clock.elapsed() - leftAt < 5000) {
        QThread::msleep(100);
        sample();
    }
    const long fdAfter = t.descriptors();
    const long rssAfter = t.residentKiB();
    const bool alive = t.alive();

    std::printf("idle clients: %d connections (%zu connected, %d refused by the kernel) in %.1f s, held %.1f s, "
                "against the tool under a limit of 1024 open files\n",
                clients, sockets.size(), failed, connectS, heldS);
    std::printf("tool alive during: %s, after: %s\n", aliveDuring ? "yes" : "NO", alive ? "yes" : "NO");
    std::printf("controller polled (period 1 s): %ld status lines in the %.1f s held, longest pause between two "
                "%.1f s (goal: about 1 s)\n",
                polledWhileHeld, heldS, longestPause / 1000.0);
    std::printf("tool's open descriptors: %ld before, %ld at the peak, %ld 5 s after the clients left\n", fdBefore,
                fdPeak, fdAfter);
    std::printf("tool's resident memory: %.1f MiB before, %.1f MiB at the peak, %.1f MiB after (%+ld KiB)\n",
                rssBefore / 1024.0, rssPeak / 1024.0, rssAfter / 1024.0, rssAfter - rssBefore);
    const bool ok = aliveDuring && alive && fdAfter <= fdBefore + 2 && longestPause <= 2500;
    std::printf("goal (alive, polled every period, descriptors back): %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
