// CPU share of the idle tool while it waits on the ports: the main window with the port dialog open
// (its list kept up to date) and the hot-plug watch running on /dev and /dev/serial/by-id, as while
// a pulled adapter is awaited. Both watch through inotify, so the figure should be the window's own
// idle cost; the same stretch without dialog and watch is printed beside it.

#include "app/PortDialog.h"
#include "bench_link.h"
#include "link/PortWatch.h"
#include "offscreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {
// Process CPU time over a stretch of wall time, as a share of one core.
double idleShare(int seconds, double* elapsedOut) {
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = bench::cpuSeconds();
    bench::runFor(seconds * 1000);
    const double cpu = bench::cpuSeconds() - cpu0;
    *elapsedOut = wall.elapsed() / 1000.0;
    return 100.0 * cpu / *elapsedOut;
}
} // namespace

int main(int argc, char** argv) {
    bench::offscreenUnlessChosen();
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 10;

    bench::Tool tool;
    bench::runFor(1000);
    double elapsed = 0;
    const double plain = idleShare(seconds, &elapsed);
    std::printf("idle CPU share, main window alone: %.2f %% of one core over %.0f s\n", plain, elapsed);

    zvk::PortDialog dialog(tool.tool->core.serial.portName(), &tool.tool->window());
    dialog.show();
    zvk::PortWatch watch;
    watch.start();
    bench::runFor(1000);
    const double watching = idleShare(seconds, &elapsed);
    std::printf(
        "idle CPU share, port dialog open and hot-plug watch running (%lld folders watched, %lld ports "
        "listed): %.2f %% of one core over %.0f s (goal < 0.5 %%)\n",
        qlonglong(watch.watchedFolders().size()), qlonglong(dialog.listedNames().size()), watching, elapsed);
    return 0;
}
