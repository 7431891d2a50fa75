// The window "Тренды" in the whole tool, reached the way an engineer does: the menu item, the
// controls by their accessible names, the file dialogs answered through their hook.

#include "WindowFixture.h"
#include "app/FileDialog.h"
#include "app/TrendsLauncher.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGraphicsLineItem>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>

namespace zvk::test {
namespace {

// Six lines. Four samples parse, and the "broken line" and a line with an impossible day do not,
// which gives "пропущено искажённых строк: 2" in loadLog. The first sample alone carries T1-2 (-3)
// and T1sr (1). The value 99 of T1-1 in the second sample is shown as a gap, left empty in the CSV
// and read as "нет значения" by the cursor.
const QByteArray Log =
    "13.12.2026;04:41:01;13.12.2026 04:41:01;T1-1=;5;T1-2=;-3;T1sr=;1;T1-3=;99;Heater-1=;1;"
    "Freezer-1=;0;FC=;0;MIXER=;0;\r\n"
    "broken line\r\n"
    "13.12.2026;04:41:02;13.12.2026 04:41:02;T1-1=;99;Heater-1=;0;\r\n"
    "13.12.2026;04:41:03;13.12.2026 04:41:03;T1-1=;7;Heater-1=;0;\r\n"
    "13.12.2026;04:41:04;13.12.2026 04:41:04;T1-1=;8;Heater-1=;1;\r\n"
    "32.12.2026;04:41:05;;T1-1=;9;\r\n";

struct TrendsWindowTest : WindowFixture {
    // Settings are written before any test calls open(), so the tool starts on the fixture's port.
    void SetUp() override {
        WindowFixture::SetUp();
        // The tool listens on the fixture's free port, never on the default one another suite may hold.
        writeSettings(portSection());
        // Every file dialog goes through this hook: each request is recorded, open dialogs get
        // openAnswer and save dialogs get saveAnswer. An empty answer stands for a cancelled
        // dialog.
        FileDialog::setHook([this](const FileDialog::Request& request) {
            requests.append(request);
            return request.open ? openAnswer : saveAnswer;
        });
    }
    void TearDown() override {
        // Removed before the base TearDown, because the lambda captures this and must not outlive
        // the fixture.
        FileDialog::setHook({});
        WindowFixture::TearDown();
    }
    QWidget* openTrends() {
        open();
        // Set after open() and before the menu item fires, because the trigger loads the module
        // from this folder.
        tool->trends().ModuleFolder = QStringLiteral(ZVK_TRENDS_MODULE_DIR);
        window().trendsAction()->trigger();
        // Null when the launcher made no view, as it does when the module is missing.
        return tool->trends().view() ? tool->trends().view()->widget() : nullptr;
    }
    // Matches on the accessible name, not the object name, and returns the first match. When
    // nothing matches it records a failure and returns null.
    template <class T> static T* named(QWidget* root, const QString& name) {
        for (T* w : root->findChildren<T*>()) {
            if (w->accessibleName() == name)
                return w;
        }
        ADD_FAILURE() << "no control named " << name.toStdString();
        return nullptr;
    }
    // A caption can own several QLineSeries: SeriesBoxShowsItsSeriesWithTheGap finds two of them
    // on either side of a gap. So every series with that name is returned.
    static QList<QLineSeries*> series(QWidget* trends, const QString& caption) {
        QList<QLineSeries*> out;
        for (QAbstractSeries* s : trends->findChild<QChartView*>()->chart()->series()) {
            if (s->name() == caption)
                out << static_cast<QLineSeries*>(s);
        }
        return out;
    }
    static int points(const QList<QLineSeries*>& lines) {
        int n = 0;
        for (const QLineSeries* l : lines)
            n += l->count();
        return n;
    }
    // Loads the log through "Открыть журнал..." and waits for the status line.
    void loadLog(QWidget* trends) {
        // The log is written under LOG before the dialog's answer points at it.
        const QString path = appDir.filePath(QStringLiteral("LOG/log_TS.csv"));
        ASSERT_TRUE(writeFileBytes(path, Log));
        openAnswer = path;
        named<QAbstractButton>(trends, QStringLiteral("Открыть журнал..."))->click();
        const auto* status = trends->findChild<QLabel*>(QStringLiteral("trendsStatus"));
        // QTRY_COMPARE keeps retrying until its timeout, so a load that finishes after click()
        // returns still passes.
        QTRY_COMPARE(status->accessibleName(),
                     QStringLiteral("Отсчётов: 4, на экране: 4, пропущено искажённых строк: 2"));
    }

