/*
 * Builds the left panel's controls and wires them to the link state, connection, serial link,
 * status poll, operation log and operation window, which it holds by reference for its whole life.
 * Clicks go straight to those objects (Connect, Disconnect, Reset, opening and closing the port,
 * starting and stopping the poll), and the panel reads back from them in refreshLinkState and
 * refreshPortControls, which the constructor runs once at its end. The port group's caption is
 * kept in m_portCaption: it is reset to "not selected" while a port is being chosen or when a port
 * refuses to open, set to the port's name by showPortChosen, and replaced by the open port's name
 * in refreshPortControls. addSettings registers the INI rows, and restoring them sets the
 * controls, which fires the same handlers a user's change would.
 */
#include "app/LeftPanel.h"

#include "app/Accessibility.h"
#include "app/Controls.h"
#include "app/IniFile.h"
#include "app/LogFindBar.h"
#include "app/LogWidget.h"
#include "app/OperationWindow.h"
#include "app/PortDialog.h"
#include "app/SettingsTable.h"
#include "link/Frames.h"
#include "link/LinkState.h"
#include "link/OperationLog.h"
#include "link/PortDoctor.h"
#include "link/PortOpening.h"
#include "link/SerialLink.h"
#include "session/Connection.h"
#include "status/StatusPoll.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace zvk {

namespace {
// The up-down control UpDown1 with its read-only edit Edit3: the arrows (and the arrow keys)
// change the period, typing does not.
class UpDownSpin : public QSpinBox {
public:
    // The value starts at 10 within 1..100 and stops at either end rather than wrapping. The edit
    // is read-only, so the period can never be typed out of range or left blank.
    explicit UpDownSpin(QWidget* parent) : QSpinBox(parent) {
        setObjectName(QStringLiteral("UpDown1"));
        lineEdit()->setObjectName(QStringLiteral("Edit3"));
        lineEdit()->setReadOnly(true);
        setRange(1, 100);
        setWrapping(false);
        setValue(10);
    }
    // Exposes the protected lineEdit() so the panel can keep it as Edit3.
    QLineEdit* edit() const { return lineEdit(); }
};
} // namespace

