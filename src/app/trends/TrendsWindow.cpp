// The trends module: the window "Тренды" over Qt Charts, and the module's root object.

#include "app/trends/TrendsModule.h"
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
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QMouseEvent>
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
// A state's lane on the right axis: lane k spans k*LaneStep (off) to k*LaneStep + 1 (on).
constexpr double LaneStep = 1.5;
constexpr qint64 MinSpanMs = 10 * 1000;
constexpr qint64 MaxSpanMs = 400LL * 24 * 60 * 60 * 1000;

const QColor SeriesColours[TrendSeriesCount] = {
    QColor(31, 119, 180),  QColor(44, 160, 44),  QColor(214, 39, 40),  QColor(148, 103, 189),
    QColor(200, 30, 30),   QColor(30, 90, 220),  QColor(0, 150, 150),  QColor(140, 86, 75),
    QColor(255, 127, 14),  QColor(188, 189, 34), QColor(23, 190, 207), QColor(227, 119, 194),
    QColor(127, 127, 127), QColor(230, 80, 20),  QColor(60, 60, 200),  QColor(0, 100, 0),
    QColor(120, 0, 120),   QColor(100, 100, 0),  QColor(170, 40, 90),  QColor(40, 120, 170),
};

// The chart: the wheel zooms around the pointer, a drag with the left button pans.
class ChartView : public QChartView {
public:
    explicit ChartView(QChart* chart) : QChartView(chart) {}
    std::function<void(double factor, double atX)> zoom;
    std::function<void(double pixels)> pan;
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
        }
        event->accept();
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        m_dragging = false;
        unsetCursor();
        event->accept();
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
    void exportCsv();
    void exportPng();
    void saveFile(const QString& filter, const QString& suffix, const QByteArray& bytes);
    void setOutcome(const QString& text) {
        m_outcome->setText(text);
        m_outcome->setAccessibleName(text);
    }
    QList<int> shownSeries() const;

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
    QLabel* m_outcome = nullptr;
    std::array<QCheckBox*, TrendSeriesCount> m_boxes{};
    std::array<QList<QLineSeries*>, TrendSeriesCount> m_lines;
    QChart* m_chart = nullptr;
    ChartView* m_chartView = nullptr;
    QDateTimeAxis* m_timeAxis = nullptr;
    QValueAxis* m_temperatureAxis = nullptr;
    QCategoryAxis* m_stateAxis = nullptr;
    std::array<int, TrendSeriesCount> m_lane{};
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
    int laneCount = 0;
    for (int s = 0; s < TrendSeriesCount; ++s) {
        auto* box = new QCheckBox(trendCaption(s));
        box->setObjectName(QStringLiteral("trendSeries") +
                           QString::fromLatin1(TrendSeries[std::size_t(s)].key).chopped(1));
        QPalette palette = box->palette();
        palette.setColor(QPalette::WindowText, SeriesColours[s]);
        palette.setColor(QPalette::ButtonText, SeriesColours[s]);
        box->setPalette(palette);
        m_boxes[std::size_t(s)] = box;
        if (TrendSeries[std::size_t(s)].state) {
            m_lane[std::size_t(s)] = laneCount++;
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
    m_outcome = new QLabel;
    m_outcome->setObjectName(QStringLiteral("trendsOutcome"));
    m_outcome->setWordWrap(true);

    m_chart = new QChart;
    m_chart->legend()->hide(); // the check boxes carry the colours
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_timeAxis = new QDateTimeAxis;
    m_timeAxis->setFormat(QStringLiteral("dd.MM.yy<br>HH:mm:ss"));
    m_timeAxis->setTickCount(7);
    m_temperatureAxis = new QValueAxis;
    m_temperatureAxis->setTitleText(QStringLiteral("°C"));
    m_temperatureAxis->setLabelFormat(QStringLiteral("%d"));
    m_stateAxis = new QCategoryAxis;
    m_stateAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    m_stateAxis->setMin(-0.25);
    for (int s = 0; s < TrendSeriesCount; ++s) {
        if (TrendSeries[std::size_t(s)].state)
            m_stateAxis->append(trendCaption(s), m_lane[std::size_t(s)] * LaneStep + 1.25);
    }
    m_stateAxis->setRange(-0.25, (laneCount - 1) * LaneStep + 1.25);
    m_stateAxis->setGridLineVisible(false);
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_temperatureAxis, Qt::AlignLeft);
    m_chart->addAxis(m_stateAxis, Qt::AlignRight);
    m_chartView = new ChartView(m_chart);
    m_chartView->setObjectName(QStringLiteral("trendsChart"));
    m_chartView->setAccessibleName(QStringLiteral("График"));
    m_chartView->zoom = [this](double factor, double x) { zoom(factor, x); };
    m_chartView->pan = [this](double pixels) { pan(pixels); };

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

QList<int> TrendsWindow::shownSeries() const {
    QList<int> out;
    for (int s = 0; s < TrendSeriesCount; ++s) {
        if (m_boxes[std::size_t(s)]->isChecked())
            out << s;
    }
    return out;
}

void TrendsWindow::refresh() {
    if (!m_chart)
        return;
    const TrendStore& data = store();
    const int columns = std::max(1, int(m_chart->plotArea().width()));
    double low = std::numeric_limits<double>::max();
    double high = std::numeric_limits<double>::lowest();
    for (int s = 0; s < TrendSeriesCount; ++s) {
        QList<QLineSeries*>& pool = m_lines[std::size_t(s)];
        QList<QList<QPointF>> lines;
        if (m_boxes[std::size_t(s)]->isChecked())
            lines = trendLines(data, s, m_from, m_to, columns);
        while (lines.size() > MaxLinesPerSeries) {
            lines[lines.size() - 2] += lines.back();
            lines.removeLast();
        }
        const bool state = TrendSeries[std::size_t(s)].state;
        for (QList<QPointF>& line : lines) {
            if (state) {
                // Steps: a state holds until the next sample.
                QList<QPointF> steps;
                steps.reserve(line.size() * 2);
                const double base = m_lane[std::size_t(s)] * LaneStep;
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
            QPen pen(SeriesColours[s]);
            pen.setWidth(state ? 2 : 1);
            series->setPen(pen);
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
    if (low > high) {
        low = 0;
        high = 30;
    }
    m_temperatureAxis->setRange(std::floor((low - 1) / 5) * 5, std::ceil((high + 1) / 5) * 5);
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(m_from), QDateTime::fromMSecsSinceEpoch(m_to));

    const qsizetype shown = data.empty() ? 0 : data.lowerBound(m_to + 1) - data.lowerBound(m_from);
    QString text = QStringLiteral("Отсчётов: %1, на экране: %2").arg(data.size()).arg(shown);
    if (m_fileSource->isChecked())
        text += QStringLiteral(", пропущено искажённых строк: %1").arg(m_malformed);
    m_status->setText(text);
    m_status->setAccessibleName(text);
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
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    m_chartView->grab().save(&buffer, "PNG");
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
