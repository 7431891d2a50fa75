// The read and write operations against real peers: the order of their guards and checks, their
// outcomes, and the configuration-port write on its text path and its Modbus RTU path.

#include "config/ParameterExchange.h"
#include "GroupTable.h"
#include "ModbusResponder.h"
#include "config/Codecs.h"
#include "config/Parameters.h"
#include "link/Frames.h"
#include "link/Outcome.h"

#include <QTimer>
#include <gtest/gtest.h>

using namespace zvk;
using namespace zvk::test;

namespace {

namespace E = ParameterErrors;

QString error(const QString& text) {
    return QStringLiteral("error:") + text;
}
const QString Confirm = QStringLiteral("confirm:") + ConfirmWrite;

ParameterValues validWrite(Group group) {
    return groupCase(group).write;
}
ParameterValues with(ParameterValues values, const char* control, const char* text) {
    values.insert(QString::fromLatin1(control), QString::fromUtf8(text));
    return values;
}

using ExchangeGuards = ExchangeFixture;

// A cable in Modbus mode carries no text: with no modem and no TCP client no read and no write of the
// tab does anything, valid entries or not, except the configuration-port write.
TEST_F(ExchangeGuards, ModbusCableWithoutModemOrTcpDoesNothing) {
    state.setCableMode(CableModbus);
    state.setLinkUp(true);
    for (const GroupCase& c : Groups) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(exchange.read(c.group).has_value());
        if (c.group != Group::MODECONFIGPORT && c.writeButton[0] != '\0') {
            EXPECT_FALSE(exchange.write(c.group, c.write).has_value());
        }
    }
    // The link kind is the timeouts write's first test, before its checks.
    EXPECT_FALSE(exchange.write(Group::VT, with(validWrite(Group::VT), "Edit25", "10")).has_value());
    EXPECT_FALSE(exchange.write(Group::PGU, with(validWrite(Group::PGU), "Edit10", "400")).has_value());
    expectNothingHappened();

    // The LAN write alone checks its form before it looks at the link at all.
    EXPECT_FALSE(exchange.write(Group::LAN, with(validWrite(Group::LAN), "sMaskEdit7", "256.000.000.000"))
                     .has_value());
    EXPECT_EQ(ui.boxes, QStringList{error(IpRangeError)});
    EXPECT_TRUE(peer.received().isEmpty());
    EXPECT_TRUE(ui.events.isEmpty());
}

struct GuardCase {
    const char* name;
    Group group;
    ParameterValues values;
    QStringList boxes; // what the user sees; nothing is ever sent
};
void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << c.name;
}

