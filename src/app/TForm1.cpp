#include "app/TForm1.h"

#include "app/Accessibility.h"
#include "app/Controls.h"
#include "app/IniFile.h"
#include "app/MessageBoxes.h"
#include "app/SettingsTable.h"
#include "app/Skin.h"
#include "app/TForm4.h"
#include "config/Snapshot.h"
#include "link/LinkState.h"
#include "link/SafeFile.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QWindow>

namespace zvk {

namespace {
constexpr int DesignWidth = 1134;
constexpr int DesignHeight = 740;

// The handle between the left panel and the tabs, drawn as a grip of dots on a raised strip so it is
// seen to be something to take hold of: dragging it widens the panel and its log.
class GripHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect r = rect();
        painter.fillRect(r, palette().color(QPalette::Button));
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(r.topRight(), r.bottomRight());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::ButtonText));
        const double x = r.width() / 2.0;
        for (int i = -4; i <= 4; ++i)
            painter.drawEllipse(QPointF(x, r.height() / 2.0 + i * 6), 1.3, 1.3);
    }
};

class GripSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override {
        auto* handle = new GripHandle(orientation(), this);
        handle->setToolTip(QStringLiteral("Перетащите, чтобы изменить ширину панели журнала"));
        handle->setAccessibleName(QStringLiteral("Ширина панели журнала"));
        return handle;
    }
};
} // namespace

TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_settings(std::make_unique<SettingsTable>()) {
    setObjectName(QStringLiteral("Form1"));
    buildMenu();
    auto* central = new QWidget(this);
    m_splitter = new GripSplitter(Qt::Horizontal, central);
    m_splitter->setObjectName(QStringLiteral("Splitter1"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(8);
    PageControl1 = new QTabWidget(m_splitter);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    m_splitter->addWidget(PageControl1);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_splitter);
    setCentralWidget(central);
    buildTabs();
    buildStatusBar();

    m_form4 = new TForm4(this);
    connect(m_form4, &TForm4::skinChanged, this, [](const SkinSettings& skin) { applySkin(skin); });
    connect(m_form4, &TForm4::firmwareUnlocked, this, &TForm1::onFirmwareUnlocked);

    Timer3.setInterval(10000);
    connect(&Timer3, &QTimer::timeout, this, &TForm1::Timer3Timer);
    Timer3.start();

    // Numbers read "1234.567" whatever the desktop's regional settings say.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator);
    QLocale::setDefault(c);
    setWindowTitle(LinkState::BaseCaption());
    resize(DesignWidth, DesignHeight);
    move(271, 114);
    // The firmware tab is not in the tab bar until it is revealed, so nothing (a screen reader's
    // list of tabs included) shows it before the password or the gesture.
    PageControl1->removeTab(PageControl1->indexOf(page(Firmware)));
    page(Firmware)->hide();
    addTabShortcuts();
    addGeometrySettings();
}

TForm1::~TForm1() = default;

void TForm1::buildMenu() {
    // Mnemonics: Alt+Ф opens the file menu, Alt+Н the settings, as in any desktop program.
    QMenu* file = menuBar()->addMenu(QStringLiteral("&Файл"));
    file->setObjectName(QStringLiteral("N1"));
    // The system has no loading of an RF graph: the item is shown, greyed, where engineers know it.
    QAction* load = file->addAction(QStringLiteral("&Загрузить график RF"));
    load->setObjectName(QStringLiteral("RF1"));
    load->setEnabled(false);
    file->addSeparator();
    RF2 = file->addAction(QStringLiteral("&Сохранить график RF"));
    RF2->setObjectName(QStringLiteral("RF2"));
    QAction* settings = menuBar()->addAction(QStringLiteral("&Настройка"));
    settings->setObjectName(QStringLiteral("N2"));
    connect(settings, &QAction::triggered, this, &TForm1::N2Click);
    // Beyond the system: the trends of the climate values, from the live poll or a status log file.
    Trends = menuBar()->addAction(QStringLiteral("&Тренды"));
    Trends->setObjectName(QStringLiteral("Trends"));
}

void TForm1::buildTabs() {
    const QList<QPair<QString, QString>> tabs{
        {QStringLiteral("TabSheet1"), QStringLiteral("Текущее состояние")},
        {QStringLiteral("TabSheet2"), QStringLiteral("Текущее состояние - 2")},
        {QStringLiteral("TabSheet3"), QStringLiteral("Конфигурирование")},
        {QStringLiteral("TabSheet4"), QStringLiteral("7710-5M")},
        {QStringLiteral("TabSheet5"), QStringLiteral("Condition-1")},
        {QStringLiteral("TabSheet6"), QStringLiteral("Condition-2")},
        {QStringLiteral("TabSheet8"), QStringLiteral("  ПО")},
    };
    for (const auto& [name, caption] : tabs) {
        auto* p = new QWidget;
        p->setObjectName(name);
        PageControl1->addTab(p, caption);
        m_pages << p;
        m_captions << caption;
    }
}

QWidget* TForm1::page(Page p) const {
    return m_pages.value(int(p));
}

int TForm1::pageNumber(const QWidget* p) const {
    return int(m_pages.indexOf(const_cast<QWidget*>(p))) + 1;
}

bool TForm1::firmwareTabShown() const {
    return PageControl1->indexOf(page(Firmware)) >= 0;
}

void TForm1::addTabShortcuts() {
    // From anywhere in the window, not only with the focus inside the page control.
    const auto add = [this](const QKeySequence& keys, int step) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step] { stepTab(step); });
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Tab), 1);
    add(QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1);
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1);
    add(QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1);
    add(QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1);
}

