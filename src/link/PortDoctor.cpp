/*
 * Diagnoses why a serial port fails to open, in four checks. First, the path must resolve to an
 * existing node. Second, the session user's uid and groups must get read and write from the node's
 * mode bits. Third, it looks for processes that have the resolved device open through their /proc
 * descriptor links. Fourth, it looks for lock files in the lock folders that name the device.
 * Every check reads only what DoctorEnv points at (proc root, lock folders, group file, user and
 * own pid), so the same code runs against a prepared tree. DiagnosePort collects the findings,
 * ExplainPort joins their texts, FindPortHolders runs only the holder scan, and DiagnoseAllPorts
 * turns each listed port into one block of a plain-text report.
 */
#include "link/PortDoctor.h"

#include "link/PortWatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvk {

namespace {

// Linux never hands out a pid above this (PID_MAX_LIMIT).
constexpr qint64 MaxPid = 4194304;
// Nothing the doctor reads is long: a lock file is a line, /etc/group a few kilobytes.
constexpr qint64 MaxLockFile = 256;
constexpr qint64 MaxGroupFile = 1024 * 1024;
// Bound for /proc/<pid>/comm: 64 bytes leaves room for a process name and its trailing line break.
constexpr qint64 MaxComm = 64;

// Reads at most limit bytes; a file that cannot be opened gives an empty array, so a missing or
// unreadable file yields no match or no pid rather than an error.
QByteArray readSmall(const QString& path, qint64 limit) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(limit);
}

// Accepts a leading run of decimal digits and stops at the first other byte, so "1234\n" gives
// 1234. An eighth digit is refused before the qint64 accumulator could grow large. No digits,
// zero, or a value above MaxPid (e.g. 4194305) give nullopt.
std::optional<qint64> parsePidText(const QByteArray& text) {
    qint64 value = 0;
    int digits = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        if (++digits > 7)
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (digits == 0 || value <= 0 || value > MaxPid)
        return std::nullopt;
    return value;
}

// Renders the mode as ls does: a type letter (c for a character device, d for a directory, -
// otherwise), then the nine rwx bits in owner, group, other order; e.g. a 0660 character device
// shows crw-rw----.
QString modeText(mode_t mode) {
    QString s = S_ISCHR(mode)   ? QStringLiteral("c")
                : S_ISDIR(mode) ? QStringLiteral("d")
                                : QStringLiteral("-");
    const mode_t bits[] = {S_IRUSR, S_IWUSR, S_IXUSR, S_IRGRP, S_IWGRP, S_IXGRP, S_IROTH, S_IWOTH, S_IXOTH};
    const char* letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i)
        s += (mode & bits[i]) ? QLatin1Char(letters[i]) : QLatin1Char('-');
    return s;
}

// Returns the first well-formed entry of the group file with this gid; an unreadable file or no
// match gives nullopt, and callers then show the numeric gid instead.
std::optional<GroupLine> findGroup(const QString& groupFile, uint gid) {
    const QByteArray text = readSmall(groupFile, MaxGroupFile);
    for (const QByteArray& line : text.split('\n')) {
        const auto g = parseGroupLine(line);
        if (g && g->gid == gid)
            return g;
    }
    return std::nullopt;
}

// True only when both the read and the write bit of one class are set, since talking to the port
// needs both: rw- passes, r-- does not.
bool grants(mode_t mode, mode_t read, mode_t write) {
    return (mode & read) && (mode & write);
}

