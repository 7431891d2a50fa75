// The tab "Конфигурирование" against the controller simulator, driven the way UI automation drives
// it: group boxes found by their accessible names (the captions), fields by the labels that name
// them, glyph buttons by their hints. The simulator keeps each group as the digits it received and
// answers a read with them, so a value that comes back equal after a write, a clear and a read
// went out and came in through the same layout; the first read of each group, against the
// simulator's own defaults, pins that layout to the controller's.

#include "SimulatorFixture.h"
#include "app/ConfigTab.h"
#include "app/TForm2.h"
#include "session/Connection.h"

#include <QAccessible>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

using namespace zvk;
using namespace zvk::test;

namespace {

// One field of a group: an edit named by its label (or, without a label, by its group), or the
// radio items of the group when name is empty.
struct Field {
    QString name;
    QString fromSim; // what the simulator's defaults show (a radio item's text: the item checked)
    QString typed;   // what the user types (the radio item clicked)
    QString shown;   // what the field shows once read back
};

struct GroupCase {
    QString caption;
    QString readOk;
    QString writeOk;
    bool confirms; // the write asks first
    QList<Field> fields;
};

const QString ValuesRead = QStringLiteral(" Значения успешно считаны.");
const QString TimeoutsRead = QStringLiteral(" Значения таймаутов успешно считаны.");
const QString TimeoutsWritten = QStringLiteral(" Запись значений таймаутов успешно выполнена.");
const QString ThresholdsWritten = QStringLiteral(" Запись порогов и гистерезисов прошла успешно.");
const QString ValuesWritten = QStringLiteral(" Запись значений успешно выполнена.");
const QString Written = QStringLiteral(" Запись прошла успешно.");
const QString GprsRead = QStringLiteral(" Все параметры настройки GPRS/server успешно считаны.");
const QString GprsWritten = QStringLiteral(" Параметры GPRS/server успешно записаны.");
const QString ConfirmWrite =
    QStringLiteral("Проверьте правильность заполнения полей! Записать информацию в блок?");

const QString Upper = QStringLiteral("Верхний аварийный порог T, °C:");
const QString Lower = QStringLiteral("Нижний аварийный порог T, °C:");
const QString Hysteresis = QStringLiteral("Гистерезис T, °C:");
const QString HeaterOn = QStringLiteral("Порог включения нагревателя, °C:");
const QString HeaterOff = QStringLiteral("Порог отключения нагревателя, °C:");
const QString CoolerOn = QStringLiteral("Порог включения охладителя, °C:");
const QString CoolerOff = QStringLiteral("Порог отключения охладителя, °C:");

Field edit(const char* name, const char* fromSim, const char* typed, const char* shown = nullptr) {
    return {QString::fromUtf8(name), QString::fromUtf8(fromSim), QString::fromUtf8(typed),
            QString::fromUtf8(shown ? shown : typed)};
}
Field edit(const QString& name, const char* fromSim, const char* typed) {
    return {name, QString::fromUtf8(fromSim), QString::fromUtf8(typed), QString::fromUtf8(typed)};
}
Field radio(const char* fromSim, const char* clicked) {
    return {{}, QString::fromUtf8(fromSim), QString::fromUtf8(clicked), QString::fromUtf8(clicked)};
}

// Every group with a write button: the simulator's defaults (see sim/core/ParamStore.cpp), and new
// values that differ from them in every field. The configuration server's port is the tool's own
// listening port, which the simulator was told to connect to.
QList<GroupCase> roundTrips(quint16 listenPort) {
    const QByteArray port = QByteArray::number(listenPort);
    return {
        {QStringLiteral("Настройка времён и таймаутов"),
         TimeoutsRead,
         TimeoutsWritten,
         false,
         {edit("Время регистрации модуля в GSM-сети (после вкл.) :", "30", "40"),
          edit("Время ожидания CONNECT (в CSD) :", "60", "5"),
          edit("Время безопросного поддержания CSD-соединения :", "120", "255")}},
        // 14 steps of 69.44444 µs show as 972; 1389 µs are 20 steps, which show as 1389 again.
        {QStringLiteral("Настройка таймаута ModBus "),
         TimeoutsRead,
         TimeoutsWritten,
         false,
         {edit("Таймаут ответа по локальной шине Modbus : (максимум до 4 550 000 мкс, шаг 70 мкс)", "972",
               "1389")}},
        {QStringLiteral(" Напряжения: пороги и гистерезисы "),
         ValuesRead,
         Written,
         false,
         {edit("Верхний аварийный порог AC, В:", "250", "260"),
          edit("Нижний аварийный порог AC, В:", "190", "180"), edit("Гистерезис AC, В:", "5", "7")}},
        {QStringLiteral("Температура: аппаратный шкаф "),
         ValuesRead,
         ThresholdsWritten,
         false,
         {edit(Upper, "40", "45"), edit(Lower, "5", "-40"), edit(Hysteresis, "2", "3"),
          edit(HeaterOn, "10", "-5"), edit(HeaterOff, "15", "-99"), edit(CoolerOn, "30", "127"),
          edit(CoolerOff, "25", "28")}},
        {QStringLiteral("Температура: аккумуляторные шкафы "),
         ValuesRead,
         ThresholdsWritten,
         false,
         {edit(Upper, "35", "38"), edit(Lower, "0", "-10"), edit(Hysteresis, "2", "4"),
          edit(HeaterOn, "12", "5"), edit(HeaterOff, "16", "9"), edit(CoolerOn, "28", "30"),
          edit(CoolerOff, "24", "26")}},
        {QStringLiteral(" Температура: Фрикулинг "),
         ValuesRead,
         ThresholdsWritten,
         false,
         {edit("Порог включения вентилятора фрикулинга, °C:", "24", "22"),
          edit("Порог отключения вентилятора фрикулинга, °C:", "20", "18"),
          edit("Нижний порог применения фрикулинга, °C:", "-10", "-5")}},
        // Mixer deltas are unsigned bytes: 200 stays 200.
        {QStringLiteral(" Температура: Воздушный миксер "),
         ValuesRead,
         ThresholdsWritten,
         false,
         {edit("Порог вкл. миксера, °C (дельта):", "5", "200"),
          edit("Порог выкл. миксера, °C (дельта):", "2", "3")}},
        {QStringLiteral(" Конфигурация аккумуляторных шкафов"),
         ValuesRead,
         ValuesWritten,
         false,
         {radio("2 аккумуляторных шкафа", "4 аккумуляторных шкафа")}},
        {QStringLiteral(" Тип электросчётчика "),
         ValuesRead,
         ValuesWritten,
         false,
         {radio("Меркурий-230", "Энергомера")}},
        {QStringLiteral(" Тип ИВП  "), ValuesRead, ValuesWritten, false, {radio("Emerson", "Huawei")}},
        // Switching the port to Modbus ends a text link; that write has a test of its own.
        {QStringLiteral(" Режим работы конфигурационного порта контроллера "),
         ValuesRead,
         Written,
         false,
         {radio("Режим конфигурационный", "Режим конфигурационный")}},
        {QStringLiteral(" Настройки "), ValuesRead, ValuesWritten, false, {radio("прямой", "инверсный")}},
        {QStringLiteral(" Режим работы блока "),
         ValuesRead,
         ValuesWritten,
         false,
         {radio("1 - LAN/GPRS-client", "2 - GPRS-client")}},
        // The ID field has no label: it is named by its group.
        {QStringLiteral(" ID блока (EEPROM) "),
         GprsRead,
         GprsWritten,
         false,
         {edit("ID блока (EEPROM)", "12345678", "-1234567")}},
        // Addresses are typed as digits only: the mask steps over its points. The APN travels as
        // Windows-1251 bytes.
        {QStringLiteral("Настройки параметров GPRS и сервера"),
         GprsRead,
         GprsWritten,
         true,
         {edit("IP server :", "192.168.001.010", "010020030040", "010.020.030.040"),
          edit("PORT server :", "3223", "4000"), edit("APN GPRS :", "internet", "internet.мтс.ru")}},
        {QStringLiteral("Настройки сокета CONFIG-сервера"),
         GprsRead,
         GprsWritten,
         true,
         {edit("IP server :", "127.000.000.001", "010000000001", "010.000.000.001"),
          Field{QStringLiteral("PORT server :"), QString::fromLatin1(port), QStringLiteral("65535"),
                QStringLiteral("65535")}}},
        // The MAC mask turns typed letters into upper case.
        {QStringLiteral(" Настройки LAN-интерфейса блока "),
         GprsRead,
         GprsWritten,
         true,
         {edit("MAC-адрес (hex-формат):", "00-1A-2B-3C-4D-5E", "0a1b2c3d4e5f", "0A-1B-2C-3D-4E-5F"),
          edit("Маска подсети :", "255.255.255.000", "255255000000", "255.255.000.000"),
          edit("IP шлюза :", "192.168.001.001", "010001000001", "010.001.000.001"),
          edit("IP блока :", "192.168.001.050", "010001000050", "010.001.000.050"),
          edit("PORT блока (server) :", "7778", "0")}},
    };
}

struct ConfigTabSimTest : SimulatorTest {
    // The tool, and the simulator dialling in over TCP; returns once the first status read is done.
    Tool& connectOverTcp(QStringList simArgs = {}) {
        writeSettings(portSection());
        Tool& w = open();
        startSim(QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(listenPort)} +
                 simArgs);
        EXPECT_TRUE(pumpUntil([&] { return panel1() == Connection::TcpPolled; }, 10000))
            << panel1().toStdString();
        return w;
    }