// The groups are stacked top to bottom in one vertical layout, and the log gets stretch 1 so it
// takes whatever height the groups leave. Object names matter: setCallGroupsEnabled finds
// GroupBox1 and GroupBox3 by name.
LeftPanel::LeftPanel(LinkState& state, OperationLog& log, SerialLink& serial, Connection& connection,
                     StatusPoll& poll, OperationWindow& ui, QWidget* parent)
    : QWidget(parent), m_state(state), m_log(log), m_serial(serial), m_connection(connection), m_poll(poll),
      m_ui(ui) {
    setObjectName(QStringLiteral("sPanel1"));
    setMinimumWidth(MinimumWidth);
    // The panel is narrow; keep the buttons' padding small so their captions fit.
    setStyleSheet(QStringLiteral("QPushButton { padding: 2px 3px; }"));
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(4);

    auto* sim = new QGroupBox(QStringLiteral("Номер SIM-карты модуля"), this);
    sim->setObjectName(QStringLiteral("GroupBox1"));
    Edit1 = new QLineEdit(sim);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("Номер SIM-карты модуля"));
    (new QVBoxLayout(sim))->addWidget(Edit1);
    v->addWidget(sim);

    auto* csd = new QGroupBox(QStringLiteral("CSD-соединение с модулем"), this);
    csd->setObjectName(QStringLiteral("GroupBox3"));
    auto* stateLabel = new QLabel(QStringLiteral("Состояние : "), csd);
    stateLabel->setObjectName(QStringLiteral("Label1"));
    ST33 = new FocusFrameLabel(QStringLiteral(" ОТСУТСТВУЕТ"), csd);
    ST33->setObjectName(QStringLiteral("ST33"));
    ST33->setAutoFillBackground(true);
    ST33->setMinimumWidth(100);
    ST33->setFocusPolicy(Qt::TabFocus);
    labelFor(stateLabel, ST33);
    auto* stateRow = new QHBoxLayout;
    stateRow->addWidget(stateLabel);
    stateRow->addWidget(ST33, 1);
    sBitBtn9 = makeButton(csd, QStringLiteral("sBitBtn9"), QString());
    sBitBtn9->setIconSize(QSize(24, 24));
    sBitBtn10 = makeButton(csd, QStringLiteral("sBitBtn10"), QStringLiteral("   DISCONNECT"));
    BitBtn6 = makeButton(csd, QStringLiteral("BitBtn6"), QStringLiteral("res"));
    BitBtn6->setToolTip(QStringLiteral("Сбрасывет состояние соединения в \"Разорвано\""));
    BitBtn6->setMaximumWidth(36);
    auto* buttonsRow = new QHBoxLayout;
    buttonsRow->addWidget(sBitBtn9);
    buttonsRow->addWidget(sBitBtn10, 1);
    buttonsRow->addWidget(BitBtn6);
    auto* csdLayout = new QVBoxLayout(csd);
    csdLayout->addLayout(stateRow);
    csdLayout->addLayout(buttonsRow);
    v->addWidget(csd);
    // Enter in the SIM number field clicks the connect button, so it runs sBitBtn9Click exactly as
    // a mouse click would.
    connect(Edit1, &QLineEdit::returnPressed, sBitBtn9, &QPushButton::click);

    sRadioGroup1 = new QGroupBox(QStringLiteral(" Соединение по кабелю "), this);
    sRadioGroup1->setObjectName(QStringLiteral("sRadioGroup1"));
    // Button ids are the radio buttons' indexes, 0 for Modbus and 1 for Config, and these ids are
    // what setCableMode receives.
    m_cableMode = new QButtonGroup(sRadioGroup1);
    auto* cableLayout = new QVBoxLayout(sRadioGroup1);
    const QStringList modes{QStringLiteral("Режим Modbus"), QStringLiteral("Режим Config")};
    for (int i = 0; i < modes.size(); ++i) {
        auto* r = new QRadioButton(modes[i], sRadioGroup1);
        r->setObjectName(QStringLiteral("sRadioGroup1_%1").arg(i));
        cableLayout->addWidget(r);
        m_cableMode->addButton(r, i);
    }
    // Checked before the idToggled connection below exists, so this default never reaches m_state;
    // only a later change does.
    m_cableMode->button(CableConfig)->setChecked(true);
    // idToggled fires twice per change, once for the button turned off and once for the one turned
    // on. The filter passes only the new mode.
    connect(m_cableMode, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on)
            m_state.setCableMode(id);
    });
    v->addWidget(sRadioGroup1);

    // Starts as not selected; addSettings or showPortChosen names the port later.
    GroupBox2 = new QGroupBox(notSelectedCaption(), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    BitBtn1 = makeButton(GroupBox2, QStringLiteral("BitBtn1"), QStringLiteral("Select"));
    BitBtn2 = makeButton(GroupBox2, QStringLiteral("BitBtn2"), QStringLiteral("Open  COM-port"));
    auto* portLayout = new QHBoxLayout(GroupBox2);
    portLayout->addWidget(BitBtn1);
    portLayout->addWidget(BitBtn2, 2);
    connect(BitBtn1, &QPushButton::clicked, this, &LeftPanel::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &LeftPanel::BitBtn2Click);
    v->addWidget(GroupBox2);

    auto* pollGroup = new QGroupBox(QStringLiteral(" Автоопрос "), this);
    pollGroup->setObjectName(QStringLiteral("GroupBox4"));
    CheckBox1 = new QCheckBox(QStringLiteral("Включить"), pollGroup);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    auto* spin = new UpDownSpin(pollGroup);
    UpDown1 = spin;
    Edit3 = spin->edit();
    auto* periodLabel = new QLabel(QStringLiteral("Период, с:"), pollGroup);
    periodLabel->setObjectName(QStringLiteral("Label3"));
    labelFor(periodLabel, UpDown1);
    Shape20 = new QFrame(pollGroup);
    Shape20->setObjectName(QStringLiteral("Shape20"));
    Shape20->setFixedHeight(4);
    Shape20->setAutoFillBackground(true);
    Shape20->setStyleSheet(QStringLiteral("background-color: rgb(255, 0, 0);"));
    Shape20->hide();
    sBitBtn78 = makeButton(pollGroup, QStringLiteral("sBitBtn78"), QStringLiteral("Print Screen"));
    sBitBtn79 = makeGlyphButton(pollGroup, QStringLiteral("sBitBtn79"), QStyle::SP_DirOpenIcon,
                                QStringLiteral("Открыть папку снимков экрана"));
    auto* pollRow = new QHBoxLayout;
    pollRow->addWidget(CheckBox1);
    pollRow->addStretch();
    auto* periodRow = new QHBoxLayout;
    periodRow->addWidget(periodLabel);
    periodRow->addWidget(UpDown1);
    periodRow->addStretch();
    auto* shotRow = new QHBoxLayout;
    shotRow->addWidget(sBitBtn78, 1);
    shotRow->addWidget(sBitBtn79);
    auto* pollLayout = new QVBoxLayout(pollGroup);
    pollLayout->addLayout(pollRow);
    pollLayout->addLayout(periodRow);
    pollLayout->addWidget(Shape20);
    pollLayout->addLayout(shotRow);
    v->addWidget(pollGroup);
    // CheckBox1Click ignores the toggled flag and reads the box itself. A restored setting fires
    // it only when the value differs, since toggled is emitted only on a change.
    connect(CheckBox1, &QCheckBox::toggled, this, &LeftPanel::CheckBox1Click);
    // A port that would not open is shown as none chosen, whoever tried to open it.
    connect(&m_serial, &SerialLink::openRefused, this, [this] {
        m_portCaption = notSelectedCaption();
        refreshPortControls();
    });
    // valueChanged is emitted only on a change, so a restored period equal to the starting 10 does
    // not call UpDown1Click.
    connect(UpDown1, &QSpinBox::valueChanged, this, &LeftPanel::UpDown1Click);

    BitBtn9 = makeButton(this, QStringLiteral("BitBtn9"), QStringLiteral("CLEAR"));
    CheckBox63 = new QCheckBox(QStringLiteral("Time"), this);
    CheckBox63->setObjectName(QStringLiteral("CheckBox63"));
    sBitBtn22 = makeButton(this, QStringLiteral("sBitBtn22"), QStringLiteral("view Window of progress"));
    // The button is checkable, and its checked state mirrors m_logExpanded; setLogExpanded keeps
    // the two in step.
    m_expandLog =
        makeGlyphButton(this, QStringLiteral("LogExpand"), QStyle::SP_TitleBarMaxButton, expandLogText());
    m_expandLog->setCheckable(true);
    m_expandLog->setToolTip(expandLogText() + QStringLiteral(" (") +
                            expandLogKey().toString(QKeySequence::NativeText) + u')');
    auto* logRow = new QHBoxLayout;
    logRow->addWidget(BitBtn9);
    logRow->addWidget(CheckBox63);
    logRow->addStretch();
    logRow->addWidget(m_expandLog);
    v->addLayout(logRow);
    v->addWidget(sBitBtn22);
    connect(BitBtn9, &QPushButton::clicked, this, &LeftPanel::BitBtn9Click);
    connect(CheckBox63, &QCheckBox::toggled, this, [this](bool on) { m_log.setTimeMarks(on); });
    connect(sBitBtn22, &QPushButton::clicked, this, &LeftPanel::sBitBtn22Click);

    RichEdit1 = new LogWidget(this);
    RichEdit1->setAccessibleName(QStringLiteral("Журнал обмена"));
    v->addWidget(RichEdit1, 1);
    m_findBar = new LogFindBar(*RichEdit1, this);
    m_findBar->hide();
    v->addWidget(m_findBar);
    // On the panel, for the whole main window: the log is what there is to search wherever the
    // keyboard is, but a dialog is a window of its own and keeps Ctrl+F to itself. Qt hands the
    // shortcuts of a window on to it from its tool windows too (the progress window), hence the check.
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    find->setContext(Qt::WindowShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        if (QApplication::activeWindow() == window())
            m_findBar->open();
    });

    connect(m_expandLog, &QPushButton::toggled, this, &LeftPanel::setLogExpanded);
    // F11 goes through setLogExpanded, which also checks or unchecks the button, so the key and
    // the button never disagree.
    auto* expand = new QShortcut(expandLogKey(), this);
    expand->setContext(Qt::WindowShortcut);
    connect(expand, &QShortcut::activated, this, [this] {
        if (QApplication::activeWindow() == window())
            setLogExpanded(!m_logExpanded);
    });

    Timer_LabConn = new QTimer(this);
    Timer_LabConn->setInterval(500);
    // Flips visibility every 500 ms, so a lost link blinks on a one-second cycle. refreshLinkState
    // alone starts and stops it.
    connect(Timer_LabConn, &QTimer::timeout, this, [this] { ST33->setVisible(!ST33->isVisible()); });
    // The red bar comes and goes with every capture series and poll tick; keeping its place stops
    // the buttons below it from jumping.
    QSizePolicy bar = Shape20->sizePolicy();
    bar.setRetainSizeWhenHidden(true);
    Shape20->setSizePolicy(bar);
    connect(sBitBtn9, &QPushButton::clicked, this, &LeftPanel::sBitBtn9Click);
    connect(sBitBtn10, &QPushButton::clicked, this, &LeftPanel::sBitBtn10Click);
    connect(BitBtn6, &QPushButton::clicked, this, &LeftPanel::BitBtn6Click);
    // Sets the first captions, label text and connect button look from the serial link and link
    // state as they are now.
    refreshPortControls();
    refreshLinkState();
}

