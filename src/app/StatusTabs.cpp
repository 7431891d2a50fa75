/*
 * Builds the two current-state pages and keeps them in step with a StatusView. Building fills
 * m_grids and m_models with the grids and their models, m_panels with the indicator panels,
 * m_buttons with the three "ППК" buttons, and sets up the header value labels and the two "polled"
 * labels. render() then pushes each new view into these widgets, touching only what changed. The
 * freshness labels combine the view's read time with the link state reported through setLinkUp.
 * The ППК buttons and the RF graph save do nothing until connectOperations has supplied the engine
 * and the operation UI.
 */
#include "app/StatusTabs.h"

#include "app/Accessibility.h"
#include "app/Controls.h"
#include "app/FileDialog.h"
#include "app/StatusGridView.h"
#include "link/RecordLog.h"
#include "link/RequestEngine.h"
#include "status/StatusCommands.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace zvk {

namespace {

// The grids' own size: the long captions of the input groups then leave the first tab narrow
// enough to sit beside the left panel at the window's design width without scrolling.
constexpr int CaptionPixels = 11;

// A caption at the grids' own pixel size in regular weight; the object name comes from a Latin-1 C
// string, so it must be plain ASCII.
QLabel* captionLabel(QWidget* parent, const QString& text, const char* objectName) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setFont(statusFont(parent->font(), CaptionPixels, false));
    return label;
}

// A value shown bold at 13 px in red, selectable with the mouse; its accessible name is the
// caption beside it, and the minimum width of 40 keeps an empty label from collapsing before the
// first value arrives.
QLabel* valueLabel(QWidget* parent, const char* objectName, const QString& caption) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setAccessibleName(caption);
    label->setFont(statusFont(parent->font(), 13, true));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    label->setMinimumWidth(40);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// One temperature group: its grid number, its caption as UTF-8, the object names of the group and
// of its ППК button, and up to six panel numbers, where 0 leaves a slot empty.
struct TemperatureBox {
    int grid;
    const char* caption;
    const char* groupName;
    const char* buttonName;
    // Panels in two columns, top to bottom.
    std::array<int, 6> panels;
};

// Indexed by box 0..2, the same index used for m_buttons and for ActionCommands in actionCommand.
const std::array<TemperatureBox, 3>& temperatureBoxes() {
    static const std::array<TemperatureBox, 3> table{{
        {3, " Температура в боксе № 1 ", "groupTemperature1", "sBitBtn17", {2, 3, 14, 15, 5, 4}},
        {4, " Температура в боксе № 2 ", "groupTemperature2", "sBitBtn18", {6, 7, 0, 0, 9, 8}},
        {11, " Температура в боксе № 3 ", "groupTemperature3", "sBitBtn19", {10, 11, 0, 0, 13, 12}},
    }};
    return table;
}

} // namespace

// Both pages are built first because applyPanel and render dereference the m_panels and m_models
// entries that building creates. Rendering a default StatusView then fills every grid.
// showFreshness is called explicitly because render only calls it when the freshness differs from
// the stored one.
StatusTabs::StatusTabs(QWidget* currentStatePage, QWidget* currentState2Page, QObject* parent)
    : QObject(parent) {
    buildCurrentState(currentStatePage);
    buildCurrentState2(currentState2Page);
    for (const auto& design : panelDesigns())
        applyPanel(design.number, {design.visible, design.colour});
    render(StatusView());
    showFreshness();
}

StatusTabs::~StatusTabs() = default;

// The model pointer is written straight into m_models[number], so grids and models share the grid
// number (1..11) as their index.
QTableView* StatusTabs::makeGrid(QWidget* parent, int number, const QString& accessibleName) {
    QTableView* view = makeStatusGrid(parent, number, accessibleName, &m_models[number]);
    m_grids[number] = view;
    return view;
}

// The caption also becomes the grid's accessible name. The fixed size policy keeps the group from
// growing past its grid, whose size is itself fixed.
QGroupBox* StatusTabs::gridGroup(QWidget* page, int number, const QString& caption) {
    auto* group = new QGroupBox(caption, page);
    group->setObjectName(QStringLiteral("groupSG") + QString::number(number));
    group->setFont(statusFont(page->font(), CaptionPixels, false));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(6, 2, 6, 4);
    layout->addWidget(makeGrid(group, number, caption));
    group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return group;
}