// Reads /proc/<pid>/comm under the env's proc root and trims its line break; a vanished process or
// unreadable file gives "?".
QString processName(const DoctorEnv& env, qint64 pid) {
    const QByteArray comm =
        readSmall(env.procRoot + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/comm"), MaxComm)
            .trimmed();
    return comm.isEmpty() ? QStringLiteral("?") : QString::fromLocal8Bit(comm);
}

// A process counts as alive while its numbered folder exists under the proc root.
bool processAlive(const DoctorEnv& env, qint64 pid) {
    return QFileInfo(env.procRoot + QLatin1Char('/') + QString::number(pid)).isDir();
}

// Resolves one descriptor link; an error, an empty result or a target that fills the whole buffer
// gives an empty string, which never equals a device path. readlink does not terminate the buffer,
// so the length n is used.
QString symlinkTarget(const QString& path) {
    char buf[4096];
    const QByteArray local = QFile::encodeName(path);
    const ssize_t n = ::readlink(local.constData(), buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf)
        return {};
    return QFile::decodeName(QByteArray(buf, qsizetype(n)));
}

// Picks one permission class as the kernel does: root passes, the owner is judged by the owner
// bits alone, a member of the node's group by the group bits, anyone else by the other bits; the
// first matching class decides even when a later one would grant more. Returns nullopt when access
// is granted, otherwise one finding with advice.
std::optional<PortFinding> checkAccess(const QString& path, const QString& device, const struct stat& st,
                                       const DoctorEnv& env) {
    const UserIdentity& u = env.user;
    const mode_t mode = st.st_mode;
    bool ok;
    if (u.uid == 0)
        ok = true;
    else if (st.st_uid == u.uid)
        ok = grants(mode, S_IRUSR, S_IWUSR);
    else if (u.groups.contains(uint(st.st_gid)))
        ok = grants(mode, S_IRGRP, S_IWGRP);
    else
        ok = grants(mode, S_IROTH, S_IWOTH);
    if (ok)
        return std::nullopt;
    // The group file is read only on refusal, to name the owning group in the advice.
    const auto group = findGroup(env.groupFile, uint(st.st_gid));
    const QString groupName = group ? group->name : QString::number(st.st_gid);
    const QString user = u.name.isEmpty() ? QString::number(u.uid) : u.name;
    // When path is a link, e.g. a by-id name, the message shows it with the resolved device, and
    // the chmod advice targets the device itself.
    const QString shown = device == path ? path : path + QStringLiteral(" (") + device + QLatin1Char(')');
    const QString rights = modeText(mode) + QStringLiteral(", группа ") + groupName;
    // Here the device's rights must change rather than the user's groups: either the group bits
    // lack read or write, so joining would not help, or the session already has the group and was
    // still refused.
    if (!grants(mode, S_IRGRP, S_IWGRP) || u.groups.contains(uint(st.st_gid))) {
        return PortFinding{PortFinding::Kind::NoAccess,
                           QStringLiteral("Нет прав на %1 (%2): права устройства не дают пользователю %3 ни "
                                          "чтения, ни записи. Нужно правило udev, дающее группе %4 чтение и "
                                          "запись (MODE=\"0660\"), или разово: sudo chmod 660 %5")
                               .arg(shown, rights, user, groupName, device)};
    }
    // The group bits would grant access but this session lacks the group; if the group file
    // already lists the user, the membership was added after login and only a new login brings it
    // in.
    if (group && !u.name.isEmpty() && group->members.contains(u.name)) {
        return PortFinding{PortFinding::Kind::NotYetInSession,
                           QStringLiteral("Нет прав на %1 (%2) в этом сеансе: пользователь %3 уже записан в "
                                          "группу %4 в %5, но группа действует только с нового входа в "
                                          "систему. Выйдите из системы и войдите снова (в открытом терминале "
                                          "на время: newgrp %4).")
                               .arg(shown, rights, user, groupName, env.groupFile)};
    }
    // Otherwise the user is not listed in the group at all and must be added before logging in
    // again.
    return PortFinding{
        PortFinding::Kind::NoAccess,
        QStringLiteral("Нет прав на %1 (%2): пользователь %3 не состоит в группе %4. Выполните: "
                       "sudo usermod -aG %4 %3 — и войдите в систему заново: новая группа "
                       "действует только с нового входа.")
            .arg(shown, rights, user, groupName)};
}

// Appended to both a HeldBy finding for this process and the MayBeHeld hint.
const QString ModemManagerAdvice =
    QStringLiteral("ModemManager проверяет каждый новый порт, не модем ли это. Подождите "
                   "полминуты или остановите его: sudo systemctl stop ModemManager; "
                   "навсегда — правилом udev ENV{ID_MM_DEVICE_IGNORE}=\"1\" для этого "
                   "адаптера.");

// Tells whether this user may list a folder; used to separate descriptor folders the kernel shows
// from those it closes to the caller.
bool listable(const QString& dir) {
    DIR* d = ::opendir(QFile::encodeName(dir).constData());
    if (!d)
        return false;
    ::closedir(d);
    return true;
}

// Scans each process folder and compares every descriptor link's target with the resolved device.
// A process yields at most one HeldBy finding, because the inner loop stops at its first matching
// descriptor. The MayBeHeld hint is added only when no holder was seen and an unlistable process
// named ModemManager exists; with several, the last one scanned is named.
QList<PortFinding> checkHolders(const QString& device, const DoctorEnv& env) {
    QList<PortFinding> out;
    const QDir proc(env.procRoot);
    // ModemManager runs as root: an ordinary user cannot see its descriptors, only that it runs.
    qint64 unseenModemManager = 0;
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto pid = parsePidText(entry.toLatin1());
        // Only names that parse as a pid and print back identically count, so "0123" or "self" are
        // skipped; the tool's own descriptors are never reported.
        if (!pid || QString::number(*pid) != entry || *pid == env.selfPid)
            continue;
        const QString fdDir = proc.filePath(entry) + QStringLiteral("/fd");
        if (!listable(fdDir)) {
            if (processName(env, *pid) == QStringLiteral("ModemManager"))
                unseenModemManager = *pid;
            continue;
        }
        // Another user's descriptors are closed to an ordinary user: those holders stay unseen.
        for (const QString& fd :
             QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            // device is canonical and the kernel records the resolved node, so a port opened
            // through a by-id link still matches.
            if (symlinkTarget(fdDir + QLatin1Char('/') + fd) != device)
                continue;
            const QString name = processName(env, *pid);
            QString text = QStringLiteral("Порт %1 занят другой программой: %2 (pid %3). ")
                               .arg(device, name, QString::number(*pid));
            if (name == QStringLiteral("ModemManager"))
                text += ModemManagerAdvice;
            else
                text += QStringLiteral("Закройте эту программу или завершите её: kill %1").arg(*pid);
            out << PortFinding{PortFinding::Kind::HeldBy, text};
            break;
        }
    }
    if (out.isEmpty() && unseenModemManager != 0)
        out << PortFinding{
            PortFinding::Kind::MayBeHeld,
            QStringLiteral("Работает ModemManager (pid %1); занят ли им порт %2, видно только с "
                           "правами root (sudo zvk35 --doctor). ")
                    .arg(QString::number(unseenModemManager), device) +
                ModemManagerAdvice};
    return out;
}

