/*
 * Builds the "Condition-2" tab from lists of field definitions. Each group() call creates a
 * captioned box of labelled line edits, and addButtons() adds the box's read and write glyph
 * buttons. Every edit is kept in m_edits under its object name. render() fills the edits by that
 * key, values() reads them all back, and writeClick hands every text, together with the button's
 * name, to Conditioner::writeSetting. The RTO-2 and CONDISH read buttons copy one core result into
 * named edits. The CONDISH group also shows an error-code label and eight read-only TD check
 * boxes.
 */
#include "app/Condition2Tab.h"

#include "adapters/Conditioner.h"
#include "app/Accessibility.h"
#include "app/ConfigTab.h"
#include "app/Controls.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zvk {

struct Condition2Tab::FieldDef {
    QString control;
    QString label;
    // control is the edit's object name and the key in m_edits; label is the caption beside it.
    bool fixed = false; // the fixed speed "7": shown, never edited
};

namespace {

// Every glyph button in the tab has this fixed size, and every edit has this fixed width.
constexpr QSize GlyphSize(30, 24);
constexpr int EditWidth = 48;

// For example, speed(3) gives "Speed - 3 :".
QString speed(int n) {
    return QStringLiteral("Speed - %1 :").arg(n);
}

// What a write button sets, for a reader that meets two of them in one group.
const QHash<QString, QString>& buttonRoles() {
    static const QHash<QString, QString> roles{
        {QStringLiteral("sBitBtn49"), QStringLiteral("Скорости 1 - 4")},
        {QStringLiteral("sBitBtn50"), QStringLiteral("Дежурная скорость")},
        {QStringLiteral("sBitBtn51"), QStringLiteral("Скорости 1 - 14")},
        {QStringLiteral("sBitBtn65"), QStringLiteral("Скорости 15 и 16")},
        {QStringLiteral("sBitBtn52"), QStringLiteral("T хладагента и период анализа T7")},
    };
    return roles;
}

} // namespace

