// The trends module: the window "Тренды" over Qt Charts, and the module's root object.

#include "app/trends/TrendsModule.h"
#include "app/trends/TrendsPalette.h"
#include "link/SafeFile.h"
#include "status/TrendHistory.h"

#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QGraphicsLayout>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QWheelEvent>
#include <cmath>

namespace zvk {
namespace {

// Lines per series: each unbroken stretch is a line series of its own (Qt Charts draws no gaps), so
// very broken data would otherwise make thousands of them; past this the rest is joined.
constexpr int MaxLinesPerSeries = 200;
// A shown state's lane on the right axis: lane k is off at k*LaneStep and on one higher, the lanes
// stacked in a band below the temperatures, so a step is never read as a temperature. The gap between
// lanes is wider than a lane, so each lane's two labels read as a pair.
constexpr double LaneStep = 2.5;
constexpr qint64 MinSpanMs = 10 * 1000;
constexpr qint64 MaxSpanMs = 400LL * 24 * 60 * 60 * 1000;
// Room per grid line of the temperature axis, so its labels never crowd.
constexpr int PixelsPerGridLine = 28;

QColor colour(Rgb c) {
    return QColor::fromRgb(c);
}

// The share of the plot's height the band of state lanes takes: a label's height for each of a lane's
// two levels and the gap to the next, as far as half the plot allows.
double bandShare(int lanes, double plotHeight, double labelHeight) {
    if (lanes == 0)
        return 0.0;
    return std::min(0.5, lanes * LaneStep * (labelHeight + 4) / std::max(plotHeight, 1.0));
}

QPen seriesPen(int series) {
    const trends::SeriesLook look = trends::seriesLook(series);
    QPen pen(colour(look.colour), look.width, look.style);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

// The sample of a series' line beside its check box: a colour alone would not tell the cabinet's
// sensors apart, and text in the line's colour is hard to read on the window's background.
QIcon seriesIcon(int series) {
    QPixmap picture(28, 12);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(seriesPen(series));
    if (TrendSeries[std::size_t(series)].state)
        painter.drawPolyline(QPolygon({{1, 10}, {9, 10}, {9, 2}, {19, 2}, {19, 10}, {27, 10}}));
    else
        painter.drawLine(0, 6, 28, 6);
    return QIcon(picture);
}

QString dateTimeText(qint64 msecs) {
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// "13.12.2026 04:41:01 — 05:41:01", the date said again only when the range crosses midnight.
QString rangeText(qint64 from, qint64 to) {
    const QDateTime a = QDateTime::fromMSecsSinceEpoch(from);
    const QDateTime b = QDateTime::fromMSecsSinceEpoch(to);
    const QString end = a.date() == b.date() ? b.toString(QStringLiteral("HH:mm:ss")) : dateTimeText(to);
    return dateTimeText(from) + QStringLiteral(" — ") + end;
}

// The chart: the wheel zooms around the pointer, a drag with the left button pans, the pointer alone
// (or Left and Right with the keyboard) moves the cursor whose values the readout shows.
class ChartView : public QChartView {
public:
    explicit ChartView(QChart* chart) : QChartView(chart) {
        viewport()->setMouseTracking(true);
        setFocusPolicy(Qt::StrongFocus);
    }
    std::function<void(double factor, double atX)> zoom;
    std::function<void(double pixels)> pan;
    std::function<void(double atX)> pointAt;
    std::function<void(int step)> stepCursor;
    std::function<void()> left;
    std::function<void()> painted;

protected:
    void wheelEvent(QWheelEvent* event) override {
        const int steps = event->angleDelta().y();
        if (steps != 0 && zoom)
            zoom(steps > 0 ? 0.8 : 1.25, event->position().x());
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            m_dragX = event->position().x();
            m_dragging = true;
            setCursor(Qt::ClosedHandCursor);
        }
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_dragging && pan) {
            pan(event->position().x() - m_dragX);
            m_dragX = event->position().x();
        } else if (!m_dragging && pointAt) {
            pointAt(event->position().x());
        }
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        m_dragging = false;
        unsetCursor();
        event->accept();
    }
    void leaveEvent(QEvent* event) override {
        if (left)
            left();
        QChartView::leaveEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) && stepCursor) {
            stepCursor(event->key() == Qt::Key_Left ? -1 : 1);
            event->accept();
            return;
        }
        QChartView::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent* event) override {
        QChartView::paintEvent(event);
        if (painted)
            painted();
    }

private:
    double m_dragX = 0;
    bool m_dragging = false;
};

