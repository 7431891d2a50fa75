// The adapter tabs against the controller simulator, driven as UI automation drives them: groups by
// their captions, fields by the labels before them, buttons by their captions or hints, grids read
// cell by cell through their models. The simulator keeps its adapters' registers, so a value written
// comes back at its place of the read block.

#include "SimulatorFixture.h"
#include "adapters/AdapterBus.h"
#include "adapters/ConditionerSettings.h"
#include "app/Condition1Tab.h"
#include "app/ConfigTab.h"
#include "app/SensorGrid.h"
#include "session/Connection.h"
#include "status/StatusPoll.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

using namespace zvk;
using namespace zvk::test;
using namespace Qt::StringLiterals;

namespace {

struct AdapterTabsSimTest : SimulatorTest {
    Tool& connectOverTcp() {
        writeSettings(portSection());
        Tool& w = open();
        startSim({u"--tcp"_s, u"127.0.0.1:%1"_s.arg(listenPort)});
        EXPECT_TRUE(pumpUntil([&] { return panel1() == Connection::TcpPolled; }, 10000))
            << panel1().toStdString();
        return w;
    }
    QString panel1() const { return tool->window().statusPanelText(1); }
    QWidget* page(TForm1::Page p) const { return tool->window().page(p); }

    QGroupBox* group(QWidget* scope, const QString& caption) const {
        return named<QGroupBox>(scope, caption.trimmed());
    }
    QLineEdit* field(QWidget* scope, const QString& label) const {
        return named<QLineEdit>(scope, label.simplified());
    }
    // Clicks and waits until the operation has ended with an outcome in panel 1.
    QString run(QPushButton* button) {
        EXPECT_TRUE(button && button->isEnabled());
        tool->window().setStatusPanel(1, QString());
        if (button)
            button->click();
        pumpUntil([&] { return !panel1().isEmpty() && !tool->core.state.Busy(); }, 20000);
        return panel1();
    }
    static QString cell(SensorGrid* grid, int row, int column) {
        return grid->model()->index(row, column).data().toString();
    }
    qsizetype conditionerLogLines() const {
        QFile f(appDir.filePath(u"LOG/log_condey.csv"_s));
        return f.open(QIODevice::ReadOnly) ? f.readAll().count("\r\n") : 0;
    }
};

} // namespace

TEST_F(AdapterTabsSimTest, SensorAdaptersReadRegisterAndCount) {
    connectOverTcp();
    QWidget* tab = page(TForm1::Sensors7710);
    QGroupBox* box = group(tab, u" TQ7710-5M "_s);
    ASSERT_TRUE(box);
    // Slave 10: a TQ7710-5M with no sensor registered yet.
    named<QRadioButton>(group(box, u" SA "_s), u"10"_s)->click();
    EXPECT_EQ(run(named<QPushButton>(box, u"Опросить"_s)), AdapterText::ReadOk);
    auto* grid = named<SensorGrid>(box, u"TQ7710-5M"_s);
    ASSERT_TRUE(grid);
    EXPECT_EQ(cell(grid, 0, 3), u"ROM - коды"_s);
    EXPECT_EQ(cell(grid, 3, 0), u"T3"_s);
    EXPECT_EQ(cell(grid, 3, 3), u"00-00-00-00-00-00-00-00"_s);
    QLineEdit* count = field(box, u"Кол-во пропис. ТД:"_s);
    EXPECT_EQ(count->text(), u"0"_s);

    // The ROM code pasted from the clipboard through the mask, registered as sensor 3 and read back.
    grid->setSlot(3);
    QApplication::clipboard()->setText(u"28ff6a0b4116035c"_s);
    named<QPushButton>(box, u"Paste"_s)->click();
    EXPECT_EQ(field(box, u"ROM-код:"_s)->displayText(), u"28-FF-6A-0B-41-16-03-5C"_s);
    EXPECT_EQ(run(named<QPushButton>(box, u"Прописать в качестве i-того датчика"_s)), AdapterText::WriteOk);
    EXPECT_EQ(cell(grid, 3, 3), u"28-FF-6A-0B-41-16-03-5C"_s);
    EXPECT_EQ(grid->slot(), 3) << "the chosen slot stays chosen";

    count->setText(u"9"_s);
    named<QPushButton>(box, u"Прописать"_s)->click();
    EXPECT_EQ(shownBoxes, QStringList{u"Ошибка! Значение не может превышать 8 !"_s});
    count->setText(u"3"_s);
    EXPECT_EQ(run(named<QPushButton>(box, u"Прописать"_s)), AdapterText::WriteOk);
    EXPECT_EQ(count->text(), u"3"_s);

    // The TQ7710-5M2 shows its codes signed and leaves row 8 alone.
    QGroupBox* box2 = group(tab, u" TQ7710-5M2 "_s);
    EXPECT_EQ(run(named<QPushButton>(box2, u"Опросить"_s)), AdapterText::ReadOk);
    auto* grid2 = named<SensorGrid>(box2, u"TQ7710-5M2"_s);
    EXPECT_TRUE(
        QRegularExpression(u"^(\\+|-) \\d+$|^Error: code=\\d+$"_s).match(cell(grid2, 1, 2)).hasMatch())
        << cell(grid2, 1, 2).toStdString();
    EXPECT_TRUE(cell(grid2, 8, 1).isEmpty());
    EXPECT_TRUE(cell(grid2, 8, 3).isEmpty());
}