    QString panel1() const { return tool->window().statusPanelText(1); }
    QWidget* configPage() const { return tool->window().page(TForm1::Configuration); }

    QGroupBox* groupBox(const QString& caption) const {
        return named<QGroupBox>(configPage(), caption.trimmed());
    }
    // An edit by the label that stands before it (its buddy, which also names it), or by its own
    // accessible name when it has no label.
    QLineEdit* field(QGroupBox* box, const QString& name) const {
        for (QLabel* l : box->findChildren<QLabel*>()) {
            if (l->text().simplified() == name && l->buddy()) {
                auto* e = qobject_cast<QLineEdit*>(l->buddy());
                EXPECT_NE(e, nullptr) << name.toStdString();
                EXPECT_EQ(e ? accessibleName(e) : QString(), name) << "the label names its field";
                return e;
            }
        }
        return named<QLineEdit>(box, name);
    }
    QPushButton* readButton(QGroupBox* box) const { return named<QPushButton>(box, ConfigTab::ReadHint); }
    QPushButton* writeButton(QGroupBox* box) const { return named<QPushButton>(box, ConfigTab::WriteHint); }
    QString checkedItem(QGroupBox* box) const {
        QStringList checked;
        for (QRadioButton* b : box->findChildren<QRadioButton*>()) {
            if (b->isChecked())
                checked << accessibleName(b);
        }
        return checked.join(QLatin1Char('|'));
    }
    // Clicks the first radio item of the group other than this one.
    void chooseOtherThan(QGroupBox* box, const QString& item) const {
        for (QRadioButton* b : box->findChildren<QRadioButton*>()) {
            if (accessibleName(b) != item) {
                b->click();
                break;
            }
        }
        EXPECT_NE(checkedItem(box), item);
    }
    // The field's text as the user sees it; a mask edit shows its untyped positions as "_".
    static QString shown(QLineEdit* e) { return e->displayText(); }
    // Types into an edit as a user would: a plain one is replaced, a mask edit typed from its start.
    static void type(QLineEdit* e, const QString& text) {
        if (e->inputMask().isEmpty()) {
            e->setText(text);
            return;
        }
        e->clear();
        e->setCursorPosition(0);
        QTest::keyClicks(e, text);
    }
    // Panel 1 and what a screen reader reads out of it.
    void expectPanel1(const QString& text) const {
        EXPECT_EQ(panel1(), text);
        auto* panel = child<QLabel>("StatusBar1Panel1");
        EXPECT_EQ(accessibleName(panel), text);
    }
    int sentCount(const QString& line) const { return int(logText().split(QLatin1Char('\n')).count(line)); }
};

} // namespace

