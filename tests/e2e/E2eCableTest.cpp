// The tool on a cable: a controller on a pseudo-terminal in config mode (text protocol) and in Modbus
// mode (a Modbus RTU responder), the connect, poll and disconnect controls, and the status poll's
// switch and period.

#include "E2eFixture.h"
#include "ModbusResponder.h"
#include "link/Frames.h"

#include <QSpinBox>
#include <QTest>

using namespace zvk;
using namespace zvk::test;

namespace {

using CableTest = E2eFixture;

// Exact status-panel texts that panel1() is compared against, including the leading and trailing
// spaces: Polled follows a connect, PollPolled follows a poll tick, and NoModem follows a port
// opening where the probe found no modem.
const QString Polled = QStringLiteral(" Соединеие установлено, блок  успешно опрошен. ");
const QString PollPolled = QStringLiteral(" Текущее состояние успешно опрошено. ");
const QString NoModem = QStringLiteral(" Модем не обнаружен - работа с блоком по кабелю.");

} // namespace

// One config-mode session from start to end. The scripted replies to the mode, status and
// disconnect commands let the connect, the poll and the disconnect each finish against the pty
// peer.
TEST_F(CableTest, ConfigModeConnectPollAndDisconnect) {
    peer.on("SET_CONFIG_MODE?", "ZVKOK\r\n", 20);
    peer.on("ZVK+TS?", statusReply() + "\r\n", 20);
    peer.on("ZVK+DISCONNECT", "DISCONNECT\r\n", 20);
    start();
    EXPECT_EQ(title(), QStringLiteral("Tarvane v2.64"));
    EXPECT_EQ(ST33()->text(), Absent);
    EXPECT_TRUE(st33Sheet().contains(Blue));
    EXPECT_TRUE(tool->core.tcp.isListening());

    selectPort();
    EXPECT_EQ(panel1(), NoModem);
    EXPECT_EQ(child<QPushButton>("sBitBtn9")->toolTip(),
              QStringLiteral("Установить прямое соединеие с блоком по кабелю"));

    click("sBitBtn9");
    // The connect sends the modem probe "ATE0", then the mode request, then the status request, in
    // that order. Only the status request ends in "\r\n"; the other two end in "\r".
    EXPECT_EQ(peer.received(), QByteArray("ATE0\rSET_CONFIG_MODE?\rZVK+TS?\r\n"));
    EXPECT_EQ(ST33()->text(), Established);
    EXPECT_TRUE(st33Sheet().contains(Lime));
    EXPECT_EQ(title(), QStringLiteral("Tarvane v2.64     CONNECT"));
    EXPECT_EQ(panel1(), Polled);
    EXPECT_TRUE(progressHas(QStringLiteral(" Соединение установлено ...")));
    EXPECT_FALSE(tool->ui().form2()->isVisible());
    // The TCP listener is paused while the cable link is up, and the log records the pause. The
    // disconnect below checks that listening resumes.
    EXPECT_FALSE(tool->core.tcp.isListening());
    EXPECT_TRUE(logHas(QStringLiteral("Приостановка прослушивания сокета")));
    // The connect polls once by itself. The periodic timer runs only after CheckBox1 is ticked.
    EXPECT_FALSE(tool->poll().timer().isActive()); // the switch is off

    // Ticking the switch polls at once; the tick locks the buttons and shows the red bar.
    bool lockedDuringTick = false;
    bool barDuringTick = false;
    // The callback runs when the peer receives the status request, so it samples the controls
    // while the tick is still waiting for its reply. Checking after the click would only see the
    // restored state.
    peer.onAnyLine([&](const QByteArray& line) {
        if (line == "ZVK+TS?") {
            lockedDuringTick = !child<QPushButton>("sBitBtn9")->isEnabled() &&
                               !child<QPushButton>("sBitBtn25")->isEnabled() &&
                               child<QPushButton>("sBitBtn22")->isEnabled() &&
                               tool->ui().form2()->cancelButton()->isEnabled();
            barDuringTick = child<QFrame>("Shape20")->isVisible();
        }
    });
    peer.clearReceived();
    // Ticking the switch polls at once and starts the timer. The received bytes show exactly one
    // status request.
    child<QCheckBox>("CheckBox1")->click();
    EXPECT_EQ(peer.received(), QByteArray("ZVK+TS?\r\n"));
    EXPECT_EQ(panel1(), PollPolled);
    EXPECT_TRUE(lockedDuringTick);
    EXPECT_TRUE(barDuringTick);
    EXPECT_FALSE(child<QFrame>("Shape20")->isVisible());
    EXPECT_TRUE(child<QPushButton>("sBitBtn9")->isEnabled());
    EXPECT_TRUE(tool->poll().timer().isActive());
    EXPECT_FALSE(tool->core.state.Busy());

    // DISCONNECT waits for the controller's "DISCONNECT"; the tool ended it, so the label is steady blue.
    peer.clearReceived();
    // The timer stops at the click, but LinkUp drops only after the scripted "DISCONNECT" reply
    // arrives, so the test pumps until then.
    click("sBitBtn10");
    EXPECT_FALSE(tool->poll().timer().isActive());
    ASSERT_TRUE(pumpUntil([&] { return !tool->core.state.LinkUp(); }));
    EXPECT_EQ(peer.received(), QByteArray("ZVK+DISCONNECT\r"));
    EXPECT_EQ(ST33()->text(), Absent);
    EXPECT_TRUE(st33Sheet().contains(Blue));
    EXPECT_EQ(title(), QStringLiteral("Tarvane v2.64"));
    EXPECT_EQ(panel1(), QStringLiteral(" Соединение разорвано. "));
    EXPECT_TRUE(tool->core.tcp.isListening());
    EXPECT_TRUE(logHas(QStringLiteral("Возобновление прослушивания сокета")));
}