    // Checks the boxes with these captions and no others.
    static void showOnly(QWidget* trends, const QStringList& captions) {
        // Boxes are matched by accessible name, and events are processed so the chart redraws
        // before the caller inspects it.
        for (QCheckBox* box : trends->findChildren<QCheckBox*>())
            box->setChecked(captions.contains(box->accessibleName()));
        QCoreApplication::processEvents();
    }
    static QChart* chartOf(QWidget* trends) { return trends->findChild<QChartView*>()->chart(); }

    // The texts the chart draws (axis labels, title, legend), where it draws them.
    struct Drawn {
        QString text;
        QRectF rect;
    };
    static QList<Drawn> drawnTexts(QChart* chart) {
        QList<Drawn> out;
        for (QGraphicsItem* item : chart->scene()->items()) {
            if (!item->isVisible())
                continue;
            // Zero-width spaces are removed from rich-text items before they are compared. Hidden
            // and empty items are skipped.
            if (auto* t = dynamic_cast<QGraphicsTextItem*>(item); t && !t->toPlainText().isEmpty())
                out.append({t->toPlainText().remove(QChar(0x200B)), t->sceneBoundingRect()});
            else if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item); t && !t->text().isEmpty())
                out.append({t->text(), t->sceneBoundingRect()});
        }
        return out;
    }
    // The axis at one side of the plot.
    static QAbstractAxis* axisAt(QChart* chart, Qt::Alignment side) {
        for (QAbstractAxis* axis : chart->axes()) {
            if (axis->alignment() == side)
                return axis;
        }
        return nullptr;
    }
    // Whether a grid line crosses the whole plot at height y.
    static bool gridLineAt(QChart* chart, double y) {
        const QRectF plot = chart->plotArea();
        for (QGraphicsItem* item : chart->scene()->items()) {
            auto* line = dynamic_cast<QGraphicsLineItem*>(item);
            if (!line || !line->isVisible())
                continue;
            const QPointF a = line->mapToScene(line->line().p1());
            const QPointF b = line->mapToScene(line->line().p2());
            // Only horizontal lines count: both ends must lie within 1 pixel of y, and the length
            // must be within 1 pixel of the plot's width.
            if (std::abs(a.y() - y) <= 1 && std::abs(b.y() - y) <= 1 &&
                std::abs(std::abs(b.x() - a.x()) - plot.width()) <= 1)
                return true;
        }
        return false;
    }

    QList<FileDialog::Request> requests;
    QString openAnswer;
    QString saveAnswer;
};

TEST_F(TrendsWindowTest, MenuOpensOneWindowAndReadsALogFile) {
    QWidget* trends = openTrends();
    ASSERT_NE(trends, nullptr);
    EXPECT_TRUE(trends->isVisible());
    EXPECT_EQ(trends->windowTitle(), QStringLiteral("Тренды"));
    trends->close();
    window().trendsAction()->trigger();
    EXPECT_EQ(tool->trends().view()->widget(), trends);
    EXPECT_TRUE(trends->isVisible());

    loadLog(trends);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].open);
    EXPECT_EQ(requests[0].folder, window().AppDir + QStringLiteral("/LOG"));
    EXPECT_TRUE(shownBoxes.isEmpty());
}

TEST_F(TrendsWindowTest, SeriesBoxShowsItsSeriesWithTheGap) {
    QWidget* trends = openTrends();
    ASSERT_NE(trends, nullptr);
    loadLog(trends);
    auto* box = named<QCheckBox>(trends, QStringLiteral("Шкаф 1: T1-1"));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(points(series(trends, QStringLiteral("Шкаф 1: T1-1"))), 0);
    box->click();
    // 5, then the gap of 99, then 7 and 8 in a line of their own.
    QList<QList<QPointF>> lines;
    for (QLineSeries* l : series(trends, QStringLiteral("Шкаф 1: T1-1"))) {
        if (l->count() > 0)
            lines << l->points();
    }
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].size(), 1);
    EXPECT_EQ(lines[0][0].y(), 5);
    EXPECT_EQ(lines[1].size(), 2);
    EXPECT_EQ(lines[1][1].y(), 8);
    box->click();
    EXPECT_EQ(points(series(trends, QStringLiteral("Шкаф 1: T1-1"))), 0);
}

