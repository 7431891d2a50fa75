/*
 * Tests OperationFrame, which brackets an operation on RequestEngine and a recorder UI, and
 * LinkState's readiness and caption. Constructing a frame takes the line, shows the progress
 * window with the start line and, by default, raises Busy. finish() records the outcome once in
 * status panel 1. Destruction lowers Busy and closes the window, whether or not finish() was
 * called.
 */
#include "link/OperationFrame.h"
#include "Recorder.h"
#include "link/LinkState.h"
#include "link/OperationLog.h"
#include "link/RequestEngine.h"
#include "link/SerialLink.h"

#include <gtest/gtest.h>

using namespace zvk;
using zvk::test::RecorderUi;

namespace {
// An engine on a serial link that is never opened: frames need nothing more.
struct Bench {
    LinkState state;
    OperationLog log;
    // serial and engine take state and log by reference, so those two must stay declared above
    // them.
    SerialLink serial{state, log};
    RequestEngine engine{state, serial, log};
    RecorderUi ui;
};
} // namespace

TEST(OperationFrame, FramesAnOperationAndFinishesOnEveryPath) {
    Bench b;
    auto& [state, log, serial, engine, ui] = b;
    {
        OperationFrame frame(engine, ui, QStringLiteral(" Запись параметров ..."));
        EXPECT_TRUE(state.Busy());
        EXPECT_TRUE(ui.progressVisible);
        frame.finish(QStringLiteral(" Запись параметров прошла успешно."));
        // A second finish() is ignored: status panel 1 ends with only the first outcome.
        frame.finish(QStringLiteral("twice")); // only the first outcome counts
    }
    EXPECT_FALSE(state.Busy());
    EXPECT_FALSE(ui.progressVisible);
    // The recorded progress begins with an empty entry, then the start line, then the outcome.
    EXPECT_EQ(ui.progress, (QStringList{QString(), QStringLiteral(" Запись параметров ..."),
                                        QStringLiteral(" Запись параметров прошла успешно.")}));
    EXPECT_EQ(ui.status1, QStringList{QStringLiteral(" Запись параметров прошла успешно.")});

    // An operation that returns early still lowers Busy and closes the window.
    { OperationFrame frame(engine, ui, QStringLiteral(" start")); }
    EXPECT_FALSE(state.Busy());
    EXPECT_FALSE(ui.progressVisible);
}

TEST(LinkState, GuardAndCaption) {
    LinkState s;
    // The cable selector starts at CableConfig.
    EXPECT_EQ(s.cableMode(), CableConfig) << "design value of the cable selector";
    EXPECT_FALSE(s.TextLinkReady());
    s.setLinkUp(true);
    EXPECT_TRUE(s.TextLinkReady());
    s.setCableMode(CableModbus);
    EXPECT_FALSE(s.TextLinkReady()) << "Modbus cable carries no text commands";
    s.setTcpLinkUp(true);
    // On a Modbus cable only the TCP link makes text commands possible.
    EXPECT_TRUE(s.TextLinkReady());
    EXPECT_EQ(s.RefreshConnecta(), QStringLiteral("Tarvane v2.64     CONNECT     TCP-CONNECT"));
    s.setLinkUp(false);
    EXPECT_EQ(s.RefreshConnecta(), QStringLiteral("Tarvane v2.64     TCP-CONNECT"));
    s.setTcpLinkUp(false);
    s.setModemPresent(true);
    // The cable is still Modbus and TCP is down here. With a modem present, the serial link alone
    // is ready again.
    s.setLinkUp(true);
    EXPECT_TRUE(s.TextLinkReady());
}

TEST(OperationFrame, HoldsTheLineWithOrWithoutBusy) {
    Bench b;
    auto& [state, log, serial, engine, ui] = b;
    EXPECT_FALSE(engine.lineInUse());
    {
        // The connect operation's frame: the line is taken, Busy stays as it is.
        OperationFrame frame(engine, ui, QString(), OperationFrame::Busy::Leave);
        EXPECT_FALSE(state.Busy());
        EXPECT_TRUE(engine.lineInUse());
        EXPECT_EQ(ui.progress, QStringList{QString()}) << "no start line of its own";
        frame.finish(QStringLiteral(" done"));
        EXPECT_FALSE(engine.lineInUse()) << "a finished operation frees the line at once";
    }
    {
        OperationFrame outer(engine, ui, QStringLiteral(" outer"), OperationFrame::Busy::Leave);
        {
            // The inner frame raises Busy and lowers it on exit, while the outer frame keeps the
            // line until its own scope ends.
            OperationFrame inner(engine, ui, QStringLiteral(" inner"));
            EXPECT_TRUE(state.Busy());
        }
        EXPECT_FALSE(state.Busy());
        EXPECT_TRUE(engine.lineInUse()) << "the outer operation still holds the line";
    }
    EXPECT_FALSE(engine.lineInUse());
    // With no frame open, raising Busy alone is enough for lineInUse().
    state.setBusy(true);
    EXPECT_TRUE(engine.lineInUse()) << "Busy alone (a poll tick) takes the line";
}
