// Idle clients against the tool under a desktop's limit of open files: the tool's own executable runs
// with `ulimit -n 1024` (soft and hard, so raising its soft limit gains nothing), polls the controller
// simulator every second, and meets CLIENTS (2 000) connections from one host that never send a byte,
// held for HOLD seconds (25; the settings file closes silent clients after 10 s) and then closed.
// Two rounds; printed for each: whether the tool is alive, the controller's polls meanwhile (the
// longest pause between two status log lines, goal: about the 1 s period), the tool's open
// descriptors and resident memory before, at their peak during, and 5 s after the clients left (goal:
// back to the start; the log box and the progress window keep the round's lines up to their bounds,
// so the second round shows what the connections themselves leave).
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
        std::fprintf(stderr, "this process may open only %lu files; %d clients need more\n",
                     (unsigned long)own, clients);
        return 2;
    }

    bench::ToolUnderTest t("UD1=1\r\n", "IdleClientS=10\r\n", 1024);
    if (!t.startController()) {
        std::fprintf(stderr, "the tool did not poll the controller: %s\n", qPrintable(t.errors()));
        return 1;
    }
    QThread::msleep(2000);

    // One round of the attack: every connection held open, none sends anything, then all closed.
    struct Round {
        int connected = 0, failed = 0;
        double connectS = 0, heldS = 0;
        long polled = 0;
        qint64 longestPause = 0;
        long fdBefore = 0, fdPeak = 0, fdAfter = 0;
        long rssBefore = 0, rssPeak = 0, rssAfter = 0;
        bool alive = false;
    };
    const auto attack = [&] {
        Round r;
        r.fdBefore = r.fdPeak = t.descriptors();
        r.rssBefore = r.rssPeak = t.residentKiB();
        QElapsedTimer clock;
        clock.start();
        long lastLines = t.statusLines();
        qint64 lastLineAt = 0;
        const auto sample = [&] {
            r.fdPeak = std::max(r.fdPeak, t.descriptors());
            r.rssPeak = std::max(r.rssPeak, t.residentKiB());
            const long lines = t.statusLines();
            const qint64 now = clock.elapsed();
            if (lines != lastLines) {
                r.longestPause = std::max(r.longestPause, now - lastLineAt);
                lastLines = lines;
                lastLineAt = now;
            }
        };
        std::vector<int> sockets;
        for (int i = 0; i < clients; ++i) {
            const int fd = bench::connectWithin(t.port, 3000);
            if (fd >= 0)
                sockets.push_back(fd);
            else
                ++r.failed;
            if (i % 50 == 49)
                sample();
        }
        r.connected = int(sockets.size());
        r.connectS = clock.elapsed() / 1000.0;
        const long linesAtStart = t.statusLines();
        const qint64 holdStart = clock.elapsed();
        while (clock.elapsed() - holdStart < holdS * 1000 && t.alive()) {
            QThread::msleep(100);
            sample();
        }
        r.heldS = (clock.elapsed() - holdStart) / 1000.0;
        r.polled = t.statusLines() - linesAtStart;
        r.alive = t.alive();
        for (const int fd : sockets)
            ::close(fd);
        const qint64 leftAt = clock.elapsed();
        while (clock.elapsed() - leftAt < 5000) {
            QThread::msleep(100);
            sample();
        }
        r.fdAfter = t.descriptors();
        r.rssAfter = t.residentKiB();
        r.alive = r.alive && t.alive();
        return r;
    };

    bool ok = true;
    for (int round = 1; round <= 2; ++round) {
        const Round r = attack();
        std::printf(
            "round %d: %d connections (%d connected, %d not) in %.1f s, held %.1f s, against the tool "
            "under a limit of 1024 open files\n",
            round, clients, r.connected, r.failed, r.connectS, r.heldS);
        std::printf("  tool alive: %s; controller polled (period 1 s): %ld status lines in the %.1f s held, "
                    "longest pause between two %.1f s\n",
                    r.alive ? "yes" : "NO", r.polled, r.heldS, r.longestPause / 1000.0);
        std::printf(
            "  tool's open descriptors: %ld before, %ld at the peak, %ld 5 s after the clients left\n",
            r.fdBefore, r.fdPeak, r.fdAfter);
        std::printf(
            "  tool's resident memory: %.1f MiB before, %.1f MiB at the peak, %.1f MiB after (%+ld KiB; "
            "the log box and the progress window keep their lines by design)\n",
            r.rssBefore / 1024.0, r.rssPeak / 1024.0, r.rssAfter / 1024.0, r.rssAfter - r.rssBefore);
        ok = ok && r.alive && r.fdAfter <= r.fdBefore + 2 && r.longestPause <= 2500;
    }
    std::printf("goal (alive, polled every period, descriptors back): %s\n", ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
