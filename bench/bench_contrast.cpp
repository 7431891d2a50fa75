// Contrast of every text against its background in the window "Тренды" and in the status tables, in
// both looks at their default tint, as WCAG 2 computes it ((L1 + 0.05) / (L2 + 0.05) of the relative
// luminances). Goal: at least 4.5:1 for every text.
//
//     QT_QPA_PLATFORM=offscreen build/bench/bench_contrast
//
// The colours are those the code uses, read from the live windows: a control's text colour from the
// palette role its style draws text with (a group's title as drawn: the pixel that stands out most in
// the title's rectangle), its background from the picture of the control (the commonest colour of the
// row through the text's middle); the chart's texts from their items, on the chart as drawn around
// them; a status grid's cells painted by the grid's own delegate on every colour of the status palette
// and as the header row, their ink the pixel that stands out most from the fill. Disabled controls are
// listed apart and not counted, as WCAG does not count them. The lines of the chart's series against
// the chart are a figure of their own (graphics, goal 3:1).

#include "BlockBuilder.h"
#include "app/Accessibility.h"
#include "app/MessageBoxes.h"
#include "app/Skin.h"
#include "app/StatusTabs.h"
#include "app/TForm1.h"
#include "app/Tool.h"
#include "app/trends/TrendsModule.h"
#include "offscreen.h"
#include "status/StatusDecoder.h"
#include "status/StatusView.h"
#include "status/TrendLog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPluginLoader>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QStyleOptionGroupBox>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

using namespace zvk;

namespace {

double channel(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& c) {
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString rgbText(const QColor& c) {
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

// The colour most of the picture has.
QColor modeColour(const QImage& picture) {
    QHash<QRgb, int> counts;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[line[x] | 0xFF000000u];
    }
    QRgb best = 0xFFFFFFFFu;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return QColor::fromRgb(best);
}

struct Pair {
    QString what;
    QColor text;
    QColor ground;
    double ratio() const { return contrast(text, ground); }
};

struct Tally {
    QList<Pair> pairs;
    QList<Pair> disabled;
    void add(const QString& what, const QColor& text, const QColor& ground, bool enabled = true) {
        (enabled ? pairs : disabled).append({what, text, ground});
    }
    const Pair* worst() const {
        const Pair* w = nullptr;
        for (const Pair& p : pairs) {
            if (!w || p.ratio() < w->ratio())
                w = &p;
        }
        return w;
    }
};

QString describe(const Pair& p) {
    return QStringLiteral("%1:1 %2, %3 on %4")
        .arg(p.ratio(), 0, 'f', 2)
        .arg(p.what, rgbText(p.text), rgbText(p.ground));
}

// The text of each control below root that shows one, against what is behind it.
void addControls(QWidget* root, Tally& tally) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QString text;
        QPalette::ColorRole role = w->foregroundRole();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            text = edit->text();
            role = QPalette::Text;
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            if (qobject_cast<QPushButton*>(w))
                role = QPalette::ButtonText;
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            // The title as the style draws it: its ink the pixel that stands out most from the ground
            // in the title's own rectangle, which holds nothing but the title.
            text = group->title().trimmed();
            if (text.isEmpty())
                continue;
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
            const QRect title =
                group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            const QImage picture = group->grab(title).toImage();
            const QColor ground = modeColour(picture);
            QColor ink = ground;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    const QColor p = picture.pixelColor(x, y);
                    if (contrast(p, ground) > contrast(ink, ground))
                        ink = p;
                }
            }
            tally.add(QStringLiteral("group \"%1\"").arg(text), ink, ground, w->isEnabled());
            continue;
        }
        if (text.trimmed().isEmpty())
            continue;
        const QPalette::ColorGroup group = w->isEnabled() ? QPalette::Active : QPalette::Disabled;
        // Behind the text: the row through its middle, most of which is ground (a button's face is a
        // gradient, so the whole picture's commonest colour would be its border).
        const QImage picture = w->grab().toImage();
        tally.add(QStringLiteral("%1 \"%2\"")
                      .arg(QString::fromLatin1(w->metaObject()->className()), text.trimmed().left(40)),
                  w->palette().color(group, role),
                  modeColour(picture.copy(0, picture.height() / 2, picture.width(), 1)), w->isEnabled());
    }
}

