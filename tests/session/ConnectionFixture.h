#pragma once
// The connection control on real carriers, with the status poll it starts and stops and a modem
// behind it for the data calls.

#include "CarriersFixture.h"
#include "modem/Modem.h"
#include "session/Connection.h"
#include "status/StatusPoll.h"

#include <QTimer>
#include <memory>

namespace zvk::test {

struct ConnectionFixture : CarriersFixture {
    ConnectionFixture()
        : poll(state, engine, ui, StatusTarget{&statusView, &statusLog, nullptr}),
          connection(state, serial, tcp, engine, log, ui, StatusTarget{&statusView, &statusLog, nullptr},
                     poll) {
        // Long enough that no tick runs by itself: the tests look at whether the poll is on.
        poll.setPeriod(60);
    }
    void SetUp() override {
        CarriersFixture::SetUp();
        if (HasFatalFailure())
            return;
        // Attached after the port is open, so no probe runs unless a test opens the port again.
        modem = std::make_unique<Modem>(state, serial, engine, ui);
        connection.setDialler(modem.get());
        ASSERT_TRUE(connection.startListening(0));
        port = tcp.boundPort();
    }

    // Presses Cancel in the progress window once the peer got this line.
    void cancelAfterLine(const QByteArray& line, int delayMs = 100) {
        QObject::connect(&peer, &PtyPeer::lineArrived, &engine, [this, line, delayMs](const QByteArray& l) {
            if (l == line)
                QTimer::singleShot(delayMs, &engine, [this] { engine.abort(); });
        });
    }

    StatusPoll poll;
    QTimer& pollTimer = poll.timer();
    Connection connection;
    std::unique_ptr<Modem> modem;
    quint16 port = 0;
};

} // namespace zvk::test