TEST_F(ConfigTabSimTest, EveryGroupRoundTripsThroughTheWindowByName) {
    Tool& w = connectOverTcp();
    ASSERT_TRUE(w.core.state.TcpLinkUp());
    for (const GroupCase& g : roundTrips(listenPort)) {
        SCOPED_TRACE(g.caption.toStdString());
        QGroupBox* box = groupBox(g.caption);
        ASSERT_TRUE(box);
        QPushButton* read = readButton(box);
        QPushButton* write = writeButton(box);
        ASSERT_TRUE(read && write);
        EXPECT_EQ(read->toolTip(), ConfigTab::ReadHint);
        EXPECT_EQ(write->toolTip(), ConfigTab::WriteHint);

        const auto expectFields = [&](bool fromSim) {
            for (const Field& f : g.fields) {
                const QString& want = fromSim ? f.fromSim : f.shown;
                if (f.name.isEmpty()) {
                    EXPECT_EQ(checkedItem(box), want);
                } else if (QLineEdit* e = field(box, f.name)) {
                    EXPECT_EQ(shown(e), want) << f.name.toStdString();
                }
            }
        };

        read->click();
        expectPanel1(g.readOk);
        expectFields(true);

        for (const Field& f : g.fields) {
            if (f.name.isEmpty())
                named<QRadioButton>(box, f.typed)->click();
            else if (QLineEdit* e = field(box, f.name))
                type(e, f.typed);
        }
        shownBoxes.clear();
        write->click();
        expectPanel1(g.writeOk);
        EXPECT_EQ(shownBoxes, g.confirms ? QStringList{ConfirmWrite} : QStringList{});
        EXPECT_FALSE(w.ui().form2()->isVisible());
        EXPECT_FALSE(w.core.state.Busy());

        // Clear what the group shows (another radio item), then read it back.
        for (const Field& f : g.fields) {
            if (!f.name.isEmpty()) {
                if (QLineEdit* e = field(box, f.name))
                    e->clear();
                continue;
            }
            chooseOtherThan(box, f.shown);
        }
        w.window().setStatusPanel(1, QString());
        read->click();
        expectPanel1(g.readOk);
        expectFields(false);
    }
    EXPECT_TRUE(w.core.state.LinkUp()) << "no write of the round trip ends the link";
}