// The chart's texts, their colours from their items, on the chart as drawn around them.
void addChart(QGraphicsView* view, Tally& tally) {
    const QImage picture = view->viewport()->grab().toImage();
    for (QGraphicsItem* item : view->scene()->items()) {
        if (!item->isVisible())
            continue;
        QString text;
        QColor colour;
        if (auto* t = dynamic_cast<QGraphicsTextItem*>(item)) {
            text = t->toPlainText();
            colour = t->defaultTextColor();
        } else if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item)) {
            text = t->text();
            colour = t->brush().color();
        }
        text.remove(QChar(0x200B));
        if (text.trimmed().isEmpty())
            continue;
        const QRect where =
            view->mapFromScene(item->sceneBoundingRect()).boundingRect().intersected(picture.rect());
        if (where.isEmpty())
            continue;
        tally.add(QStringLiteral("chart \"%1\"").arg(text.simplified().left(40)), colour,
                  modeColour(picture.copy(where)));
    }
}

// A cell of a status grid painted by its delegate on each colour of the status palette, and its header.
void addGrid(QTableView* grid, Tally& tally) {
    const QList<std::pair<const char*, Rgb>> colours{
        {"green", StatusColour::Green}, {"red", StatusColour::Red},         {"yellow", StatusColour::Yellow},
        {"white", StatusColour::White}, {"fuchsia", StatusColour::Fuchsia}, {"aqua", StatusColour::Aqua},
        {"lime", StatusColour::Lime}};
    QStandardItemModel model(int(colours.size()) + 1, 1);
    model.setData(model.index(0, 0), QStringLiteral("Назначение входа"));
    for (int i = 0; i < colours.size(); ++i) {
        model.setData(model.index(i + 1, 0), QStringLiteral("Датчик дыма 1 - НОРМА"));
        model.setData(model.index(i + 1, 0), QColor::fromRgb(colours[i].second), Qt::BackgroundRole);
    }
    QAbstractItemDelegate* delegate = grid->itemDelegate();
    for (int row = 0; row <= colours.size(); ++row) {
        QImage cell(220, grid->verticalHeader()->defaultSectionSize(), QImage::Format_RGB32);
        cell.fill(Qt::magenta);
        QStyleOptionViewItem option;
        option.initFrom(grid);
        option.rect = cell.rect();
        option.font = grid->font();
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        {
            QPainter painter(&cell);
            delegate->paint(&painter, option, model.index(row, 0));
        }
        const QColor fill = cell.pixelColor(1, 1);
        QColor ink = fill;
        for (int y = 0; y < cell.height(); ++y) {
            for (int x = 0; x < cell.width(); ++x) {
                const QColor p = cell.pixelColor(x, y);
                if (contrast(p, fill) > contrast(ink, fill))
                    ink = p;
            }
        }
        tally.add(QStringLiteral("%1 %2").arg(grid->objectName(),
                                              row == 0 ? QStringLiteral("header")
                                                       : QString::fromLatin1(colours[row - 1].first)),
                  ink, fill);
    }
}

struct Host : TrendsHost {
    TrendStore live;
    const TrendStore& liveTrends() const override { return live; }
    QString controllerId() const override { return QStringLiteral("12345678"); }
    QString logFolder() const override { return QDir::tempPath(); }
    QString chooseFile(QWidget*, const FileDialog::Request&) override { return {}; }
    void errorBox(QWidget*, const QString&) override {}
    void nameControls(QWidget* root) override { applyAccessibleNames(root); }
};

// An hour of a cabinet warming and cooling, its heater and cooler switching.
void fillLive(TrendStore& store) {
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - 3600 * 1000;
    for (int i = 0; i < 3600; i += 10) {
        TrendSample sample;
        sample.values.fill(NoTrendValue);
        sample.msecs = start + i * 1000LL;
        for (int s = 0; s < TrendSeriesCount; ++s) {
            if (TrendSeries[std::size_t(s)].state)
                sample.values[std::size_t(s)] = TrendValue((i / 600 + s) % 2);
            else
                sample.values[std::size_t(s)] = TrendValue(15 + s % 4 + int(6 * std::sin(i / 600.0)));
        }
        store.add(sample);
    }
}

quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

void print(const char* what, const Tally& tally, double goal, const char* items = "texts") {
    const Pair* w = tally.worst();
    if (!w) {
        std::printf("  %s: no texts found\n", what);
        return;
    }
    int below = 0;
    for (const Pair& p : tally.pairs)
        below += p.ratio() < goal ? 1 : 0;
    std::printf("  %s: minimum %.2f:1 over %lld %s, %d below %.1f (goal >= %.1f); lowest: %s\n", what,
                w->ratio(), static_cast<long long>(tally.pairs.size()), items, below, goal, goal,
                qPrintable(describe(*w)));
    for (const Pair& p : tally.pairs) {
        if (p.ratio() < goal && &p != w)
            std::printf("      also below: %s\n", qPrintable(describe(p)));
    }
    for (const Pair& p : tally.disabled)
        std::printf("      disabled, not counted: %s\n", qPrintable(describe(p)));
}

} // namespace

