#pragma once
// Opening the serial port for the engineer: what the system said when it would not open, followed by
// what to do about it, and a warning when another program holds the port too (the system lets two
// programs open one port, and the other would take part of every reply).

namespace zvk {

class OperationLog;
class OperationUi;
class SerialLink;
struct DoctorEnv;

// True when the port is open afterwards. A refusal is shown in an error box; a second holder is
// written to the log and to status panel 1.
bool OpenPortExplained(SerialLink& serial, OperationLog& log, OperationUi& ui, const DoctorEnv& env);

} // namespace zvk