// The legend under the chart, part of its scene so every picture of the chart carries it: the line
// of each shown series beside its caption, in rows that wrap at the chart's width. Qt Charts' own
// legend gives each of its markers, hidden ones included, an equal share of a single row, which cut
// the captions to nothing with the many series a broken line makes.
class ChartLegend : public QGraphicsItem {
public:
    explicit ChartLegend(QGraphicsItem* parent) : QGraphicsItem(parent) {}

    QRectF boundingRect() const override { return QRectF(0, 0, m_width, m_height); }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    // Lays the series out within width; returns the height it takes.
    qreal setEntries(const QList<int>& series, const QFont& font, qreal width) {
        if (series == m_series && font == m_font && width == m_width)
            return m_height;
        prepareGeometryChange();
        qDeleteAll(childItems());
        m_series = series;
        m_font = font;
        m_width = width;
        const QFontMetricsF metrics(font);
        const qreal row = std::max(metrics.height(), 14.0) + 4;
        constexpr qreal Sample = 28, Gap = 6, Spacing = 18;
        qreal x = 0, y = 0;
        for (int s : series) {
            auto* text = new QGraphicsSimpleTextItem(trendCaption(s), this);
            text->setFont(font);
            text->setBrush(colour(trends::ChartText));
            const qreal entry = Sample + Gap + text->boundingRect().width();
            if (x > 0 && x + entry > width) {
                x = 0;
                y += row;
            }
            const qreal middle = y + row / 2;
            auto* line = new QGraphicsPathItem(this);
            QPainterPath path;
            if (TrendSeries[std::size_t(s)].state) {
                path.moveTo(x, middle + 4);
                path.lineTo(x + 9, middle + 4);
                path.lineTo(x + 9, middle - 4);
                path.lineTo(x + 19, middle - 4);
                path.lineTo(x + 19, middle + 4);
                path.lineTo(x + Sample, middle + 4);
            } else {
                path.moveTo(x, middle);
                path.lineTo(x + Sample, middle);
            }
            line->setPath(path);
            line->setPen(seriesPen(s));
            text->setPos(x + Sample + Gap, middle - text->boundingRect().height() / 2);
            x += entry + Spacing;
        }
        m_height = series.isEmpty() ? 0 : y + row;
        return m_height;
    }

private:
    QList<int> m_series;
    QFont m_font;
    qreal m_width = -1;
    qreal m_height = 0;
};

class TrendsWindow : public QWidget, public TrendsView {
public:
    TrendsWindow(TrendsHost& host, QWidget* parent);
    ~TrendsWindow() override { m_load.cancel(); }

    QWidget* widget() override { return this; }
    void liveAppended() override;
    void openLog(const QString& path) override;
    void setPaintListener(std::function<void()> listener) override {
        m_chartView->painted = std::move(listener);
    }
    void panBy(int pixels) override { pan(pixels); }

protected:
    void closeEvent(QCloseEvent* event) override {
        // A read still running is of no use to a closed window.
        if (m_load.running()) {
            m_load.cancel();
            m_progress->hide();
            m_open->setEnabled(true);
        }
        QWidget::closeEvent(event);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        refresh();
    }

private:
    const TrendStore& store() const { return m_fileSource->isChecked() ? m_file : m_host.liveTrends(); }
    void openClicked();
    void loaded();
    void showAll();
    void zoom(double factor, double atX);
    void pan(double pixels);
    void setRange(qint64 from, qint64 to);
    void refresh();
    // The axes for the shown lanes and the temperatures between low and high (low above high: none).
    void layOutAxes(int lanes, double low, double high);
    QString titleText() const;
    // The legend for the shown series, and the room below the plot it needs.
    void layOutLegend();
    // The cursor at the sample nearest the time (or at the time, when no sample is near).
    void pointAt(double x);
    void stepCursor(int step);
    void placeCursor();
    void exportCsv();
    void exportPng();
    void saveFile(const QString& filter, const QString& suffix, const QByteArray& bytes);
    void setOutcome(const QString& text) {
        m_outcome->setText(text);
        m_outcome->setAccessibleName(text);
    }
    // The checked series in the order of the log's fields (the CSV's columns), or for the legend and the
    // readout with the temperatures first, as the window lists them.
    QList<int> shownSeries(bool temperaturesFirst = false) const;

