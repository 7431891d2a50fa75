// The air conditioner's block in the whole window: decode, the schematic redrawn from its clean copy,
// the grid SG14 and the settings fields filled, the log line appended, and the schematic and the grid
// painted, for 1 000 different blocks. Prints the median and the worst time per block.

#include "adapters/Conditioner.h"
#include "app/Condition1Tab.h"
#include "app/SensorGrid.h"
#include "app/TForm1.h"
#include "app/Tool.h"
#include "offscreen.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace zvk;

namespace {

constexpr int Blocks = 1000;

QByteArray randomBlock(QRandomGenerator& rng) {
    QByteArray data(114, '\0');
    for (char& c : data)
        c = char(rng.bounded(256));
    data[0] = char(9); // with the mode flags, the most there is to draw
    return "MBADRW=" + data.toHex().toUpper() + "0000";
}

} // namespace

int main(int argc, char** argv) {
    bench::offscreenUnlessChosen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    Tool tool;
    tool.window().show();
    tool.window().pages()->setCurrentWidget(tool.window().page(TForm1::Condition1));
    QApplication::processEvents();

    QRandomGenerator rng(35);
    QList<QByteArray> blocks;
    for (int i = 0; i < Blocks; ++i)
        blocks << randomBlock(rng);
    SchematicView* image = tool.condition1Tab().schematic();
    SensorGrid* grid = tool.condition1Tab().grid();
    QList<double> ms;
    for (const QByteArray& line : blocks) {
        QElapsedTimer t;
        t.start();
        tool.conditioner().decode(line, QString());
        image->repaint();
        grid->viewport()->repaint();
        ms << t.nsecsElapsed() / 1e6;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("air conditioner block, decode + schematic + SG14 + fields + log + paint: median %.3f ms, "
                "worst %.3f ms over %d blocks (goal: under 3 ms)\n",
                ms[ms.size() / 2], ms.last(), Blocks);
    return 0;
}