TEST_F(TrendsWindowTest, ExportsTheShownRangeAsCsv) {
    QWidget* trends = openTrends();
    ASSERT_NE(trends, nullptr);
    loadLog(trends);
    for (QCheckBox* box : trends->findChildren<QCheckBox*>())
        box->setChecked(box->accessibleName() == QStringLiteral("Шкаф 1: T1-1") ||
                        box->accessibleName() == QStringLiteral("Нагреватель 1"));
    saveAnswer = appDir.filePath(QStringLiteral("out.csv"));
    named<QAbstractButton>(trends, QStringLiteral("Экспорт CSV..."))->click();
    EXPECT_EQ(QString::fromUtf8(fileBytes(saveAnswer)).toStdString(),
              QStringLiteral("Дата;Время;Шкаф 1: T1-1;Нагреватель 1\r\n"
                             "13.12.2026;04:41:01;5;1\r\n"
                             "13.12.2026;04:41:02;;0\r\n"
                             "13.12.2026;04:41:03;7;0\r\n"
                             "13.12.2026;04:41:04;8;1\r\n")
                  .toStdString());

    saveAnswer = appDir.filePath(QStringLiteral("chart.png"));
    named<QAbstractButton>(trends, QStringLiteral("Экспорт PNG..."))->click();
    EXPECT_TRUE(fileBytes(saveAnswer).startsWith("\x89PNG"));
    EXPECT_TRUE(shownBoxes.isEmpty());
}

// Every label of the temperature axis stands at the grid line of the value it names, whatever the
// values shown and the height the chart has, and none stands in the band of the state lanes.
TEST_F(TrendsWindowTest, TemperatureLabelsStandAtTheirGridLines) {
    QWidget* trends = openTrends();
    ASSERT_NE(trends, nullptr);
    loadLog(trends);
    QChart* chart = chartOf(trends);
    struct Case {
        QStringList shown;
        int height;
        int lowest, highest; // of the values shown
    };
    const QString t11 = QStringLiteral("Шкаф 1: T1-1"), t12 = QStringLiteral("Шкаф 1: T1-2");
    const QString heater = QStringLiteral("Нагреватель 1"), average = QStringLiteral("Шкаф 1: T1 средняя");
    // The five cases vary the shown series and the window height. lowest and highest are the
    // extreme values among the shown series, for example -3 and 8 for T1-1 and T1-2.
    for (const Case& c : {Case{{average}, 680, 1, 1}, Case{{t11, t12}, 680, -3, 8},
                          Case{{t11, t12, heater}, 680, -3, 8}, Case{{t11, t12}, 420, -3, 8},
                          Case{{t11, t12, heater, QStringLiteral("Охладитель 1")}, 360, -3, 8}}) {
        SCOPED_TRACE((c.shown.join(u',') + u' ' + QString::number(c.height)).toStdString());
        trends->resize(1180, c.height);
        showOnly(trends, c.shown);
        QCoreApplication::processEvents();
        const auto* axis = static_cast<QCategoryAxis*>(axisAt(chart, Qt::AlignLeft));
        ASSERT_NE(axis, nullptr);
        const QRectF plot = chart->plotArea();
        // Linear mapping with the axis maximum at the plot's top. With min -5, max 10, plot top 50
        // and height 300, the value 0 maps to 50 + 10/15 * 300 = 250.
        const auto yOf = [&](double value) {
            return plot.top() + (axis->max() - value) / (axis->max() - axis->min()) * plot.height();
        };
        QList<int> values;
        for (const Drawn& d : drawnTexts(chart)) {
            bool number = false;
            const int value = d.text.toInt(&number);
            // Only integer texts lying wholly to the left of the plot are taken as temperature
            // labels.
            if (!number || d.rect.right() > plot.left())
                continue;
            values << value;
            EXPECT_NEAR(d.rect.center().y(), yOf(value), 1.5) << "label " << value;
            EXPECT_TRUE(gridLineAt(chart, yOf(value))) << "no grid line at label " << value;
        }
        ASSERT_GE(values.size(), 3);
        std::sort(values.begin(), values.end());
        // Every gap between adjacent labels must equal the first gap, so the grid is evenly
        // spaced.
        for (qsizetype i = 2; i < values.size(); ++i)
            EXPECT_EQ(values[i] - values[i - 1], values[1] - values[0]) << "one step between labels";
        // Strict bounds: the grid must reach past the lowest and highest shown values.
        EXPECT_LT(values.front(), c.lowest) << "the values lie within the grid";
        EXPECT_GT(values.back(), c.highest);
    }
}