TEST_F(ConfigTabSimTest, ModemImeiIsReadOnly) {
    connectOverTcp();
    QGroupBox* box = groupBox(QStringLiteral(" IMEI GSM-модуля "));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->findChildren<QPushButton*>().size(), 1) << "a read button only";
    QLineEdit* imei = field(box, QStringLiteral("IMEI GSM-модуля"));
    ASSERT_TRUE(imei);
    EXPECT_TRUE(imei->isReadOnly());
    readButton(box)->click();
    expectPanel1(QStringLiteral(" Все параметры успешно считаны."));
    EXPECT_EQ(imei->text(), QStringLiteral("356938035643809"));
}

TEST_F(ConfigTabSimTest, PortSwitchedToModbusOverTcpEndsTheLinkAsPlanned) {
    Tool& w = connectOverTcp();
    child<QSpinBox>("UpDown1")->setValue(1);
    child<QCheckBox>("CheckBox1")->click(); // the poll runs
    ASSERT_TRUE(w.poll().timer().isActive());
    ASSERT_EQ(child<QLabel>("ST33")->text(), QStringLiteral(" УСТАНОВЛЕНО"));

    QGroupBox* box = groupBox(QStringLiteral(" Режим работы конфигурационного порта контроллера "));
    ASSERT_TRUE(box);
    named<QRadioButton>(box, QStringLiteral("Режим Modbus"))->click();
    writeButton(box)->click();
    EXPECT_TRUE(logText().contains(QStringLiteral("ZVK+MODECONFIGPORT=00")));

    // Acknowledged: the controller now speaks Modbus on that port, so the tool ends the link itself.
    expectPanel1(Written);
    EXPECT_FALSE(w.core.state.LinkUp());
    EXPECT_TRUE(w.core.state.DisconnectExpected());
    EXPECT_EQ(w.core.state.label(), LinkLabel::Absent);
    EXPECT_EQ(child<QLabel>("ST33")->text(), QStringLiteral(" ОТСУТСТВУЕТ"));
    EXPECT_TRUE(child<QLabel>("ST33")->styleSheet().contains(QStringLiteral("color: rgb(0, 0, 255)")))
        << "steady blue: ended by the tool, not lost";
    EXPECT_FALSE(w.window().windowTitle().contains(QStringLiteral("     CONNECT")));
    EXPECT_FALSE(w.poll().timer().isActive());

    // With the link down the buttons of the tab send nothing.
    const QString before = logText();
    readButton(box)->click();
    EXPECT_EQ(panel1(), Written);
    EXPECT_EQ(logText(), before);
}