void TForm1::stepTab(int step) {
    const int count = PageControl1->count();
    if (count == 0)
        return;
    PageControl1->setCurrentIndex((PageControl1->currentIndex() + step + count) % count);
}

void TForm1::setLeftPanel(QWidget* panel, int width) {
    m_leftPanel = panel;
    m_splitter->insertWidget(0, panel);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_panelWidth = width;
    applyPanelWidth();
}

void TForm1::setLeftPanelAcross(bool across) {
    if (across == m_panelAcross || !m_leftPanel)
        return;
    m_panelAcross = across;
    if (across) {
        m_sizesBeside = m_splitter->sizes();
        PageControl1->hide();
    } else {
        PageControl1->show();
        m_splitter->setSizes(m_sizesBeside);
    }
}

void TForm1::applyPanelWidth() {
    if (!m_leftPanel)
        return;
    // QSplitter scales the sizes it is given to its current width; lay the window out first, so the
    // panel gets exactly the width asked for and the tabs the rest.
    if (QLayout* l = layout())
        l->activate();
    const int total = std::max(m_splitter->width(), DesignWidth) - m_splitter->handleWidth();
    m_splitter->setSizes({m_panelWidth, std::max(total - m_panelWidth, 1)});
}

void TForm1::fitToScreen() {
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    QScreen* where = QGuiApplication::screenAt(frame.center());
    if (!where)
        where = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!where)
        return;
    const QRect area = where->availableGeometry();
    QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom());
    // Before a window manager has framed the window its frame is not known yet: leave room for a
    // title bar and borders, so the status bar is never below the screen's edge.
    const bool framed = !margins.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen") ||
                        (windowHandle() && windowHandle()->isExposed());
    if (!framed) {
        const int border = 4;
        margins = QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + border,
                           border, border);
    }
    const int width =
        std::max(std::min(client.width(), area.width() - margins.left() - margins.right()), minimumWidth());
    const int height = std::max(std::min(client.height(), area.height() - margins.top() - margins.bottom()),
                                minimumHeight());
    const int outerWidth = width + margins.left() + margins.right();
    const int outerHeight = height + margins.top() + margins.bottom();
    const int left = std::max(std::min(frame.left(), area.right() + 1 - outerWidth), area.left());
    const int top = std::max(std::min(frame.top(), area.bottom() + 1 - outerHeight), area.top());
    if (width != client.width() || height != client.height())
        resize(width, height);
    if (left != frame.left() || top != frame.top())
        move(left, top);
}