    TrendsHost& m_host;
    TrendFileLoad m_load;
    TrendStore m_file;
    qint64 m_malformed = 0;
    QString m_fileName;
    qint64 m_from = 0;
    qint64 m_to = 0;
    bool m_followLive = true;

    QRadioButton* m_liveSource = nullptr;
    QRadioButton* m_fileSource = nullptr;
    QPushButton* m_open = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_readout = nullptr;
    QLabel* m_outcome = nullptr;
    std::array<QCheckBox*, TrendSeriesCount> m_boxes{};
    std::array<QList<QLineSeries*>, TrendSeriesCount> m_lines;
    QChart* m_chart = nullptr;
    ChartView* m_chartView = nullptr;
    QDateTimeAxis* m_timeAxis = nullptr;
    QCategoryAxis* m_temperatureAxis = nullptr;
    QCategoryAxis* m_stateAxis = nullptr;
    // The shown states' lanes, top down in the order of their boxes; -1 for a series not shown.
    std::array<int, TrendSeriesCount> m_lane{};
    // What the axes were last laid out for, so a refresh that changes neither keeps their labels.
    TrendScale m_scale{0, 0, 0};
    QList<int> m_lanesShown;
    double m_band = -1;
    ChartLegend* m_legend = nullptr;
    QGraphicsLineItem* m_cursorLine = nullptr;
    qint64 m_cursorTime = 0;
    bool m_cursorSet = false;
};

