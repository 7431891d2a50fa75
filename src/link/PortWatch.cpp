/*
 * Lists serial ports by merging Qt's serial port enumeration with the links in the by-id folder,
 * and from that list derives what identifies an adapter and where it is now. Watching uses a
 * QFileSystemWatcher created by start and released by stop. Each change to a watched folder
 * re-adds folders that have appeared and arms one settle timer, so a burst of changes ends in a
 * single portsChanged.
 */
#include "link/PortWatch.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSerialPortInfo>
#include <QTimer>
#include <algorithm>

namespace zvk {

namespace {
// udev makes the node, then the by-id link, then sets the group: one look once it has settled.
constexpr int SettleMs = 250;

// Absolute and free of . and .., but links are not resolved, so a by-id name stays a by-id name.
QString cleanAbsolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

PortFolders PortFolders::system() {
    return {QStringLiteral("/dev"), QStringLiteral("/dev/serial"), QStringLiteral("/dev/serial/by-id")};
}

PortFolders PortFolders::under(const QString& root) {
    return {root, root + QStringLiteral("/serial"), root + QStringLiteral("/serial/by-id")};
}

PortWatch::PortWatch(PortFolders folders, QObject* parent) : QObject(parent), m_folders(std::move(folders)) {}

PortWatch::~PortWatch() = default;

// A name is stable when its parent folder, made absolute and cleaned, equals the by-id folder; a
// relative name is taken against the current directory.
bool PortWatch::isStableName(const QString& name) const {
    if (name.isEmpty())
        return false;
    return QFileInfo(cleanAbsolute(name)).path() == cleanAbsolute(m_folders.byId);
}

QList<PortEntry> PortWatch::ports() const {
    QList<PortEntry> out;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortEntry e;
        e.device = info.systemLocation();
        e.description = info.description();
        e.manufacturer = info.manufacturer();
        e.serialNumber = info.serialNumber();
        out << e;
    }
    const QDir byId(m_folders.byId);
    const QFileInfoList links =
        byId.entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // The first entry for the link's device that has no stable name yet takes it. A second link to
    // the same device, or a link to a device Qt did not list, becomes an entry of its own.
    for (const QFileInfo& link : links) {
        const QString device = link.canonicalFilePath();
        if (device.isEmpty())
            continue; // a link left behind by a pulled adapter
        const QString stable = cleanAbsolute(link.filePath());
        auto it = std::find_if(out.begin(), out.end(), [&](const PortEntry& e) {
            return e.device == device && e.stableName.isEmpty();
        });
        if (it != out.end()) {
            it->stableName = stable;
        } else {
            PortEntry e;
            e.device = device;
            e.stableName = stable;
            out << e;
        }
    }
    // Sorted by device, then stable name, so the order does not depend on enumeration order.
    std::sort(out.begin(), out.end(), [](const PortEntry& a, const PortEntry& b) {
        return a.device != b.device ? a.device < b.device : a.stableName < b.stableName;
    });
    return out;
}

// A stable name is the identity by itself. Otherwise the first listed entry that has a serial
// number and matches the name, as given or resolved, supplies that number; no match leaves the
// identity empty.
PortIdentity PortWatch::identify(const QString& name, const QList<PortEntry>& ports) const {
    PortIdentity id;
    if (isStableName(name)) {
        id.stableName = cleanAbsolute(name);
        return id;
    }
    const QString device = QFileInfo(name).canonicalFilePath();
    for (const PortEntry& e : ports) {
        if (!e.serialNumber.isEmpty() && (e.device == name || (!device.isEmpty() && e.device == device))) {
            id.serialNumber = e.serialNumber;
            break;
        }
    }
    return id;
}

// With a stable name only stable names are compared, and the link itself is returned; otherwise
// the first entry carrying the serial number returns its current device.
QString PortWatch::locate(const PortIdentity& identity, const QList<PortEntry>& ports) {
    for (const PortEntry& e : ports) {
        if (!identity.stableName.isEmpty()) {
            if (e.stableName == identity.stableName)
                return e.stableName;
        } else if (!identity.serialNumber.isEmpty() && e.serialNumber == identity.serialNumber) {
            return e.device;
        }
    }
    return {};
}

// A second start keeps the watcher already running.
void PortWatch::start() {
    if (m_watcher)
        return;
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &PortWatch::onFolderChanged);
    watchPresentFolders();
}

void PortWatch::stop() {
    // Later: stop() may be called from a handler of the watcher's own signal.
    if (m_watcher)
        m_watcher->deleteLater();
    m_watcher = nullptr;
}

QStringList PortWatch::watchedFolders() const {
    return m_watcher ? m_watcher->directories() : QStringList();
}

void PortWatch::watchPresentFolders() {
    // A folder that does not exist yet is picked up when its parent changes; one that went away
    // drops out of the watcher by itself.
    const QStringList watched = m_watcher->directories();
    for (const QString& folder : {m_folders.dev, m_folders.serial, m_folders.byId}) {
        if (!watched.contains(folder) && QFileInfo(folder).isDir())
            m_watcher->addPath(folder);
    }
}

void PortWatch::onFolderChanged() {
    if (!m_watcher)
        return;
    watchPresentFolders();
    // Changes arriving while the timer is armed fold into it, so one burst gives one signal.
    if (m_pending)
        return;
    m_pending = true;
    QTimer::singleShot(SettleMs, this, [this] {
        m_pending = false;
        // The watch may have been stopped during the wait; then no signal is sent.
        if (!m_watcher)
            return;
        watchPresentFolders();
        Q_EMIT portsChanged();
    });
}

} // namespace zvk
