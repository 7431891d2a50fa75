#include "link/PortFollower.h"

#include "link/OperationLog.h"
#include "link/OperationUi.h"
#include "link/SerialLink.h"

namespace zvk {

PortFollower::PortFollower(SerialLink& serial, OperationLog& log, PortFolders folders, QObject* parent)
    : QObject(parent), m_serial(serial), m_log(log), m_watch(std::move(folders)) {
    connect(&m_serial, &SerialLink::opened, this, &PortFollower::onOpened);
    connect(&m_serial, &SerialLink::portLost, this, &PortFollower::onLost);
    connect(&m_watch, &PortWatch::portsChanged, this, &PortFollower::onPortsChanged);
}

void PortFollower::onOpened() {
    stopWaiting();
    // Who the adapter is must be known before it goes: afterwards there is nothing left to ask.
    m_identity = m_watch.identify(m_serial.portName(), m_watch.ports());
    m_serial.setLossNote(m_identity.isEmpty()
                             ? QStringLiteral("; когда адаптер вернётся, откройте порт снова")
                             : QStringLiteral("; порт откроется сам, когда этот адаптер вернётся"));
}

void PortFollower::onLost(const QString& report) {
    if (m_ui)
        m_ui->setStatusPanel(1, QStringLiteral(" ") + report);
    if (m_identity.isEmpty())
        return;
    m_lostName = m_serial.portName();
    m_waiting = true;
    m_watch.start();
}

void PortFollower::stopWaiting() {
    m_waiting = false;
    m_watch.stop();
}

void PortFollower::onPortsChanged() {
    if (!m_waiting)
        return;
    // The user opened a port, or chose another one, meanwhile: theirs is the last word.
    if (m_serial.isOpen() || m_serial.portName() != m_lostName) {
        stopWaiting();
        return;
    }
    const QString name = PortWatch::locate(m_identity, m_watch.ports());
    if (name.isEmpty())
        return;
    m_serial.setPortName(name);
    QString error;
    if (!m_serial.open(&error)) {
        // Back but not ready yet (udev sets the group a moment after the node appears): the
        // change that makes it ready brings the next try.
        m_serial.setPortName(m_lostName);
        return;
    }
    const QString report = QStringLiteral("COM-порт %1 вернулся, порт открыт снова").arg(name);
    m_log.WriteInfToRich(report);
    if (m_ui)
        m_ui->setStatusPanel(1, QStringLiteral(" ") + report);
    Q_EMIT reopened();
}

} // namespace zvk