// The port needs its own reader and writer because it spans two keys. The other rows use typed
// helpers that pair one key with a getter and a setter.
void LeftPanel::addSettings(SettingsTable& table) {
    const QString f1 = QStringLiteral("Form1");
    // The port: a numbered port by its Windows number, any port by its system name.
    table.add(
        f1, QStringLiteral("NoCOM"),
        [this, f1](const IniFile& ini) {
            // Example: with neither NoCOM nor PortName in the file, the current port number is
            // read back and converted again, so the port stays as it was. With only NoCOM present,
            // the name comes from portForNumber of that number.
            const int number = ini.readInteger(f1, QStringLiteral("NoCOM"), m_serial.portNumber());
            QString port = ini.readString(f1, QStringLiteral("PortName"), SerialLink::portForNumber(number));
            // An empty PortName stored in the file also falls back to the number.
            if (port.isEmpty())
                port = SerialLink::portForNumber(number);
            // When neither key yields a name, the serial link and the caption are left untouched.
            if (!port.isEmpty()) {
                m_serial.setPortName(port);
                showPortChosen();
            }
        },
        [this, f1](IniFile& ini) {
            // Both keys are written, so a port that has no number is still restored by its name.
            ini.writeInteger(f1, QStringLiteral("NoCOM"), m_serial.portNumber());
            ini.writeString(f1, QStringLiteral("PortName"), m_serial.portName());
        });
    table.addString(
        f1, QStringLiteral("Edit1Text"), [this] { return Edit1->text(); },
        [this](const QString& v) { Edit1->setText(v); });
    table.addBool(
        f1, QStringLiteral("ChBox1"), [this] { return CheckBox1->isChecked(); },
        [this](bool v) { CheckBox1->setChecked(v); });
    table.addBool(
        f1, QStringLiteral("ChBox63"), [this] { return CheckBox63->isChecked(); },
        [this](bool v) { CheckBox63->setChecked(v); });
    table.addInteger(
        f1, QStringLiteral("UD1"), [this] { return UpDown1->value(); },
        [this](int v) { UpDown1->setValue(v); });
}

