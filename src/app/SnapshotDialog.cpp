/*
 * Compares a saved snapshot with the values read from the controller. A header counts differing
 * rows and unread groups, and a four-column table built by CompareSnapshot() tints the differing
 * rows. Each writable group gets a tick. "Восстановить" is enabled only while some enabled tick is
 * checked; it closes the dialog and emits restoreRequested with the chosen groups in catalogue
 * order. "Копировать" puts the header and the whole table on the clipboard as tab-separated text.
 */
#include "app/SnapshotDialog.h"

#include "app/Accessibility.h"
#include "app/Controls.h"
#include "config/ParameterExchange.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zvk {

namespace {
const QStringList Columns = {QStringLiteral("Группа"), QStringLiteral("Поле"), QStringLiteral("Снимок"),
                             QStringLiteral("Блок")};
const QString ReadFailed = QStringLiteral("(не считано)");
// The marking of a differing row: a pale red as the status grids' warning rows, readable in both skins.
const QColor DiffColour(255, 200, 200);
} // namespace

SnapshotDialog::SnapshotDialog(const QString& snapshotName, const Snapshot& snapshot,
                               const QList<GroupRead>& reads, const QString& connectedId, QWidget* parent)
    : QDialog(parent), m_rows(CompareSnapshot(snapshot, reads)) {
    setObjectName(QStringLiteral("SnapshotDialog"));
    setWindowTitle(QStringLiteral("Сравнение со снимком ") + snapshotName);
    QSet<int> differing;
    QSet<int> failed;
    // m_differences counts rows, while differing and failed collect group ids. So the header's
    // first number counts fields and its second counts groups; three differing fields in one group
    // give "Различий: 3".
    for (const SnapshotDifference& d : m_rows) {
        if (d.differs) {
            ++m_differences;
            differing.insert(int(d.group));
        }
        if (d.readFailed)
            failed.insert(int(d.group));
    }

    auto* layout = new QVBoxLayout(this);
    m_header = new FocusFrameLabel(this);
    m_header->setObjectName(QStringLiteral("SnapshotHeader"));
    // Tab focus lets a keyboard user reach the header text.
    m_header->setFocusPolicy(Qt::TabFocus);
    QString header = QStringLiteral("Различий: %1").arg(m_differences);
    if (!failed.isEmpty())
        header += QStringLiteral("; групп не считано: %1").arg(failed.size());
    // A non-empty warning goes above the counts, and the whole header turns red and bold.
    const QString other = OtherControllerWarning(snapshot.controllerId, connectedId);
    if (!other.isEmpty()) {
        header = other + QLatin1Char('\n') + header;
        m_header->setStyleSheet(QStringLiteral("QLabel { color: rgb(200, 0, 0); font-weight: bold; }"));
    }
    showText(m_header, header);
    auto* top = new QHBoxLayout;
    top->addWidget(m_header, 1);
    auto* onlyDiffering = new QCheckBox(QStringLiteral("Только различия"), this);
    onlyDiffering->setObjectName(QStringLiteral("SnapshotOnlyDiffering"));
    top->addWidget(onlyDiffering);
    layout->addLayout(top);

    m_table = new QTableWidget(int(m_rows.size()), int(Columns.size()), this);
    m_table->setObjectName(QStringLiteral("SnapshotTable"));
    m_table->setAccessibleName(QStringLiteral("Сравнение"));
    m_table->setHorizontalHeaderLabels(Columns);
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setTabKeyNavigation(false);
    for (int r = 0; r < m_rows.size(); ++r) {
        const SnapshotDifference& d = m_rows[r];
        // For an unread group, the block column shows ReadFailed instead of the controller value.
        const QStringList cells = {d.groupCaption, d.field, d.snapshotValue,
                                   d.readFailed ? ReadFailed : d.controllerValue};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setToolTip(cells[c]);
            if (d.differs) {
                item->setBackground(DiffColour);
                // The foreground is forced to black so the text stays readable on the pale red in
                // the dark skin as well.
                item->setForeground(Qt::black);
            }
            m_table->setItem(r, c, item);
        }
    }
    // One text line per row; long labels are elided (the whole text is in the cell's hint and in the
    // copied table), so the two values always stay in sight.
    m_table->setWordWrap(false);
    // Six pixels over the font height fit one text line per row.
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->setTextElideMode(Qt::ElideRight);
    QHeaderView* columns = m_table->horizontalHeader();
    columns->setSectionResizeMode(0, QHeaderView::Interactive);
    // Only the field column stretches; the other three keep their set widths until the user drags
    // them.
    columns->setSectionResizeMode(1, QHeaderView::Stretch);
    columns->setSectionResizeMode(2, QHeaderView::Interactive);
    columns->setSectionResizeMode(3, QHeaderView::Interactive);
    m_table->setColumnWidth(0, 220);
    m_table->setColumnWidth(2, 130);
    m_table->setColumnWidth(3, 130);
    layout->addWidget(m_table, 1);
    connect(onlyDiffering, &QCheckBox::toggled, this, [this](bool only) {
        for (int r = 0; r < m_rows.size(); ++r)
            m_table->setRowHidden(r, only && !m_rows[r].differs && !m_rows[r].readFailed);
    });

    // The groups to write back.
    auto* groups = new QGroupBox(QStringLiteral(" Группы для записи в блок "), this);
    groups->setObjectName(QStringLiteral("SnapshotGroups"));
    auto* grid = new QGridLayout(groups);
    int n = 0;
    // Ticks follow the snapshot's groups; ParameterCatalogue order is applied only later, in
    // chosenGroups().
    for (const auto& [id, values] : snapshot.groups) {
        const ParameterGroup& g = parameterGroup(id);
        // A group with no write button cannot be written and gets no tick.
        if (g.writeButton.isEmpty())
            continue;
        QString caption = GroupTitle(g);
        const bool endsLink = g.order == WriteOrder::ConfigPort;
        if (endsLink)
            caption += EndsLinkNote;
        if (g.identity)
            caption += IdentityNote;
        auto* tick = new QCheckBox(caption, groups);
        tick->setObjectName(QStringLiteral("Tick_") + QString::fromLatin1(g.name));
        if (failed.contains(int(id))) {
            tick->setEnabled(false);
            tick->setToolTip(QStringLiteral("Группа не считана из блока: запись невозможна"));
        } else {
            // A tick is preselected only when its group differs and neither ends the link
            // (ConfigPort order) nor carries identity; those two must be ticked by hand. This runs
            // before the toggled connection below, so no refresh can reach m_restore before it
            // exists.
            tick->setChecked(differing.contains(int(id)) && !endsLink && !g.identity);
        }
        connect(tick, &QCheckBox::toggled, this, &SnapshotDialog::refreshRestoreButton);
        m_ticks.insert(int(id), tick);
        // Two ticks per row: n = 0, 1, 2 go to (0,0), (0,1), (1,0).
        grid->addWidget(tick, n / 2, n % 2);
        ++n;
    }
    layout->addWidget(groups);
    if (!snapshot.invalid.isEmpty()) {
        QStringList lines{RestoreTexts::Invalid};
        for (const SnapshotError& e : snapshot.invalid)
            lines << e.describe();
        auto* why = new QLabel(lines.join(QLatin1Char('\n')), this);
        why->setObjectName(QStringLiteral("SnapshotInvalid"));
        why->setWordWrap(true);
        why->setStyleSheet(QStringLiteral("QLabel { color: rgb(200, 0, 0); }"));
        layout->addWidget(why);
    }

    auto* buttons = new QHBoxLayout;
    QPushButton* copy = makeButton(this, QStringLiteral("SnapshotCopy"), QStringLiteral("Копировать"));
    m_restore = makeButton(this, QStringLiteral("SnapshotRestore"), QStringLiteral("Восстановить"));
    QPushButton* close = makeButton(this, QStringLiteral("SnapshotClose"), QStringLiteral("Закрыть"));
    buttons->addWidget(copy);
    buttons->addStretch();
    buttons->addWidget(m_restore);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(copy, &QPushButton::clicked, this, &SnapshotDialog::copyTable);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_restore, &QPushButton::clicked, this, [this] {
        // The list is taken from the ticks before accept() closes the dialog, and the signal
        // follows the close.
        const QList<Group> chosen = chosenGroups();
        accept();
        Q_EMIT restoreRequested(chosen);
    });
    // Sets the initial state from the preselected ticks; from here on, each toggle refreshes it.
    refreshRestoreButton();
    applyAccessibleNames(this);
    resize(860, 600);
}

