#pragma once
// The composition root: builds the core of the tool (link, engine, status, connection control, modem,
// poll) and the window with its left panel and tabs, and wires one to the other. main() makes one
// Tool; the tests of the whole window make theirs.

#include "app/CommandLine.h"
#include "link/LinkState.h"
#include "link/LogHealth.h"
#include "link/OperationLog.h"
#include "link/OperationLogFile.h"
#include "link/PortFollower.h"
#include "link/RequestEngine.h"
#include "link/SerialLink.h"
#include "link/TcpServerLink.h"
#include "status/StatusLog.h"
#include "status/StatusView.h"
#include "status/TrendHistory.h"

#include <memory>

namespace zvk {

class AdapterBus;
class Condition1Tab;
class Condition2Tab;
class Conditioner;
class ConfigTab;
class Connection;
class FirmwareTab;
struct FirmwareService;
class LeftPanel;
class Modem;
class OperationWindow;
class ParameterExchange;
class ScreenshotSeries;
class SensorAdapters;
class SensorsTab;
class StatusPoll;
class StatusTabs;
class TForm1;
class TrendsLauncher;

// The objects every part shares, by reference.
struct Core {
    Core();
    LinkState state;
    LogHealth logHealth;        // before the logs, which report to it
    OperationLogFile opLogFile; // before the log, which writes into it
    OperationLog log;
    SerialLink serial;
    PortFollower portFollower; // reopens the port when its adapter comes back
    TcpServerLink tcp;
    RequestEngine engine;
    StatusView statusView;
    StatusLog statusLog;
    // The live poll's trends, fed by the status log from start-up.
    TrendHistory trends;
};

class Tool {
public:
    Tool();
    ~Tool();
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    Core core;

    // What the command line asks of this run, applied when the window is first shown (after the
    // settings file): the port as if chosen with "Select" (so it is saved at exit, and not opened, as
    // no port is at start), the listening port instead of the settings dialog's (never saved).
    void setStartOptions(const StartOptions& options) { m_startOptions = options; }

    TForm1& window() const { return *m_window; }
    OperationWindow& ui() const { return *m_ui; }
    StatusPoll& poll() const { return *m_poll; }
    Connection& connection() const { return *m_connection; }
    LeftPanel& leftPanel() const { return *m_leftPanel; }
    StatusTabs& statusTabs() const { return *m_statusTabs; }
    FirmwareTab& firmwareTab() const { return *m_firmwareTab; }
    FirmwareService& firmware() const { return *m_firmware; }
    ScreenshotSeries& screenshots() const { return *m_screenshots; }
    ConfigTab& configTab() const { return *m_configTab; }
    ParameterExchange& parameters() const { return *m_parameters; }
    Condition1Tab& condition1Tab() const { return *m_condition1Tab; }
    Conditioner& conditioner() const { return *m_conditioner; }
    TrendsLauncher& trends() const { return *m_trends; }

private:
    void wire();
    void startListening();

    // Renders each accepted status block into the status tabs and its configuration echo into the
    // configuration tab.
    class Renderer;

    StartOptions m_startOptions;
    std::unique_ptr<TForm1> m_window;
    std::unique_ptr<Renderer> m_renderer;
    std::unique_ptr<OperationWindow> m_ui;
    std::unique_ptr<StatusTabs> m_statusTabs;
    std::unique_ptr<Modem> m_modem;
    std::unique_ptr<StatusPoll> m_poll;
    std::unique_ptr<Connection> m_connection;
    LeftPanel* m_leftPanel = nullptr; // a widget of the window
    std::unique_ptr<ParameterExchange> m_parameters;
    std::unique_ptr<ConfigTab> m_configTab;
    std::unique_ptr<AdapterBus> m_adapterBus;
    std::unique_ptr<SensorAdapters> m_sensorAdapters;
    std::unique_ptr<Conditioner> m_conditioner;
    std::unique_ptr<SensorsTab> m_sensorsTab;
    std::unique_ptr<Condition1Tab> m_condition1Tab;
    std::unique_ptr<Condition2Tab> m_condition2Tab;
    std::unique_ptr<FirmwareService> m_firmware;
    std::unique_ptr<FirmwareTab> m_firmwareTab;
    std::unique_ptr<ScreenshotSeries> m_screenshots;
    std::unique_ptr<TrendsLauncher> m_trends;
};

} // namespace zvk
