/*
 * Builds the dialog for choosing a port: a list filled from the PortWatch, and a path field that
 * holds the answer. Choosing a row copies the name stored in that row into the field. The watch's
 * portsChanged rebuilds the list and leaves the field as it is. choose either answers through the
 * test hook or runs the dialog modally and returns the trimmed field text.
 */
#include "app/PortDialog.h"

#include "app/Accessibility.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zvk {

namespace {
// One hook for the whole process; while it is empty, choose shows the real dialog.
PortDialog::Hook& hook() {
    static PortDialog::Hook h;
    return h;
}
} // namespace

PortDialog::PortDialog(const QString& current, QWidget* parent, PortFolders folders)
    : QDialog(parent), m_watch(std::move(folders)) {
    setObjectName(QStringLiteral("PortDialog"));
    setWindowTitle(QStringLiteral("Выбор COM-порта"));
    auto* listLabel = new QLabel(QStringLiteral("Порты системы:"), this);
    m_ports = new QTreeWidget(this);
    m_ports->setObjectName(QStringLiteral("PortList"));
    m_ports->setRootIsDecorated(false);
    m_ports->setHeaderLabels({QStringLiteral("Порт"), QStringLiteral("Описание"),
                              QStringLiteral("Производитель"), QStringLiteral("Серийный номер"),
                              QStringLiteral("Постоянное имя")});
    m_ports->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_ports->setMinimumSize(560, 140);
    labelFor(listLabel, m_ports);
    auto* pathLabel = new QLabel(QStringLiteral("COM-порт (или путь к устройству):"), this);
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("PortPath"));
    labelFor(pathLabel, m_path);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The item is null once the list is cleared, and the field must then keep its text. fillList
    // blocks the list's signals, so a refill never writes to the field.
    connect(m_ports, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            m_path->setText(item->data(0, Qt::UserRole).toString());
    });
    connect(m_ports, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listLabel);
    layout->addWidget(m_ports, 1);
    layout->addWidget(pathLabel);
    layout->addWidget(m_path);
    layout->addWidget(buttons);

    fillList();
    // At this point the field was still empty during fillList, so no row is current. A given
    // current only fills the field and stays even if the list does not show it. Without one, the
    // first row is chosen, and its name lands in the field.
    if (!current.isEmpty())
        m_path->setText(current);
    else if (m_ports->topLevelItemCount() > 0)
        m_ports->setCurrentItem(m_ports->topLevelItem(0));
    // The watch is connected before it starts, so no change it reports is lost.
    connect(&m_watch, &PortWatch::portsChanged, this, &PortDialog::fillList);
    m_watch.start();
    applyAccessibleNames(this);
}

void PortDialog::fillList() {
    // The typed path stays as it is: a port coming or going must not overwrite the user's choice.
    const QSignalBlocker quiet(m_ports);
    const QString chosen = m_path->text().trimmed();
    m_ports->clear();
    for (const PortEntry& e : m_watch.ports()) {
        auto* item = new QTreeWidgetItem(
            m_ports, {e.device, e.description, e.manufacturer, e.serialNumber, e.stableName});
        // Column 0 keeps choiceName for listedNames and the selection. A row whose name equals the
        // trimmed field text is made current again without any signal.
        item->setData(0, Qt::UserRole, e.choiceName());
        if (e.choiceName() == chosen)
            m_ports->setCurrentItem(item);
    }
}

QStringList PortDialog::listedNames() const {
    QStringList out;
    for (int i = 0; i < m_ports->topLevelItemCount(); ++i)
        out << m_ports->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return out;
}

QString PortDialog::portName() const {
    return m_path->text().trimmed();
}

void PortDialog::setHook(Hook h) {
    hook() = std::move(h);
}

QString PortDialog::choose(QWidget* parent, const QString& current) {
    if (hook())
        return hook()(current);
    PortDialog dialog(current, parent);
    // A cancelled dialog gives an empty string, and so does accepting an empty field.
    return dialog.exec() == QDialog::Accepted ? dialog.portName() : QString();
}

} // namespace zvk
