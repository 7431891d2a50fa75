/*
 * Assembles the application. Core owns the link state, the serial and TCP links, the request
 * engine and the logs. Tool builds the main window and then every service and tab on top of Core,
 * passing each the references it needs, so construction follows dependencies: the poll before the
 * connection, and the adapter bus before the sensor and conditioner objects. wire() then connects
 * the parts. The started signal opens the chosen port and starts listening, and closing stops
 * transfers. The destructor detaches the UI pointers held by Core's members.
 */
#include "app/Tool.h"

#include "adapters/AdapterBus.h"
#include "adapters/Conditioner.h"
#include "adapters/SensorAdapters.h"
#include "app/Accessibility.h"
#include "app/Condition1Tab.h"
#include "app/Condition2Tab.h"
#include "app/ConfigTab.h"
#include "app/FirmwareTab.h"
#include "app/LeftPanel.h"
#include "app/LogWidget.h"
#include "app/OperationWindow.h"
#include "app/PollLock.h"
#include "app/Screenshots.h"
#include "app/SensorsTab.h"
#include "app/SettingsTable.h"
#include "app/StatusTabs.h"
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "app/TForm4.h"
#include "app/TrendsLauncher.h"
#include "config/ParameterExchange.h"
#include "firmware/FirmwareService.h"
#include "modem/Modem.h"
#include "session/Connection.h"
#include "status/StatusPoll.h"

#include <QAction>
#include <QFrame>
#include <QPushButton>
#include <algorithm>