Condition2Tab::Condition2Tab(QWidget* page, Conditioner& conditioner, QObject* parent)
    : QObject(parent), m_conditioner(conditioner) {
    QWidget* content = scrollingContent(page);
    // Three columns of groups; the controller's own group under the first two.
    auto* columns = new QGridLayout(content);
    auto* left = new QVBoxLayout;
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    auto* below = new QVBoxLayout;
    columns->addLayout(left, 0, 0);
    columns->addLayout(middle, 0, 1);
    columns->addLayout(right, 0, 2, 2, 1);
    columns->addLayout(below, 1, 0, 1, 2);
    columns->setColumnStretch(3, 1);
    columns->setRowStretch(2, 1);
    // For example, E(29) gives "Edit29", the object name and key of that field.
    const auto E = [](int n) { return QStringLiteral("Edit%1").arg(n); };

    QGroupBox* box = group(
        content, "GroupBoxBox", QStringLiteral(" Температуры внутри бокса  "),
        {{E(29), QStringLiteral("Т номинальное, °C:")}, {E(30), QStringLiteral("Т регулирования, °C:")}}, 1);
    addButtons(box, {"sBitBtn45"});
    left->addWidget(box);
    box = group(content, "GroupBoxOil", QStringLiteral(" Температуры масла "),
                {{E(31), QStringLiteral("Т номинальное масла, °C:")},
                 {E(32), QStringLiteral("Т регулирования масла, °C:")}},
                1);
    addButtons(box, {"sBitBtn46"});
    left->addWidget(box);
    box = group(content, "GroupBoxDrain", QStringLiteral(" Температуры дренажа "),
                {{E(33), QStringLiteral("Т номинальное дренажа, °C:")}}, 1);
    addButtons(box, {"sBitBtn47"});
    left->addWidget(box);
    box = group(content, "GroupBoxCompressor", QStringLiteral(" Аварийн. темп-ры для компрессора "),
                {{E(46), QStringLiteral("Т хладагента авар. верхняя, °C:")},
                 {E(47), QStringLiteral("Т хладагента авар. нижняя, °C:")},
                 {E(34), QStringLiteral("Т внешняя аварийная, °C:")}},
                1);
    addButtons(box, {"sBitBtn48"});
    left->addWidget(box);
    QPushButton* poll = makeButton(content, QStringLiteral("sBitBtn53"), QStringLiteral("   Опросить"));
    // The poll button only emits a signal; the tab's owner decides how the poll runs.
    connect(poll, &QPushButton::clicked, this, &Condition2Tab::pollRequested);
    left->addWidget(poll, 0, Qt::AlignLeft);
    left->addStretch();

    box = group(content, "GroupBoxEvaporator", QStringLiteral(" Вентилятор испарителя   "),
                {{E(35), speed(1)},
                 {E(36), speed(2)},
                 {E(37), speed(3)},
                 {E(38), speed(4)},
                 {E(39), speed(5), true},
                 {E(40), QStringLiteral("Дежурная\nпониженная\nскорость :")}},
                1);
    addButtons(box, {"sBitBtn49", "sBitBtn50"});
    middle->addWidget(box);
    // The group is created with no fields, so its layout holds only an empty grid before the
    // ON/OFF row is added.
    box = group(content, "GroupBoxRto1", QStringLiteral(" Режим RTO - 1 (начиная с 8 версии) "), {}, 1);
    {
        auto* row = new QHBoxLayout;
        for (const auto& [name, caption] :
             {std::pair{"sBitBtn64", "RTO-1   ON"}, std::pair{"sBitBtn63", "RTO-1   OFF"}}) {
            QPushButton* b = makeButton(box, QString::fromLatin1(name), QString::fromLatin1(caption));
            b->setToolTip(ConfigTab::WriteHint);
            // Each RTO-1 button sends its own name to writeClick, so the core tells ON from OFF by
            // the button name.
            connect(b, &QPushButton::clicked, this, [this, n = QString::fromLatin1(name)] { writeClick(n); });
            row->addWidget(b);
        }
        // group() gives every box a QVBoxLayout, which is what this cast expects.
        static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
    }
    middle->addWidget(box);
    box = group(content, "GroupBoxRto2", QStringLiteral(" Режим RTO - 2 (начиная с 8 версии) "),
                {{E(64), QStringLiteral("Время включённости кондиционера (ON):")},
                 {E(65), QStringLiteral("Время отключенности кодиционера (OFF) :")}},
                1);
    // Only RTO-2 and CONDISH have a read button; its handler fills the group's edits from the
    // core's answer.
    addButtons(box, {"sBitBtn62"}, "sBitBtn61", &Condition2Tab::sBitBtn61Click);
    middle->addWidget(box);
    middle->addStretch();

    QList<FieldDef> condenser;
    // Speeds 1–5 use Edit41–Edit45 and speeds 6–14 use Edit51–Edit59. For example, n = 5 gives
    // Edit45 and n = 6 gives 45 + 6 = Edit51. Edit46–Edit50 are taken by the compressor fields and
    // the three fields appended below.
    for (int n = 1; n <= 14; ++n)
        condenser.append({E(n <= 5 ? 40 + n : 45 + n), speed(n)});
    condenser.append({E(60), speed(15)});
    condenser.append({E(61), speed(16), true});
    condenser.append({E(48), QStringLiteral("T хладагента\nрабочее min. :")});
    condenser.append({E(49), QStringLiteral("T хладагента\nрабочее max. :")});
    condenser.append({E(50), QStringLiteral("Период \nанализа T7 :\n(шаг: 1200 мс)")});
    // There are 19 fields in two columns: the 16 speeds stand in two columns of eight, and the
    // last three fill rows 8–10 of the first column pair.
    box = group(content, "GroupBoxCondenser", QStringLiteral(" Вентилятор конденсатора  "), condenser, 2);
    addButtons(box, {"sBitBtn51", "sBitBtn65", "sBitBtn52"});
    right->addWidget(box);

    box = group(content, "GroupBoxCondish", QStringLiteral(" Формирование аварии кондиционера "),
                {{E(62), QStringLiteral("Требуемая разница температур воздуха :")},
                 {E(63), QStringLiteral("Таймаут анализа разницы температур воздуха:")}},
                1);
    {
        // The box layout's first item is the grid that group() added, so the error-code row goes
        // under the last field row and lines up with the fields.
        auto* grid = static_cast<QGridLayout*>(box->layout()->itemAt(0)->layout());
        const int row = grid->rowCount();
        auto* codeLabel = new QLabel(QStringLiteral("Код ошибки опроса кондиционера :"), box);
        Label81 = new QLabel(box);
        Label81->setObjectName(QStringLiteral("Label81"));
        labelFor(codeLabel, Label81);
        grid->addWidget(codeLabel, row, 0);
        grid->addWidget(Label81, row, 1);
        auto* tdLabel = new QLabel(QStringLiteral("Ошибки опроса термодатчиков :"), box);
        grid->addWidget(tdLabel, row + 1, 0, 1, 2);
        auto* td = new QHBoxLayout;
        // The boxes TD-1 to TD-8 are named CheckBox2 to CheckBox9 and are disabled because they
        // only report poll errors. The order in m_td is the td index that sBitBtn56Click uses.
        for (int i = 0; i < 8; ++i) {
            auto* c = new QCheckBox(QStringLiteral("TD-%1").arg(i + 1), box);
            c->setObjectName(QStringLiteral("CheckBox%1").arg(i + 2));
            c->setEnabled(false);
            m_td.append(c);
            td->addWidget(c);
        }
        static_cast<QVBoxLayout*>(box->layout())->addLayout(td);
    }
    // The CONDISH write button is routed to sBitBtn57Click in addButtons, not to writeClick.
    addButtons(box, {"sBitBtn57"}, "sBitBtn56", &Condition2Tab::sBitBtn56Click);
    below->addWidget(box);
    right->addStretch();
}

