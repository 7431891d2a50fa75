/*
 * Opens the serial link for the engineer. An open port passes and an unset port fails silently. A
 * refused open shows the system's error and the doctor's advice in one box. A successful open is
 * followed by a holder scan that logs each HeldBy finding.
 */
#include "link/PortOpening.h"

#include "link/OperationLog.h"
#include "link/OperationUi.h"
#include "link/PortDoctor.h"
#include "link/SerialLink.h"

namespace zvk {

bool OpenPortExplained(SerialLink& serial, OperationLog& log, OperationUi& ui, const DoctorEnv& env) {
    if (serial.isOpen())
        return true;
    if (!serial.hasPort())
        return false;
    QString error;
    if (!serial.open(&error)) {
        const QString advice = ExplainPort(serial.portName(), env);
        ui.errorBox(advice.isEmpty() ? error : error + QStringLiteral("\n\n") + advice);
        return false;
    }
    for (const PortFinding& f : FindPortHolders(serial.portName(), env)) {
        if (f.kind != PortFinding::Kind::HeldBy)
            continue;
        log.WriteInfToRich(QStringLiteral("Внимание! ") + f.text);
        ui.setStatusPanel(1, QStringLiteral(" Внимание! Порт открыт и другой программой"));
    }
    return true;
}

} // namespace zvk
