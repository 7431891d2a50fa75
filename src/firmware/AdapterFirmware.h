#pragma once
// The firmware update of the air conditioner's Modbus adapter. The controller does the work; the tool
// sends it five service commands, one per button, and waits for each step's "ZVKOK_MB", passing over
// any other line that comes meanwhile.

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zvk {

class LinkState;
class OperationUi;
class RequestEngine;

struct AdapterFirmwareCommand {
    const char* button; // the button's name
    QString caption;    // its caption
    QByteArray command; // sent with CR LF
    QString start;      // the start message
    int waitS;          // the wait for "ZVKOK_MB"
    QString silence;    // the outcome when it does not come
};

// In the order of use: check the adapter's DataFlash, erase it, transfer, check its CRC, reflash.
const QList<AdapterFirmwareCommand>& AdapterFirmwareCommands();

class AdapterFirmware {
public:
    AdapterFirmware(LinkState& state, RequestEngine& engine, OperationUi& ui);
    // BitBtn4 also empties the DataFlash labels of the controller's chip.
    void setPresenceCleared(std::function<void()> cleared) { m_cleared = std::move(cleared); }

    // One of the commands by index. The outcome, or nothing when no usable link or the line in use.
    std::optional<QString> run(int index);

private:
    LinkState& m_state;
    RequestEngine& m_engine;
    OperationUi& m_ui;
    std::function<void()> m_cleared;
};

} // namespace zvk
