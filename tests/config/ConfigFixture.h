#pragma once
// Helpers of the configuration suites: the exchange on a serial pty peer with the listening socket
// beside it for TCP controllers. Their CRC and control values come from TextValues.h.

#include "LinkFixture.h"
#include "TcpClient.h"
#include "TextValues.h"
#include "config/Catalogue.h"
#include "config/ParameterExchange.h"
#include "link/TcpServerLink.h"

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <ostream>

namespace zvk::test {

struct ExchangeFixture : SerialFixture {
    ExchangeFixture() : tcp(log), exchange(state, engine, ui) {
        engine.setTcpLink(&tcp);
        exchange.setLinkEnder([this] {
            ++linkEnded;
            statusShownAtLinkEnd = ui.status1.size();
        });
    }
    void TearDown() override { peer.closeMaster(); }

    // A cable link in configuration mode: the controller speaks text on the pty.
    void cableConfigLink() {
        state.setCableMode(CableConfig);
        state.setLinkUp(true);
    }
    // A controller connected over TCP while the cable selector stands on Modbus.
    void tcpLink() {
        tcp.setPort(0);
        QString error;
        ASSERT_TRUE(tcp.activate(&error)) << error.toStdString();
        client = std::make_unique<TcpClient>(tcp.boundPort());
        ASSERT_TRUE(pumpUntil([&] { return tcp.clientCount() == 1; }));
        state.setCableMode(CableModbus);
        state.setLinkUp(true);
        state.setTcpLinkUp(true);
    }
    // Presses Cancel in the progress window as soon as the peer got a line.
    void cancelOnFirstLine() {
        peer.onAnyLine([this](const QByteArray&) { engine.abort(); });
    }

    // Nothing reached the user or the wire: no window, no outcome, no byte, and no box but these.
    void expectNothingHappened(const QStringList& boxes = {}) {
        pump(50);
        EXPECT_TRUE(peer.received().isEmpty()) << peer.received().toStdString();
        if (client) {
            EXPECT_TRUE(client->received.isEmpty()) << client->received.toStdString();
        }
        EXPECT_TRUE(ui.events.isEmpty()) << ui.events.join(u'|').toStdString();
        EXPECT_TRUE(ui.progress.isEmpty());
        EXPECT_TRUE(ui.status1.isEmpty());
        EXPECT_EQ(ui.boxes, boxes);
        EXPECT_FALSE(state.Busy());
    }
    // One operation ran in its frame and left it closed: the window shown once and closed, the start
    // line and the outcome in it, the outcome in status panel 1, Busy lowered.
    void expectFramed(const QString& start, const QString& outcome) {
        EXPECT_EQ(ui.events, (QStringList{QStringLiteral("show"), QStringLiteral("close")}));
        EXPECT_EQ(ui.progress, (QStringList{QString(), start, outcome}));
        EXPECT_EQ(ui.status1, QStringList{outcome});
        EXPECT_FALSE(ui.progressVisible);
        EXPECT_FALSE(state.Busy());
        EXPECT_FALSE(engine.lineInUse());
    }

    TcpServerLink tcp;
    std::unique_ptr<TcpClient> client;
    ParameterExchange exchange;
    int linkEnded = 0;
    qsizetype statusShownAtLinkEnd = -1;
};

} // namespace zvk::test