TrendsWindow::TrendsWindow(TrendsHost& host, QWidget* parent) : QWidget(parent, Qt::Window), m_host(host) {
    setObjectName(QStringLiteral("TrendsWindow"));
    setWindowTitle(QStringLiteral("Тренды"));
    resize(1180, 680);

    auto* source = new QGroupBox(QStringLiteral("Источник"));
    m_liveSource = new QRadioButton(QStringLiteral("Опрос с момента запуска"));
    m_liveSource->setObjectName(QStringLiteral("trendsLive"));
    m_liveSource->setChecked(true);
    m_fileSource = new QRadioButton(QStringLiteral("Журнал"));
    m_fileSource->setObjectName(QStringLiteral("trendsFile"));
    m_fileSource->setEnabled(false);
    m_open = new QPushButton(QStringLiteral("Открыть журнал..."));
    m_open->setObjectName(QStringLiteral("trendsOpen"));
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("trendsProgress"));
    m_progress->setAccessibleName(QStringLiteral("Чтение журнала"));
    m_progress->setRange(0, 100);
    m_progress->hide();
    auto* sourceLayout = new QVBoxLayout(source);
    sourceLayout->addWidget(m_liveSource);
    sourceLayout->addWidget(m_fileSource);
    sourceLayout->addWidget(m_open);
    sourceLayout->addWidget(m_progress);

    auto* temperatures = new QGroupBox(QStringLiteral("Температуры, °C"));
    auto* states = new QGroupBox(QStringLiteral("Состояния"));
    auto* temperatureLayout = new QGridLayout(temperatures);
    auto* stateLayout = new QVBoxLayout(states);
    int temperatureCount = 0;
    for (int s = 0; s < TrendSeriesCount; ++s) {
        auto* box = new QCheckBox(trendCaption(s));
        box->setObjectName(QStringLiteral("trendSeries") +
                           QString::fromLatin1(TrendSeries[std::size_t(s)].key).chopped(1));
        box->setIcon(seriesIcon(s));
        box->setIconSize(QSize(28, 12));
        m_boxes[std::size_t(s)] = box;
        if (TrendSeries[std::size_t(s)].state) {
            stateLayout->addWidget(box);
        } else {
            temperatureLayout->addWidget(box, temperatureCount % 6, temperatureCount / 6);
            ++temperatureCount;
        }
        // The averages and the first cabinet's climate are what an engineer looks at first.
        const QByteArray key(TrendSeries[std::size_t(s)].key);
        box->setChecked(key.contains("sr=") || key == "Heater-1=" || key == "Freezer-1=");
        connect(box, &QCheckBox::toggled, this, [this] { refresh(); });
    }

    auto* fit = new QPushButton(QStringLiteral("Показать всё"));
    fit->setObjectName(QStringLiteral("trendsFit"));
    auto* csv = new QPushButton(QStringLiteral("Экспорт CSV..."));
    csv->setObjectName(QStringLiteral("trendsCsv"));
    auto* png = new QPushButton(QStringLiteral("Экспорт PNG..."));
    png->setObjectName(QStringLiteral("trendsPng"));

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("trendsStatus"));
    m_readout = new QLabel(QStringLiteral("Курсор: наведите указатель на график"));
    m_readout->setObjectName(QStringLiteral("trendsReadout"));
    m_readout->setAccessibleName(m_readout->text());
    m_readout->setWordWrap(true);
    m_readout->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_outcome = new QLabel;
    m_outcome->setObjectName(QStringLiteral("trendsOutcome"));
    m_outcome->setWordWrap(true);

    // The chart's colours are its own, not the skin's: a picture of it reads the same whatever look
    // the tool has, and its texts keep their contrast.
    m_chart = new QChart;
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->setBackgroundRoundness(0);
    // The chart fills its view, so a picture of it has no frame in the window's colour around it.
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    m_chart->setBackgroundBrush(colour(trends::ChartBackground));
    m_chart->setTitleBrush(colour(trends::ChartText));
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.15);
    m_chart->setTitleFont(titleFont);
    m_chart->legend()->hide();
    m_legend = new ChartLegend(m_chart);
    connect(m_chart, &QChart::geometryChanged, this, [this] { layOutLegend(); });
    m_timeAxis = new QDateTimeAxis;
    m_timeAxis->setFormat(QStringLiteral("dd.MM.yy<br>HH:mm:ss"));
    m_timeAxis->setTickCount(7);
    m_temperatureAxis = new QCategoryAxis;
    m_temperatureAxis->setTitleText(QStringLiteral("°C"));
    m_temperatureAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_stateAxis = new QCategoryAxis;
    m_stateAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_stateAxis->setGridLineVisible(false);
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(m_timeAxis), static_cast<QAbstractAxis*>(m_temperatureAxis),
          static_cast<QAbstractAxis*>(m_stateAxis)}) {
        axis->setLabelsColor(colour(trends::ChartText));
        axis->setTitleBrush(colour(trends::ChartText));
        axis->setGridLineColor(colour(trends::GridLine));
        axis->setLinePenColor(colour(trends::AxisLine));
    }
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_temperatureAxis, Qt::AlignLeft);
    m_chart->addAxis(m_stateAxis, Qt::AlignRight);
    m_chartView = new ChartView(m_chart);
    m_chartView->setObjectName(QStringLiteral("trendsChart"));
    m_chartView->setAccessibleName(QStringLiteral("График"));
    m_chartView->setAccessibleDescription(
        QStringLiteral("Колесо мыши меняет масштаб, перетаскивание сдвигает время, стрелки влево и вправо "
                       "ведут курсор по отсчётам"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->zoom = [this](double factor, double x) { zoom(factor, x); };
    m_chartView->pan = [this](double pixels) { pan(pixels); };
    m_chartView->pointAt = [this](double x) { pointAt(x); };
    m_chartView->stepCursor = [this](int step) { stepCursor(step); };
    m_chartView->left = [this] { m_cursorLine->hide(); };
    m_cursorLine = new QGraphicsLineItem(m_chart);
    m_cursorLine->setPen(QPen(colour(trends::Cursor), 1, Qt::DashLine));
    m_cursorLine->setZValue(100);
    m_cursorLine->hide();
    connect(m_chart, &QChart::plotAreaChanged, this, [this] { placeCursor(); });

    auto* left = new QVBoxLayout;
    left->addWidget(source);
    left->addWidget(temperatures);
    left->addWidget(states);
    left->addWidget(fit);
    left->addWidget(csv);
    left->addWidget(png);
    left->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(m_chartView, 1);
    right->addWidget(m_readout);
    right->addWidget(m_status);
    right->addWidget(m_outcome);
    auto* columns = new QHBoxLayout(this);
    columns->addLayout(left);
    columns->addLayout(right, 1);

    connect(m_open, &QPushButton::clicked, this, [this] { openClicked(); });
    connect(fit, &QPushButton::clicked, this, [this] { showAll(); });
    connect(csv, &QPushButton::clicked, this, [this] { exportCsv(); });
    connect(png, &QPushButton::clicked, this, [this] { exportPng(); });
    connect(m_liveSource, &QRadioButton::toggled, this, [this] { showAll(); });
    connect(&m_load, &TrendFileLoad::progress, m_progress, &QProgressBar::setValue);
    connect(&m_load, &TrendFileLoad::finished, this, [this] { loaded(); });

    m_host.nameControls(this);
    showAll();
}

void TrendsWindow::liveAppended() {
    if (!m_liveSource->isChecked() || !isVisible())
        return;
    const TrendStore& live = m_host.liveTrends();
    if (m_followLive && !live.empty() && live.last() > m_to) {
        const qint64 span = m_to - m_from;
        setRange(std::max(live.first(), live.last() - span), live.last());
        return;
    }
    refresh();
}

void TrendsWindow::openClicked() {
    FileDialog::Request request;
    request.folder = m_host.logFolder();
    request.filter = QStringLiteral("Журнал состояния (*.csv);;Все файлы (*)");
    request.open = true;
    const QString path = m_host.chooseFile(this, request);
    if (!path.isEmpty())
        openLog(path);
}

void TrendsWindow::openLog(const QString& path) {
    setOutcome(QStringLiteral("Чтение журнала %1 ...").arg(QFileInfo(path).fileName()));
    m_progress->setValue(0);
    m_progress->show();
    m_load.start(path);
}

void TrendsWindow::loaded() {
    m_progress->hide();
    TrendLoadResult result = m_load.takeResult();
    if (!result.error.isEmpty()) {
        setOutcome(result.error);
        m_host.errorBox(this, result.error);
        return;
    }
    const QString truncated =
        result.truncated ? trendTruncatedText(result, QFileInfo(m_load.path()).fileName()) : QString();
    m_file = std::move(result.store);
    m_malformed = result.malformed;
    m_fileName = QFileInfo(m_load.path()).fileName();
    m_fileSource->setText(QStringLiteral("Журнал ") + m_fileName);
    m_fileSource->setAccessibleName(m_fileSource->text());
    m_fileSource->setEnabled(true);
    if (m_fileSource->isChecked())
        showAll();
    else
        m_fileSource->setChecked(true); // shows all
    if (!truncated.isEmpty()) {
        setOutcome(truncated);
        m_host.errorBox(this, truncated);
    } else {
        setOutcome(QStringLiteral("Прочитан журнал %1").arg(m_load.path()));
    }
}

void TrendsWindow::showAll() {
    const TrendStore& data = store();
    if (data.empty()) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        setRange(now - 60 * 60 * 1000, now);
    } else if (data.last() - data.first() < MinSpanMs) {
        setRange(data.first() - MinSpanMs / 2, data.first() + MinSpanMs / 2);
    } else {
        setRange(data.first(), data.last());
    }
    m_followLive = true;
}

