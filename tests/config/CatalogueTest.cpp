// Every group once through the whole path: the read request on the wire, the controls a reply fills,
// the write request with its CRC from given controls, and the texts of each outcome.

#include "GroupTable.h"
#include "config/Parameters.h"
#include "link/Frames.h"

#include <gtest/gtest.h>

using namespace zvk;
using namespace zvk::test;

namespace {

// The catalogue must hold exactly as many groups as the table has rows. Each row's group must
// carry the table's name and button labels, plus the bare read request "ZVK+name?".
TEST(Catalogue, EighteenGroupsEachOnce) {
    ASSERT_EQ(ParameterCatalogue().size(), std::size(Groups));
    for (const GroupCase& c : Groups) {
        SCOPED_TRACE(c.name);
        const ParameterGroup& g = parameterGroup(c.group);
        EXPECT_EQ(g.name, QByteArray(c.name));
        EXPECT_EQ(g.readButton, QLatin1String(c.readButton));
        EXPECT_EQ(g.writeButton, QLatin1String(c.writeButton));
        EXPECT_EQ(g.readRequest(), "ZVK+" + QByteArray(c.name) + "?");
    }
}

class EveryGroup : public ExchangeFixture, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(EveryGroup, ReadWriteAndNoAcknowledgement) {
    const GroupCase& c = GetParam();
    const QByteArray name = c.name;
    cableConfigLink();
    // Only IMEI_MODEMA replies without CRC framing; every other group's reply goes through
    // crcFramed.
    const bool hasCrc = c.group != Group::IMEI_MODEMA;
    const QByteArray reply = name + "=" + c.replyData;
    bool busyInWait = false;
    // The fake peer answers this group's read request with the reply line and acknowledges a write
    // with ZVKOK. On every line it also records whether the tool was busy with its progress
    // visible while waiting.
    peer.onAnyLine([&](const QByteArray& line) {
        busyInWait = state.Busy() && ui.progressVisible;
        if (line == "ZVK+" + name + "?")
            peer.write((hasCrc ? crcFramed(reply) : reply) + "\r\n");
        else if (line.startsWith("ZVK+" + name + "="))
            peer.write("ZVKOK\r\n");
    });

    const auto read = exchange.read(c.group);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(peer.received(), "ZVK+" + name + "?\r\n") << "the bare request, no CRC, CR LF";
    EXPECT_TRUE(read->ok) << read->outcome.toStdString();
    EXPECT_EQ(read->values, c.read);
    EXPECT_TRUE(busyInWait);
    {
        SCOPED_TRACE("read");
        expectFramed(QString::fromUtf8(c.texts.readStart), QString::fromUtf8(c.texts.readSuccess));
    }

    // Clearing the recorder and the received bytes lets the write be judged on its own.
    ui = RecorderUi();
    peer.clearReceived();
    busyInWait = false;
    const auto write = exchange.write(c.group, c.write);
    // A null writeStart text marks a read-only group. For such a group, write returns no value and
    // nothing may be shown or sent.
    if (!c.texts.writeStart) {
        EXPECT_FALSE(write.has_value()) << "a read-only group has no write";
        expectNothingHappened();
        return;
    }
    ASSERT_TRUE(write.has_value());
    // Unlike the read request, the write goes out CRC-framed and is built from c.write.
    EXPECT_EQ(peer.received(), crcFramed("ZVK+" + name + "=" + c.writeData) + "\r\n");
    EXPECT_TRUE(write->ok) << write->outcome.toStdString();
    EXPECT_TRUE(busyInWait);
    {
        SCOPED_TRACE("write");
        expectFramed(QString::fromUtf8(c.texts.writeStart), QString::fromUtf8(c.texts.writeSuccess));
    }
    // Only SRVAPN, CONSRV and LAN ask for confirmation before writing.
    const bool asks = c.group == Group::SRVAPN || c.group == Group::CONSRV || c.group == Group::LAN;
    EXPECT_EQ(ui.boxes, asks ? QStringList{QStringLiteral("confirm:") + ConfirmWrite} : QStringList());

    // Cancel in the progress window while the write waits for its acknowledgement.
    ui = RecorderUi();
    // Without an acknowledgement the outcome must be the noAck text, and the link must not be
    // ended.
    cancelOnFirstLine();
    const auto cancelled = exchange.write(c.group, c.write);
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_FALSE(cancelled->ok);
    {
        SCOPED_TRACE("cancelled");
        expectFramed(QString::fromUtf8(c.texts.writeStart), QString::fromUtf8(c.texts.noAck));
    }
    EXPECT_EQ(linkEnded, 0);
}

// Each instance is named after its group's name.
INSTANTIATE_TEST_SUITE_P(Groups, EveryGroup, ::testing::ValuesIn(Groups),
                         [](const ::testing::TestParamInfo<GroupCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