// A state is drawn in a lane of its own below the temperatures, its steps at the lane's "вкл" and
// "выкл" labels.
TEST_F(TrendsWindowTest, StatesRunInLanesMarkedOnAndOff) {
    QWidget* trends = openTrends();
    ASSERT_NE(trends, nullptr);
    loadLog(trends);
    const QString heater = QStringLiteral("Нагреватель 1"), cooler = QStringLiteral("Охладитель 1");
    showOnly(trends, {QStringLiteral("Шкаф 1: T1-1"), QStringLiteral("Шкаф 1: T1-2"), heater, cooler});
    QChart* chart = chartOf(trends);
    const QRectF plot = chart->plotArea();
    QHash<QString, double> laneLabel; // text -> height; "выкл" once per lane, top lane first
    QList<double> off;
    double lowestTemperature = 0;
    // Texts to the right of the plot are lane labels. Each lane has its own "выкл", so these go
    // into a separate list. For number labels left of the plot, the largest y, the lowest on
    // screen, is kept.
    for (const Drawn& d : drawnTexts(chart)) {
        if (d.rect.left() >= plot.right() && d.text == QStringLiteral("выкл"))
            off << d.rect.center().y();
        else if (d.rect.left() >= plot.right())
            laneLabel.insert(d.text, d.rect.center().y());
        else if (bool number = false; d.text.toInt(&number), number && d.rect.right() <= plot.left())
            lowestTemperature = std::max(lowestTemperature, d.rect.center().y());
    }
    // Exactly two "вкл" labels are expected, one each for the heater and the cooler.
    ASSERT_EQ(laneLabel.size(), 2) << laneLabel.keys().join(u'|').toStdString();
    ASSERT_EQ(off.size(), 2);
    std::sort(off.begin(), off.end());
    // A missing label gives -1, which cannot exceed lowestTemperature (never below 0), so the
    // assertion below fails.
    const double heaterOn = laneLabel.value(heater + QStringLiteral(": вкл"), -1);
    const double coolerOn = laneLabel.value(cooler + QStringLiteral(": вкл"), -1);
    ASSERT_GT(heaterOn, lowestTemperature) << "the lanes lie below the temperatures";
    EXPECT_LT(heaterOn, off[0]);
    EXPECT_LT(off[0], coolerOn) << "the heater's lane above the cooler's, as their boxes";
    EXPECT_LT(coolerOn, off[1]);

    // Heater 1: on, off, off, on.
    QList<double> steps;
    for (QLineSeries* line : series(trends, heater)) {
        for (const QPointF& p : line->points())
            steps << chart->mapToPosition(p, line).y();
    }
    ASSERT_FALSE(steps.isEmpty());
    bool sawOn = false, sawOff = false;
    for (double y : steps) {
        // Every step point lies within 1.5 pixels of the heater's "вкл" or "выкл" label, and both
        // levels must occur.
        EXPECT_TRUE(std::abs(y - heaterOn) <= 1.5 || std::abs(y - off[0]) <= 1.5) << y;
        sawOn = sawOn || std::abs(y - heaterOn) <= 1.5;
        sawOff = sawOff || std::abs(y - off[0]) <= 1.5;
    }
    EXPECT_TRUE(sawOn && sawOff);
}