void TrendsWindow::zoom(double factor, double atX) {
    const QRectF area = m_chart->plotArea();
    if (area.width() <= 0)
        return;
    const double share = std::clamp((atX - area.left()) / area.width(), 0.0, 1.0);
    const double span = double(m_to - m_from);
    const double newSpan = std::clamp(span * factor, double(MinSpanMs), double(MaxSpanMs));
    const double anchor = double(m_from) + share * span;
    const auto from = qint64(anchor - share * newSpan);
    m_followLive = false;
    setRange(from, from + qint64(newSpan));
}

void TrendsWindow::pan(double pixels) {
    const double width = m_chart->plotArea().width();
    if (width <= 0)
        return;
    const auto shift = qint64(-pixels / width * double(m_to - m_from));
    m_followLive = false;
    setRange(m_from + shift, m_to + shift);
}

void TrendsWindow::setRange(qint64 from, qint64 to) {
    m_from = from;
    m_to = to;
    refresh();
}

QList<int> TrendsWindow::shownSeries(bool temperaturesFirst) const {
    QList<int> out;
    for (int s = 0; s < TrendSeriesCount; ++s) {
        if (m_boxes[std::size_t(s)]->isChecked())
            out << s;
    }
    if (temperaturesFirst) {
        std::stable_partition(out.begin(), out.end(),
                              [](int s) { return !TrendSeries[std::size_t(s)].state; });
    }
    return out;
}