QGroupBox* Condition2Tab::group(QWidget* parent, const char* name, const QString& caption,
                                const QList<FieldDef>& fields, int columns) {
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(2);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    // The stretch goes to the column after the last edit: column 2 for one column of fields,
    // column 4 for two.
    grid->setColumnStretch(2 * columns, 1); // labels keep their own width
    layout->addLayout(grid);
    // Traces for two columns: i = 9 lands in row 1, column pair 1, and i = 17 lands in row 9,
    // column pair 0. With one column, i is the row.
    for (int i = 0; i < int(fields.size()); ++i) {
        // Two columns: sixteen speeds side by side in eights, the fields after them below.
        if (columns == 1 || i >= 16)
            addField(box, grid, fields[i], columns == 1 ? i : 8 + (i - 16), 0);
        else
            addField(box, grid, fields[i], i % 8, i / 8);
    }
    return box;
}

QLineEdit* Condition2Tab::addField(QGroupBox* box, QGridLayout* grid, const FieldDef& f, int row,
                                   int column) {
    auto* label = new QLabel(f.label, box);
    // The label becomes the edit's buddy through labelFor, and the edit keeps a fixed width
    // whatever its text.
    auto* edit = new QLineEdit(box);
    edit->setObjectName(f.control);
    edit->setFixedWidth(EditWidth);
    labelFor(label, edit);
    if (f.fixed) {
        // A fixed field shows FixedFanSpeed, cannot be typed in, and is greyed. values() still
        // returns its text like any other field.
        edit->setText(QString::number(FixedFanSpeed));
        edit->setReadOnly(true);
        edit->setEnabled(false);
    }
    grid->addWidget(label, row, 2 * column);
    grid->addWidget(edit, row, 2 * column + 1, Qt::AlignTop);
    // A second field with the same control name would replace the first one in m_edits, and render
    // and values would then reach only the later one.
    m_edits.insert(f.control, edit);
    return edit;
}