// An exported picture carries the legend (each shown series' line and caption, whole, none for a
// hidden one) and the title (the source and the time range) besides the chart.
TEST_F(TrendsWindowTest, ExportedPictureCarriesTheLegendAndTheTitle) {
    QWidget* trends = openTrends();
    ASSERT_NE(trends, nullptr);
    loadLog(trends);
    QChart* chart = chartOf(trends);
    const QStringList shown{QStringLiteral("Шкаф 1: T1-1"), QStringLiteral("Нагреватель 1"),
                            QStringLiteral("Охладитель 1")};
    showOnly(trends, shown);
    // The title names the log file and a time range that reaches past the first and last samples.
    EXPECT_EQ(chart->title(), QStringLiteral("Журнал log_TS.csv, 13.12.2026 04:40:56 — 04:41:06"));

    saveAnswer = appDir.filePath(QStringLiteral("chart.png"));
    named<QAbstractButton>(trends, QStringLiteral("Экспорт PNG..."))->click();
    const QImage picture =
        QImage::fromData(fileBytes(saveAnswer), "PNG").convertToFormat(QImage::Format_RGB32);
    QChartView* view = trends->findChild<QChartView*>();
    ASSERT_EQ(picture.size(), view->size());
    // Where the scene's origin falls in the view. The picture is the view's size, so the plot
    // rectangle is shifted by this and grown by 3 pixels on each side to cover the lines' edges.
    const QPoint origin = view->viewport()->pos() + view->mapFromScene(QPointF(0, 0));
    const QRect plot = chart->plotArea().toAlignedRect().translated(origin).adjusted(-3, -3, 3, 3);

    // The lines of the series are clipped to the plot: outside it their colours are the legend's.
    for (const QString& caption : shown) {
        const QList<QLineSeries*> lines = series(trends, caption);
        ASSERT_FALSE(lines.isEmpty()) << caption.toStdString();
        const QColor colour = lines.first()->pen().color();
        int found = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor p = picture.pixelColor(x, y);
                // Counts pixels outside the plot that match the series colour within 2 in each
                // channel; the legend marker must supply at least 10 of them.
                if (!plot.contains(x, y) && std::abs(p.red() - colour.red()) <= 2 &&
                    std::abs(p.green() - colour.green()) <= 2 && std::abs(p.blue() - colour.blue()) <= 2)
                    ++found;
            }
        }
        EXPECT_GE(found, 10) << caption.toStdString() << ": its line is not in the picture's legend";
    }
    // The title's text is dark on the white above the plot, above the half of a label the top grid
    // line's label reaches up.
    int dark = 0;
    // Only rows more than 10 pixels above the plot are scanned, so the half of the top axis label
    // that reaches above the plot is not counted as title.
    for (int y = 0; y < plot.top() - 10; ++y) {
        for (int x = 0; x < picture.width(); ++x)
            dark += qGray(picture.pixel(x, y)) < 100 ? 1 : 0;
    }
    EXPECT_GE(dark, 50) << "no title above the plot";

    // The captions of the legend are whole and lie in the picture, also when every series is shown.
    for (const QStringList& captions : {shown, [&] {
                                            QStringList all;
                                            for (QCheckBox* box : trends->findChildren<QCheckBox*>())
                                                all << box->accessibleName();
                                            return all;
                                        }()}) {
        showOnly(trends, captions);
        QStringList legend;
        for (const Drawn& d : drawnTexts(chart)) {
            // Texts below the plot without a line break are legend captions, and each must lie
            // wholly within the chart.
            if (d.rect.top() > chart->plotArea().bottom() && !d.text.contains(u'\n')) {
                legend << d.text;
                EXPECT_TRUE(QRectF(QPointF(0, 0), chart->size()).contains(d.rect)) << d.text.toStdString();
            }
        }
        legend.sort();
        QStringList expected = captions;
        expected.sort();
        EXPECT_EQ(legend, expected);
    }
}

// The cursor follows the pointer and the Left and Right keys from sample to sample, and the readout
// gives its time and the value of every shown series there: degrees, "вкл"/"выкл", or none.
TEST_F(TrendsWindowTest, CursorReadsEveryShownSeries) {
    QWidget* trends = openTrends();
    ASSERT_NE(trends, nullptr);
    loadLog(trends);
    showOnly(trends, {QStringLiteral("Нагреватель 1"), QStringLiteral("Шкаф 1: T1-1")});
    QChartView* view = trends->findChild<QChartView*>();
    QChart* chart = chartOf(trends);
    const auto* readout = trends->findChild<QLabel*>(QStringLiteral("trendsReadout"));
    ASSERT_NE(readout, nullptr);

    // Just after 04:41:03 on the time axis: the nearest sample is that of 04:41:03.
    const auto* time = static_cast<QDateTimeAxis*>(axisAt(chart, Qt::AlignBottom));
    const double from = double(time->min().toMSecsSinceEpoch()), to = double(time->max().toMSecsSinceEpoch());
    // 300 ms after the third good sample, so the nearest sample is that one and not the next.
    const double at = double(QDateTime(QDate(2026, 12, 13), QTime(4, 41, 3, 300)).toMSecsSinceEpoch());
    const QRectF plot = chart->plotArea();
    // The inverse of the time axis mapping: the fraction of the time range, times the plot's
    // width, measured from its left edge.
    const QPoint point = view->mapFromScene(
        QPointF(plot.left() + (at - from) / (to - from) * plot.width(), plot.center().y()));
    QMouseEvent move(QEvent::MouseMove, point, view->viewport()->mapToGlobal(point), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &move);
    const QString prefix = QStringLiteral("Курсор: 13.12.2026 ");
    EXPECT_EQ(readout->accessibleName(),
              prefix + QStringLiteral("04:41:03 — Шкаф 1: T1-1: 7 °C; Нагреватель 1: выкл"));

    view->setFocus();
    struct Step {
        Qt::Key key;
        const char* text;
    };
    // Right at the last sample and Left at the first leave the cursor where it is. The sample
    // whose T1-1 is 99 reads "нет значения".
    for (const Step& step : {Step{Qt::Key_Right, "04:41:04 — Шкаф 1: T1-1: 8 °C; Нагреватель 1: вкл"},
                             Step{Qt::Key_Right, "04:41:04 — Шкаф 1: T1-1: 8 °C; Нагреватель 1: вкл"},
                             Step{Qt::Key_Left, "04:41:03 — Шкаф 1: T1-1: 7 °C; Нагреватель 1: выкл"},
                             Step{Qt::Key_Left, "04:41:02 — Шкаф 1: T1-1: нет значения; Нагреватель 1: выкл"},
                             Step{Qt::Key_Left, "04:41:01 — Шкаф 1: T1-1: 5 °C; Нагреватель 1: вкл"},
                             Step{Qt::Key_Left, "04:41:01 — Шкаф 1: T1-1: 5 °C; Нагреватель 1: вкл"}}) {
        QTest::keyClick(view, step.key);
        EXPECT_EQ(readout->text(), prefix + QString::fromUtf8(step.text));
    }
    // A series shown or hidden is read or left out at once.
    showOnly(trends, {QStringLiteral("Шкаф 1: T1-2")});
    EXPECT_EQ(readout->text(), prefix + QStringLiteral("04:41:01 — Шкаф 1: T1-2: -3 °C"));
}

