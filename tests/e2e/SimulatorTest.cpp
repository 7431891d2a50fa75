// The whole tool against the controller simulator, as an engineer would connect them: the
// simulator dials in over TCP, or sits on a pseudo-terminal as a cable controller (text or Modbus
// mode) or behind a GSM modem. The simulator builds its replies from the protocol on its own, so
// these tests catch a layout read differently on the two sides.

#include "SimulatorFixture.h"
#include "app/TForm2.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

using namespace zvk;
using namespace zvk::test;

TEST_F(SimulatorTest, ControllerConnectsOverTcpAndIsPolled) {
    writeSettings(portSection());
    Tool& w = open();
    startSim({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(listenPort)});
    ASSERT_TRUE(
        pumpUntil([&] { return w.window().statusPanelText(1).startsWith(QStringLiteral(" TCP-")); }, 10000))
        << w.window().statusPanelText(1).toStdString();
    EXPECT_EQ(w.window().statusPanelText(1),
              QStringLiteral(" TCP-cоединеие установлено, блок  успешно опрошен. "));
    EXPECT_EQ(w.window().windowTitle(), QStringLiteral("Tarvane v2.64     CONNECT     TCP-CONNECT"));
    EXPECT_EQ(child<QLabel>("ST33")->text(), QStringLiteral(" УСТАНОВЛЕНО"));
    expectDecoded();
    EXPECT_EQ(statusLogLines(), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("Подключился клиент: IP=127.0.0.1")));

    // The poll runs after a TCP client's first read, whatever the switch says.
    child<QSpinBox>("UpDown1")->setValue(1);
    ASSERT_TRUE(pumpUntil([&] { return statusLogLines() >= 2; }, 5000));
    EXPECT_EQ(w.window().statusPanelText(1), QStringLiteral(" Текущее состояние успешно опрошено. "));

    // DISCONNECT: the controller answers and leaves; the tool ended it, so the label is steady blue.
    child<QPushButton>("sBitBtn10")->click();
    ASSERT_TRUE(pumpUntil([&] { return !w.core.state.LinkUp(); }, 5000));
    EXPECT_TRUE(logText().contains(QStringLiteral("ZVK+DISCONNECT")));
    EXPECT_EQ(w.core.state.label(), LinkLabel::Absent);
    EXPECT_FALSE(w.poll().timer().isActive());
    EXPECT_EQ(w.window().windowTitle(), QStringLiteral("Tarvane v2.64"));
}

TEST_F(SimulatorTest, CableInConfigMode) {
    writeSettings(portSection());
    Tool& w = open();
    chosenPort = startSim({QStringLiteral("--pty")});
    child<QPushButton>("BitBtn1")->click(); // select and open; the probe finds no modem
    ASSERT_TRUE(w.core.serial.isOpen());
    EXPECT_EQ(w.core.state.ModemPresent(), 0);
    EXPECT_EQ(w.window().statusPanelText(1),
              QStringLiteral(" Модем не обнаружен - работа с блоком по кабелю."));

    child<QPushButton>("sBitBtn9")->click();
    EXPECT_EQ(w.window().statusPanelText(1),
              QStringLiteral(" Соединеие установлено, блок  успешно опрошен. "));
    EXPECT_TRUE(w.core.state.LinkUp());
    EXPECT_EQ(w.window().windowTitle(), QStringLiteral("Tarvane v2.64     CONNECT"));
    expectDecoded();
    const QString log = logText();
    EXPECT_TRUE(log.contains(QStringLiteral("SET_CONFIG_MODE?\nZVKOK")) ||
                log.contains(QStringLiteral("SET_CONFIG_MODE?\n\nZVKOK")));
    EXPECT_TRUE(log.contains(QStringLiteral("Приостановка прослушивания сокета")));

    child<QPushButton>("sBitBtn10")->click(); // the controller answers "DISCONNECT"
    ASSERT_TRUE(pumpUntil([&] { return !w.core.state.LinkUp(); }, 5000));
    EXPECT_EQ(w.core.state.label(), LinkLabel::Absent);
    EXPECT_TRUE(w.core.tcp.isListening());
}

TEST_F(SimulatorTest, CableInModbusMode) {
    writeSettings(portSection());
    Tool& w = open();
    chosenPort = startSim({QStringLiteral("--pty"), QStringLiteral("--modbus")});
    child<QRadioButton>("sRadioGroup1_0")->click(); // "Режим Modbus"
    child<QPushButton>("BitBtn1")->click();
    ASSERT_TRUE(w.core.serial.isOpen());
    child<QPushButton>("sBitBtn9")->click();
    EXPECT_EQ(w.window().statusPanelText(1),
              QStringLiteral(" Соединеие установлено, блок  успешно опрошен. "));
    expectDecoded();
    EXPECT_TRUE(logText().contains(QStringLiteral("1F 03 00 00 00 44 46 47 ")));
    EXPECT_FALSE(logText().contains(QStringLiteral("ZVK+TS?"))) << "no text command on a Modbus cable";
    EXPECT_TRUE(w.core.statusView.echo.Edit8.has_value())
        << "the Modbus block carries the configuration echo";
    EXPECT_EQ(statusLogLines(), 1);

    // The poll in Modbus form.
    child<QSpinBox>("UpDown1")->setValue(1);
    child<QCheckBox>("CheckBox1")->setChecked(true);
    ASSERT_TRUE(pumpUntil([&] { return statusLogLines() >= 2; }, 5000));
    EXPECT_EQ(w.window().statusPanelText(1), QStringLiteral(" Текущее состояние успешно опрошено. "));
}

TEST_F(SimulatorTest, DataCallThroughAModem) {
    writeSettings("[Form1]\r\nEdit1Text=+79001234567\r\n" + portSection());
    Tool& w = open();
    chosenPort = startSim({QStringLiteral("--pty"), QStringLiteral("--modem"), QStringLiteral("g24"),
                           QStringLiteral("--modem-echo"), QStringLiteral("off")});
    child<QPushButton>("BitBtn1")->click();
    ASSERT_EQ(w.core.state.ModemPresent(), 1);
    EXPECT_EQ(w.window().statusPanelText(1), QStringLiteral(" Модем успешно обнаружен."));
    EXPECT_TRUE(w.ui()
                    .form2()
                    ->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))
                    ->toPlainText()
                    .contains(QStringLiteral(" Модем успешно инициализирован")));

    child<QPushButton>("sBitBtn9")->click();
    EXPECT_EQ(w.window().statusPanelText(1),
              QStringLiteral(" Соединеие установлено, блок  успешно опрошен. "));
    EXPECT_TRUE(logText().contains(QStringLiteral("ATD+79001234567")));
    expectDecoded();

    child<QPushButton>("sBitBtn10")->click();
    ASSERT_TRUE(pumpUntil([&] { return !w.core.state.LinkUp(); }, 5000));
    EXPECT_EQ(w.core.state.label(), LinkLabel::Absent);
}
