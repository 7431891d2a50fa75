#pragma once
// Follows the open serial port across a replug: when its adapter is pulled the loss is reported
// once (the operation log and status panel 1), and when the same adapter comes back the port is
// opened again. Only the port comes back: a connection with the controller is the user's to make.
// The same adapter means the same stable name, or the same serial number for a port chosen by its
// plain name; another device that took the old name is left alone, and so is a port with no
// identity at all (a pseudo-terminal).

#include "link/PortWatch.h"

#include <QObject>

namespace zvk {

class OperationLog;
class OperationUi;
class SerialLink;

class PortFollower : public QObject {
    Q_OBJECT
public:
    PortFollower(SerialLink& serial, OperationLog& log, PortFolders folders = PortFolders::system(),
                 QObject* parent = nullptr);

    void setUi(OperationUi* ui) { m_ui = ui; }

    // Waiting for a pulled adapter to come back; the watch runs only meanwhile.
    bool isWaiting() const { return m_waiting; }
    const PortWatch& watch() const { return m_watch; }

Q_SIGNALS:
    void reopened();

private:
    void onOpened();
    void onLost(const QString& report);
    void onPortsChanged();
    void stopWaiting();

    SerialLink& m_serial;
    OperationLog& m_log;
    OperationUi* m_ui = nullptr;
    PortWatch m_watch;
    PortIdentity m_identity;
    QString m_lostName;
    bool m_waiting = false;
};

} // namespace zvk
