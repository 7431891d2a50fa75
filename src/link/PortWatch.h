#pragma once
// Serial ports that follow the cable. On Linux a USB adapter is /dev/ttyUSB0 today and /dev/ttyUSB1
// after a replug into another socket; udev also gives it a stable name in /dev/serial/by-id built
// from its maker, model and serial number. The watch lists the ports with what identifies them and
// says when one comes or goes, through inotify on the device folders: nothing runs while idle.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QFileSystemWatcher;

namespace zvk {

// The folders the devices and their stable names live in. Tests point them at a temporary folder of
// symlinks to pseudo-terminals.
struct PortFolders {
    QString dev;
    QString serial; // watched too: by-id appears only with the first USB adapter
    QString byId;
    static PortFolders system();
    // root, root/serial, root/serial/by-id
    static PortFolders under(const QString& root);
};

struct PortEntry {
    QString device;     // the device node, e.g. /dev/ttyUSB0
    QString stableName; // its link in the by-id folder, empty when it has none
    QString description;
    QString manufacturer;
    QString serialNumber;
    // The name a choice from the list stores: the stable name where there is one.
    QString choiceName() const { return stableName.isEmpty() ? device : stableName; }
};

// What makes a chosen port the same adapter after a replug: the stable name it was chosen by, or,
// for a port chosen by its plain name, the adapter's serial number. A pseudo-terminal has neither.
struct PortIdentity {
    QString stableName;
    QString serialNumber;
    bool isEmpty() const { return stableName.isEmpty() && serialNumber.isEmpty(); }
};

class PortWatch : public QObject {
    Q_OBJECT
public:
    explicit PortWatch(PortFolders folders = PortFolders::system(), QObject* parent = nullptr);
    ~PortWatch() override;

    const PortFolders& folders() const { return m_folders; }

    // The system's serial ports and the devices behind stable names, sorted by device.
    QList<PortEntry> ports() const;
    bool isStableName(const QString& name) const;

    PortIdentity identify(const QString& name, const QList<PortEntry>& ports) const;
    // The name to open the adapter of `identity` under now, or empty while it is absent. A stable
    // name is reopened under itself; a serial number under whichever device carries it now.
    static QString locate(const PortIdentity& identity, const QList<PortEntry>& ports);

    // Watching is off until started; portsChanged comes once per burst of changes (udev makes the
    // node, then its links, then fixes the permissions).
    void start();
    void stop();
    bool isWatching() const { return m_watcher != nullptr; }
    QStringList watchedFolders() const;

Q_SIGNALS:
    void portsChanged();

private:
    void onFolderChanged();
    void watchPresentFolders();

    PortFolders m_folders;
    QFileSystemWatcher* m_watcher = nullptr;
    bool m_pending = false;
};

} // namespace zvk