// Searches each distinct lock folder for every lock name of the device and classifies each file it
// finds. A file with no readable pid is StaleLock, and so is a pid with no proc folder. A live pid
// other than the tool's own is LiveLock. The tool's own lock yields nothing.
QList<PortFinding> checkLocks(const QString& device, const DoctorEnv& env) {
    QList<PortFinding> out;
    // The uucp name (LCK..ttyUSB0) and the one Qt uses for a device below /dev/pts (LCK..pts_3).
    QStringList names{QStringLiteral("LCK..") + QFileInfo(device).fileName()};
    if (device.startsWith(QStringLiteral("/dev/"))) {
        QString rel = device.mid(5);
        rel.replace(QLatin1Char('/'), QLatin1Char('_'));
        names << QStringLiteral("LCK..") + rel;
    }
    // For /dev/ttyUSB0 both forms are LCK..ttyUSB0 and one is kept; for /dev/pts/3 they are LCK..3
    // and LCK..pts_3.
    names.removeDuplicates();
    QSet<QString> seen;
    for (const QString& folder : env.lockFolders) {
        // Folders are compared by resolved path so two names of one folder are searched once; a
        // missing folder resolves to empty and is skipped.
        const QString real = QFileInfo(folder).canonicalFilePath();
        if (real.isEmpty() || seen.contains(real))
            continue; // /var/lock is mostly a link to /run/lock
        seen.insert(real);
        for (const QString& name : names) {
            const QString file = QDir(folder).filePath(name);
            if (!QFileInfo::exists(file))
                continue;
            const auto pid = parseLockPid(readSmall(file, MaxLockFile));
            if (!pid) {
                out << PortFinding{
                    PortFinding::Kind::StaleLock,
                    QStringLiteral("Файл блокировки %1 не называет процесс. Если порт никем не "
                                   "занят, удалите файл: sudo rm %1")
                        .arg(file)};
            } else if (!processAlive(env, *pid)) {
                out << PortFinding{
                    PortFinding::Kind::StaleLock,
                    QStringLiteral("Устаревший файл блокировки %1: создавшего его процесса (pid "
                                   "%2) уже нет. Удалите файл: sudo rm %1")
                        .arg(file, QString::number(*pid))};
            } else if (*pid != env.selfPid) {
                out << PortFinding{
                    PortFinding::Kind::LiveLock,
                    QStringLiteral("Порт %1 заблокирован программой %2 (pid %3), файл %4. Закройте "
                                   "эту программу.")
                        .arg(device, processName(env, *pid), QString::number(*pid), file)};
            }
        }
    }
    return out;
}

} // namespace