// The number must appear in panelDesigns, because the find_if result is dereferenced without a
// check. The 78-pixel width matches the ППК button, so both line up in one column.
QLabel* StatusTabs::makePanel(QWidget* parent, int number) {
    const auto& designs = panelDesigns();
    const auto& design = *std::find_if(designs.begin(), designs.end(),
                                       [number](const PanelDesign& d) { return d.number == number; });
    auto* panel = new QLabel(design.caption, parent);
    panel->setObjectName(QStringLiteral("sPanel") + QString::number(number));
    panel->setAccessibleName(design.caption);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setAutoFillBackground(true);
    panel->setFixedSize(78, 19);
    panel->setFont(statusFont(parent->font(), 11, true));
    // A hidden panel keeps its place, so its neighbours do not move.
    QSizePolicy policy = panel->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    panel->setSizePolicy(policy);
    m_panels[number] = panel;
    return panel;
}

// The grid sits at the top left of the group, with the panels and the button in a two-column grid
// to its right.
QWidget* StatusTabs::temperatureGroup(QWidget* page, int box) {
    const TemperatureBox& design = temperatureBoxes()[box];
    const QString caption = QString::fromUtf8(design.caption);
    auto* group = new QGroupBox(caption, page);
    group->setObjectName(QString::fromLatin1(design.groupName));
    group->setFont(statusFont(page->font(), CaptionPixels, false));
    group->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(6, 4, 6, 6);
    layout->setSpacing(8);
    layout->addWidget(makeGrid(group, design.grid, caption), 0, Qt::AlignTop);

    auto* panels = new QGridLayout;
    panels->setSpacing(3);
    int slot = 0;
    // slot counts the zeros too, so each panel keeps its position: for box 1, {6, 7, 0, 0, 9, 8}
    // puts 6 at (0,0) and 7 at (0,1), leaves row 1 empty, and puts 9 at (2,0) and 8 at (2,1).
    for (int number : design.panels) {
        if (number)
            panels->addWidget(makePanel(group, number), slot / 2, slot % 2);
        ++slot;
    }
    auto* button = new QPushButton(QStringLiteral("ППК"), group);
    button->setObjectName(QString::fromLatin1(design.buttonName));
    button->setAccessibleName(QStringLiteral("ППК"));
    button->setAccessibleDescription(caption.trimmed());
    button->setFixedSize(78, 24);
    m_buttons[box] = button;
    // The button goes under the right-hand panel column; the stretch on row 4 takes any spare
    // height, so the rows stay packed at the top.
    panels->addWidget(button, 3, 1);
    panels->setRowStretch(4, 1);
    layout->addLayout(panels);
    return group;
}