TEST_F(ConfigTabSimTest, ReadClickWhileTheLineIsInUseSendsNothing) {
    // The simulator leaves the timeouts unanswered, so that read waits until it is cancelled.
    Tool& w = connectOverTcp({QStringLiteral("--fault"), QStringLiteral("no-reply:VT")});
    QPushButton* vtRead = readButton(groupBox(QStringLiteral("Настройка времён и таймаутов")));
    QPushButton* pguRead = readButton(groupBox(QStringLiteral(" Напряжения: пороги и гистерезисы ")));
    ASSERT_TRUE(vtRead && pguRead);
    const QString VtRequest = QStringLiteral("ZVK+VT?");
    const QString PguRequest = QStringLiteral("ZVK+PGU?");

    // Inside the wait of another read.
    bool clickedInside = false;
    QTimer::singleShot(0, &w.window(), [&] {
        clickedInside = w.core.engine.lineInUse();
        pguRead->click();
        w.ui().form2()->cancelButton()->click();
    });
    vtRead->click();
    EXPECT_TRUE(clickedInside);
    EXPECT_EQ(panel1(), QStringLiteral(" Ошибка : нет ответа")) << "the read that held the line";
    EXPECT_EQ(sentCount(VtRequest), 1);
    EXPECT_EQ(sentCount(PguRequest), 0);

    // With Busy raised (a status poll or another operation holds the line).
    w.core.state.setBusy(true);
    pguRead->click();
    w.core.state.setBusy(false);
    EXPECT_EQ(panel1(), QStringLiteral(" Ошибка : нет ответа"));

    // Once the line is free the same click goes out, and it is the first of its kind.
    pguRead->click();
    expectPanel1(ValuesRead);
    EXPECT_EQ(sentCount(PguRequest), 1);
}

TEST_F(ConfigTabSimTest, ModbusCableEchoesTheConfigurationIntoTheTab) {
    writeSettings(portSection());
    Tool& w = open();
    chosenPort = startSim({QStringLiteral("--pty"), QStringLiteral("--modbus")});
    const QString Cabinet = QStringLiteral("Температура: аппаратный шкаф ");
    const QString Batteries = QStringLiteral("Температура: аккумуляторные шкафы ");
    const QString Mains = QStringLiteral(" Напряжения: пороги и гистерезисы ");
    const QString ConfigServer = QStringLiteral("Настройки сокета CONFIG-сервера");
    // The simulator's defaults as its status block carries them, found where the engineer reads
    // them: a value echoed into the wrong field of its group shows here.
    struct Echoed {
        QString group;
        QString label;
        QString value;
    };
    const Echoed edits[] = {
        {Cabinet, Upper, QStringLiteral("40")},
        {Cabinet, Lower, QStringLiteral("5")},
        {Cabinet, Hysteresis, QStringLiteral("2")},
        {Cabinet, HeaterOn, QStringLiteral("10")},
        {Cabinet, HeaterOff, QStringLiteral("15")},
        {Cabinet, CoolerOn, QStringLiteral("30")},
        {Cabinet, CoolerOff, QStringLiteral("25")},
        {Batteries, Upper, QStringLiteral("35")},
        {Batteries, Lower, QStringLiteral("0")},
        {Batteries, Hysteresis, QStringLiteral("2")},
        {Batteries, HeaterOn, QStringLiteral("12")},
        {Batteries, HeaterOff, QStringLiteral("16")},
        {Batteries, CoolerOn, QStringLiteral("28")},
        {Batteries, CoolerOff, QStringLiteral("24")},
        {Mains, QStringLiteral("Верхний аварийный порог AC, В:"), QStringLiteral("250")},
        {Mains, QStringLiteral("Нижний аварийный порог AC, В:"), QStringLiteral("190")},
        {Mains, QStringLiteral("Гистерезис AC, В:"), QStringLiteral("5")},
        {ConfigServer, QStringLiteral("PORT server :"), QStringLiteral("6533")},
    };
    const std::pair<QString, QString> choices[] = {
        {QStringLiteral(" Конфигурация аккумуляторных шкафов"), QStringLiteral("2 аккумуляторных шкафа")},
        {QStringLiteral(" Тип электросчётчика "), QStringLiteral("Меркурий-230")},
        {QStringLiteral(" Режим работы конфигурационного порта контроллера "),
         QStringLiteral("Режим Modbus")},
    };
    const auto expectEcho = [&] {
        for (const Echoed& e : edits) {
            QLineEdit* f = field(groupBox(e.group), e.label);
            EXPECT_EQ(f ? f->text() : QString(), e.value)
                << e.group.toStdString() << " / " << e.label.toStdString();
        }
        for (const auto& [group, item] : choices)
            EXPECT_EQ(checkedItem(groupBox(group)), item) << group.toStdString();
    };
    // Before: empty edits, and in every choice another item than the one the block carries.
    for (const auto& [group, item] : choices)
        chooseOtherThan(groupBox(group), item);

    child<QRadioButton>("sRadioGroup1_0")->click(); // "Режим Modbus"
    child<QPushButton>("BitBtn1")->click();
    ASSERT_TRUE(w.core.serial.isOpen());
    child<QPushButton>("sBitBtn9")->click();
    ASSERT_EQ(panel1(), Connection::Polled);
    expectEcho();
    // Fields the status block does not carry stay as they were.
    for (const char* name : {"Edit21", "Edit66", "Edit25", "Edit2", "sEdit2", "sEdit7"})
        EXPECT_TRUE(child<QLineEdit>(name)->text().isEmpty()) << name;

    // Every accepted block is echoed again, over what the engineer changed in between.
    for (const Echoed& e : edits) {
        if (QLineEdit* f = field(groupBox(e.group), e.label))
            f->setText(QStringLiteral("99"));
    }
    for (const auto& [group, item] : choices)
        chooseOtherThan(groupBox(group), item);
    child<QCheckBox>("CheckBox1")->click(); // polls at once
    ASSERT_EQ(panel1(), QStringLiteral(" Текущее состояние успешно опрошено. "));
    expectEcho();
}

