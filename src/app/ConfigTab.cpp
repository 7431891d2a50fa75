/*
 * Builds the configuration tab from the parameter catalogue. Columns decides where each group's
 * box stands, and buildGroup turns every ParameterField into a masked or limited line edit or a
 * radio group, kept by control name in m_edits and m_choices; the meter type is kept in m_meter.
 * values() reads a group back into ParameterValues for the exchange; fill, fillGroup, clearGroup
 * and applyEcho write into the widgets. Beside the widgets, m_sources records where each group's
 * shown values came from; a snapshot saves only groups with a source and non-empty values, and
 * opening one refills or clears every group. Compare reads all groups and opens a SnapshotDialog,
 * whose restore request writes the chosen groups and shows them.
 */
#include "app/ConfigTab.h"

#include "app/Accessibility.h"
#include "app/Controls.h"
#include "app/FileDialog.h"
#include "app/SnapshotDialog.h"
#include "config/ParameterExchange.h"
#include "link/OperationUi.h"
#include "link/SafeFile.h"
#include "session/Connection.h"
#include "status/StatusView.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QVBoxLayout>

namespace zvk {

namespace {
// The tab's columns, top to bottom; groups in one row stand side by side.
const QList<QList<QList<Group>>> Columns = {
    {{Group::VT},
     {Group::MB},
     {Group::PGU},
     {Group::KOLAKB},
     {Group::TIPES},
     {Group::TIPIVP},
     {Group::PorMIXER}},
    {{Group::PGT}, {Group::PGTAKB}, {Group::PGTFCU}, {Group::IMEI_EEPROM, Group::IMEI_MODEMA}},
    {{Group::SRVAPN},
     {Group::CONSRV},
     {Group::LAN},
     {Group::MODECONFIGPORT},
     {Group::MODES},
     {Group::GENERAL_MODE}},
};

// Hints that stand under the server ports: a reference the engineer compares with.
const QString ServerHint = QStringLiteral("192.168.001.010     3223");
// This hint is the configuration server's port reference, shown greyed under the CONSRV group.
const QString ConfigServerHint = QStringLiteral("6533");

// Mask edits: digits in groups of three, a MAC in pairs (letters turned to upper case).
const QString IpMask = QStringLiteral("000.000.000.000;_");
const QString MacMask = QStringLiteral(">NN-NN-NN-NN-NN-NN;_");
// This must match the blank character after ';' in both masks: values() turns it into a space.
constexpr QChar MaskBlank = QLatin1Char('_');
// Long labels wrap rather than widen their column.
constexpr int LabelWidth = 270;
constexpr QSize GlyphSize(30, 24);

// Edit widths in pixels by kind; any kind not listed gets 56.
int fieldWidth(const ParameterField& f) {
    switch (f.kind) {
    case FieldKind::Address:
        return 120;
    case FieldKind::Mac:
        return 140;
    case FieldKind::Apn:
    case FieldKind::TextToEnd:
        return 150;
    case FieldKind::Microseconds:
    case FieldKind::UnitId:
        return 80;
    default:
        return 56;
    }
}

} // namespace

ConfigTab::ConfigTab(QWidget* page, Connection& connection, ParameterExchange& exchange, OperationUi& ui,
                     QObject* parent)
    : QObject(parent), m_connection(connection), m_exchange(exchange), m_ui(ui),
      m_appDir(QDir::currentPath()) {
    QWidget* content = scrollingContent(page, QStringLiteral("ConfigScroll"));

    auto* tab = new QVBoxLayout(content);
    // The snapshot bar stands above the three columns of groups.
    tab->addWidget(buildSnapshotBar(content));
    auto* columns = new QHBoxLayout;
    tab->addLayout(columns);
    for (const QList<QList<Group>>& column : Columns) {
        auto* v = new QVBoxLayout;
        for (const QList<Group>& row : column) {
            auto* h = new QHBoxLayout;
            for (Group g : row)
                h->addWidget(buildGroup(content, parameterGroup(g)));
            v->addLayout(h);
        }
        // The server request button is added under the last column's groups, before its stretch;
        // it is connected after the loop because it is created in that pass.
        if (&column == &Columns.last()) {
            sBitBtn25 = makeButton(content, QStringLiteral("sBitBtn25"),
                                   QStringLiteral("Запрос на подключение к Серверу-конфигуратору"));
            v->addWidget(sBitBtn25);
        }
        v->addStretch();
        columns->addLayout(v);
    }
    columns->addStretch();
    connect(sBitBtn25, &QPushButton::clicked, this, &ConfigTab::sBitBtn25Click);
}

QWidget* ConfigTab::buildSnapshotBar(QWidget* parent) {
    auto* box = new QGroupBox(QStringLiteral(" Все группы и снимки настроек "), parent);
    box->setObjectName(QStringLiteral("GroupBoxSnapshot"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(6, 2, 6, 4);
    QPushButton* readAll = makeButton(box, QStringLiteral("BtnReadAll"), QStringLiteral("Считать всё"));
    QPushButton* save =
        makeButton(box, QStringLiteral("BtnSaveSnapshot"), QStringLiteral("Сохранить снимок"));
    QPushButton* open = makeButton(box, QStringLiteral("BtnOpenSnapshot"), QStringLiteral("Открыть снимок"));
    m_compare = makeButton(box, QStringLiteral("BtnCompareSnapshot"), QStringLiteral("Сравнить с блоком"));
    // openSnapshot enables it once a file has been read.
    m_compare->setEnabled(false); // until a snapshot is opened
    m_snapshotLabel = new FocusFrameLabel(box);
    m_snapshotLabel->setObjectName(QStringLiteral("LabelSnapshot"));
    // Tab focus lets a keyboard user reach the snapshot name and hear it.
    m_snapshotLabel->setFocusPolicy(Qt::TabFocus);
    showText(m_snapshotLabel, QStringLiteral("Снимок не открыт"));
    for (QWidget* w :
         {static_cast<QWidget*>(readAll), static_cast<QWidget*>(save), static_cast<QWidget*>(open),
          static_cast<QWidget*>(m_compare), static_cast<QWidget*>(m_snapshotLabel)})
        row->addWidget(w);
    row->addStretch();
    connect(readAll, &QPushButton::clicked, this, &ConfigTab::readAllClick);
    connect(save, &QPushButton::clicked, this, &ConfigTab::saveSnapshotClick);
    connect(open, &QPushButton::clicked, this, &ConfigTab::openSnapshotClick);
    connect(m_compare, &QPushButton::clicked, this, &ConfigTab::compareClick);
    return box;
}

QGroupBox* ConfigTab::buildGroup(QWidget* parent, const ParameterGroup& group) {
    auto* box = new QGroupBox(group.caption, parent);
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    // A box that is itself the radio group takes its first field's control name; any other box is
    // named "GroupBox_" plus the group name, e.g. "GroupBox_LAN" for a group named "LAN".
    box->setObjectName(group.boxIsRadioGroup ? group.fields[0].control
                                             : QStringLiteral("GroupBox_") + QString::fromLatin1(group.name));
    // Fields on the left, the group's glyph buttons at the bottom right.
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(6, 2, 6, 4);
    auto* fields = new QVBoxLayout;
    fields->setSpacing(2);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(3, 1); // spare width after the units, so labels keep theirs
    fields->addLayout(grid);
    row->addLayout(fields, 1);
    for (const ParameterField& f : group.fields) {
        // These four kinds become radio groups stacked under the grid; every other kind becomes a
        // row of the grid.
        switch (f.kind) {
        case FieldKind::Index:
        case FieldKind::ModeBit:
        case FieldKind::PortMode:
        case FieldKind::MeterType:
            fields->addWidget(addChoice(box, group, f));
            break;
        default:
            addEdit(box, grid, group, f);
            break;
        }
    }
    if (group.id == Group::SRVAPN || group.id == Group::CONSRV) {
        // The hint goes in a new grid row under the edits, spanning the edit and unit columns.
        auto* hint = new QLabel(group.id == Group::SRVAPN ? ServerHint : ConfigServerHint, box);
        hint->setObjectName(group.id == Group::SRVAPN ? QStringLiteral("Label84")
                                                      : QStringLiteral("Label87"));
        hint->setEnabled(false); // a reference only, greyed
        grid->addWidget(hint, grid->rowCount(), 1, 1, 2);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    QPushButton* read = makeGlyphButton(box, group.readButton, QStyle::SP_ArrowDown, ReadHint);
    read->setFixedSize(GlyphSize);
    // Every group gets a read button; a write button is added only when the group names one. Both
    // capture the group's id, not the group object.
    connect(read, &QPushButton::clicked, this, [this, id = group.id] { readClick(id); });
    buttons->addWidget(read);
    if (!group.writeButton.isEmpty()) {
        QPushButton* write = makeGlyphButton(box, group.writeButton, QStyle::SP_ArrowUp, WriteHint);
        write->setFixedSize(GlyphSize);
        connect(write, &QPushButton::clicked, this, [this, id = group.id] { writeClick(id); });
        buttons->addWidget(write);
    }
    auto* side = new QVBoxLayout;
    side->addStretch();
    side->addLayout(buttons);
    row->addLayout(side);
    return box;
}

void ConfigTab::addEdit(QGroupBox* box, QGridLayout* grid, const ParameterGroup& group, const ParameterField& f) {
    // Each edit takes the next row of the group's grid.
    const int row = grid->rowCount();
    auto* edit = new QLineEdit(box);
    edit->setObjectName(f.control);
    // Only what the engineer types: the tool's own fills do not emit textEdited.
    connect(edit, &QLineEdit::textEdited, this, [this, id = group.id] { m_sources[id] = ValueSource::Edited; });
    // Address and MAC fields get masks; other fields get a typing limit only when maxLength is
    // positive.
    if (f.kind == FieldKind::Address)
        edit->setInputMask(IpMask);
    else if (f.kind == FieldKind::Mac)
        edit->setInputMask(MacMask);
    else if (f.maxLength > 0)
        setTypingLimit(edit, f.maxLength);
    // TextToEnd fields are shown but not typed into.
    edit->setReadOnly(f.kind == FieldKind::TextToEnd);
    edit->setFixedWidth(fieldWidth(f));
    m_edits.insert(f.control, edit);
    if (!f.label.isEmpty()) {
        auto* label = new QLabel(f.label, box);
        label->setObjectName(QStringLiteral("Label_") + f.control);
        // Long labels wrap at a width they never go below, so the tab scrolls rather than squeezes.
        label->setWordWrap(true);
        // The minimum is the text's width plus 4 pixels, capped at 270. For example, a 120-pixel
        // label gets 124, while a 400-pixel label gets 270 and wraps.
        label->setMinimumWidth(std::min(label->fontMetrics().horizontalAdvance(f.label) + 4, LabelWidth));
        label->setMaximumWidth(LabelWidth);
        labelFor(label, edit);
        grid->addWidget(label, row, 0);
    }
    grid->addWidget(edit, row, 1);
    // A unit suffix goes in column 2, after the edit.
    if (!f.suffix.isEmpty())
        grid->addWidget(new QLabel(f.suffix, box), row, 2);
}

QWidget* ConfigTab::addChoice(QGroupBox* box, const ParameterGroup& group, const ParameterField& f) {
    // The radio items stand in a captioned group inside the box, or right in the box (the box is
    // the radio group, or the group has no caption of its own).
    QWidget* holder = nullptr;
    if (!f.itemsCaption.isEmpty())
        holder = new QGroupBox(f.itemsCaption, box);
    else
        holder = new QWidget(box);
    // The holder stays unnamed for the meter type, whose buttons carry control and control2, and
    // when the box already took the control name.
    if (f.kind != FieldKind::MeterType && !group.boxIsRadioGroup)
        holder->setObjectName(f.control);
    auto* layout = new QGridLayout(holder);
    if (f.itemsCaption.isEmpty())
        layout->setContentsMargins(0, 0, 0, 0);
    // Short items side by side, long ones one under the other.
    const int perRow = f.items.join(QString()).size() <= 30 ? int(f.items.size()) : 1;
    auto* buttons = new QButtonGroup(holder);
    // A button's id in the group is its item index, and values() returns that id. Item initial
    // starts checked; the meter type's first button is named control and the others control2.
    for (int i = 0; i < f.items.size(); ++i) {
        auto* b = new QRadioButton(f.items[i], holder);
        if (f.kind == FieldKind::MeterType)
            b->setObjectName(i == 0 ? f.control : f.control2);
        else
            b->setObjectName(f.control + QLatin1Char('_') + QString::number(i));
        b->setChecked(i == f.initial);
        buttons->addButton(b, i);
        layout->addWidget(b, i / perRow, i % perRow);
    }
    // A click (or the arrow keys, which click) is the engineer's choice; the tool's own checks are not.
    connect(buttons, &QButtonGroup::buttonClicked, this,
            [this, id = group.id] { m_sources[id] = ValueSource::Edited; });
    // The meter buttons are kept apart from m_choices, so values() and fill() take their own
    // branch for them.
    if (f.kind == FieldKind::MeterType) {
        m_meter = buttons;
        sRadioButton1 = qobject_cast<QRadioButton*>(buttons->button(0));
        sRadioButton2 = qobject_cast<QRadioButton*>(buttons->button(1));
    } else {
        m_choices.insert(f.control, buttons);
    }
    return holder;
}

ParameterValues ConfigTab::values(const ParameterGroup& group) const {
    ParameterValues out;
    for (const ParameterField& f : group.fields) {
        if (QLineEdit* e = m_edits.value(f.control)) {
            // A mask edit's text() drops untyped positions; the checks work on what is displayed,
            // an untyped position read as a space.
            out[f.control] =
                e->inputMask().isEmpty() ? e->text() : e->displayText().replace(MaskBlank, QLatin1Char(' '));
        } else if (QButtonGroup* g = m_choices.value(f.control)) {
            // QButtonGroup gives -1 when no button is checked, e.g. after clearGroup.
            out[f.control] = QString::number(g->checkedId());
        } else if (f.kind == FieldKind::MeterType) {
            // Each meter button is reported on its own key as "1" or "0".
            out[f.control] = sRadioButton1->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
            out[f.control2] = sRadioButton2->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        }
    }
    return out;
}

// Keys with no edit or radio group are ignored, except the two meter keys below; fill() leaves
// m_sources as it is.
void ConfigTab::fill(const ParameterValues& values) {
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (QLineEdit* e = m_edits.value(it.key()))
            showWhole(e, it.value());
        else if (m_choices.contains(it.key()))
            setChecked(it.key(), it.value().toInt());
    }
    // If either meter key is present, both buttons are set; a missing key counts as not "1".
    if (values.contains(QStringLiteral("sRadioButton1")) || values.contains(QStringLiteral("sRadioButton2")))
        setMeterButtons(values.value(QStringLiteral("sRadioButton1")) == QLatin1String("1"),
                        values.value(QStringLiteral("sRadioButton2")) == QLatin1String("1"));
}

void ConfigTab::fillGroup(Group group, const ParameterValues& values, ValueSource source) {
    fill(values);
    m_sources[group] = source;
}

void ConfigTab::clearGroup(const ParameterGroup& group) {
    for (const ParameterField& f : group.fields) {
        if (QLineEdit* e = m_edits.value(f.control)) {
            showWhole(e, QString());
        } else if (QButtonGroup* g = m_choices.value(f.control)) {
            // An exclusive group keeps one button checked, so exclusivity is turned off to clear
            // all of them. Removing the source makes the group count as never filled.
            g->setExclusive(false);
            for (QAbstractButton* b : g->buttons())
                b->setChecked(false);
            g->setExclusive(true);
        } else if (f.kind == FieldKind::MeterType) {
            setMeterButtons(false, false);
        }
    }
    m_sources.remove(group.id);
}

void ConfigTab::setChecked(const QString& radioGroup, int item) {
    QButtonGroup* g = m_choices.value(radioGroup);
    if (!g)
        return;
    const QList<QAbstractButton*> buttons = g->buttons();
    if (buttons.isEmpty())
        return;
    // An out-of-range item is clamped: with three buttons, 5 checks the last one and -1 checks the
    // first.
    if (QAbstractButton* b = g->button(std::clamp(item, 0, int(buttons.size()) - 1)))
        b->setChecked(true);
}

void ConfigTab::setMeterButtons(bool first, bool second) {
    // Both may end up clear (a meter of another type): an exclusive group would not allow it.
    m_meter->setExclusive(false);
    sRadioButton1->setChecked(first);
    // If both are asked for, only the first is checked, since the group is exclusive again right
    // after.
    sRadioButton2->setChecked(second && !first);
    m_meter->setExclusive(true);
}

// An empty echo changes nothing. Otherwise the echoed values are shown, the controls filled are
// collected, and afterwards every catalogue group whose every field control was filled is marked
// Read.
void ConfigTab::applyEcho(const ConfigEcho& echo) {
    if (echo.isEmpty())
        return;
    QSet<QString> filled;
    for (const ConfigEcho::Edit& e : ConfigEcho::edits()) {
        // Each table entry pairs a pointer to an optional member of ConfigEcho with an edit's
        // object name. An unset value, or a name with no edit, is skipped.
        if (const std::optional<QString>& v = echo.*e.value; v)
            if (QLineEdit* edit = m_edits.value(QString::fromLatin1(e.objectName))) {
                showWhole(edit, *v);
                filled << edit->objectName();
            }
    }
    if (echo.RadioGroup1) {
        setChecked(QStringLiteral("RadioGroup1"), *echo.RadioGroup1);
        filled << QStringLiteral("RadioGroup1");
    }
    if (echo.sRadioButton1 || echo.sRadioButton2) {
        setMeterButtons(echo.sRadioButton1.value_or(false), echo.sRadioButton2.value_or(false));
        // Only "sRadioButton1" is recorded, whichever meter value the echo carried.
        filled << QStringLiteral("sRadioButton1");
    }
    if (echo.sEdit3) {
        showWhole(m_edits.value(QStringLiteral("sEdit3")), *echo.sEdit3);
        filled << QStringLiteral("sEdit3");
    }
    if (echo.RadioGroup2) {
        setChecked(QStringLiteral("RadioGroup2"), *echo.RadioGroup2);
        filled << QStringLiteral("RadioGroup2");
    }
    // A group the block filled whole was read from the controller; one it filled in part (the
    // configuration server's port without its address) keeps where its values came from.
    for (const ParameterGroup& g : ParameterCatalogue()) {
        const bool whole = std::all_of(g.fields.cbegin(), g.fields.cend(),
                                       [&](const ParameterField& f) { return filled.contains(f.control); });
        if (whole)
            m_sources[g.id] = ValueSource::Read;
    }
}

void ConfigTab::readClick(Group id) {
    // The group is filled and marked Read only when the read succeeded; on failure it keeps its
    // values and source.
    const auto result = m_exchange.read(id);
    if (result && result->ok)
        fillGroup(id, result->values, ValueSource::Read);
}

void ConfigTab::writeClick(Group id) {
    // This writes what the group shows now; its source stays as it was.
    m_exchange.write(id, values(parameterGroup(id)));
}

// --- Every group at once, snapshots ------------------------------------------------------------

std::optional<QList<GroupRead>> ConfigTab::readAllGroups() {
    // With no result there is nothing to fill, and callers get nullopt. compareClick stops on it.
    const auto all = m_exchange.readAll();
    if (!all)
        return std::nullopt;
    // Filled as the single reads fill them: a group that failed keeps what it showed.
    for (const GroupRead& r : all->reads) {
        if (r.ok)
            fillGroup(r.group, r.values, ValueSource::Read);
    }
    return all->reads;
}

void ConfigTab::readAllClick() {
    // The per-group results matter only to compareClick; here the fills are all that is needed.
    readAllGroups();
}

Snapshot ConfigTab::currentSnapshot() const {
    Snapshot s;
    // The controller id comes from the callback when one is set, and is empty otherwise.
    s.controllerId = m_controllerId ? m_controllerId() : QString();
    s.taken = QDateTime::currentDateTime();
    for (const ParameterGroup& g : ParameterCatalogue()) {
        // What a group shows before anything was read, opened or chosen (a radio group's first item)
        // is no setting of any controller.
        const ValueSource from = source(g.id);
        ParameterValues v = values(g);
        // A group with no source, or whose values SnapshotGroupEmpty judges empty, is left out.
        // That leaves groups that were read, edited or opened from a file.
        if (from == ValueSource::None || SnapshotGroupEmpty(g, v))
            continue;
        s.groups.append({g.id, std::move(v)});
        s.sources.insert(g.id, from);
    }
    return s;
}

void ConfigTab::saveSnapshotClick() {
    const Snapshot s = currentSnapshot();
    if (s.groups.isEmpty()) {
        m_ui.errorBox(QStringLiteral("Нет значений для снимка: считайте группы из блока."));
        return;
    }
    const QString folder = m_appDir + QStringLiteral("/SAVE");
    QDir().mkpath(folder);
    // If the name is taken, the loop tries "-2", "-3" and so on before the suffix, e.g. "X.ext"
    // becomes "X-2.ext". completeBaseName drops only the last suffix.
    QString path = folder + QLatin1Char('/') + SnapshotFileName(s.controllerId, s.taken);
    // A second snapshot within the same minute keeps the first one.
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder + QLatin1Char('/') +
               QFileInfo(SnapshotFileName(s.controllerId, s.taken)).completeBaseName() +
               QStringLiteral("-%1.").arg(n) + SnapshotSuffix;
    QString error;
    // On failure the status panel keeps the message with its leading space, and the error box
    // shows it trimmed; the tab and the sources are untouched.
    if (!WriteFileWhole(path, WriteSnapshot(s), &error)) {
        const QString text = QStringLiteral(" Ошибка записи снимка в файл ") +
                             QDir::toNativeSeparators(path) + QStringLiteral(": ") + error;
        m_ui.setStatusPanel(1, text);
        m_ui.errorBox(text.trimmed());
        return;
    }
    m_ui.setStatusPanel(1, QStringLiteral(" Снимок сохранён: ") + QDir::toNativeSeparators(path));
}

void ConfigTab::openSnapshotClick() {
    FileDialog::Request request;
    request.folder = m_appDir + QStringLiteral("/SAVE");
    request.filter = QStringLiteral("Снимок настроек (*.") + SnapshotSuffix + QLatin1Char(')');
    request.defaultSuffix = SnapshotSuffix;
    request.open = true;
    const QString path = FileDialog::choose(m_snapshotLabel->window(), request);
    if (!path.isEmpty())
        openSnapshot(path);
}

bool ConfigTab::openSnapshot(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    QString openError;
    if (!OpenRegularFile(file, QIODevice::ReadOnly, &openError)) {
        m_ui.errorBox(QStringLiteral("Снимок %1 не открыт: %2").arg(name, openError));
        return false;
    }
    // Only the first 4 << 20 = 4 194 304 bytes are read and passed to ReadSnapshot.
    const QByteArray bytes = file.read(4 << 20);
    auto read = ReadSnapshot(bytes);
    if (const SnapshotError* error = std::get_if<SnapshotError>(&read)) {
        m_ui.errorBox(QStringLiteral("Снимок %1 не прочитан: %2").arg(name, error->describe()));
        return false;
    }
    // m_snapshot is replaced only after the parse succeeded; an unreadable file leaves the earlier
    // snapshot and the tab as they were.
    m_snapshot = std::get<Snapshot>(std::move(read));
    m_snapshotPath = path;
    // The tab shows the snapshot: a group it does not hold is emptied, not left with what an earlier
    // file or read put there.
    for (const ParameterGroup& g : ParameterCatalogue()) {
        if (const ParameterValues* v = m_snapshot.values(g.id))
            fillGroup(g.id, *v, ValueSource::Snapshot);
        else
            clearGroup(g);
    }
    showText(m_snapshotLabel, QStringLiteral("Снимок: ") + name);
    m_compare->setEnabled(true);
    m_ui.setStatusPanel(1, QStringLiteral(" Снимок открыт: ") + name);
    // Entries the reader rejected are listed in one error box, but the rest of the snapshot stays
    // open and shown.
    if (!m_snapshot.invalid.isEmpty()) {
        QStringList lines;
        for (const SnapshotError& e : m_snapshot.invalid)
            lines << e.describe();
        m_ui.errorBox(QStringLiteral("Снимок %1. ").arg(name) + RestoreTexts::Invalid + QLatin1Char('\n') +
                      lines.join(QLatin1Char('\n')));
    }
    return true;
}

void ConfigTab::compareClick() {
    // Comparing needs an opened snapshot with at least one group.
    if (m_snapshot.groups.isEmpty())
        return;
    const auto reads = readAllGroups();
    if (!reads)
        return;
    // The reads and the connected id are kept because restoreGroups passes them to the exchange
    // later.
    m_compared = *reads;
    m_connectedId = ConnectedControllerId(m_compared, m_controllerId ? m_controllerId() : QString());
    // Any earlier dialog is deleted first, so only one compare dialog exists at a time; deleting a
    // null pointer does nothing.
    delete m_dialog;
    m_dialog = new SnapshotDialog(QFileInfo(m_snapshotPath).fileName(), m_snapshot, m_compared, m_connectedId,
                                  m_snapshotLabel->window());
    connect(m_dialog, &SnapshotDialog::restoreRequested, this, &ConfigTab::restoreGroups);
    m_dialog->open();
}

void ConfigTab::restoreGroups(const QList<Group>& groups) {
    // The restore gets the snapshot, the chosen groups, and the reads and id taken at compare
    // time; nullopt means nothing was written.
    const auto restore = m_exchange.restore(m_snapshot, groups, m_compared, m_connectedId);
    if (!restore)
        return;
    // The tab shows what the controller now holds.
    for (Group id : restore->written) {
        // Only the groups the exchange reports as written are refreshed, from the snapshot, and
        // marked Snapshot.
        if (const ParameterValues* v = m_snapshot.values(id))
            fillGroup(id, *v, ValueSource::Snapshot);
    }
}

void ConfigTab::sBitBtn25Click() {
    // The request goes straight to the connection; the tab shows nothing for it.
    m_connection.RequestServer();
}

} // namespace zvk