void TrendsWindow::refresh() {
    if (!m_chart)
        return;
    const TrendStore& data = store();
    const int columns = std::max(1, int(m_chart->plotArea().width()));
    int lanes = 0;
    for (int s = 0; s < TrendSeriesCount; ++s) {
        const bool shown = m_boxes[std::size_t(s)]->isChecked();
        m_lane[std::size_t(s)] = TrendSeries[std::size_t(s)].state && shown ? lanes++ : -1;
    }
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (int s = 0; s < TrendSeriesCount; ++s) {
        QList<QLineSeries*>& pool = m_lines[std::size_t(s)];
        const bool shown = m_boxes[std::size_t(s)]->isChecked();
        QList<QList<QPointF>> lines;
        if (shown)
            lines = trendLines(data, s, m_from, m_to, columns);
        while (lines.size() > MaxLinesPerSeries) {
            lines[lines.size() - 2] += lines.back();
            lines.removeLast();
        }
        const bool state = TrendSeries[std::size_t(s)].state;
        for (QList<QPointF>& line : lines) {
            if (state) {
                // Steps: a state holds until the next sample. The first shown lane is the top one.
                QList<QPointF> steps;
                steps.reserve(line.size() * 2);
                const double base = (lanes - 1 - m_lane[std::size_t(s)]) * LaneStep;
                for (const QPointF& p : std::as_const(line)) {
                    if (!steps.isEmpty())
                        steps.append(QPointF(p.x(), steps.back().y()));
                    steps.append(QPointF(p.x(), base + p.y()));
                }
                line = std::move(steps);
            } else {
                for (const QPointF& p : std::as_const(line)) {
                    low = std::min(low, p.y());
                    high = std::max(high, p.y());
                }
            }
        }
        while (pool.size() < lines.size()) {
            auto* series = new QLineSeries;
            series->setPen(seriesPen(s));
            series->setName(trendCaption(s));
            m_chart->addSeries(series);
            series->attachAxis(m_timeAxis);
            series->attachAxis(state ? static_cast<QAbstractAxis*>(m_stateAxis) : m_temperatureAxis);
            pool.append(series);
        }
        for (qsizetype j = 0; j < pool.size(); ++j) {
            if (j < lines.size()) {
                pool[j]->replace(lines[j]);
                // A lone sample (the first live poll, one between two gaps) has no line to draw.
                pool[j]->setPointsVisible(lines[j].size() == 1);
            } else if (pool[j]->count() > 0)
                pool[j]->clear();
        }
    }
    layOutLegend();
    layOutAxes(lanes, low, high);
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(m_from), QDateTime::fromMSecsSinceEpoch(m_to));
    const QString title = titleText();
    if (m_chart->title() != title)
        m_chart->setTitle(title);

    const qsizetype shown = data.empty() ? 0 : data.lowerBound(m_to + 1) - data.lowerBound(m_from);
    QString text = QStringLiteral("Отсчётов: %1, на экране: %2").arg(data.size()).arg(shown);
    if (m_fileSource->isChecked())
        text += QStringLiteral(", пропущено искажённых строк: %1").arg(m_malformed);
    m_status->setText(text);
    m_status->setAccessibleName(text);
    if (m_cursorSet)
        placeCursor();
}

