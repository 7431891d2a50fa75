#pragma once
// Why a serial port cannot be opened, in words an engineer can act on: the device is gone, the
// user lacks the group that owns it (or has it in /etc/group but not yet in this session), another
// program holds it (ModemManager probing every new adapter is the usual one), or a lock file of a
// program long gone is left behind. Everything the checks look at is an input, so tests can prepare
// each condition without being an ordinary user.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace zvk {

// The user the tool runs as: the permission check works from this, not from access(), so a test
// run as root can still ask about an ordinary user.
struct UserIdentity {
    uint uid = 0;
    QList<uint> groups; // the groups of this session: primary and supplementary
    QString name;
    static UserIdentity current();
};

struct DoctorEnv {
    UserIdentity user;
    QString procRoot = QStringLiteral("/proc");
    QStringList lockFolders{QStringLiteral("/var/lock"), QStringLiteral("/run/lock")};
    QString groupFile = QStringLiteral("/etc/group");
    qint64 selfPid = 0; // the tool's own hold on a port is no problem
    static DoctorEnv system();
};

struct PortFinding {
    // MayBeHeld: no holder seen, but a port prober runs whose descriptors this user cannot see.
    enum class Kind { Gone, NoAccess, NotYetInSession, HeldBy, MayBeHeld, StaleLock, LiveLock };
    Kind kind;
    QString text;
};

// The problems found with the port at path (a device, a stable name); empty when none.
QList<PortFinding> DiagnosePort(const QString& path, const DoctorEnv& env);
// Only the programs that hold the port at path open (HeldBy, MayBeHeld): what is worth a look even
// when the port opened, since the system lets two programs share it.
QList<PortFinding> FindPortHolders(const QString& path, const DoctorEnv& env);
// The findings as one text, a paragraph each; empty when there are none.
QString ExplainPort(const QString& path, const DoctorEnv& env);

// Every serial port of the system with its findings, one block per port, plain text for a
// terminal; ok is false when any problem was found.
struct DoctorReport {
    QString text;
    bool ok = true;
};
DoctorReport DiagnoseAllPorts();

// Decoders of the files the doctor reads. The pid of a lock file: ASCII digits (padded or ending in
// a line break, the HDB and QLockFile forms) or a 4-byte binary number (the old form).
std::optional<qint64> parseLockPid(const QByteArray& bytes);
// One line of /etc/group: name:password:gid:member,member.
struct GroupLine {
    QString name;
    uint gid = 0;
    QStringList members;
};
std::optional<GroupLine> parseGroupLine(const QByteArray& line);

} // namespace zvk