QList<Group> SnapshotDialog::chosenGroups() const {
    QList<Group> out;
    for (const ParameterGroup& g : ParameterCatalogue()) {
        // m_ticks.value() gives nullptr for a group without a tick, and disabled ticks of unread
        // groups are never counted.
        if (const QCheckBox* tick = m_ticks.value(int(g.id)); tick && tick->isEnabled() && tick->isChecked())
            out << g.id;
    }
    return out;
}

void SnapshotDialog::refreshRestoreButton() {
    m_restore->setEnabled(!chosenGroups().isEmpty());
}

QString SnapshotDialog::tableText() const {
    // A first column marks the differing rows, so the text stays one table for a spreadsheet.
    QString text =
        m_header->text() + QStringLiteral("\n\t") + Columns.join(QLatin1Char('\t')) + QLatin1Char('\n');
    // Rows hidden by the filter are copied too. m_rows[r] matches table row r because both were
    // built in the same order.
    for (int r = 0; r < m_table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m_table->columnCount(); ++c)
            cells << m_table->item(r, c)->text();
        // A differing row begins with "*" and a tab, any other with a lone tab, so the mark column
        // stays empty for it.
        text += (m_rows[r].differs ? QStringLiteral("*\t") : QStringLiteral("\t")) +
                cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

void SnapshotDialog::copyTable() {
    QApplication::clipboard()->setText(tableText());
}

} // namespace zvk