// An unexpected reply to the mode request ends the connect. The panel shows the reply text, the
// link stays absent and listening is restored.
TEST_F(CableTest, ConfigModeStrayGreetingResumesListening) {
    peer.on("SET_CONFIG_MODE?", "NOT NOW\r\n", 20);
    start();
    selectPort();
    click("sBitBtn9");
    EXPECT_EQ(panel1(), QStringLiteral(" Ошибка в ответе: NOT NOW"));
    EXPECT_EQ(ST33()->text(), Absent);
    EXPECT_EQ(title(), QStringLiteral("Tarvane v2.64"));
    EXPECT_TRUE(tool->core.tcp.isListening());
    EXPECT_TRUE(logHas(QStringLiteral("Восстановление прослушивания сокета")));
}

// Without selectPort no port is open. The connect then shows a message box and never opens the
// progress window.
TEST_F(CableTest, ConnectWithoutAPort) {
    start();
    click("sBitBtn9");
    EXPECT_EQ(shownBoxes, QStringList{QStringLiteral("Не открыт СОМ-порт !")});
    EXPECT_FALSE(tool->ui().form2()->isVisible());
}

TEST_F(CableTest, ModbusModeConnectPollAndServerRequest) {
    // The status data returned by the responder has only its first two bytes set, and the tool
    // shows them as "20.20" in sLabel2.
    QByteArray data(ModbusFrames::ReadStatusDataBytes, '\0');
    data[0] = char(20);
    data[1] = char(20);
    ModbusResponder controller(peer, data);
    start();
    // Index 0 selects Modbus mode before the port is opened; index 1 further down returns to
    // config mode.
    child<QRadioButton>("sRadioGroup1_0")->click();
    selectPort();
    peer.clearReceived();

    click("sBitBtn9");
    // In Modbus mode the connect sends no text commands, only one read-status frame.
    EXPECT_EQ(peer.received(), ModbusFrames::readStatus());
    EXPECT_EQ(ST33()->text(), Established);
    EXPECT_TRUE(st33Sheet().contains(Lime));
    EXPECT_EQ(panel1(), Polled);
    EXPECT_EQ(tool->core.statusView.sLabel2, QStringLiteral("20.20"));

    child<QCheckBox>("CheckBox1")->click();
    EXPECT_EQ(panel1(), PollPolled);
    // There are two read-status frames: one from the connect and one from the immediate poll when
    // the switch is ticked.
    EXPECT_EQ(controller.requests,
              (QList<QByteArray>{ModbusFrames::readStatus(), ModbusFrames::readStatus()}));

    // The request to connect to the server, on its tab: the echo ends the link as the tool's own doing.
    click("sBitBtn25");
    EXPECT_EQ(controller.requests.last(), QByteArray::fromHex("1F06000012348703"));
    EXPECT_EQ(panel1(), QStringLiteral(" Запрос успешно выполнен"));
    EXPECT_EQ(ST33()->text(), Absent);
    EXPECT_TRUE(st33Sheet().contains(Blue));
    EXPECT_FALSE(tool->poll().timer().isActive());
    EXPECT_TRUE(tool->core.tcp.isListening());

    // Text operations have no carrier here; the server request in config mode does nothing.
    child<QRadioButton>("sRadioGroup1_1")->click();
    // LinkUp is forced in config mode so that the server request finds a link. The unchanged
    // request count after pumping shows that nothing was sent.
    tool->core.state.setLinkUp(true);
    const qsizetype before = controller.requests.size();
    click("sBitBtn25");
    pump(100);
    EXPECT_EQ(controller.requests.size(), before);
}