// A modem answered but no controller is connected: the checks that run before LinkUp still speak.
class LinkDown : public ExchangeFixture, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(LinkDown, ChecksBeforeTheLinkAloneSpeak) {
    const GuardCase& c = GetParam();
    state.setModemPresent(true);
    state.setLinkUp(false);
    EXPECT_FALSE(exchange.write(c.group, c.values).has_value());
    expectNothingHappened(c.boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, LinkDown,
    ::testing::Values(
        GuardCase{"VtChecksFirst",
                  Group::VT,
                  with(validWrite(Group::VT), "Edit25", "10"),
                  {error(E::VtRegistration)}},
        GuardCase{"VtValidWaitsForTheLink", Group::VT, validWrite(Group::VT), {}},
        GuardCase{"PguLinkFirst", Group::PGU, with(validWrite(Group::PGU), "Edit10", "400"), {}},
        GuardCase{"PgtLinkFirst", Group::PGT, with(validWrite(Group::PGT), "Edit8", "x"), {}},
        GuardCase{"MbLinkFirst", Group::MB, with(validWrite(Group::MB), "Edit2", "x"), {}},
        GuardCase{"SrvapnLinkFirst",
                  Group::SRVAPN,
                  with(validWrite(Group::SRVAPN), "sMaskEdit1", "999.000.000.000"),
                  {}},
        GuardCase{"ImeiEepromLinkFirst",
                  Group::IMEI_EEPROM,
                  with(validWrite(Group::IMEI_EEPROM), "sEdit7", "1"),
                  {}},
        // The LAN write checks the whole form before it looks at the link, and asks nothing without one.
        GuardCase{"LanMac",
                  Group::LAN,
                  with(validWrite(Group::LAN), "sMaskEdit6", "0A-1B-2C-3D-4E-5G"),
                  {error(E::MacChars)}},
        GuardCase{"LanGatewayAbove255",
                  Group::LAN,
                  with(validWrite(Group::LAN), "sMaskEdit8", "300.000.000.001"),
                  {error(IpRangeError)}},
        GuardCase{"LanValidNoConfirmation", Group::LAN, validWrite(Group::LAN), {}},
        GuardCase{"ConfigPort", Group::MODECONFIGPORT, validWrite(Group::MODECONFIGPORT), {}}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

// With a link, a failed check shows its box and a declined confirmation ends the write: either way
// nothing is sent and no progress window opens.
class Refused : public ExchangeFixture, public ::testing::WithParamInterface<GuardCase> {};

TEST_P(Refused, NothingSent) {
    const GuardCase& c = GetParam();
    cableConfigLink();
    ui.confirmAnswer = false;
    EXPECT_FALSE(exchange.write(c.group, c.values).has_value());
    expectNothingHappened(c.boxes);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, Refused,
    ::testing::Values(
        GuardCase{"VtHold", Group::VT, with(validWrite(Group::VT), "Edit28", "4"), {error(E::VtHold)}},
        GuardCase{"PguBelow", Group::PGU, with(validWrite(Group::PGU), "Edit13", "99"), {error(E::PguBelow)}},
        GuardCase{"PgtfcuLetter",
                  Group::PGTFCU,
                  with(validWrite(Group::PGTFCU), "Edit22", "12a"),
                  {error(E::ThresholdChars)}},
        GuardCase{"MbLetters", Group::MB, with(validWrite(Group::MB), "Edit2", "1 000"), {error(E::MbChars)}},
        GuardCase{"ImeiEepromSeven",
                  Group::IMEI_EEPROM,
                  with(validWrite(Group::IMEI_EEPROM), "sEdit7", "1234567"),
                  {error(E::IdLength)}},
        // The address is checked before the question is asked.
        GuardCase{"SrvapnAddress",
                  Group::SRVAPN,
                  with(validWrite(Group::SRVAPN), "sMaskEdit1", "   .   .   .   "),
                  {error(IpCharsError)}},
        GuardCase{"ConsrvPort",
                  Group::CONSRV,
                  with(validWrite(Group::CONSRV), "sEdit3", "65536"),
                  {error(E::PortRange)}},
        GuardCase{"SrvapnDeclined", Group::SRVAPN, validWrite(Group::SRVAPN), {Confirm}},
        GuardCase{"ConsrvDeclined", Group::CONSRV, validWrite(Group::CONSRV), {Confirm}},
        GuardCase{"LanDeclined", Group::LAN, validWrite(Group::LAN), {Confirm}}),
    [](const ::testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

// ---- Outcomes ----------------------------------------------------------------------------------

struct OutcomeCase {
    const char* name;
    Group group;
    bool write;
    QByteArray reply; // the controller's answer with its line end; empty: Cancel is pressed instead
    QString outcome;
    bool ok = false;
};
void PrintTo(const OutcomeCase& c, std::ostream* os) {
    *os << c.name;
}

class Outcomes : public ExchangeFixture, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcomes, ReportedAndTheFrameClosed) {
    const OutcomeCase& c = GetParam();
    const GroupCase& g = groupCase(c.group);
    cableConfigLink();
    if (c.reply.isEmpty())
        cancelOnFirstLine();
    else
        peer.on(c.write ? crcFramed("ZVK+" + QByteArray(g.name) + "=" + g.writeData)
                        : "ZVK+" + QByteArray(g.name) + "?",
                c.reply);

    const auto result = c.write ? exchange.write(c.group, g.write) : exchange.read(c.group);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->outcome, c.outcome);
    EXPECT_EQ(result->ok, c.ok);
    if (!c.ok) {
        EXPECT_TRUE(result->values.isEmpty()) << "the controls keep what they showed";
    }
    EXPECT_EQ(peer.lines().size(), 1);
    const Texts& t = g.texts;
    expectFramed(QString::fromUtf8(c.write ? t.writeStart : t.readStart), c.outcome);
}

QString wrongReply(const char* line) {
    return Outcome::WrongReply + QString::fromUtf8(line);
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, Outcomes,
    ::testing::Values(
        OutcomeCase{"ReadAnsweredByAcknowledgement", Group::VT, false, "ZVKOK\r\n", wrongReply("ZVKOK")},
        OutcomeCase{"ReadAnsweredInCyrillic", Group::PGU, false, "\xCE\xD8\xC8\xC1\xCA\xC0 5\r\nPGU=\r\n",
                    wrongReply("ОШИБКА 5")},
        OutcomeCase{"ReadCancelled", Group::SRVAPN, false, {}, Outcome::NoReply},
        OutcomeCase{"VtTwelveCharacters", Group::VT, false, crcFramed("VT=1E0A0") + "\r\n",
                    Outcome::BadLength},
        OutcomeCase{"VtFourteenCharacters", Group::VT, false, crcFramed("VT=1E0A05F") + "\r\n",
                    Outcome::BadLength},
        OutcomeCase{"PgtWrongCrc", Group::PGT, false, "PGT=D87F80FF0019E70000\r\n", Outcome::BadCrc},
        OutcomeCase{"LanShortWithRightCrc", Group::LAN, false, crcFramed("LAN=001A2B3C4D5EFFFFFF00") + "\r\n",
                    Outcome::BadLength},
        OutcomeCase{"CabinetNotHex", Group::PGTAKB, false, crcFramed("PGTAKB=0102030405060X") + "\r\n",
                    ParameterText::BadDigits + QStringLiteral("PGTAKB=0102030405060X") +
                        fromWire(crcFramed("PGTAKB=0102030405060X").right(4))},
        // Only the beginning of the acknowledgement is compared.
        OutcomeCase{"AdapterAcknowledgement", Group::PGT, true, "ZVKOK_MB\r\n",
                    QStringLiteral(" Запись порогов и гистерезисов прошла успешно."), true},
        OutcomeCase{"WriteRefused", Group::PGT, true, "ERROR\r\nZVKOK\r\n", wrongReply("ERROR")},
        OutcomeCase{"ServerWriteCancelled", Group::SRVAPN, true, {}, QStringLiteral(" Ошибка : нет ответа")},
        OutcomeCase{
            "ThresholdWriteCancelled", Group::PGT, true, {}, QStringLiteral(" Ошибка : нет подтверждения")}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

using ExchangeOutcomes = ExchangeFixture;

// A port that holds no integer cannot be sent: the write ends with an outcome naming the field,
// before any confirmation is asked.
TEST_F(ExchangeOutcomes, PortThatIsNoIntegerEndsWithAnOutcome) {
    cableConfigLink();
    for (const auto& [group, control, label] : {std::tuple{Group::SRVAPN, "sEdit2", "PORT server"},
                                                std::tuple{Group::CONSRV, "sEdit3", "PORT server"},
                                                std::tuple{Group::LAN, "sEdit5", "PORT блока (server)"}}) {
        SCOPED_TRACE(control);
        ui = RecorderUi();
        const auto result = exchange.write(group, with(validWrite(group), control, "80a"));
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->ok);
        EXPECT_TRUE(result->outcome.startsWith(QStringLiteral(" Ошибка"))) << result->outcome.toStdString();
        EXPECT_TRUE(result->outcome.contains(QString::fromUtf8(label))) << result->outcome.toStdString();
        expectFramed(QString::fromUtf8(groupCase(group).texts.writeStart), result->outcome);
        EXPECT_TRUE(ui.boxes.isEmpty()) << "no confirmation is asked for a write that cannot be sent";
    }
    pump(50);
    EXPECT_TRUE(peer.received().isEmpty());
}

// While the line is in use (another operation's wait, or Busy between its exchanges), a click does
// nothing at all: no request, no window, no outcome over the other's.
TEST_F(ExchangeOutcomes, ClickWhileTheLineIsInUseDoesNothing) {
    cableConfigLink();
    std::optional<ParameterExchange::Result> inWaitRead, inWaitWrite, inWaitPort;
    bool clicked = false;
    peer.onAnyLine([&](const QByteArray& line) {
        if (line != "ZVK+VT?")
            return;
        inWaitRead = exchange.read(Group::PGU);
        inWaitWrite = exchange.write(Group::PGT, validWrite(Group::PGT));
        inWaitPort = exchange.write(Group::MODECONFIGPORT, validWrite(Group::MODECONFIGPORT));
        clicked = true;
        peer.writeLater(crcFramed("VT=1E0A05") + "\r\n", 50);
    });
    const auto first = exchange.read(Group::VT);
    ASSERT_TRUE(clicked);
    EXPECT_FALSE(inWaitRead.has_value());
    EXPECT_FALSE(inWaitWrite.has_value());
    EXPECT_FALSE(inWaitPort.has_value());
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->ok);
    EXPECT_EQ(peer.received(), QByteArray("ZVK+VT?\r\n"));
    expectFramed(QStringLiteral(" Запрос значений таймаутов ..."),
                 QStringLiteral(" Значения таймаутов успешно считаны."));

    ui = RecorderUi();
    peer.clearReceived();
    state.setBusy(true); // another operation between its exchanges
    EXPECT_FALSE(exchange.read(Group::VT).has_value());
    EXPECT_FALSE(exchange.write(Group::LAN, validWrite(Group::LAN)).has_value());
    state.setBusy(false);
    expectNothingHappened();
}

// Over TCP the text goes to the connected controller even while the cable selector is on Modbus; a
// controller that leaves during the wait leaves the read without a reply.
TEST_F(ExchangeOutcomes, TextOverTcpAndAClientThatLeaves) {
    tcpLink();
    client->onLine = [this](const QByteArray& line) {
        if (line == "ZVK+CONSRV?")
            client->send(crcFramed("CONSRV=0A0000011985") + "\r\n");
        else if (line == "ZVK+PGU?")
            client->socket.disconnectFromHost();
    };
    const auto read = exchange.read(Group::CONSRV);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->ok);
    EXPECT_EQ(read->values, groupCase(Group::CONSRV).read);

    ui = RecorderUi();
    const auto lost = exchange.read(Group::PGU);
    ASSERT_TRUE(lost.has_value());
    expectFramed(QString::fromUtf8(groupCase(Group::PGU).texts.readStart), Outcome::NoReply);
    EXPECT_EQ(client->received, QByteArray("ZVK+CONSRV?\r\nZVK+PGU?\r\n"));
    EXPECT_TRUE(peer.received().isEmpty()) << "nothing on the cable";
}

// ---- The configuration port -----------------------------------------------------------------------

const QString WriteOk = QStringLiteral(" Запись прошла успешно.");
const QString TextStart = QStringLiteral(" Запись ...");
const QString ModbusStart = QStringLiteral(" Запрос ...");
ParameterValues portItem(const char* item) {
    return controls({{"RadioGroup2", item}});
}

using ConfigPort = ExchangeFixture;

// Switched to Modbus over a text link, the port no longer speaks text: the link is ended, before the
// outcome is shown.
TEST_F(ConfigPort, AcknowledgedSwitchToModbusOverTcpEndsTheLink) {
    tcpLink();
    client->onLine = [this](const QByteArray&) { client->send("ZVKOK\r\n"); };
    const auto result = exchange.write(Group::MODECONFIGPORT, portItem("0"));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->ok);
    EXPECT_EQ(client->received, crcFramed("ZVK+MODECONFIGPORT=00") + "\r\n");
    EXPECT_EQ(linkEnded, 1);
    EXPECT_EQ(statusShownAtLinkEnd, 0) << "the link ends before the outcome is shown";
    expectFramed(TextStart, WriteOk);
    EXPECT_TRUE(peer.received().isEmpty());
}

struct TextPortCase {
    const char* name;
    const char* item;
    QByteArray reply; // empty: Cancel
    QString outcome;
    int linkEnded;
};
void PrintTo(const TextPortCase& c, std::ostream* os) {
    *os << c.name;
}

class ConfigPortText : public ExchangeFixture, public ::testing::WithParamInterface<TextPortCase> {};

TEST_P(ConfigPortText, LinkEndsOnlyAfterAnAcknowledgedSwitchToModbus) {
    const TextPortCase& c = GetParam();
    cableConfigLink();
    if (c.reply.isEmpty())
        cancelOnFirstLine();
    else
        peer.onAnyLine([&](const QByteArray&) { peer.write(c.reply); });
    const auto result = exchange.write(Group::MODECONFIGPORT, portItem(c.item));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(peer.received(), crcFramed(QByteArray("ZVK+MODECONFIGPORT=0") + c.item) + "\r\n");
    EXPECT_EQ(linkEnded, c.linkEnded);
    expectFramed(TextStart, c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ConfigPortText,
    ::testing::Values(
        TextPortCase{"ModbusAcknowledged", "0", "ZVKOK\r\n", WriteOk, 1},
        TextPortCase{"ConfigAcknowledged", "1", "ZVKOK\r\n", WriteOk, 0},
        TextPortCase{"ModbusRefused", "0", "ERROR\r\n", Outcome::WrongReply + QStringLiteral("ERROR"), 0},
        TextPortCase{"ModbusCancelled", "0", {}, QStringLiteral(" Ошибка : нет подтверждения"), 0}),
    [](const ::testing::TestParamInfo<TextPortCase>& info) { return std::string(info.param.name); });

struct ModbusPortCase {
    const char* name;
    const char* item;
    ModbusResponder::Fault fault;
    QString outcome;
    int linkEnded;
};
void PrintTo(const ModbusPortCase& c, std::ostream* os) {
    *os << c.name;
}

const QByteArray ToModbusFrame = QByteArray::fromHex("1F0600050000"
                                                     "9A75");
const QByteArray ToConfigFrame = QByteArray::fromHex("1F0600050001"
                                                     "5BB5");

// Over a cable in Modbus mode the port is switched with a fixed register write; a switch to the text
// mode ends the link whatever the reply, since the port will not answer Modbus any more.
class ConfigPortModbus : public ExchangeFixture, public ::testing::WithParamInterface<ModbusPortCase> {};

TEST_P(ConfigPortModbus, RegisterWriteAndItsOutcome) {
    const ModbusPortCase& c = GetParam();
    state.setCableMode(CableModbus);
    state.setLinkUp(true);
    ModbusResponder controller(peer, {});
    controller.fault = c.fault;
    const auto result = exchange.write(Group::MODECONFIGPORT, portItem(c.item));
    ASSERT_TRUE(result.has_value());
    const QByteArray frame = QByteArray(c.item) == "0" ? ToModbusFrame : ToConfigFrame;
    EXPECT_EQ(peer.received(), frame) << "the frame alone, no text";
    EXPECT_EQ(result->ok, c.outcome == WriteOk);
    EXPECT_EQ(linkEnded, c.linkEnded);
    expectFramed(ModbusStart, c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ConfigPortModbus,
    ::testing::Values(
        ModbusPortCase{"ModbusEchoed", "0", ModbusResponder::Fault::None, WriteOk, 0},
        ModbusPortCase{"ModbusSilent", "0", ModbusResponder::Fault::Silent, Outcome::NoModbusReply, 0},
        ModbusPortCase{"ModbusBadCrc", "0", ModbusResponder::Fault::BadCrc, Outcome::NoModbusReply, 0},
        ModbusPortCase{"ConfigEchoed", "1", ModbusResponder::Fault::None, WriteOk, 1},
        ModbusPortCase{"ConfigSilent", "1", ModbusResponder::Fault::Silent, Outcome::NoModbusReply, 1},
        ModbusPortCase{"ConfigShortReply", "1", ModbusResponder::Fault::ShortReply, Outcome::NoModbusReply,
                       1}),
    [](const ::testing::TestParamInfo<ModbusPortCase>& info) { return std::string(info.param.name); });

// The Modbus write waits half a second, not the text commands' fifteen: a late echo is no reply.
TEST_F(ConfigPort, ModbusReplyAfterTheWaitIsNoReply) {
    state.setCableMode(CableModbus);
    state.setLinkUp(true);
    peer.onBytes(ToModbusFrame, ToModbusFrame, 1500, 1);
    const auto result = exchange.write(Group::MODECONFIGPORT, portItem("0"));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->ok);
    expectFramed(ModbusStart, Outcome::NoModbusReply);
    EXPECT_EQ(linkEnded, 0);
}

TEST_F(ConfigPort, NothingWithoutALink) {
    for (const int mode : {int(CableModbus), int(CableConfig)}) {
        state.setCableMode(mode);
        state.setLinkUp(false);
        EXPECT_FALSE(exchange.write(Group::MODECONFIGPORT, portItem("1")).has_value());
    }
    expectNothingHappened();
    EXPECT_EQ(linkEnded, 0);
}

} // namespace