namespace zvk {

// The serial link, port follower, TCP link and engine receive state and log by reference in the
// initializer list. The body then connects the operation log to its file and both log files to the
// shared health object.
Core::Core() : serial(state, log), portFollower(serial, log), tcp(log), engine(state, serial, log) {
    engine.setTcpLink(&tcp);
    log.setFile(&opLogFile);
    opLogFile.setHealth(&logHealth);
    statusLog.setHealth(&logHealth);
    // Each line written to the status log is also passed to the trends store.
    statusLog.setLineListener([this](const QByteArray& line) { trends.addLine(line); });
}

// Routes a status view to the status tabs and, once it is set, to the configuration tab's echo.
// statusTabs is dereferenced without a check, so it must be set before any render.
class Tool::Renderer : public StatusRenderer {
public:
    StatusTabs* statusTabs = nullptr;
    ConfigTab* configTab = nullptr;
    void render(const StatusView& view) override {
        statusTabs->render(view);
        if (configTab)
            configTab->applyEcho(view.echo);
    }
};

Tool::Tool() {
    m_window = std::make_unique<TForm1>();
    TForm1& w = *m_window;
    // The operation window wraps the main window. Core's file log, engine and port follower get a
    // raw pointer to it, which the destructor clears.
    m_ui = std::make_unique<OperationWindow>(w);
    core.opLogFile.setUi(m_ui.get());
    core.engine.setUi(m_ui.get());
    core.portFollower.setUi(m_ui.get());

    m_statusTabs = std::make_unique<StatusTabs>(w.page(TForm1::CurrentState), w.page(TForm1::CurrentState2));
    m_renderer = std::make_unique<Renderer>();
    m_renderer->statusTabs = m_statusTabs.get();
    // One target holds the status view, status log and renderer. Both the poll and the connection
    // receive it, so status read either way ends in the same tabs.
    const StatusTarget status{&core.statusView, &core.statusLog, m_renderer.get()};
    m_modem = std::make_unique<Modem>(core.state, core.serial, core.engine, *m_ui);
    m_poll = std::make_unique<StatusPoll>(core.state, core.engine, *m_ui, status);
    m_connection = std::make_unique<Connection>(core.state, core.serial, core.tcp, core.engine, core.log,
                                                *m_ui, status, *m_poll);

    m_leftPanel = new LeftPanel(core.state, core.log, core.serial, *m_connection, *m_poll, *m_ui);
    w.setLeftPanel(m_leftPanel, LeftPanel::DefaultWidth);
    m_parameters = std::make_unique<ParameterExchange>(core.state, core.engine, *m_ui);
    // Parameter exchange can end the link only through the connection's planned end.
    m_parameters->setLinkEnder([this] { m_connection->EndPlanned(); });
    m_configTab =
        std::make_unique<ConfigTab>(w.page(TForm1::Configuration), *m_connection, *m_parameters, *m_ui);
    // Known only once a status block has given it (the view holds a placeholder before).
    m_configTab->setControllerId([this] {
        // An invalid lastRead yields an empty ID.
        return core.statusView.freshness.lastRead.isValid() ? core.statusView.ControllerId : QString();
    });
    // Set only after the configuration tab exists, which is why render checks configTab for null.
    m_renderer->configTab = m_configTab.get();
    m_adapterBus = std::make_unique<AdapterBus>(core.state, core.engine, *m_ui);
    m_sensorAdapters = std::make_unique<SensorAdapters>(*m_adapterBus);
    m_conditioner = std::make_unique<Conditioner>(*m_adapterBus);
    m_conditioner->log().setHealth(&core.logHealth);
    m_sensorsTab = std::make_unique<SensorsTab>(w.page(TForm1::Sensors7710), *m_sensorAdapters);
    m_condition1Tab = std::make_unique<Condition1Tab>(w.page(TForm1::Condition1), *m_conditioner);
    m_condition2Tab = std::make_unique<Condition2Tab>(w.page(TForm1::Condition2), *m_conditioner);
    // A single conditioner feeds both condition tabs, so each view renders in both.
    m_conditioner->setRenderer([this](const ConditionView& view) {
        m_condition1Tab->render(view);
        m_condition2Tab->render(view);
    });
    m_firmware = std::make_unique<FirmwareService>(core.state, core.engine, *m_ui);
    m_firmwareTab = std::make_unique<FirmwareTab>(w.page(TForm1::Firmware), *m_firmware, &w);
    // The status tab's DataFlash check runs the firmware tab's check, and the firmware tab reports
    // the result back to the status tabs.
    QObject::connect(m_statusTabs.get(), &StatusTabs::dataFlashCheckRequested, m_firmwareTab.get(),
                     &FirmwareTab::BitBtn56Click);
    QObject::connect(m_firmwareTab.get(), &FirmwareTab::dataFlashPresenceShown, m_statusTabs.get(),
                     &StatusTabs::showDataFlashPresence);
    m_screenshots =
        std::make_unique<ScreenshotSeries>(w, core.engine, *m_ui, core.statusView, *m_leftPanel->busyBar());
    m_trends = std::make_unique<TrendsLauncher>(core.trends, &w);
    // Same rule as the configuration tab: an empty ID until a status block has been read.
    m_trends->ControllerId = [this] {
        return core.statusView.freshness.lastRead.isValid() ? core.statusView.ControllerId : QString();
    };

    // After TForm1's own rows (the geometry), each part's rows in the order of the window.
    m_leftPanel->addSettings(w.settings());
    // Row order follows window order after the left panel: firmware tab, then the settings dialog.
    m_firmwareTab->addSettings(w.settings());
    w.form4()->addSettings(w.settings());
    // Seconds a TCP client may keep silent before it is closed (0: never); in the file only.
    w.settings().addInteger(
        QStringLiteral("Form4"), QStringLiteral("IdleClientS"),
        [this] { return core.tcp.idleCloseMs() / 1000; },
        [this](int s) { core.tcp.setIdleCloseMs(std::clamp(s, 0, 24 * 60 * 60) * 1000); });

    // Connections are made only after every part exists, since the lambdas dereference the
    // members.
    wire();
    core.statusView.sLabel11.clear();
    // The first render shows the initial view before any link exists.
    m_statusTabs->render(core.statusView);
    applyAccessibleNames(&w);
}

Tool::~Tool() {
    m_trends.reset(); // its window is a child of the main window
    // The log box and the progress window go with the window.
    core.log.setView(nullptr);
    // Core outlives the window's parts, so its members must stop reaching the operation window
    // once Tool is gone.
    core.engine.setUi(nullptr);
    core.opLogFile.setUi(nullptr);
    core.portFollower.setUi(nullptr);
}

void Tool::wire() {
    TForm1& w = *m_window;
    core.log.setView(m_leftPanel->log());
    // Cancel in the progress window cancels the engine's running request.
    QObject::connect(m_ui->form2(), &TForm2::cancelRequested, &core.engine, &RequestEngine::cancel);
    QObject::connect(&core.logHealth, &LogHealth::changed, &w,
                     [this] { m_window->setLogAlarm(core.logHealth.text()); });
    // Each link-state change refreshes the title, the left panel's link display and the status
    // tabs' link flag.
    QObject::connect(&core.state, &LinkState::changed, &w, [this] {
        m_window->setWindowTitle(core.state.RefreshConnecta());
        m_leftPanel->refreshLinkState();
        m_statusTabs->setLinkUp(core.state.LinkUp());
    });
    QObject::connect(&core.serial, &SerialLink::portStateChanged, m_leftPanel,
                     &LeftPanel::refreshPortControls);
    QObject::connect(m_leftPanel, &LeftPanel::logExpandedChanged, &w, &TForm1::setLeftPanelAcross);

    // The modem reads type and protocol from the settings dialog each time it asks, so a change in
    // the dialog applies to the next call without other wiring.
    m_modem->setSettings([this] {
        ModemSettings s;
        s.modemType = m_window->form4()->modemType();
        s.callProtocol = m_window->form4()->callProtocol();
        return s;
    });
    m_connection->setDialler(m_modem.get());
    PollHooks hooks;
    const QStringList& lockedList = pollLockedButtons();
    // The locked names are turned into a set once, and the lambda captures that set by value.
    hooks.setButtonsEnabled = [this, locked = QSet<QString>(lockedList.cbegin(), lockedList.cend())](
                                  bool on) { m_window->setButtonsEnabled(locked, on); };
    hooks.showBusyBar = [this](bool visible) { m_leftPanel->busyBar()->setVisible(visible); };
    // The tick holds the line and hands it to the adapter poll.
    hooks.adapterPoll = [this] {
        // Adapter polling rides on the status tick only while Condition-1's auto-poll is on.
        if (m_condition1Tab->autoPoll())
            m_conditioner->poll(AdapterBus::Trigger::StatusTick);
    };
    m_poll->setHooks(std::move(hooks));

    // The save folder is computed on each call, so a later change of AppDir is honoured.
    m_statusTabs->connectOperations(core.engine, *m_ui, &w,
                                    [this] { return m_window->AppDir + QStringLiteral("/SAVE"); });
    QObject::connect(w.saveRfGraphAction(), &QAction::triggered, m_statusTabs.get(), &StatusTabs::RF2Click);
    QObject::connect(w.trendsAction(), &QAction::triggered, m_trends.get(), &TrendsLauncher::TrendsClick);
    QObject::connect(m_leftPanel->printScreenButton(), &QPushButton::clicked, &w,
                     [this] { m_screenshots->sBitBtn78Click(); });
    QObject::connect(m_leftPanel->screenshotFolderButton(), &QPushButton::clicked, &w,
                     [this] { m_screenshots->sBitBtn79Click(); });
    QObject::connect(m_condition2Tab.get(), &Condition2Tab::pollRequested, &w,
                     [this] { m_condition1Tab->sBitBtn40Click(); });
    QObject::connect(m_condition1Tab.get(), &Condition1Tab::firmwareTabRequested, &w,
                     [this] { m_window->showFirmwareTab(); });
    // "Проверить наличие DF" of the tab "Condition-1" is the first step of the adapter's update.
    QObject::connect(m_condition1Tab->dataFlashButton(), &QPushButton::clicked, m_firmwareTab.get(),
                     &FirmwareTab::BitBtn4Click);
    m_firmwareTab->setLinkGroupsSwitch([this](bool on) { m_leftPanel->setCallGroupsEnabled(on); });
    m_firmware->dataFlash.setStatusPollStop([this] { m_poll->stop(); });
    // The new list replaces the old one, and connected clients it no longer allows are closed at
    // once instead of keeping their sessions.
    QObject::connect(w.form4(), &TForm4::allowListAccepted, &core.tcp, [this](const AllowList& list) {
        core.tcp.setAllowList(list);
        core.tcp.closeClientsNotAllowed();
    });
    QObject::connect(w.form4(), &TForm4::listeningPortAccepted, m_connection.get(),
                     [this](quint16 port) { m_connection->restartListening(port); });

    // A chosen application folder is passed to every part that writes files under it.
    QObject::connect(&w, &TForm1::appDirChosen, &w, [this](const QString& appDir) {
        core.opLogFile.setAppDir(appDir);
        core.statusLog.setAppDir(appDir);
        m_configTab->setAppDir(appDir);
        m_firmwareTab->setAppDir(appDir);
        m_conditioner->setAppDir(appDir);
        m_trends->AppDir = appDir;
    });
    QObject::connect(&w, &TForm1::started, &w, [this] {
        // A port given on the command line replaces the serial port name before listening starts.
        if (!m_startOptions.port.isEmpty()) {
            core.serial.setPortName(m_startOptions.port);
            m_leftPanel->showPortChosen();
        }
        startListening();
        m_leftPanel->UpDown1Click();
        core.statusView.sLabel2.clear();
        core.statusView.sLabel8.clear();
        core.statusView.sEdit1.clear();
        m_statusTabs->render(core.statusView);
    });
    QObject::connect(&w, &TForm1::closing, &w, [this] {
        // A DataFlash write in progress ends with the frame on the line, and every wait, pause and
        // link check ends now with nothing more sent, so closing the window never waits out a
        // reflash of ten minutes or a retry's pauses.
        m_firmware->dataFlash.abortWrite();
        // The engine shuts down only after the DataFlash write is aborted.
        core.engine.shutDown();
        m_ui->closeProgress();
        m_trends->close();
        // The serial port is closed only if it is open.
        if (core.serial.isOpen())
            core.serial.close();
    });
}

void Tool::startListening() {
    // A stored list that cannot be read lets no controller in until the engineer corrects it in the
    // dialog: accepting everyone instead would silently drop the protection the list was kept for.
    QString allowError;
    const std::optional<AllowList> allowed = m_window->form4()->allowList(&allowError);
    if (!allowed)
        m_ui->errorBox(allowError);
    // With an unreadable list the listener still starts, using AllowList::nobody().
    core.tcp.setAllowList(allowed.value_or(AllowList::nobody()));

    quint16 port = 0;
    if (m_startOptions.listenPort) {
        // The command-line port wins over the dialog's field.
        port = *m_startOptions.listenPort;
        // The settings dialog shows the port of this run, so its OK does not move listening away.
        m_window->form4()->setRunPort(port);
    } else if (!TForm4::parsePort(m_window->form4()->portText(), &port)) {
        // With no command-line port and an invalid field, such as "abc", the error box is shown
        // and nothing listens until the dialog's OK sends a valid port.
        m_ui->errorBox(TForm4::PortError);
        return;
    }
    m_connection->startListening(port);
}

} // namespace zvk