int main(int argc, char** argv) {
    bench::offscreenUnlessChosen();
    bench::quietRaiseNotes();
    QApplication app(argc, argv);
    useSkinStyle();
    QFont font = QApplication::font();
    font.setPointSize(8); // as the tool sets it
    QApplication::setFont(font);
    boxes::setHook(
        [](QMessageBox::Icon, const QString&, QMessageBox::StandardButtons) { return QMessageBox::Ok; });

    QTemporaryDir appDir;
    QDir::setCurrent(appDir.path());
    Tool tool;
    StartOptions options;
    options.listenPort = freePort();
    tool.setStartOptions(options);
    tool.window().resize(1366, 740);
    tool.window().show();
    // A decoded block, so the values beside the tables (version, mode, IMEI) are shown too.
    test::BlockBuilder block;
    block.version(20, 20, 1).set32(14, 12345678).allLinks().set(23, 21).set(25, 22).set(103, 23);
    DecodirovanieUL(block.reply(), tool.core.statusView,
                    DecodeContext{true, false, QDateTime::currentDateTime()});
    tool.statusTabs().render(tool.core.statusView);
    app.processEvents();

    QPluginLoader loader(QDir(QStringLiteral(ZVK_TRENDS_MODULE_DIR)).filePath(QStringLiteral("zvk35trends")));
    auto* module = qobject_cast<TrendsModule*>(loader.instance());
    if (!module) {
        std::printf("module: %s\n", qPrintable(loader.errorString()));
        return 1;
    }
    Host host;
    fillLive(host.live);
    std::unique_ptr<TrendsView> view = module->createView(host, nullptr);
    QWidget* trends = view->widget();
    trends->resize(1180, 680);
    trends->show();
    // Every series shown, so each of the chart's texts is there.
    for (QCheckBox* box : trends->findChildren<QCheckBox*>())
        box->setChecked(true);
    app.processEvents();

    double overall = 1e9;
    for (const QString& skin :
         {QStringLiteral("Topaz (internal)"), QStringLiteral("Android OS (internal)")}) {
        applySkin(SkinSettings{skin, 0, 100});
        app.processEvents();
        Tally window, tables, tabs;
        addControls(trends, window);
        addChart(trends->findChild<QGraphicsView*>(QStringLiteral("trendsChart")), window);
        for (int n = 1; n <= 11; ++n) {
            if (auto* grid = tool.window().findChild<QTableView*>(QStringLiteral("SG%1").arg(n)))
                addGrid(grid, tables);
        }
        for (TForm1::Page page : {TForm1::CurrentState, TForm1::CurrentState2}) {
            tool.window().pages()->setCurrentWidget(tool.window().page(page));
            app.processEvents();
            addControls(tool.window().page(page), tabs);
        }
        std::printf("%s\n", qPrintable(skin));
        print("trends window", window, 4.5);
        print("status tables", tables, 4.5);
        print("status tabs, other texts (beside the tables, for information)", tabs, 4.5);
        for (const Tally* t : {&window, &tables}) {
            if (const Pair* w = t->worst())
                overall = std::min(overall, w->ratio());
        }
    }

    // The series' lines, as the legend draws them with the series' own pens, on the chart as drawn.
    auto* chart = trends->findChild<QGraphicsView*>(QStringLiteral("trendsChart"));
    const QImage picture = chart->viewport()->grab().toImage();
    Tally lines;
    for (QGraphicsItem* item : chart->scene()->items()) {
        auto* path = dynamic_cast<QGraphicsPathItem*>(item);
        if (!path || !path->isVisible() || path->pen().style() == Qt::NoPen)
            continue;
        const QRect where =
            chart->mapFromScene(path->sceneBoundingRect()).boundingRect().adjusted(-4, -4, 4, 4);
        lines.add(QStringLiteral("line %1").arg(rgbText(path->pen().color())), path->pen().color(),
                  modeColour(picture.copy(where.intersected(picture.rect()))));
    }
    std::printf("Chart lines (graphics)\n");
    print("series lines against the chart", lines, 3.0, "lines");
    std::printf("contrast minimum, trends window and status tables, both looks: %.2f:1 (goal >= 4.5)\n",
                overall);
    return 0;
}
