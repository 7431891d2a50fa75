// Values read into the fields of the tab "Конфигурирование" from a controller on TCP: a value longer
// than its field's typing limit is shown whole and goes back unchanged, while typing stays limited.

#include "BlockBuilder.h"
#include "TcpClient.h"
#include "WindowFixture.h"
#include "config/Catalogue.h"
#include "link/Frames.h"
#include "session/Connection.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zvk;
using namespace zvk::test;

namespace {

struct ConfigFieldsTest : WindowFixture {
    // A controller that answers the status request and, for group, its read with payload and its
    // write with "ZVKOK".
    void connectController(const QByteArray& group, const QByteArray& payload) {
        controller = std::make_unique<TcpClient>(listenPort);
        controller->onLine = [this, group, payload](const QByteArray& line) {
            if (line == "ZVK+TS?")
                controller->send(BlockBuilder().version(20, 20, 1).reply() + "\r\n");
            else if (line == "ZVK+" + group + "?")
                controller->send(AddCRC(group + "=" + payload) + "\r\n");
            else if (line.startsWith("ZVK+" + group + "="))
                controller->send("ZVKOK\r\n");
        };
        ASSERT_TRUE(pumpUntil([&] { return window().statusPanelText(1) == Connection::TcpPolled; }));
    }
    std::unique_ptr<TcpClient> controller;
};

struct LongValue {
    const char* name;
    Group group;
    QByteArray payload;
    const char* control;
    const char* shown;
};

} // namespace

TEST_F(ConfigFieldsTest, ValuesLongerThanTheTypingLimitAreShownWholeAndWrittenBackUnchanged) {
    const LongValue cases[] = {
        // byte 80: -128 in a field that takes three characters when typed
        {"BatteryUpperAlarm", Group::PGTAKB, "80000205091E1A", "Edit16", "-128"},
        {"EquipmentHeaterOn", Group::PGT, "28050A9C0F1E19", "Edit4", "-100"},
        // a hysteresis of 255 V in a two-character field
        {"AcHysteresis", Group::PGU, "0FA0BEFF", "Edit20", "255"},
        // an ID with its top bit set: eleven characters in an eight-character field
        {"UnitIdTopBit", Group::IMEI_EEPROM, "80000000", "sEdit7", "-2147483648"},
        // an APN of 25 characters in a twenty-character field
        {"LongApn", Group::SRVAPN, "0A0000010C97internet.operator.example", "sEdit6", "internet.operator.example"},
    };
    writeSettings(portSection());
    open();
    for (const LongValue& c : cases) {
        SCOPED_TRACE(c.name);
        const ParameterGroup& g = parameterGroup(c.group);
        connectController(g.name, c.payload);
        auto* field = child<QLineEdit>(c.control);
        field->setText(QString());
        child<QPushButton>(qPrintable(g.readButton))->click();
        ASSERT_EQ(window().statusPanelText(1), g.readSuccess);
        EXPECT_EQ(field->text(), QString::fromUtf8(c.shown));

        child<QPushButton>(qPrintable(g.writeButton))->click();
        EXPECT_EQ(window().statusPanelText(1), g.writeSuccess);
        EXPECT_TRUE(controller->lines.contains(AddCRC("ZVK+" + g.name + "=" + c.payload)))
            << controller->lines.last().toStdString();
        controller.reset();
        ASSERT_TRUE(pumpUntil([&] { return !tool->core.state.LinkUp(); }));
    }
}

TEST_F(ConfigFieldsTest, TypingStaysWithinTheLimitAfterALongValue) {
    writeSettings(portSection());
    open();
    connectController("PGTAKB", "80000205091E1A");
    child<QPushButton>("sBitBtn1")->click();
    auto* field = child<QLineEdit>("Edit16");
    ASSERT_EQ(field->text(), u"-128"_s);
    // The shown value takes nothing more...
    field->end(false);
    QTest::keyClicks(field, u"5"_s);
    EXPECT_EQ(field->text(), u"-128"_s);
    // ...and typed anew, the field takes its three characters again.
    field->selectAll();
    QTest::keyClicks(field, u"-1234"_s);
    EXPECT_EQ(field->text(), u"-12"_s);
}