void TrendsWindow::layOutAxes(int lanes, double low, double high) {
    const double plotHeight = m_chart->plotArea().height() > 0 ? m_chart->plotArea().height() : 400;
    const double band = bandShare(lanes, plotHeight, QFontMetricsF(m_stateAxis->labelsFont()).height());
    const TrendScale scale = trendScale(low, high, int(plotHeight * (1 - band)) / PixelsPerGridLine);
    QList<int> shownLanes;
    for (int s = 0; s < TrendSeriesCount; ++s) {
        if (m_lane[std::size_t(s)] >= 0)
            shownLanes << s;
    }
    if (scale == m_scale && band == m_band && shownLanes == m_lanesShown)
        return;
    m_scale = scale;
    m_band = band;
    m_lanesShown = shownLanes;

    // A label at every grid line and at nothing else: the lines stand at whole degrees of the scale,
    // and the band of lanes below the lowest one has neither.
    const double span = scale.high - scale.low;
    const double bottom = scale.low - span * band / (1 - band);
    for (const QString& label : m_temperatureAxis->categoriesLabels())
        m_temperatureAxis->remove(label);
    m_temperatureAxis->setStartValue(bottom);
    for (int v = scale.low; v <= scale.high; v += scale.step)
        m_temperatureAxis->append(QString::number(v), v);
    m_temperatureAxis->setRange(bottom, scale.high);

    // Each lane says which state it is and where "on" and "off" are. Labels of a category axis must
    // differ, so each "выкл" after the first carries zero-width spaces, which nobody sees.
    for (const QString& label : m_stateAxis->categoriesLabels())
        m_stateAxis->remove(label);
    m_stateAxis->setVisible(lanes > 0);
    if (lanes == 0)
        return;
    m_stateAxis->setStartValue(-0.75);
    for (int k = lanes - 1; k >= 0; --k) {
        const int s = int(shownLanes[k]);
        const double base = (lanes - 1 - k) * LaneStep;
        m_stateAxis->append(QStringLiteral("выкл") + QString(lanes - 1 - k, QChar(0x200B)), base);
        m_stateAxis->append(trendCaption(s) + QStringLiteral(": вкл"), base + 1);
    }
    m_stateAxis->setRange(-0.75, -0.75 + lanes * LaneStep / band);
}

void TrendsWindow::layOutLegend() {
    const QRectF chart = m_chart->rect();
    const QMargins margins = m_chart->margins();
    const qreal height = m_legend->setEntries(shownSeries(true), m_chart->font(), chart.width() - 16);
    m_legend->setPos(8, chart.height() - height - 6);
    const int bottom = int(std::ceil(height)) + 10;
    if (margins.bottom() != bottom)
        m_chart->setMargins(QMargins(margins.left(), margins.top(), margins.right(), bottom));
}

QString TrendsWindow::titleText() const {
    QString what;
    if (m_fileSource->isChecked()) {
        what = QStringLiteral("Журнал ") + m_fileName;
    } else {
        const QString id = m_host.controllerId();
        what = id.isEmpty() ? m_liveSource->text() : QStringLiteral("Контроллер ") + id;
    }
    return what + QStringLiteral(", ") + rangeText(m_from, m_to);
}

void TrendsWindow::pointAt(double x) {
    const QRectF area = m_chart->plotArea();
    const QPointF scene = m_chartView->mapToScene(QPoint(int(x), 0));
    if (area.width() <= 0 || scene.x() < area.left() || scene.x() > area.right()) {
        m_cursorLine->hide();
        return;
    }
    const double share = (scene.x() - area.left()) / area.width();
    const auto at = qint64(double(m_from) + share * double(m_to - m_from));
    const qsizetype sample = trendSampleNear(store(), at);
    m_cursorTime = sample >= 0 ? store().times()[std::size_t(sample)] : at;
    m_cursorSet = true;
    placeCursor();
}