// Lays the page out in three columns: the input grids 1, 2 and 10; the header fields above the
// three temperature groups; and grids 6 and 7 with the DataFlash check. The trailing stretch keeps
// the columns at the left.
void StatusTabs::buildCurrentState(QWidget* page) {
    QWidget* content = scrollingContent(page, QStringLiteral("CurrentStateScroll"));
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(4, 4, 4, 4);
    columns->setSpacing(6);

    auto* inputs = new QVBoxLayout;
    inputs->setSpacing(2);
    inputs->addWidget(gridGroup(content, 1, QStringLiteral("Состояние дискретных входов бокса № 1")));
    inputs->addWidget(gridGroup(content, 2, QStringLiteral("Состояние дискретных входов бокса № 2")));
    inputs->addWidget(gridGroup(content, 10, QStringLiteral("Состояние дискретных входов бокса № 3")));
    inputs->addStretch();
    columns->addLayout(inputs);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(6);
    auto* header = new QGridLayout;
    header->setHorizontalSpacing(6);
    header->setVerticalSpacing(6);
    m_sLabel2 = valueLabel(content, "sLabel2", QStringLiteral("Версия ПО:"));
    m_sLabel8 = valueLabel(content, "sLabel8", QStringLiteral("Подверсия ПО:"));
    m_sLabel11 = valueLabel(content, "sLabel11", QStringLiteral("РЕЖИМ:"));
    m_sEdit1 = new QLineEdit(content);
    m_sEdit1->setObjectName(QStringLiteral("sEdit1"));
    m_sEdit1->setReadOnly(true);
    m_sEdit1->setAccessibleName(QStringLiteral("IMEI блока:"));
    m_sEdit1->setFixedWidth(110);
    m_sEdit1->setFont(statusFont(content->font(), 13, true));
    {
        QPalette palette = m_sEdit1->palette();
        palette.setColor(QPalette::Text, Qt::red);
        m_sEdit1->setPalette(palette);
    }
    // Each caption sits at its column and its value one column to the right, giving two pairs per
    // row in columns 0..3. Column 4 takes the stretch, and the buddy link lets the caption's
    // mnemonic focus the value.
    const struct {
        const char* caption;
        const char* name;
        QWidget* value;
        int row, column;
    } fields[] = {
        {"Версия ПО:", "labelVersion", m_sLabel2, 0, 0},
        {"Подверсия ПО:", "labelSubversion", m_sLabel8, 0, 2},
        {"РЕЖИМ:", "labelMode", m_sLabel11, 1, 0},
        {"IMEI блока:", "labelImei", m_sEdit1, 1, 2},
    };
    for (const auto& field : fields) {
        QLabel* label = captionLabel(content, QString::fromUtf8(field.caption), field.name);
        label->setBuddy(field.value);
        header->addWidget(label, field.row, field.column);
        header->addWidget(field.value, field.row, field.column + 1);
    }
    // When the values below were read: with the other facts about the block, where it is seen first.
    header->addWidget(makePolledLabel(content, 0), 2, 0, 1, 4, Qt::AlignLeft);
    header->setColumnStretch(4, 1);
    middle->addLayout(header);
    middle->addSpacing(4);
    for (int box = 0; box < 3; ++box)
        middle->addWidget(temperatureGroup(content, box));
    middle->addStretch();
    columns->addLayout(middle);

    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    right->addWidget(gridGroup(content, 6, QStringLiteral(" Связь с оборудованием ")));
    right->addWidget(gridGroup(content, 7, QStringLiteral(" Состояние релейных выходов ")));
    // The DataFlash presence check of the firmware service, here too for a quick look.
    m_bitBtn3 = new QPushButton(QStringLiteral("      Проверить наличие чипа DataFlash"), content);
    m_bitBtn3->setObjectName(QStringLiteral("BitBtn3"));
    m_bitBtn3->setAutoDefault(false);
    // The click is only forwarded as a signal; the answer comes back through showDataFlashPresence
    // into Label74.
    connect(m_bitBtn3, &QPushButton::clicked, this, &StatusTabs::dataFlashCheckRequested);
    m_label74 = new QLabel(content);
    m_label74->setObjectName(QStringLiteral("Label74"));
    right->addSpacing(6);
    right->addWidget(m_bitBtn3, 0, Qt::AlignLeft);
    right->addWidget(m_label74);
    right->addStretch();
    columns->addLayout(right);
    columns->addStretch();
}

void StatusTabs::showDataFlashPresence(const QString& text) {
    showText(m_label74, text);
}

