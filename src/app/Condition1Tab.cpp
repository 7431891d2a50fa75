/*
 * Builds the "Condition-1" tab: a schematic widget that keeps a clean conditioner picture and
 * repaints a copy of it with texts, a sensor grid with a ROM-code row, and a side column with the
 * version label and the poll, auto-poll and test-mode controls. The buttons call the Conditioner
 * core directly. render() takes a ConditionView and pushes its version text, grid rows and
 * schematic texts into those widgets. Of the picture's two mouse gestures, one asks the
 * conditioner for a display test, and the other is relayed out of the tab as firmwareTabRequested.
 */
#include "app/Condition1Tab.h"

#include "adapters/Conditioner.h"
#include "app/Accessibility.h"
#include "app/Controls.h"
#include "app/Schematic.h"
#include "app/SensorGrid.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zvk {

SchematicView::SchematicView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Image1"));
    setFixedSize(SchematicWidth, SchematicHeight);
    setAccessibleName(QStringLiteral("Схема кондиционера"));
}

// Builds the untouched schematic with ConditionerSchematic on the first call and keeps it in
// Image2, so every render starts from the same base picture.
const QImage& SchematicView::clean() const {
    if (Image2.isNull())
        Image2 = ConditionerSchematic();
    return Image2;
}

// Before any render, the picture shown is the clean one.
const QImage& SchematicView::image() const {
    if (Image1.isNull())
        Image1 = clean();
    return Image1;
}

void SchematicView::render(const QList<SchematicText>& texts) {
    // copy() gives Image1 its own pixels, so the texts drawn next never land on Image2 and the
    // next render starts clean again.
    Image1 = clean().copy();
    DrawSchematicTexts(Image1, texts);
    // A reader hears what the picture shows.
    QStringList said;
    for (const SchematicText& t : texts)
        said << t.text;
    // The texts are joined in their list order, e.g. "A" and "B" become "A; B"; an empty list
    // leaves an empty description.
    setAccessibleDescription(said.join(QStringLiteral("; ")));
    // Only schedules a repaint; paintEvent then draws image() at the widget's top-left corner.
    update();
}

void SchematicView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, image());
}

void SchematicView::mousePressEvent(QMouseEvent* event) {
    const Qt::KeyboardModifiers keys = event->modifiers();
    // Ctrl with the left button and no Alt asks for the display test; Ctrl and Alt with the right
    // button asks for the firmware tab. Ctrl, Alt and the left button, and any other click, do
    // nothing.
    if (event->button() == Qt::LeftButton && (keys & Qt::ControlModifier) && !(keys & Qt::AltModifier))
        Q_EMIT displayTestRequested();
    else if (event->button() == Qt::RightButton && (keys & Qt::ControlModifier) && (keys & Qt::AltModifier))
        Q_EMIT firmwareTabRequested();
}

