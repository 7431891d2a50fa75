// The window "Тренды" over a week of status log at one line per second (604 800 lines, every field
// of the new layout, a temperature swinging through the day and the heater switching): the time from
// opening the file to the first paint of the chart with it, the resident memory then, and the time per
// frame of panning the whole week (50 drags of 20 pixels, each handled and painted at once), median
// and worst. Goals: under 3 s, under 300 MB, under 50 ms per frame.
//
//     QT_QPA_PLATFORM=offscreen build/bench/bench_trends
// The module is taken from the build (zvk35trends beside the tool), as the tool would load it.

#include "app/trends/TrendsModule.h"
#include "resident.h"
#include "status/TrendLog.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int Lines = 604800;

struct Host : zvk::TrendsHost {
    zvk::TrendStore live;
    const zvk::TrendStore& liveTrends() const override { return live; }
    QString controllerId() const override { return QStringLiteral("12345678"); }
    QString logFolder() const override { return QDir::tempPath(); }
    QString chooseFile(QWidget*, const zvk::FileDialog::Request&) override { return {}; }
    void errorBox(QWidget*, const QString& text) override { std::printf("error: %s\n", qPrintable(text)); }
    void nameControls(QWidget*) override {}
};

bool writeLog(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QDateTime start(QDate(2026, 12, 7), QTime(0, 0));
    QByteArray block;
    for (int i = 0; i < Lines; ++i) {
        const QDateTime t = start.addSecs(i);
        const QByteArray date = t.toString(QStringLiteral("dd.MM.yyyy")).toLatin1();
        const QByteArray time = t.toString(QStringLiteral("HH:mm:ss")).toLatin1();
        const int temperature = int(20 + 8 * std::sin(i * 2 * M_PI / 86400)) + (i % 7 == 0 ? 1 : 0);
        const QByteArray v = QByteArray::number(temperature);
        const char* heater = (i / 600) % 3 == 0 ? "1" : "0";
        block += date + ';' + time + ';' + date + ' ' + time + ";T1-1=;" + v + ";T1-2=;" + v + ";T1sr=;" + v +
                 ";T1-3=;" + (i % 1000 == 0 ? "99" : "-5") + ";Heater-1=;" + heater +
                 ";Freezer-1=;0;FC=;0;MIXER=;1;T2-1=;" + v + ";T2-2=;" + v + ";T2sr=;" + v + ";T2-3=;" + v +
                 ";T2-4=;" + v + ";Heater-2=;0;Freezer-2=;0;T3-1=;" + v + ";T3-2=;" + v + ";T3sr=;" + v +
                 ";Heater-3=;0;Freezer-3=;1;\r\n";
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    return file.write(block) == block.size() && file.flush();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log_TS.csv"));
    if (!writeLog(path)) {
        std::printf("cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("log: %d lines, %.1f MB\n", Lines, double(QFile(path).size()) / 1e6);

    QPluginLoader loader(QDir(QStringLiteral(ZVK_TRENDS_MODULE_DIR)).filePath(QStringLiteral("zvk35trends")));
    auto* module = qobject_cast<zvk::TrendsModule*>(loader.instance());
    if (!module) {
        std::printf("module: %s\n", qPrintable(loader.errorString()));
        return 1;
    }
    Host host;
    std::unique_ptr<zvk::TrendsView> view = module->createView(host, nullptr);
    QWidget* window = view->widget();
    window->resize(1280, 720);
    window->show();
    app.processEvents();
    const long before = bench::residentKiB();

    auto* status = window->findChild<QLabel*>(QStringLiteral("trendsStatus"));
    const QString loaded = QStringLiteral("Отсчётов: %1,").arg(Lines);
    bool drawn = false;
    QElapsedTimer clock;
    view->setPaintListener([&] {
        if (!drawn && status->text().startsWith(loaded)) {
            drawn = true;
            std::printf("open to first paint: %.0f ms (goal < 3000)\n", double(clock.nsecsElapsed()) / 1e6);
        }
    });
    clock.start();
    view->openLog(path);
    while (!drawn && clock.elapsed() < 60000)
        app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!drawn) {
        std::printf("no paint with the file within 60 s\n");
        return 1;
    }
    const long after = bench::residentKiB();
    std::printf("resident then: %.1f MB (goal < 300; %.1f MB before opening)\n", double(after) / 1024,
                double(before) / 1024);

    // The whole week is shown; each drag moves it by 20 pixels and is painted before the next.
    auto* chart = window->findChild<QWidget*>(QStringLiteral("trendsChart"));
    std::vector<double> frames;
    for (int step = 0; step < 50; ++step) {
        QElapsedTimer frame;
        frame.start();
        view->panBy(step < 25 ? -20 : 20);
        chart->repaint();
        frames.push_back(double(frame.nsecsElapsed()) / 1e6);
    }
    std::sort(frames.begin(), frames.end());
    std::printf("pan across the week: median %.1f ms, worst %.1f ms per frame over %zu frames (goal < 50)\n",
                frames[frames.size() / 2], frames.back(), frames.size());
    return 0;
}
