#pragma once
// The core on real carriers: a serial link on a pty peer, the listening socket on 127.0.0.1 for real
// client sockets, the request engine, a status view and log in a temporary folder, and recorders
// for what the user sees.

#include "BlockBuilder.h"
#include "PtyPeer.h"
#include "Recorder.h"
#include "TcpClient.h"
#include "link/Frames.h"
#include "link/LinkState.h"
#include "link/OperationLog.h"
#include "link/RequestEngine.h"
#include "link/SerialLink.h"
#include "link/TcpServerLink.h"
#include "status/StatusLog.h"
#include "status/StatusView.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zvk::test {

// A status reply the decoder takes whole.
inline QByteArray statusReply() {
    return BlockBuilder().version(20, 20, 1).reply();
}

struct CarriersFixture : ::testing::Test {
    CarriersFixture() : serial(state, log), tcp(log), engine(state, serial, log) {
        log.setView(&view);
        engine.setUi(&ui);
        engine.setTcpLink(&tcp);
    }
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("LOG")));
        statusLog.setAppDir(dir.path());
        ASSERT_TRUE(peer.isValid());
        serial.setPortName(peer.slavePath());
        QString error;
        ASSERT_TRUE(serial.open(&error)) << error.toStdString();
    }
    void TearDown() override { peer.closeMaster(); }

    bool logHas(const QString& text) const { return view.texts().contains(text); }

    QTemporaryDir dir;
    LinkState state;
    OperationLog log;
    RecorderLogView view;
    RecorderUi ui;
    SerialLink serial;
    TcpServerLink tcp;
    RequestEngine engine;
    StatusView statusView;
    StatusLog statusLog;
    PtyPeer peer;
};

} // namespace zvk::test
