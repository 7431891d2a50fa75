#pragma once
// Helpers of the configuration suites: a CRC of their own (so a wrong checksum in the code under test
// cannot hide behind the same code in the expectation), and the exchange on a serial pty peer with
// the listening socket beside it for TCP controllers.

#include "LinkFixture.h"
#include "TcpClient.h"
#include "config/Catalogue.h"
#include "config/ParameterExchange.h"
#include "link/TcpServerLink.h"

#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <ostream>

// Failures show texts as text, not as arrays of code units.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << bytes.toPercentEncoding(" =+-.?:$,").toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}
inline void PrintTo(const QHash<QString, QString>& values, std::ostream* os) {
    QStringList pairs;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    pairs.sort();
    *os << '{' << pairs.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace zvk::test {

// CRC-16/MODBUS bit by bit: reflected polynomial 0xA001, initial 0xFFFF.
inline std::uint16_t referenceCrc16(const QByteArray& bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? std::uint16_t((crc >> 1) ^ 0xA001u) : std::uint16_t(crc >> 1);
    }
    return crc;
}

// A text frame: the text followed by its CRC as four upper-case hex digits, high byte first.
inline QByteArray crcFramed(const QByteArray& text) {
    return text + QByteArray::number(referenceCrc16(text), 16).toUpper().rightJustified(4, '0');
}

// Values of a group's controls from alternating names and texts.
inline ParameterValues controls(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    ParameterValues values;
    for (const auto& [name, text] : pairs)
        values.insert(QString::fromLatin1(name), QString::fromUtf8(text));
    return values;
}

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