TEST_F(AdapterTabsSimTest, AirConditionerPolledWrittenAndItsControllerGroup) {
    Tool& w = connectOverTcp();
    QWidget* tab1 = page(TForm1::Condition1);
    QWidget* tab2 = page(TForm1::Condition2);
    EXPECT_EQ(run(named<QPushButton>(tab1, u"Опросить"_s)), AdapterText::ReadOk);
    auto* version = child<QLabel>("sLabel9");
    EXPECT_EQ(version->text(), u"Версия ПО : 9"_s);
    EXPECT_EQ(accessibleName(version), version->text());
    auto* grid = named<SensorGrid>(tab1, u"Температуры"_s);
    EXPECT_EQ(cell(grid, 1, 0), u"T1"_s);
    EXPECT_FALSE(cell(grid, 1, 2).isEmpty());
    EXPECT_TRUE(cell(grid, 7, 2).contains(u'.')) << "T7 in tenths";
    auto* image = named<QWidget>(tab1, u"Схема кондиционера"_s);
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->accessibleDescription().contains(u"Speed="_s));
    EXPECT_EQ(conditionerLogLines(), 1);

    // The same block filled the settings tab.
    QGroupBox* boxTemps = group(tab2, u" Температуры внутри бокса  "_s);
    QLineEdit* nominal = field(boxTemps, u"Т номинальное, °C:"_s);
    EXPECT_EQ(nominal->text(), u"22"_s);
    EXPECT_EQ(field(boxTemps, u"Т регулирования, °C:"_s)->text(), u"24"_s);
    EXPECT_EQ(field(group(tab2, u" Вентилятор конденсатора  "_s), u"T хладагента рабочее min. :"_s)->text(),
              u"-3.5"_s);

    // A write, then the poll of this tab reads it back.
    nominal->setText(u"21"_s);
    EXPECT_EQ(run(named<QPushButton>(boxTemps, ConfigTab::WriteHint)), AdapterText::WriteOk);
    nominal->setText(QString());
    EXPECT_EQ(run(named<QPushButton>(tab2, u"Опросить"_s)), AdapterText::ReadOk);
    EXPECT_EQ(nominal->text(), u"21"_s);

    QGroupBox* rto2 = group(tab2, u" Режим RTO - 2 (начиная с 8 версии) "_s);
    field(rto2, u"Время включённости кондиционера (ON):"_s)->setText(u"10"_s);
    field(rto2, u"Время отключенности кодиционера (OFF) :"_s)->setText(u"20"_s);
    EXPECT_EQ(run(named<QPushButton>(rto2, ConfigTab::WriteHint)), AdapterText::WriteOk);
    field(rto2, u"Время включённости кондиционера (ON):"_s)->clear();
    EXPECT_EQ(run(named<QPushButton>(rto2, ConfigTab::ReadHint)), AdapterText::ReadOk);
    EXPECT_EQ(field(rto2, u"Время включённости кондиционера (ON):"_s)->text(), u"10"_s);
    EXPECT_EQ(field(rto2, u"Время отключенности кодиционера (OFF) :"_s)->text(), u"20"_s);

    QGroupBox* condish = group(tab2, u" Формирование аварии кондиционера "_s);
    EXPECT_EQ(run(named<QPushButton>(condish, ConfigTab::ReadHint)), AdapterText::ReadOk);
    EXPECT_EQ(field(condish, u"Требуемая разница температур воздуха :"_s)->text(), u"5"_s);
    EXPECT_EQ(field(condish, u"Таймаут анализа разницы температур воздуха:"_s)->text(), u"30"_s);
    EXPECT_FALSE(named<QCheckBox>(condish, u"TD-1"_s)->isEnabled());
    field(condish, u"Требуемая разница температур воздуха :"_s)->setText(u"7"_s);
    EXPECT_EQ(run(named<QPushButton>(condish, ConfigTab::WriteHint)), ConditionerText::CondishWritten);

    // "Автоопрос": the adapter is polled right after the status poll's tick.
    named<QCheckBox>(tab1, u"Автоопрос"_s)->setChecked(true);
    ASSERT_TRUE(w.poll().Timer3_APTimer());
    EXPECT_EQ(panel1(), AdapterText::ReadOk);
    EXPECT_EQ(conditionerLogLines(), 3);
    EXPECT_FALSE(w.core.state.Busy());
}

TEST_F(AdapterTabsSimTest, GesturesOnTheSchematic) {
    open();
    auto* image = child<SchematicView>("Image1");
    QTabWidget* tabs = window().pages();
    EXPECT_FALSE(window().firmwareTabShown());
    // Ctrl with the left button: the display test, every byte 0xFF.
    QTest::mouseClick(image, Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100));
    EXPECT_EQ(child<QLabel>("sLabel9")->text(), u"Версия ПО : 255"_s);
    EXPECT_EQ(conditionerLogLines(), 1);
    // A right click with Ctrl alone does nothing; with Ctrl and Alt the firmware tab appears, selected.
    QTest::mouseClick(image, Qt::RightButton, Qt::ControlModifier, QPoint(100, 100));
    EXPECT_FALSE(window().firmwareTabShown());
    QTest::mouseClick(image, Qt::RightButton, Qt::ControlModifier | Qt::AltModifier, QPoint(100, 100));
    EXPECT_TRUE(window().firmwareTabShown());
    EXPECT_EQ(tabs->currentWidget(), window().page(TForm1::Firmware));
}
