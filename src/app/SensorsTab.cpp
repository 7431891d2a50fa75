/*
 * Builds the "7710-5M" page: build() makes two adapter groups from a name table and lays them into
 * one scrolling column. render() is registered with the adapters, so decoded views come back into
 * the matching grid and count field. Button clicks read the slave choice, the ROM field, the grid
 * slot or the count text and pass them to SensorAdapters. Groups are told apart by the adapter
 * object's address: Tq7710_5M() is group 0 and any other adapter is group 1.
 */
#include "app/SensorsTab.h"

#include "adapters/SensorAdapters.h"
#include "app/Accessibility.h"
#include "app/Controls.h"
#include "app/SensorGrid.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zvk {

// Object names for one group's widgets; the grid's name also suffixes the names of its group
// boxes.
struct SensorsTab::Names {
    const char* grid;
    const char* read;
    const char* rom;
    const char* paste;
    const char* reg;
    const char* count;
    const char* countButton;
};

SensorsTab::SensorsTab(QWidget* page, SensorAdapters& adapters, QObject* parent)
    : QObject(parent), m_adapters(adapters) {
    // Entry 0 belongs to Tq7710_5M() and entry 1 to Tq7710_5M2(), matching the indexes that
    // build() and render() derive.
    static const Names names[2] = {
        {"SG12", "sBitBtn36", "sMaskEdit3", "sBitBtn58", "sBitBtn33", "Edit26", "sBitBtn35"},
        {"SG13", "sBitBtn38", "sMaskEdit4", "sBitBtn59", "sBitBtn34", "Edit24", "sBitBtn37"},
    };
    QWidget* content = scrollingContent(page);
    // The column layout must be set on content before build() runs, because build() adds each
    // group box through parent->layout().
    auto* column = new QVBoxLayout(content);
    m_groups[0] = build(content, Tq7710_5M(), names[0]);
    m_groups[1] = build(content, Tq7710_5M2(), names[1]);
    // The stretch after both groups keeps them at the top when the page is taller.
    column->addStretch();
    // The renderer is set only after m_groups is filled, so render() never finds an empty group.
    m_adapters.setRenderer([this](const SensorAdapter& a, const SensorGridView& v) { render(a, v); });
}

SensorsTab::Group SensorsTab::build(QWidget* parent, const SensorAdapter& adapter, const Names& names) {
    Group g{&adapter, nullptr, nullptr, nullptr, nullptr};
    auto* box = new QGroupBox(adapter.caption, parent);
    box->setObjectName(QStringLiteral("GroupBox") + QString::fromLatin1(names.grid));
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    parent->layout()->addWidget(box);
    auto* row = new QHBoxLayout(box);

    // " SA ": the slave, item 0 preselected.
    auto* sa = new QGroupBox(QStringLiteral(" SA "), box);
    sa->setObjectName(adapter.choiceName);
    auto* saLayout = new QVBoxLayout(sa);
    g.sa = new QButtonGroup(sa);
    // Button ids 0..2 index adapter.slaves, which slave() relies on.
    for (int i = 0; i < 3; ++i) {
        auto* b = new QRadioButton(QString::number(adapter.slaves[i]), sa);
        b->setObjectName(adapter.choiceName + QStringLiteral("Item%1").arg(i));
        g.sa->addButton(b, i);
        saLayout->addWidget(b);
    }
    g.sa->button(0)->setChecked(true);
    saLayout->addStretch();
    // The slave and the read on the left; the grid with the ROM code and the count under it.
    auto* left = new QVBoxLayout;
    left->addWidget(sa);
    QPushButton* read = makeButton(box, QString::fromLatin1(names.read), QStringLiteral("   Опросить"));
    left->addWidget(read);
    left->addStretch();
    row->addLayout(left);

    auto* temps = new QGroupBox(QStringLiteral(" Температуры "), box);
    temps->setObjectName(QStringLiteral("Temperatures") + QString::fromLatin1(names.grid));
    auto* tempsLayout = new QVBoxLayout(temps);
    g.grid = new SensorGrid(QString::fromLatin1(names.grid), temps);
    g.grid->setAccessibleName(adapter.caption.trimmed());
    tempsLayout->addWidget(g.grid);
    row->addWidget(temps, 0, Qt::AlignTop);

    g.rom = makeRomField(temps, QString::fromLatin1(names.rom));
    auto* romLabel = new QLabel(QStringLiteral("ROM-код:"), temps);
    labelFor(romLabel, g.rom);
    QPushButton* paste = makeButton(temps, QString::fromLatin1(names.paste), QStringLiteral("Paste"));
    QPushButton* reg = makeButton(temps, QString::fromLatin1(names.reg),
                                  QStringLiteral(" Прописать в качестве i-того датчика"));
    auto* romRow = new QHBoxLayout;
    romRow->addWidget(romLabel);
    romRow->addWidget(g.rom);
    romRow->addWidget(paste);
    romRow->addWidget(reg);
    romRow->addStretch();
    tempsLayout->addLayout(romRow);
    auto* countLabel = new QLabel(QStringLiteral("Кол-во пропис. ТД:"), temps);
    g.count = new QLineEdit(temps);
    g.count->setObjectName(QString::fromLatin1(names.count));
    g.count->setMaxLength(1);
    g.count->setFixedWidth(32);
    labelFor(countLabel, g.count);
    QPushButton* countButton =
        makeButton(temps, QString::fromLatin1(names.countButton), QStringLiteral(" Прописать"));
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(countLabel);
    countRow->addWidget(g.count);
    countRow->addWidget(countButton);
    countRow->addStretch();
    tempsLayout->addLayout(countRow);

    // The lambdas capture this index, not g. g is returned by value and copied into m_groups only
    // after build() returns, so the lambdas look the group up at click time.
    const int index = &adapter == &Tq7710_5M() ? 0 : 1;
    connect(read, &QPushButton::clicked, this, [this, index] { readClick(m_groups[index]); });
    connect(reg, &QPushButton::clicked, this, [this, index] { registerClick(m_groups[index]); });
    connect(countButton, &QPushButton::clicked, this, [this, index] { countClick(m_groups[index]); });
    // Paste needs only the field, so it captures the pointer itself.
    connect(paste, &QPushButton::clicked, this, [field = g.rom] { pasteRom(field); });
    return g;
}

int SensorsTab::slave(const Group& g) const {
    // checkedId() is -1 when no button is checked; that falls back to item 0, the preselected one.
    const int item = std::max(g.sa->checkedId(), 0);
    return g.adapter->slaves[item];
}

void SensorsTab::readClick(const Group& g) {
    m_adapters.read(*g.adapter, slave(g));
}

void SensorsTab::registerClick(const Group& g) {
    // displayText() passes the field as shown, separators and '_' blanks included, together with
    // the grid's slot 1..8.
    m_adapters.registerRom(*g.adapter, slave(g), g.rom->displayText(), g.grid->slot());
}

void SensorsTab::countClick(const Group& g) {
    // The count goes as typed, at most one character, with no check here.
    m_adapters.setCount(*g.adapter, slave(g), g.count->text());
}

void SensorsTab::render(const SensorAdapter& adapter, const SensorGridView& view) {
    // Same address test as in build(): a view from Tq7710_5M() goes to group 0, and any other
    // adapter's view goes to group 1.
    const Group& g = &adapter == &Tq7710_5M() ? m_groups[0] : m_groups[1];
    g.grid->render(view);
    // The count field is overwritten with the view's count even if the user has typed another.
    g.count->setText(view.count);
}

} // namespace zvk