Condition1Tab::Condition1Tab(QWidget* page, Conditioner& conditioner, QObject* parent)
    : QObject(parent), m_conditioner(conditioner) {
    // Every widget below is parented to content or to the temperatures box, so Qt deletes them
    // with the page.
    QWidget* content = scrollingContent(page);
    auto* column = new QVBoxLayout(content);

    m_image = new SchematicView(content);
    column->addWidget(m_image, 0, Qt::AlignLeft);

    // Under the picture: the sensors with their ROM registration, and beside them the adapter's
    // version and the operations.
    auto* bottom = new QHBoxLayout;
    auto* temps = new QGroupBox(QStringLiteral(" Температуры "), content);
    temps->setObjectName(QStringLiteral("TemperaturesSG14"));
    auto* tempsLayout = new QVBoxLayout(temps);
    SG14 = new SensorGrid(QStringLiteral("SG14"), temps);
    SG14->setAccessibleName(QStringLiteral("Температуры"));
    tempsLayout->addWidget(SG14);
    auto* romRow = new QHBoxLayout;
    sMaskEdit5 = makeRomField(temps, QStringLiteral("sMaskEdit5"));
    auto* romLabel = new QLabel(QStringLiteral("ROM-код:"), temps);
    labelFor(romLabel, sMaskEdit5);
    QPushButton* sBitBtn60 = makeButton(temps, QStringLiteral("sBitBtn60"), QStringLiteral("Paste"));
    QPushButton* sBitBtn39 = makeButton(temps, QStringLiteral("sBitBtn39"),
                                        QStringLiteral(" Прописать в качестве i-того датчика"));
    romRow->addWidget(romLabel);
    romRow->addWidget(sMaskEdit5);
    romRow->addWidget(sBitBtn60);
    romRow->addWidget(sBitBtn39);
    romRow->addStretch();
    tempsLayout->addLayout(romRow);
    bottom->addWidget(temps, 0, Qt::AlignTop);

    auto* side = new QVBoxLayout;
    sLabel9 = new QLabel(QStringLiteral("__"), content);
    sLabel9->setObjectName(QStringLiteral("sLabel9"));
    QFont versionFont = sLabel9->font();
    versionFont.setPixelSize(16);
    sLabel9->setFont(versionFont);
    QPalette red = sLabel9->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    sLabel9->setPalette(red);
    // The label's text is what a reader announces, as for the status panels.
    sLabel9->setAccessibleName(sLabel9->text());
    side->addWidget(sLabel9);
    QPushButton* sBitBtn40 = makeButton(content, QStringLiteral("sBitBtn40"), QStringLiteral("   Опросить"));
    side->addWidget(sBitBtn40);
    sCheckBox1 = new QCheckBox(QStringLiteral("Автоопрос"), content);
    sCheckBox1->setObjectName(QStringLiteral("sCheckBox1"));
    side->addWidget(sCheckBox1);
    side->addSpacing(12);
    QPushButton* sBitBtn74 =
        makeButton(content, QStringLiteral("sBitBtn74"), QStringLiteral("   Тестовый режим"));
    side->addWidget(sBitBtn74);
    sBitBtn75 = makeButton(content, QStringLiteral("sBitBtn75"), QStringLiteral("   Проверить наличие DF"));
    side->addWidget(sBitBtn75);
    side->addStretch();
    bottom->addLayout(side);
    bottom->addStretch();
    column->addLayout(bottom);
    column->addStretch();

    connect(sBitBtn40, &QPushButton::clicked, this, &Condition1Tab::sBitBtn40Click);
    connect(sBitBtn39, &QPushButton::clicked, this, &Condition1Tab::sBitBtn39Click);
    connect(sBitBtn74, &QPushButton::clicked, this, &Condition1Tab::sBitBtn74Click);
    // Paste goes through pasteRom into the ROM field, which the register button then reads.
    connect(sBitBtn60, &QPushButton::clicked, this, [this] { pasteRom(sMaskEdit5); });
    // The display test needs no state from the tab, so the gesture calls the core at once.
    connect(m_image, &SchematicView::displayTestRequested, this, [this] { m_conditioner.displayTest(); });
    connect(m_image, &SchematicView::firmwareTabRequested, this, &Condition1Tab::firmwareTabRequested);
}

void Condition1Tab::render(const ConditionView& view) {
    sLabel9->setText(view.sLabel9);
    // The accessible name follows the text, so a screen reader announces the current version and
    // not the placeholder.
    sLabel9->setAccessibleName(view.sLabel9);
    SG14->render(view.grid);
    m_image->render(view.schematic);
}

bool Condition1Tab::autoPoll() const {
    return sCheckBox1->isChecked();
}

void Condition1Tab::sBitBtn40Click() {
    m_conditioner.poll();
}

void Condition1Tab::sBitBtn39Click() {
    // Sends the ROM field's text as displayed, together with the slot currently chosen in the
    // sensor grid.
    m_conditioner.registerRom(sMaskEdit5->displayText(), SG14->slot());
}

void Condition1Tab::sBitBtn74Click() {
    m_conditioner.testMode();
}

} // namespace zvk
