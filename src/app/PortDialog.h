#pragma once
// Choosing the serial port: the system's ports with what tells them apart (description, maker,
// serial number, stable name), kept up to date while the dialog is open as adapters come and go,
// or any device path typed in (virtual ports and pseudo-terminals are not listed by the system).
// A listed port with a stable name is chosen by it, so the choice survives a replug.

#include "link/PortWatch.h"

#include <QDialog>
#include <functional>

class QLineEdit;
class QTreeWidget;

namespace zvk {

class PortDialog : public QDialog {
    Q_OBJECT
public:
    explicit PortDialog(const QString& current, QWidget* parent = nullptr,
                        PortFolders folders = PortFolders::system());
    QString portName() const;
    // The names a choice from the list would store, in the order shown.
    QStringList listedNames() const;
    const PortWatch& watch() const { return m_watch; }

    // Asks the user; an empty result means the choice was cancelled. Tests answer through a hook.
    static QString choose(QWidget* parent, const QString& current);
    using Hook = std::function<QString(const QString& current)>;
    static void setHook(Hook hook);

private:
    void fillList();

    PortWatch m_watch;
    QTreeWidget* m_ports;
    QLineEdit* m_path;
};

} // namespace zvk