void TForm1::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    // The clock panel grows to its text where the font is wider than the one it was drawn for.
    const int clockWidth =
        std::max(60, fontMetrics().horizontalAdvance(QStringLiteral("00:00 / 00.00.0000")) + 12);
    const int widths[4] = {20, 840, 110, clockWidth};
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new FocusFrameLabel(bar);
        m_panels[i]->setObjectName(QStringLiteral("StatusBar1Panel%1").arg(i));
        m_panels[i]->setFixedWidth(widths[i]);
        m_panels[i]->setFrameShape(QFrame::StyledPanel);
        m_panels[i]->setAlignment(i >= 2 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        m_panels[i]->setFocusPolicy(Qt::TabFocus);
        bar->addWidget(m_panels[i], i == 1 ? 1 : 0);
    }
    // A screen reader reads a panel by its text; what the panel is for is its description.
    m_panels[1]->setAccessibleDescription(QStringLiteral("Результат операции"));
    m_panels[2]->setAccessibleDescription(QStringLiteral("IMEI"));
    m_panels[3]->setAccessibleDescription(QStringLiteral("Часы"));
}

void TForm1::setStatusPanel(int panel, const QString& text) {
    if (panel < 0 || panel >= 4)
        return;
    showText(m_panels[panel], text);
}

QString TForm1::logAlarmTip(const QString& text) {
    return QStringLiteral("Не пишутся журналы:\n") + text;
}

void TForm1::setLogAlarm(const QString& text) {
    if (text == m_logAlarm)
        return;
    m_logAlarm = text;
    QLabel* mark = m_panels[0];
    const QString tip = text.isEmpty() ? QString() : logAlarmTip(text);
    // The panel's text would be replaced by the next operation's outcome; the mark and the tooltip stay.
    mark->setText(text.isEmpty() ? QString() : QStringLiteral("●"));
    mark->setAlignment(Qt::AlignCenter);
    // The system's own status colour, not the skin's.
    mark->setStyleSheet(text.isEmpty() ? QString() : QStringLiteral("color: rgb(255, 0, 0);"));
    mark->setToolTip(tip);
    mark->setAccessibleName(text.isEmpty() ? QString() : QStringLiteral("Журналы не пишутся"));
    mark->setAccessibleDescription(tip);
    m_panels[1]->setToolTip(tip);
}

QString TForm1::statusPanelText(int panel) const {
    return panel >= 0 && panel < 4 ? m_panels[panel]->text() : QString();
}

void TForm1::setButtonsEnabled(const QSet<QString>& names, bool enabled) {
    for (QPushButton* b : findChildren<QPushButton*>()) {
        // The dialogs are children too; their buttons (the progress window's Cancel is an
        // "sBitBtn1") stay usable.
        if (b->window() == this && names.contains(b->objectName()))
            b->setEnabled(enabled);
    }
}

// --- Lifecycle --------------------------------------------------------------------------------

QString TForm1::settingsPath() const {
    return AppDir + QStringLiteral("/INI/5099.ini");
}

