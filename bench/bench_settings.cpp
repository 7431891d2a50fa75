// Start-up and close with a settings file of 40 000 distinct keys beside the tool's own, against a
// file of the tool's keys only: the time from building the main window to its first showing done
// (settings restored, listening on), and the time to close it (settings saved). Goal: under 1 s to the
// window with 40 000 keys.

#include "bench_link.h"
#include "offscreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

struct Times {
    double startMs = 0;
    double closeMs = 0;
    qint64 fileBytes = 0;
};

Times run(const QByteArray& extraKeys) {
    bench::Tool tool("ChBox63=1\r\n" + extraKeys);
    // bench::Tool has shown the window already: time a second tool on the same folder and file.
    const QString ini = tool.dir.filePath(QStringLiteral("INI/5099.ini"));
    tool.tool->window().close();
    tool.tool.reset();
    Times t;
    t.fileBytes = QFileInfo(ini).size();
    QElapsedTimer clock;
    clock.start();
    auto second = std::make_unique<zvk::Tool>();
    second->window().show();
    t.startMs = clock.nsecsElapsed() / 1e6;
    bench::runFor(200);
    clock.restart();
    second->window().close();
    t.closeMs = clock.nsecsElapsed() / 1e6;
    return t;
}

} // namespace

int main(int argc, char** argv) {
    bench::offscreenUnlessChosen();
    QApplication app(argc, argv);
    QByteArray keys = "[Others]\r\n";
    for (int i = 0; i < 40000; ++i)
        keys += "Key" + QByteArray::number(i) + "=" + QByteArray::number(i * 7) + "\r\n";
    const Times plain = run({});
    const Times many = run(keys);
    std::printf("start-up to the window, settings of the tool only (%lld bytes): %.0f ms; close: %.0f ms\n",
                qlonglong(plain.fileBytes), plain.startMs, plain.closeMs);
    std::printf("start-up to the window, 40 000 more keys (%lld bytes): %.0f ms; close: %.0f ms (goal: start "
                "under 1 s: %s)\n",
                qlonglong(many.fileBytes), many.startMs, many.closeMs,
                many.startMs < 1000 ? "met" : "NOT met");
    return many.startMs < 1000 ? 0 : 1;
}