// Builds the session identity from the real uid and the real primary gid, then adds supplementary
// groups from getgroups without duplicates. If getgroups fails it returns -1, the loop does not
// run, and only the primary group is kept. The name stays empty when the uid has no passwd entry,
// and messages then show the number.
UserIdentity UserIdentity::current() {
    UserIdentity u;
    u.uid = uint(::getuid());
    u.groups << uint(::getgid());
    gid_t list[256];
    const int n = ::getgroups(256, list);
    for (int i = 0; i < n; ++i) {
        if (!u.groups.contains(uint(list[i])))
            u.groups << uint(list[i]);
    }
    if (const passwd* pw = ::getpwuid(::getuid()))
        u.name = QString::fromLocal8Bit(pw->pw_name);
    return u;
}

// The default proc root, lock folders and group file come from the DoctorEnv member defaults; only
// the user and this process's pid are filled in.
DoctorEnv DoctorEnv::system() {
    DoctorEnv env;
    env.user = UserIdentity::current();
    env.selfPid = QCoreApplication::applicationPid();
    return env;
}

// Skips leading blanks and tabs, then treats a digit run that ends at the end, at \n or at \r as
// an ASCII pid checked by parsePidText. For example, "      4321\n" gives 4321 and "4321x" gives
// nullopt. Without a leading digit, exactly four bytes are read as a little-endian number within
// 1..MaxPid, e.g. bytes E1 10 00 00 give 4321.
std::optional<qint64> parseLockPid(const QByteArray& bytes) {
    qsizetype i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t'))
        ++i;
    if (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') {
        qsizetype end = i;
        while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9')
            ++end;
        // Digits followed by anything but a line break or the end are not a pid.
        if (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            return std::nullopt;
        return parsePidText(bytes.mid(i, end - i));
    }
    if (bytes.size() == 4) {
        const auto b = [&](int k) { return quint32(quint8(bytes[k])); };
        const qint64 v = qint64(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
        if (v > 0 && v <= MaxPid)
            return v;
    }
    return std::nullopt;
}

// Needs exactly four ':' fields with a name not starting with '#'. The gid must be 1 to 10 digits,
// which keeps the quint64 accumulator from overflowing, and at most 0xFFFFFFFE, so 4294967295 is
// refused. Members are split on ',' with blanks dropped, so "dialout:x:20:op,eng" gives gid 20
// with two members and an empty list gives none.
std::optional<GroupLine> parseGroupLine(const QByteArray& line) {
    const QList<QByteArray> fields = line.trimmed().split(':');
    if (fields.size() != 4 || fields[0].isEmpty() || fields[0].startsWith('#'))
        return std::nullopt;
    const QByteArray& gidText = fields[2];
    if (gidText.isEmpty() || gidText.size() > 10)
        return std::nullopt;
    quint64 gid = 0;
    for (const char c : gidText) {
        if (c < '0' || c > '9')
            return std::nullopt;
        gid = gid * 10 + quint64(c - '0');
    }
    if (gid > 0xFFFFFFFEu)
        return std::nullopt;
    GroupLine g;
    g.name = QString::fromLocal8Bit(fields[0]);
    g.gid = uint(gid);
    for (const QByteArray& m : fields[3].split(',')) {
        if (!m.trimmed().isEmpty())
            g.members << QString::fromLocal8Bit(m.trimmed());
    }
    return g;
}

// stat follows links; an empty path or failed stat yields one Gone finding and nothing else.
// Otherwise access is judged on the stat data, while holders and locks are matched by the resolved
// device name.
QList<PortFinding> DiagnosePort(const QString& path, const DoctorEnv& env) {
    QList<PortFinding> out;
    struct stat st {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
        out << PortFinding{PortFinding::Kind::Gone,
                           QStringLiteral("Устройства %1 нет: адаптер отключён или система дала ему другое "
                                          "имя. Проверьте кабель и выберите порт заново кнопкой «Select».")
                               .arg(path)};
        return out;
    }
    const QString device = QFileInfo(path).canonicalFilePath();
    if (auto access = checkAccess(path, device, st, env))
        out << *access;
    out << checkHolders(device, env);
    out << checkLocks(device, env);
    return out;
}

// No stat here: an unresolvable path gives no findings rather than Gone.
QList<PortFinding> FindPortHolders(const QString& path, const DoctorEnv& env) {
    const QString device = QFileInfo(path).canonicalFilePath();
    return device.isEmpty() ? QList<PortFinding>{} : checkHolders(device, env);
}

QString ExplainPort(const QString& path, const DoctorEnv& env) {
    QStringList texts;
    for (const PortFinding& f : DiagnosePort(path, env))
        texts << f.text;
    return texts.join(QStringLiteral("\n\n"));
}

// Lists ports through a default PortWatch, so stable names join their devices, then writes one
// block per entry. Each block has the device with description, maker and serial, its stable name,
// then every finding or a single all-clear line. A device listed in several entries, one per extra
// by-id link, is diagnosed in each.
DoctorReport DiagnoseAllPorts() {
    const DoctorEnv env = DoctorEnv::system();
    const QList<PortEntry> ports = PortWatch().ports();
    DoctorReport report;
    if (ports.isEmpty()) {
        report.text = QStringLiteral("Последовательных портов не найдено. Подключите адаптер и проверьте "
                                     "вывод: sudo dmesg | tail\n");
        return report;
    }
    for (const PortEntry& port : ports) {
        QStringList about;
        for (const QString& s : {port.description, port.manufacturer})
            if (!s.isEmpty())
                about << s;
        if (!port.serialNumber.isEmpty())
            about << QStringLiteral("s/n ") + port.serialNumber;
        report.text += port.device;
        if (!about.isEmpty())
            report.text += QStringLiteral(" (") + about.join(QStringLiteral(", ")) + QLatin1Char(')');
        report.text += QLatin1Char('\n');
        if (!port.stableName.isEmpty())
            report.text += QStringLiteral("  постоянное имя: ") + port.stableName + QLatin1Char('\n');
        const QList<PortFinding> findings = DiagnosePort(port.device, env);
        if (findings.isEmpty())
            report.text += QStringLiteral("  в порядке\n");
        for (const PortFinding& f : findings)
            report.text += QStringLiteral("  - ") + f.text + QLatin1Char('\n');
        report.text += QLatin1Char('\n');
        // A process that may hold the port is a hint, not a fault found.
        report.ok = report.ok && std::all_of(findings.cbegin(), findings.cend(), [](const PortFinding& f) {
                        return f.kind == PortFinding::Kind::MayBeHeld;
                    });
    }
    return report;
}

} // namespace zvk