void Condition2Tab::addButtons(QGroupBox* box, const QList<const char*>& writeButtons, const char* readButton,
                               void (Condition2Tab::*readClick)()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    // The leading stretch pushes the buttons to the right. The read button, when there is one,
    // stands left of the write buttons.
    row->addStretch();
    if (readButton) {
        QPushButton* read =
            makeGlyphButton(box, QString::fromLatin1(readButton), QStyle::SP_ArrowDown, ConfigTab::ReadHint);
        read->setFixedSize(GlyphSize);
        connect(read, &QPushButton::clicked, this, readClick);
        row->addWidget(read);
    }
    for (const char* button : writeButtons) {
        const QString name = QString::fromLatin1(button);
        QPushButton* write = makeGlyphButton(box, name, QStyle::SP_ArrowUp, ConfigTab::WriteHint);
        write->setFixedSize(GlyphSize);
        if (buttonRoles().contains(name))
            write->setAccessibleDescription(buttonRoles().value(name));
        // sBitBtn51 is disabled and left unconnected. sBitBtn57 has its own handler. Every other
        // write button sends its name to writeClick.
        if (name == QLatin1String("sBitBtn51"))
            write->setEnabled(false); // the condenser speeds 1 to 14 are not written
        else if (name == QLatin1String("sBitBtn57"))
            connect(write, &QPushButton::clicked, this, &Condition2Tab::sBitBtn57Click);
        else
            connect(write, &QPushButton::clicked, this, [this, name] { writeClick(name); });
        row->addWidget(write);
    }
    static_cast<QVBoxLayout*>(box->layout())->addLayout(row);
}

void Condition2Tab::render(const ConditionView& view) {
    // Only names found in m_edits are filled. Unknown names are ignored, and edits the view does
    // not mention keep their text.
    for (const auto& [control, text] : view.fields) {
        if (QLineEdit* e = m_edits.value(control))
            e->setText(text);
    }
}

FieldValues Condition2Tab::values() const {
    // This collects every edit in the tab, fixed ones included, whichever button asks; the core
    // picks the fields that button's setting needs.
    FieldValues out;
    for (auto it = m_edits.cbegin(); it != m_edits.cend(); ++it)
        out.insert(it.key(), it.value()->text());
    return out;
}

void Condition2Tab::writeClick(const QString& button) {
    m_conditioner.writeSetting(button, values());
}

void Condition2Tab::sBitBtn61Click() {
    const auto result = m_conditioner.readRto2();
    // The edits change only when the read succeeded and carried times; otherwise they keep what
    // they showed.
    if (result && result->times) {
        m_edits.value(QStringLiteral("Edit64"))->setText(result->times->on);
        m_edits.value(QStringLiteral("Edit65"))->setText(result->times->off);
    }
}

void Condition2Tab::sBitBtn56Click() {
    const auto result = m_conditioner.readCondish();
    // Nothing changes unless the read returned a view. Then both edits, the error code and all
    // eight TD boxes are replaced together.
    if (!result || !result->view)
        return;
    m_edits.value(QStringLiteral("Edit62"))->setText(result->view->Edit62);
    m_edits.value(QStringLiteral("Edit63"))->setText(result->view->Edit63);
    Label81->setText(result->view->Label81);
    for (int i = 0; i < 8; ++i)
        m_td[i]->setChecked(result->view->td[i]);
}

void Condition2Tab::sBitBtn57Click() {
    // Only the two CONDISH edits are sent, not the whole values() set.
    m_conditioner.writeCondish(m_edits.value(QStringLiteral("Edit62"))->text(),
                               m_edits.value(QStringLiteral("Edit63"))->text());
}

} // namespace zvk