TEST_F(TrendsWindowTest, UnreadableLogIsReported) {
    QWidget* trends = openTrends();
    ASSERT_NE(trends, nullptr);
    // No such file exists under LOG.
    openAnswer = appDir.filePath(QStringLiteral("LOG/none.csv"));
    named<QAbstractButton>(trends, QStringLiteral("Открыть журнал..."))->click();
    QTRY_COMPARE(shownBoxes.size(), 1);
    EXPECT_TRUE(shownBoxes[0].startsWith(QStringLiteral("Не удалось открыть файл ") + openAnswer))
        << shownBoxes[0].toStdString();
}

TEST_F(TrendsWindowTest, MissingModuleGivesAnErrorBox) {
    open();
    tool->trends().ModuleFolder = appDir.path();
    window().trendsAction()->trigger();
    ASSERT_EQ(shownBoxes.size(), 1);
    // Only the text before "(" is compared, because the rest depends on the folder argument.
    EXPECT_TRUE(shownBoxes[0].startsWith(TrendsLauncher::missingModuleText({}).section(u'(', 0, 0)))
        << shownBoxes[0].toStdString();
    // A missing module gives no view, only the box.
    EXPECT_EQ(tool->trends().view(), nullptr);
}

TEST_F(TrendsWindowTest, LivePollIsKeptWithoutTheWindow) {
    open();
    // As the status poll writes it, into a log folder that does not exist.
    tool->core.statusLog.setAppDir(appDir.filePath(QStringLiteral("missing")));
    tool->core.statusLog.append("13.12.2026;04:41:01;13.12.2026 04:41:01;T1-1=;5;Heater-1=;1;", nullptr);
    tool->core.statusLog.append("13.12.2026;04:41:02;13.12.2026 04:41:02;T1-1=;6;Heater-1=;0;", nullptr);
    // Both samples are in the store even though the log folder does not exist.
    EXPECT_EQ(tool->core.trends.store().size(), 2);
    tool->trends().ModuleFolder = QStringLiteral(ZVK_TRENDS_MODULE_DIR);
    window().trendsAction()->trigger();
    ASSERT_NE(tool->trends().view(), nullptr);
    QWidget* trends = tool->trends().view()->widget();
    EXPECT_NE(trends->findChild<QLabel*>(QStringLiteral("trendsStatus"))
                  ->text()
                  .indexOf(QStringLiteral("Отсчётов: 2")),
              -1);
    // The window opened after the poll still shows both samples taken while it was closed.
    named<QCheckBox>(trends, QStringLiteral("Шкаф 1: T1-1"))->click();
    EXPECT_EQ(points(series(trends, QStringLiteral("Шкаф 1: T1-1"))), 2);
}

} // namespace
} // namespace zvk::test