// --- Connection ---------------------------------------------------------------------------------

void LeftPanel::sBitBtn9Click() {
    m_connection.Connect(toWire(Edit1->text()));
}
void LeftPanel::sBitBtn10Click() {
    m_connection.Disconnect();
}
void LeftPanel::BitBtn6Click() {
    m_connection.Reset();
}

void LeftPanel::setCallGroupsEnabled(bool on) {
    // findChild searches all descendants by object name. Renaming either group in the constructor
    // would quietly take it out of this method's reach.
    for (const char* name : {"GroupBox1", "GroupBox3"}) {
        if (auto* g = findChild<QGroupBox*>(QString::fromLatin1(name)))
            g->setEnabled(on);
    }
}

// Absent and Lost show the same text; they differ only by colour and by Lost's blinking.
void LeftPanel::refreshLinkState() {
    QString sheet;
    switch (m_state.label()) {
    case LinkLabel::Absent:
        ST33->setText(QStringLiteral(" ОТСУТСТВУЕТ"));
        sheet = QStringLiteral("QLabel { color: rgb(0, 0, 255); }");
        break;
    case LinkLabel::Established:
        ST33->setText(QStringLiteral(" УСТАНОВЛЕНО"));
        sheet = QStringLiteral("QLabel { color: black; background-color: rgb(0, 255, 0); }");
        break;
    case LinkLabel::Lost:
        ST33->setText(QStringLiteral(" ОТСУТСТВУЕТ"));
        sheet = QStringLiteral("QLabel { color: black; background-color: rgb(255, 100, 100); }");
        break;
    }
    ST33->setStyleSheet(sheet);
    // Gives screen readers the state without its leading space.
    ST33->setAccessibleDescription(ST33->text().trimmed());
    if (m_state.label() == LinkLabel::Lost) {
        // Started only when idle, so repeated refreshes while the link is lost do not keep
        // restarting the interval and stall the blink.
        if (!Timer_LabConn->isActive())
            Timer_LabConn->start();
    } else {
        // Stopping can leave the label in its hidden phase, so it is shown explicitly.
        Timer_LabConn->stop();
        ST33->setVisible(true);
    }
    const bool modem = m_state.ModemPresent();
    // The icon and tool tip tell whether connect will go through the modem or by cable. The button
    // has no caption text, so its accessible name copies the tool tip.
    sBitBtn9->setIcon(style()->standardIcon(modem ? QStyle::SP_DriveNetIcon : QStyle::SP_ComputerIcon));
    sBitBtn9->setToolTip(modem ? QStringLiteral("Установить через модем CSD-соединеие с блоком")
                               : QStringLiteral("Установить прямое соединеие с блоком по кабелю"));
    sBitBtn9->setAccessibleName(sBitBtn9->toolTip());
}

