#pragma once
// The comparison of an opened snapshot with the controller: one row per field (group, field, the
// snapshot's value, the controller's value), the differing rows marked and counted in the header,
// the table copied as text, and the groups to write back ticked (those that differ, except a write
// that ends the link and the controller's identity, which must be ticked by hand; never a group whose
// read failed). A snapshot of another controller is said so in red in the header, with both
// identifiers.

#include "config/Snapshot.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace zvk {

class SnapshotDialog : public QDialog {
    Q_OBJECT
public:
    // connectedId: the identifier of the connected controller (empty when unknown).
    SnapshotDialog(const QString& snapshotName, const Snapshot& snapshot, const QList<GroupRead>& reads,
                   const QString& connectedId, QWidget* parent = nullptr);

    static inline const QString IdentityNote = QStringLiteral(" (идентификация блока, только вручную)");
    static inline const QString EndsLinkNote = QStringLiteral(" (связь прервётся, пишется последней)");

    // The ticked groups, in the catalogue's order.
    QList<Group> chosenGroups() const;
    // The table as tab-separated text under the header line, a first column marking differing rows "*".
    QString tableText() const;

    QTableWidget* table() const { return m_table; }
    QCheckBox* groupBox(Group group) const { return m_ticks.value(int(group)); }

Q_SIGNALS:
    // "Восстановить": write the chosen groups.
    void restoreRequested(const QList<Group>& groups);

private:
    void copyTable();
    void refreshRestoreButton();

    QList<SnapshotDifference> m_rows;
    int m_differences = 0;
    QLabel* m_header;
    QTableWidget* m_table;
    QHash<int, QCheckBox*> m_ticks;
    QPushButton* m_restore;
};

} // namespace zvk
