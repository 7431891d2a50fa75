#pragma once
// The left panel sPanel1: the SIM number and the connect, DISCONNECT and "res" buttons with the link
// label, the cable mode, the COM port, the status poll switch and period with the busy bar and the
// screenshot buttons, and the operation log with its controls and its find bar (Ctrl+F anywhere in
// the main window). "Развернуть журнал" (or F11 anywhere in the main window) gives the log the whole
// panel, the groups above it folded away, and asks the window to give the panel its whole width;
// pressed again it puts everything back.

#include <QKeySequence>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;

namespace zvk {

class Connection;
class LinkState;
class LogFindBar;
class LogWidget;
class OperationLog;
class OperationWindow;
class SerialLink;
class SettingsTable;
class StatusPoll;

class LeftPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int DefaultWidth = 218;
    static constexpr int MinimumWidth = 150;

    LeftPanel(LinkState& state, OperationLog& log, SerialLink& serial, Connection& connection,
              StatusPoll& poll, OperationWindow& ui, QWidget* parent = nullptr);

    // Rows of INI/5099.ini: the port, the SIM number, the poll switch and period, the log's time marks.
    void addSettings(SettingsTable& table);

    // Handlers.
    void sBitBtn9Click();  // connect
    void sBitBtn10Click(); // "   DISCONNECT"
    void BitBtn6Click();   // "res"
    void BitBtn1Click();   // "Select"
    void BitBtn2Click();   // "Open  COM-port" / "Close  COM-port"
    void BitBtn9Click();   // "CLEAR"
    void sBitBtn22Click(); // "view Window of progress"
    void CheckBox1Click(); // poll switch
    void UpDown1Click();   // poll period
    // "Развернуть журнал" / "Свернуть журнал".
    void setLogExpanded(bool expanded);
    bool logExpanded() const { return m_logExpanded; }
    static QString expandLogText() { return QStringLiteral("Развернуть журнал"); }
    static QString collapseLogText() { return QStringLiteral("Свернуть журнал"); }
    static QKeySequence expandLogKey() { return QKeySequence(Qt::Key_F11); }

    // Opens the chosen port the way "Open  COM-port" does; true when it is open afterwards.
    bool openPort();
    int pollPeriod() const;

    // The captions of the port group and its open button follow the serial link; the link label
    // ST33 and the connect button's look follow the link state.
    void refreshPortControls();
    // The port group names the chosen port (also before it is opened).
    void showPortChosen();
    // The port group's caption for a port: its Windows number for a classic numbered port, else its
    // system name; the open button's caption for a port open or closed.
    static QString portCaption(const QString& portName);
    static QString notSelectedCaption() { return QStringLiteral(" COM-port : Not select "); }
    static QString openButtonCaption(bool open) {
        return open ? QStringLiteral("Close  COM-port") : QStringLiteral("Open  COM-port");
    }
    void refreshLinkState();
    // The groups that start or end a data call ("Номер SIM-карты модуля", "CSD-соединение с модулем"),
    // off while a DataFlash write must keep the link as it is.
    void setCallGroupsEnabled(bool on);

    LogWidget* log() const { return RichEdit1; }
    LogFindBar* findBar() const { return m_findBar; }
    QPushButton* expandLogButton() const { return m_expandLog; }
    QFrame* busyBar() const { return Shape20; }
    QPushButton* printScreenButton() const { return sBitBtn78; }
    QPushButton* screenshotFolderButton() const { return sBitBtn79; }

private:
    QString m_portCaption = notSelectedCaption();
    LinkState& m_state;
    OperationLog& m_log;
    SerialLink& m_serial;
    Connection& m_connection;
    StatusPoll& m_poll;
    OperationWindow& m_ui;

    QLineEdit* Edit1 = nullptr;
    QLabel* ST33 = nullptr;
    QPushButton* sBitBtn9 = nullptr;
    QPushButton* sBitBtn10 = nullptr;
    QPushButton* BitBtn6 = nullptr;
    QGroupBox* sRadioGroup1 = nullptr;
    QButtonGroup* m_cableMode = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QSpinBox* UpDown1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QFrame* Shape20 = nullptr;
    QPushButton* sBitBtn78 = nullptr;
    QPushButton* sBitBtn79 = nullptr;
    QPushButton* BitBtn9 = nullptr;
    QCheckBox* CheckBox63 = nullptr;
    QPushButton* sBitBtn22 = nullptr;
    LogWidget* RichEdit1 = nullptr;
    LogFindBar* m_findBar = nullptr;
    QPushButton* m_expandLog = nullptr;
    bool m_logExpanded = false;
    QTimer* Timer_LabConn = nullptr; // blinking link label

Q_SIGNALS:
    // The log was expanded across the window or put back beside the tabs.
    void logExpandedChanged(bool expanded);
};

} // namespace zvk