// Lays the page out in one column on the left: the polled label aligned right, the meter group
// holding grid 8 and voltage grid 5, then GroupBox10 holding grid 9.
void StatusTabs::buildCurrentState2(QWidget* page) {
    QWidget* content = scrollingContent(page, QStringLiteral("CurrentState2Scroll"));
    // The groups in one column at the left; the time of reading above their right end.
    auto* outer = new QHBoxLayout(content);
    outer->setContentsMargins(8, 4, 8, 6);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(8);
    outer->addLayout(rows);
    outer->addStretch();
    rows->addWidget(makePolledLabel(content, 1), 0, Qt::AlignRight);

    const QString meterCaption = QStringLiteral(" Счётчик электроэнергии  ");
    auto* meter = new QGroupBox(meterCaption, content);
    meter->setObjectName(QStringLiteral("groupMeter"));
    meter->setFont(statusFont(content->font(), CaptionPixels, false));
    meter->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* meterLayout = new QHBoxLayout(meter);
    meterLayout->setContentsMargins(6, 4, 6, 6);
    meterLayout->setSpacing(12);
    meterLayout->addWidget(makeGrid(meter, 8, meterCaption), 0, Qt::AlignTop);
    auto* voltages = new QVBoxLayout;
    voltages->setSpacing(2);
    const QString voltageCaption = QStringLiteral("Фазные напряжения 220 В");
    QLabel* voltageLabel = captionLabel(meter, voltageCaption, "labelPhaseVoltages");
    voltageLabel->setFont(statusFont(content->font(), CaptionPixels, true));
    QTableView* sg5 = makeGrid(meter, 5, voltageCaption);
    // Linking the bold caption to grid 5 gives the grid a visible label for focus and
    // accessibility.
    voltageLabel->setBuddy(sg5);
    voltages->addWidget(voltageLabel);
    voltages->addWidget(sg5);
    voltages->addStretch();
    meterLayout->addLayout(voltages);
    rows->addWidget(meter);

    // The group starts without a title; render sets it from view.GroupBox10Caption and reuses it
    // as grid 9's accessible name, which is why grid 9 is created with an empty name.
    m_groupBox10 = new QGroupBox(content);
    m_groupBox10->setObjectName(QStringLiteral("GroupBox10"));
    m_groupBox10->setFont(statusFont(content->font(), CaptionPixels, false));
    m_groupBox10->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* rectifierLayout = new QVBoxLayout(m_groupBox10);
    rectifierLayout->setContentsMargins(6, 4, 6, 6);
    rectifierLayout->addWidget(makeGrid(m_groupBox10, 9, QString()));
    rows->addWidget(m_groupBox10);
    rows->addStretch();
}

// tab 0 is the first page's label and tab 1 the second's; both are kept in m_polled so
// showFreshness updates them together.
QLabel* StatusTabs::makePolledLabel(QWidget* parent, int tab) {
    auto* label = new QLabel(parent);
    label->setObjectName(tab == 0 ? QStringLiteral("labelPolled") : QStringLiteral("labelPolled2"));
    label->setFont(statusFont(parent->font(), CaptionPixels, false));
    label->setMargin(1);
    label->setAccessibleDescription(
        QStringLiteral("Время последнего успешного опроса текущего состояния; жёлтый фон и пометка "
                       "«устарело»: нет связи или опрос не удался, показаны прежние значения"));
    m_polled[tab] = label;
    return label;
}

// Repeated reports are ignored. A drop sets m_lostSinceRead, which only render clears when a new
// read time arrives, so the link coming back alone does not remove the stale mark: the values
// shown still date from before the loss.
void StatusTabs::setLinkUp(bool up) {
    if (up == m_linkUp)
        return;
    m_linkUp = up;
    if (!up)
        m_lostSinceRead = true;
    showFreshness();
}

// Stale when the link is down, has been lost since the last read, or the last read failed. Without
// any read the time shows as a dash and "(устарело)" is left out; for example, a link down before
// the first read gives the dash on a yellow background.
void StatusTabs::showFreshness() {
    const QDateTime& read = m_freshness.lastRead;
    const bool stale = !m_linkUp || m_lostSinceRead || m_freshness.lastReadFailed;
    QString text = QStringLiteral("Опрошено: ") + (read.isValid() ? TimeText(read) : QStringLiteral("—"));
    // Said in words as well, for whoever cannot tell the colour.
    if (stale && read.isValid())
        text += QStringLiteral(" (устарело)");
    // Text is set only when it differs. autoFillBackground doubles as the record of the shown
    // state, so the palette is rebuilt only when stale flips.
    for (QLabel* label : m_polled) {
        if (label->text() != text)
            showText(label, text);
        if (label->autoFillBackground() == stale)
            continue;
        label->setAutoFillBackground(stale);
        if (stale) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::Window, toColor(StatusColour::Yellow));
            palette.setColor(QPalette::WindowText, Qt::black);
            label->setPalette(palette);
        } else {
            label->setPalette(QPalette()); // the skin's colours again
        }
    }
}

// Outside 1..11 this gives nullptr instead of indexing m_grids.
QTableView* StatusTabs::grid(int number) const {
    return number >= 1 && number <= 11 ? m_grids[number] : nullptr;
}

// Outside 2..15 this gives nullptr instead of indexing m_panels.
QLabel* StatusTabs::panel(int number) const {
    return number >= 2 && number <= 15 ? m_panels[number] : nullptr;
}