void TrendsWindow::stepCursor(int step) {
    const TrendStore& data = store();
    const qsizetype first = data.lowerBound(m_from);
    const qsizetype end = data.lowerBound(m_to + 1);
    if (first >= end)
        return;
    qsizetype sample = m_cursorSet ? trendSampleNear(data, m_cursorTime) : -1;
    if (sample < 0 || sample < first || sample >= end)
        sample = step > 0 ? first : end - 1;
    else
        sample = std::clamp(sample + step, first, end - 1);
    m_cursorTime = data.times()[std::size_t(sample)];
    m_cursorSet = true;
    placeCursor();
}

void TrendsWindow::placeCursor() {
    if (!m_cursorSet)
        return;
    const QRectF area = m_chart->plotArea();
    const bool inRange = m_cursorTime >= m_from && m_cursorTime <= m_to && m_to > m_from;
    if (inRange && area.width() > 0) {
        const double x = area.left() + double(m_cursorTime - m_from) / double(m_to - m_from) * area.width();
        m_cursorLine->setLine(x, area.top(), x, area.bottom());
        m_cursorLine->show();
    } else {
        m_cursorLine->hide();
    }
    const TrendStore& data = store();
    const qsizetype sample = trendSampleNear(data, m_cursorTime);
    QString text = QStringLiteral("Курсор: ") + dateTimeText(m_cursorTime) + QStringLiteral(" — ");
    if (sample < 0 || data.times()[std::size_t(sample)] != m_cursorTime) {
        text += QStringLiteral("нет данных");
    } else {
        QStringList values;
        for (int s : shownSeries(true)) {
            const TrendValue v = data.value(s, sample);
            QString shown;
            if (v == NoTrendValue)
                shown = QStringLiteral("нет значения");
            else if (TrendSeries[std::size_t(s)].state)
                shown = v ? QStringLiteral("вкл") : QStringLiteral("выкл");
            else
                shown = QString::number(v) + QStringLiteral(" °C");
            values << trendCaption(s) + QStringLiteral(": ") + shown;
        }
        text +=
            values.isEmpty() ? QStringLiteral("ни один ряд не выбран") : values.join(QStringLiteral("; "));
    }
    if (m_readout->text() != text) {
        m_readout->setText(text);
        m_readout->setAccessibleName(text);
    }
}

void TrendsWindow::saveFile(const QString& filter, const QString& suffix, const QByteArray& bytes) {
    FileDialog::Request request;
    request.folder = m_host.logFolder();
    request.filter = filter;
    request.defaultSuffix = suffix;
    const QString path = m_host.chooseFile(this, request);
    if (path.isEmpty())
        return;
    QString error;
    if (!WriteFileWhole(path, bytes, &error)) {
        const QString text = QStringLiteral("Не удалось сохранить файл %1: %2").arg(path, error);
        setOutcome(text);
        m_host.errorBox(this, text);
        return;
    }
    setOutcome(QStringLiteral("Сохранено в файл %1").arg(path));
}

void TrendsWindow::exportCsv() {
    saveFile(QStringLiteral("Файл CSV (*.csv)"), QStringLiteral("csv"),
             trendCsv(store(), m_from, m_to, shownSeries()));
}

void TrendsWindow::exportPng() {
    // The picture carries the title and the legend with the chart; a cursor without its readout
    // would only puzzle whoever reads it.
    const bool cursorShown = m_cursorLine->isVisible();
    m_cursorLine->hide();
    const QPixmap picture = m_chartView->grab();
    m_cursorLine->setVisible(cursorShown);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    saveFile(QStringLiteral("Рисунок PNG (*.png)"), QStringLiteral("png"), bytes);
}

} // namespace

class ChartsModule : public QObject, public TrendsModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZVK_TRENDS_MODULE_IID)
    Q_INTERFACES(zvk::TrendsModule)
public:
    std::unique_ptr<TrendsView> createView(TrendsHost& host, QWidget* parent) override {
        return std::make_unique<TrendsWindow>(host, parent);
    }
};

} // namespace zvk

#include "TrendsWindow.moc"