void TForm1::addGeometrySettings() {
    const QString f1 = QStringLiteral("Form1");
    // The position is the frame's, as move() takes it, so a window manager's title bar does not
    // shift the window down at every start; the size is the client area's, as resize() takes it.
    const auto geometry = [this] { return normalGeometry().isValid() ? normalGeometry() : this->geometry(); };
    m_settings->addInteger(
        f1, QStringLiteral("Form1_Left"), [this] { return pos().x(); }, [this](int v) { move(v, y()); });
    m_settings->addInteger(
        f1, QStringLiteral("Form1_Top"), [this] { return pos().y(); }, [this](int v) { move(x(), v); });
    m_settings->addInteger(
        f1, QStringLiteral("Form1_Width"), [geometry] { return geometry().width(); },
        [this](int v) { resize(std::max(v, 400), height()); });
    m_settings->addInteger(
        f1, QStringLiteral("Form1_Height"), [geometry] { return geometry().height(); },
        [this](int v) { resize(width(), std::max(v, 300)); });
    m_settings->addInteger(
        f1, QStringLiteral("panel1_Width"),
        [this] {
            // Across the window the panel's width is that of the window; the width to keep is the one
            // it has beside the tabs.
            if (m_panelAcross && !m_sizesBeside.isEmpty())
                return m_sizesBeside.first();
            return m_leftPanel ? m_leftPanel->width() : 0;
        },
        [this](int v) { m_panelWidth = std::max(v, m_leftPanel ? m_leftPanel->minimumWidth() : 0); });
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TForm1::FormShow() {
    AppDir = QDir::currentPath();
    QDir dir(AppDir);
    for (const char* folder : {"INI", "SAVE", "LOG", "PRINT_SCREEN"})
        dir.mkdir(QString::fromLatin1(folder));
    // A save cut short by a kill leaves its temporary file beside the target; nothing else will
    // ever remove it.
    RemoveStaleTemporaries(dir.filePath(QStringLiteral("INI")), {QStringLiteral("ini")});
    RemoveStaleTemporaries(dir.filePath(QStringLiteral("SAVE")), {QStringLiteral("grf"), SnapshotSuffix});
    RemoveStaleTemporaries(dir.filePath(QStringLiteral("PRINT_SCREEN")), {QStringLiteral("jpg")});
    Q_EMIT appDirChosen(AppDir);

    if (QFileInfo::exists(settingsPath())) {
        const IniFile ini = IniFile::load(settingsPath());
        m_settings->restore(ini);
        if (ini.truncated()) {
            const QString text = settingsTooBigText(QDir::toNativeSeparators(settingsPath()));
            setStatusPanel(1, text);
            qWarning("%s", qPrintable(text));
        }
    }
    applySkin(m_form4->skin());
    // A restored (or the design) geometry may not fit this screen: the whole window, status bar
    // included, stays visible. The panel width is applied after, on the final size.
    fitToScreen();
    applyPanelWidth();
    // Once a window manager has framed the window its real frame is known; fit once more.
    QTimer::singleShot(300, this, &TForm1::fitToScreen);
    PageControl1->setCurrentIndex(0);
    m_form4->pages()->setCurrentIndex(0);
    Q_EMIT started();
    Timer3Timer();
}

QString TForm1::settingsNotSavedText(const QString& path, const QString& reason) {
    return QStringLiteral("Настройки не сохранены в файл %1: %2").arg(path, reason);
}

QString TForm1::settingsTooBigText(const QString& path) {
    return QStringLiteral(" Файл настроек %1 больше 1 МБ: прочитан только первый мегабайт").arg(path);
}

void TForm1::closeBySignal() {
    m_bySignal = true;
    close();
}

void TForm1::FormClose() {
    if (m_closed || !m_shown)
        return;
    m_closed = true;
    QDir(AppDir).mkdir(QStringLiteral("INI"));
    IniFile ini = IniFile::load(settingsPath()); // keys of others survive
    m_settings->store(ini);
    QString error;
    m_settingsSaved = ini.save(settingsPath(), &error);
    if (!m_settingsSaved) {
        // The old file stays as it was; the engineer hears of it once, here.
        const QString text = settingsNotSavedText(QDir::toNativeSeparators(settingsPath()), error);
        qWarning("%s", qPrintable(text));
        if (!m_bySignal)
            boxes::error(this, text);
    }
    Q_EMIT closing();
}

void TForm1::onFirmwareUnlocked() {
    if (!firmwareTabShown())
        PageControl1->addTab(page(Firmware), m_captions.value(int(Firmware)));
    PageControl1->setCurrentWidget(page(Firmware));
}

void TForm1::N2Click() {
    m_form4->exec();
}

QString TForm1::clockText(const QDateTime& now) {
    return now.toString(QStringLiteral("HH:mm' / 'dd.MM.yyyy"));
}

void TForm1::Timer3Timer() {
    setStatusPanel(3, clockText(QDateTime::currentDateTime()));
}

} // namespace zvk