// Closing the pty master makes the port vanish under an open link. The tool treats this as a loss:
// the label turns rose, CONNECT leaves the title and the port button is reset.
TEST_F(CableTest, VanishedPortEndsTheConnectionAsALoss) {
    peer.on("SET_CONFIG_MODE?", "ZVKOK\r\n");
    peer.on("ZVK+TS?", statusReply() + "\r\n");
    start();
    selectPort();
    click("sBitBtn9");
    ASSERT_EQ(ST33()->text(), Established);
    peer.closeMaster();
    ASSERT_TRUE(pumpUntil([&] { return !tool->core.state.LinkUp(); }));
    EXPECT_TRUE(st33Sheet().contains(Rose));
    EXPECT_EQ(title(), QStringLiteral("Tarvane v2.64"));
    EXPECT_EQ(child<QPushButton>("BitBtn2")->text(), QStringLiteral("Open  COM-port"));
    // The label blinks until the next connection.
    int toggles = 0;
    bool shown = ST33()->isVisible();
    EXPECT_TRUE(pumpUntil(
        [&] {
            if (ST33()->isVisible() != shown) {
                shown = !shown;
                ++toggles;
            }
            return toggles >= 2;
        },
        2000));
}

// "ChBox1=1" ticks the poll switch and "UD1=1" sets the period to 1 s, so the timer runs at 1000
// ms before any link exists.
TEST_F(CableTest, PollSwitchAndPeriodComeFromTheSettingsFile) {
    peer.on("SET_CONFIG_MODE?", "ZVKOK\r\n");
    peer.on("ZVK+TS?", statusReply() + "\r\n");
    start("ChBox1=1\r\nUD1=1\r\n");
    EXPECT_TRUE(child<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_TRUE(tool->poll().timer().isActive());
    EXPECT_EQ(tool->poll().timer().interval(), 1000);
    EXPECT_EQ(child<QLineEdit>("Edit3")->text(), QStringLiteral("1"));
    auto* upDown = child<QSpinBox>("UpDown1");
    // The spin box is clamped at both ends: stepping down from 1 stays at 1 and stepping up from
    // 100 stays at 100. The interval is the value times 1000, so 100 gives 100000 ms.
    upDown->stepDown();
    EXPECT_EQ(upDown->value(), 1);
    upDown->setValue(100);
    upDown->stepUp();
    EXPECT_EQ(upDown->value(), 100);
    EXPECT_EQ(tool->poll().timer().interval(), 100000);
    upDown->setValue(1);

    // With no link the ticks do nothing; once connected, the timer polls by itself.
    pump(1200);
    EXPECT_TRUE(panel1().isEmpty());
    selectPort();
    click("sBitBtn9");
    ASSERT_EQ(panel1(), Polled);
    peer.clearReceived();
    // With a 1 s period, a timer tick must poll within 2.5 s and send exactly one status request.
    EXPECT_TRUE(pumpUntil([&] { return panel1() == PollPolled; }, 2500));
    EXPECT_EQ(peer.received(), QByteArray("ZVK+TS?\r\n"));

    // Closing the window writes the settings back. The file must hold both keys with their values
    // at close time, with the period already reset to 1.
    tool->window().close();
    QFile ini(appDir.filePath(QStringLiteral("INI/5099.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("ChBox1=1")) << text.constData();
    EXPECT_TRUE(text.contains("UD1=1\r\n")) << text.constData();
}