// --- Port ---------------------------------------------------------------------------------------

QString LeftPanel::portCaption(const QString& portName) {
    // Example: a port whose number is 5 gives " COM-port : COM-5 ". When numberForPort gives no
    // positive number, a non-empty name is shown as it stands, and an empty name gives the
    // not-selected text.
    const int n = SerialLink::numberForPort(portName);
    if (n > 0)
        return QStringLiteral(" COM-port : COM-%1 ").arg(n);
    if (!portName.isEmpty())
        return QStringLiteral(" COM-port : ") + portName + QStringLiteral(" ");
    return QStringLiteral("COM-port : Not select ");
}

void LeftPanel::showPortChosen() {
    m_portCaption = portCaption(m_serial.portName());
    refreshPortControls();
}

void LeftPanel::refreshPortControls() {
    // An open port is always the chosen one, named.
    if (m_serial.isOpen())
        m_portCaption = portCaption(m_serial.portName());
    // While the port is closed, the caption keeps whatever m_portCaption last held, so a port that
    // is chosen but not yet opened stays named.
    GroupBox2->setTitle(m_portCaption);
    BitBtn2->setText(openButtonCaption(m_serial.isOpen()));
    BitBtn2->setAccessibleName(BitBtn2->text());
}

bool LeftPanel::openPort() {
    // The click handlers ignore this result. A refused open resets the caption through the
    // openRefused connection made in the constructor.
    return OpenPortExplained(m_serial, m_log, m_ui, DoctorEnv::system());
}

