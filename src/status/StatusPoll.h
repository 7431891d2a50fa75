#pragma once
// The periodic status poll: each tick of Timer3_AP fetches the status block over the link that is up
// (the text request, or the Modbus read over a cable in Modbus mode) and hands it to the decoder.
// The window owns the controls; the tick reaches them through a few hooks.

#include "status/StatusBlock.h"
#include "status/StatusRead.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace zvk {

class LinkState;
class OperationUi;
class RequestEngine;
class StatusLog;
struct StatusView;

// Where an accepted status block goes: the view model, the status log, the status tabs.
struct StatusTarget {
    StatusView* view = nullptr;
    StatusLog* log = nullptr;
    StatusRenderer* renderer = nullptr;
};

struct AcceptedStatus {
    bool ok = false;
    QString message; // for the progress window and status panel 1
    // Something came back: a block, even a spoiled one, or another line. False after silence or
    // Cancel, the only outcomes that say the line itself is dead.
    bool answered = true;
};

// Decodes a block whose transport check passed. On success the message is successMessage, followed
// by the status log's failure text when the log could not be written, so that failure stays in
// panel 1; otherwise the decoder's outcome.
AcceptedStatus acceptStatus(const QByteArray& block, StatusSource source, const StatusTarget& target,
                            OperationUi& ui, const QString& successMessage);

// A read that ended without a block: message, and the view marked as no longer current. answered:
// whether anything came back at all.
AcceptedStatus refuseStatus(const StatusTarget& target, const QString& message, bool answered = true);

// The checks after a wait for the text status reply ("ZVK+TS?"), in their order: a line that is not
// a status block (worded by otherLine), no reply, the CRC, then the block itself (acceptStatus).
AcceptedStatus acceptStatusReply(int waitResult, const QByteArray& line,
                                 QString (*otherLine)(const QByteArray&), const StatusTarget& target,
                                 OperationUi& ui, const QString& successMessage);

using StatusRead::modbusStatusText;

// The message for a reply line that does not begin with "ZVK": its first 10 characters and " ...".
QString strayStatusLine(const QByteArray& line);

struct PollHooks {
    // The window's buttons a tick locks: off for the tick, on again after it.
    std::function<void(bool enabled)> setButtonsEnabled;
    // Shape20, the red bar shown while a tick runs.
    std::function<void(bool visible)> showBusyBar;
    // Runs the air-conditioner adapter poll of the "Condition-1" tab when its own switch is ticked.
    // Skipped only after a tick that got no reply or was cancelled: the adapter, behind the same
    // line, would not answer either, and the engineer would wait a second time for nothing. A
    // spoiled block or a stray line says nothing about the adapter.
    std::function<void()> adapterPoll;
};

class StatusPoll : public QObject {
    Q_OBJECT
public:
    static constexpr int TextSteps = 25;
    static constexpr int ModbusWaitMs = 500;
    static constexpr int DefaultPeriodS = 10;
    static inline const QString Polled = QStringLiteral(" Текущее состояние успешно опрошено. ");

    StatusPoll(LinkState& state, RequestEngine& engine, OperationUi& ui, StatusTarget target,
               QObject* parent = nullptr);

    void setHooks(PollHooks hooks) { m_hooks = std::move(hooks); }

    // Timer3_AP: its period in seconds, and the switch. A connect that reads the status starts it, the
    // end of a link stops it.
    void setPeriod(int seconds) { m_timer.setInterval(seconds * 1000); }
    void start() { m_timer.start(); }
    // The engineer's switch of the automatic poll: a connect that reads the status starts the poll
    // only when it is on.
    void setSwitchedOn(bool on) { m_switchedOn = on; }
    bool switchedOn() const { return m_switchedOn; }
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }
    QTimer& timer() { return m_timer; }

    // One tick. Skipped (false) while the link is down or in use (Busy, an operation holding it, a
    // request outstanding); ticks are not queued.
    bool Timer3_APTimer();
    // The message the last tick wrote into status panel 1.
    QString lastMessage() const { return m_lastMessage; }

private:
    bool m_switchedOn = false;
    AcceptedStatus textRequest();
    AcceptedStatus modbusRequest();

    LinkState& m_state;
    RequestEngine& m_engine;
    OperationUi& m_ui;
    StatusTarget m_target;
    PollHooks m_hooks;
    QString m_lastMessage;
    QTimer m_timer; // Timer3_AP
};

} // namespace zvk