// The panel must already exist. Recording the state in m_panelStates lets render skip panels whose
// state is unchanged.
void StatusTabs::applyPanel(int number, const IndicatorPanel& state) {
    QLabel* panel = m_panels[number];
    panel->setVisible(state.visible);
    if (state.colour == StatusColour::ButtonFace) {
        // Follows the palette, so a skin change recolours an idle panel too.
        panel->setBackgroundRole(QPalette::Button);
    } else {
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, toColor(state.colour));
        palette.setColor(QPalette::WindowText, Qt::black);
        panel->setPalette(palette);
        panel->setBackgroundRole(QPalette::Window);
    }
    m_panelStates[number] = state;
}

// Each model compares the new view with its copy and signals only the changed cells. Panels are
// reapplied only when their state differs, and labels are set only when their text changes.
void StatusTabs::render(const StatusView& view) {
    for (int number = 1; number <= 11; ++number)
        m_models[number]->update(view);

    for (const auto& design : panelDesigns()) {
        const IndicatorPanel& state = view.panel(design.number);
        if (state != m_panelStates[design.number])
            applyPanel(design.number, state);
    }

    auto setValue = [](QLabel* label, const QString& text) {
        if (label->text() != text) {
            label->setText(text);
            // The accessible description mirrors the value, so screen readers read the value, not
            // only the caption.
            label->setAccessibleDescription(text);
        }
    };
    setValue(m_sLabel2, view.sLabel2);
    setValue(m_sLabel8, view.sLabel8);
    setValue(m_sLabel11, view.sLabel11);
    if (m_sEdit1->text() != view.sEdit1)
        m_sEdit1->setText(view.sEdit1);
    // A new read time clears m_lostSinceRead because the values now come from a read after the
    // loss; a change in lastReadFailed alone leaves it set.
    if (view.freshness != m_freshness) {
        if (view.freshness.lastRead != m_freshness.lastRead)
            m_lostSinceRead = false;
        m_freshness = view.freshness;
        showFreshness();
    }
    if (m_groupBox10->title() != view.GroupBox10Caption) {
        m_groupBox10->setTitle(view.GroupBox10Caption);
        m_grids[9]->setAccessibleName(view.GroupBox10Caption.trimmed());
    }
}

// --- "ППК" and the RF graph ------------------------------------------------------------------

void StatusTabs::connectOperations(RequestEngine& engine, OperationUi& ui, QWidget* dialogParent,
                                   std::function<QString()> saveFolder) {
    // The engine, the UI and the dialog parent are kept as pointers, not owned. The ППК buttons
    // are connected only here, so before this call clicking them has no effect.
    m_engine = &engine;
    m_ui = &ui;
    m_dialogParent = dialogParent;
    m_saveFolder = std::move(saveFolder);
    connect(m_buttons[0], &QPushButton::clicked, this, &StatusTabs::sBitBtn17Click);
    connect(m_buttons[1], &QPushButton::clicked, this, &StatusTabs::sBitBtn18Click);
    connect(m_buttons[2], &QPushButton::clicked, this, &StatusTabs::sBitBtn19Click);
}

// box 0..2 selects the command; nothing is sent until connectOperations has set both the engine
// and the UI.
void StatusTabs::actionCommand(int box) {
    if (m_engine && m_ui)
        SendActionCommand(ActionCommands[box], m_engine->state(), *m_engine, *m_ui);
}
void StatusTabs::sBitBtn17Click() {
    actionCommand(0);
}
void StatusTabs::sBitBtn18Click() {
    actionCommand(1);
}
void StatusTabs::sBitBtn19Click() {
    actionCommand(2);
}

// The dialog opens in the folder from m_saveFolder, or with an empty folder when none was given. A
// cancelled dialog returns an empty path, and then nothing is saved.
void StatusTabs::RF2Click() {
    if (!m_ui)
        return;
    const QString folder = m_saveFolder ? m_saveFolder() : QString();
    const QString path = FileDialog::choose(
        m_dialogParent, {folder, QStringLiteral("Файл графика RF (*.grf)"), QStringLiteral("grf")});
    if (path.isEmpty())
        return;
    SaveRfGraph(m_rfGraph, path, *m_ui);
}

} // namespace zvk