TEST_F(ConfigTabSimTest, StatusBlocksOverTcpLeaveTheTabAlone) {
    writeSettings(portSection());
    Tool& w = open();
    child<QLineEdit>("Edit8")->setText(QStringLiteral("99"));
    child<QLineEdit>("Edit10")->setText(QStringLiteral("222"));
    child<QLineEdit>("sEdit3")->setText(QStringLiteral("1"));
    child<QRadioButton>("RadioGroup1_3")->click();
    child<QRadioButton>("sRadioButton1")->click();
    child<QRadioButton>("RadioGroup2_0")->click();
    const auto expectUntouched = [&] {
        EXPECT_EQ(child<QLineEdit>("Edit8")->text(), QStringLiteral("99"));
        EXPECT_EQ(child<QLineEdit>("Edit10")->text(), QStringLiteral("222"));
        EXPECT_EQ(child<QLineEdit>("Edit16")->text(), QString());
        EXPECT_EQ(child<QLineEdit>("sEdit3")->text(), QStringLiteral("1"));
        EXPECT_TRUE(child<QRadioButton>("RadioGroup1_3")->isChecked());
        EXPECT_TRUE(child<QRadioButton>("sRadioButton1")->isChecked());
        EXPECT_TRUE(child<QRadioButton>("RadioGroup2_0")->isChecked());
    };

    startSim({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(listenPort)});
    ASSERT_TRUE(pumpUntil([&] { return panel1() == Connection::TcpPolled; }, 10000));
    expectDecoded();
    expectUntouched();
    const QString Polled = QStringLiteral(" Текущее состояние успешно опрошено. ");
    child<QSpinBox>("UpDown1")->setValue(1);
    child<QCheckBox>("CheckBox1")->click(); // polls at once, then every second
    ASSERT_EQ(panel1(), Polled);
    expectUntouched();
    // Even with the cable selector on "Режим Modbus": the blocks come over TCP.
    child<QRadioButton>("sRadioGroup1_0")->click();
    ASSERT_EQ(w.core.state.cableMode(), CableModbus);
    w.window().setStatusPanel(1, QString());
    ASSERT_TRUE(pumpUntil([&] { return panel1() == Polled; }));
    expectUntouched();
}