void LeftPanel::BitBtn1Click() {
    // Any open port is closed first and the caption reset, so the panel shows no port while the
    // dialog is up.
    if (m_serial.isOpen())
        m_serial.close();
    m_portCaption = notSelectedCaption();
    refreshPortControls();
    // The dialog opens with the current port preselected. Its answer is stored even when empty,
    // which leaves the link with no port, and the error box then says so.
    const QString chosen = PortDialog::choose(window(), m_serial.portName());
    m_serial.setPortName(chosen);
    if (chosen.isEmpty()) {
        m_ui.errorBox(QStringLiteral("COM-порт не выбран"));
        return;
    }
    openPort();
}

void LeftPanel::BitBtn2Click() {
    // Without a chosen port the button does nothing; with the port open it acts as Close.
    if (!m_serial.hasPort())
        return;
    if (m_serial.isOpen()) {
        m_serial.close();
        return;
    }
    openPort();
}

// --- Poll, log, progress ------------------------------------------------------------------------

int LeftPanel::pollPeriod() const {
    // In seconds, as the "Период, с:" label says.
    return UpDown1->value();
}

void LeftPanel::CheckBox1Click() {
    // The poll is told it is switched on before it starts, and Timer3_APTimer is called right
    // after start rather than left to the timer.
    m_poll.setSwitchedOn(CheckBox1->isChecked());
    if (CheckBox1->isChecked()) {
        m_poll.start();
        m_poll.Timer3_APTimer();
    } else {
        m_poll.stop();
    }
}

void LeftPanel::UpDown1Click() {
    // Edit3 is the spin box's own edit, so this rewrites the text it already shows.
    Edit3->setText(QString::number(UpDown1->value()));
    m_poll.setPeriod(UpDown1->value());
}

void LeftPanel::setLogExpanded(bool expanded) {
    // The guard also ends the recursion this method would start: setChecked below emits toggled,
    // which calls back here with the same value and returns at once.
    if (expanded == m_logExpanded)
        return;
    m_logExpanded = expanded;
    // The groups above the log fold away; the log's own controls stay.
    for (QGroupBox* group : findChildren<QGroupBox*>(Qt::FindDirectChildrenOnly))
        group->setVisible(!expanded);
    const QString text = expanded ? collapseLogText() : expandLogText();
    // Needed for the F11 path, where the button was not clicked.
    m_expandLog->setChecked(expanded);
    m_expandLog->setIcon(
        glyphIcon(style(), expanded ? QStyle::SP_TitleBarNormalButton : QStyle::SP_TitleBarMaxButton));
    m_expandLog->setToolTip(text + QStringLiteral(" (") + expandLogKey().toString(QKeySequence::NativeText) +
                            u')');
    m_expandLog->setAccessibleName(text);
    // Emitted after the panel's own controls have changed, so a receiver sees them in their new
    // state.
    Q_EMIT logExpandedChanged(expanded);
    // The keyboard goes where the engineer now looks, rather than to a control that was folded away.
    RichEdit1->setFocus();
}

void LeftPanel::BitBtn9Click() {
    // Clears the OperationLog, not the LogWidget directly.
    m_log.clear();
}

void LeftPanel::sBitBtn22Click() {
    // The progress window belongs to the operation window; the panel only asks it to show.
    m_ui.viewProgressWindow();
}

} // namespace zvk
