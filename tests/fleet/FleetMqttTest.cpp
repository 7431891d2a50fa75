// The fleet publishing to a real Mosquitto: a controller's retained state carries what its block
// said and follows it to its departure, its events arrive as they happen, the node's availability
// is a retained message with a last will, a broker that goes away and comes back fresh gets what
// waited (within the queue's bound, drops counted) and the states again, while the polls go on;
// and the broker's users are honoured.

#include "FleetFixture.h"
#include "MosquittoBroker.h"
#include "fleet/MqttPublisher.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>

using namespace zvk;
using namespace zvk::fleet;
using namespace zvk::test;

namespace {

// Box 1's inputs all well (door closed, detectors normal and connected), or its door open.
QJsonObject json(const MqttMessage& m) {
    return QJsonDocument::fromJson(m.payload).object();
}

double t1Of(const MqttMessage& m) {
    return json(m).value(QStringLiteral("temperatures")).toObject().value(QStringLiteral("t1_1")).toDouble();
}

bool connected(const MqttMessage& m) {
    return json(m).value(QStringLiteral("connected")).toBool();
}

QStringList alarmTexts(const MqttMessage& m) {
    QStringList out;
    for (const QJsonValue& a : json(m).value(QStringLiteral("alarms")).toArray())
        out << a.toObject().value(QStringLiteral("text")).toString();
    return out;
}

} // namespace

class FleetMqttBroker : public FleetFixture {
protected:
    void SetUp() override {
        FleetFixture::SetUp();
        if (!QFile::exists(MosquittoExe))
            return;
        config.http.enabled = false;
    }
    void useBroker(const MosquittoBroker& broker) {
        config.mqtt.enabled = true;
        config.mqtt.host = QStringLiteral("127.0.0.1");
        config.mqtt.port = broker.port;
    }
    const QByteArray nodeTopic = "zvk35/node/test-node/online";
};

TEST_F(FleetMqttBroker, StatesEventsAndTheNodeReachTheBroker) {
    ZVK_NEED_MOSQUITTO();
    MosquittoBroker broker;
    MqttSubscriber watcher(broker.port);
    ASSERT_TRUE(watcher.waitSubscribed());
    useBroker(broker);
    startService();
    ASSERT_TRUE(watcher.waitFor(nodeTopic, [](const MqttMessage& m) { return m.payload == "online"; }));

    auto controller = std::make_unique<TcpClient>(port());
    controller->answerStatus(siteBlock(3003, 17).reply() + "\r\n");
    const auto state = watcher.waitFor("zvk35/3003/state", [](const MqttMessage& m) { return t1Of(m) == 17; });
    ASSERT_TRUE(state);
    const QJsonObject o = json(*state);
    EXPECT_EQ(o.value(QStringLiteral("id")).toString(), QStringLiteral("3003"));
    EXPECT_TRUE(o.value(QStringLiteral("connected")).toBool());
    EXPECT_EQ(o.value(QStringLiteral("address")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(o.value(QStringLiteral("firmware")).toString(), QStringLiteral("20.20.1"));
    EXPECT_TRUE(o.value(QStringLiteral("last_poll")).toString().endsWith(QLatin1Char('Z')));
    EXPECT_EQ(o.value(QStringLiteral("temperatures")).toObject().value(QStringLiteral("t1_2")).toDouble(), 18);
    EXPECT_EQ(o.value(QStringLiteral("voltages")).toObject().value(QStringLiteral("c")).toDouble(), 231);
    EXPECT_TRUE(alarmTexts(*state).isEmpty());
    // Published after its block was committed: the store has it.
    EXPECT_FALSE(blocksOf(3003).isEmpty());

    // The door opens: the event, then a state that shows the alarm.
    controller->answerStatus(siteBlock(3003, 17, DoorOpenInputs).reply() + "\r\n");
    const auto event = watcher.waitFor("zvk35/3003/event", [](const MqttMessage& m) {
        return json(m).value(QStringLiteral("indicator")).toString() == QStringLiteral("SG1.1");
    });
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->retained);
    EXPECT_EQ(json(*event).value(QStringLiteral("level")).toString(), QStringLiteral("alarm"));
    EXPECT_EQ(json(*event).value(QStringLiteral("text")).toString(), QStringLiteral("Дверь открыта"));
    EXPECT_EQ(json(*event).value(QStringLiteral("controller")).toString(), QStringLiteral("3003"));
    ASSERT_TRUE(watcher.waitFor("zvk35/3003/state", [](const MqttMessage& m) {
        return alarmTexts(m) == QStringList{QStringLiteral("Дверь открыта")};
    }));

    // A subscriber that comes later gets the last state at once, retained.
    {
        MqttSubscriber late(broker.port, "zvk35/3003/state");
        const auto retained = late.waitFor("zvk35/3003/state", [](const MqttMessage&) { return true; });
        ASSERT_TRUE(retained);
        EXPECT_TRUE(retained->retained);
        EXPECT_EQ(alarmTexts(*retained), QStringList{QStringLiteral("Дверь открыта")});
    }

    // It leaves: its state says so.
    controller.reset();
    ASSERT_TRUE(watcher.waitFor("zvk35/3003/state", [](const MqttMessage& m) { return !connected(m); }));
    ASSERT_TRUE(watcher.waitFor("zvk35/3003/event", [](const MqttMessage& m) {
        return json(m).value(QStringLiteral("kind")).toString() == QStringLiteral("disconnect");
    }));

    // A clean stop says offline itself; every message taken was acknowledged.
    service->stop();
    const auto offline = watcher.waitFor(nodeTopic, [](const MqttMessage& m) { return m.payload == "offline"; });
    ASSERT_TRUE(offline);
    EXPECT_GT(service->stats().mqttQueued.load(), 3);
    EXPECT_EQ(service->stats().mqttSent.load(), service->stats().mqttQueued.load());
    EXPECT_EQ(service->stats().mqttDropped.load(), 0);
}

TEST_F(FleetMqttBroker, TheBrokerAwayAndBackGetsWhatWaitedWithinTheBoundAndTheStatesAgain) {
    ZVK_NEED_MOSQUITTO();
    MosquittoBroker broker;
    useBroker(broker);
    constexpr int Bound = 8;
    config.mqtt.maxQueue = Bound;
    startService();
    constexpr int Count = 4;
    std::vector<std::unique_ptr<TcpClient>> controllers;
    for (int i = 0; i < Count; ++i) {
        controllers.push_back(std::make_unique<TcpClient>(port()));
        controllers.back()->answerStatus(siteBlock(100 + i, 20 + i).reply() + "\r\n");
    }
    FleetStats& stats = service->stats();
    ASSERT_TRUE(pumpUntil([&] { return stats.mqttSent.load() >= Count && stats.mqttWaiting.load() == 0; }, 10000));

    broker.stop();
    const qint64 storedBefore = stats.storedBlocks.load();
    ASSERT_TRUE(pumpUntil([&] { return stats.mqttConnected.load() == 0; }, 10000));
    // While it is away the polls go on and are stored; more waits than the queue holds.
    ASSERT_TRUE(pumpUntil([&] { return stats.mqttDropped.load() >= 4; }, 15000));
    EXPECT_GE(stats.storedBlocks.load(), storedBefore + 2 * Count);
    EXPECT_LE(stats.mqttWaiting.load(), Bound);
    // The states of the last poll before the broker comes back: what the broker must end with.
    for (int i = 0; i < Count; ++i)
        controllers[std::size_t(i)]->answerStatus(siteBlock(100 + i, 40 + i).reply() + "\r\n");
    const qint64 sentBefore = stats.mqttSent.load();

    // Back, fresh: it remembers nothing.
    ASSERT_TRUE(broker.start());
    MqttSubscriber watcher(broker.port);
    ASSERT_TRUE(watcher.waitSubscribed());
    ASSERT_TRUE(pumpUntil([&] { return stats.mqttConnected.load() == 1; }, 15000));
    ASSERT_TRUE(pumpUntil([&] { return stats.mqttSent.load() >= sentBefore + Bound; }, 10000))
        << "what waited is delivered";
    // Every controller's retained state is there again, with its latest values, for anyone who
    // subscribes now.
    {
        MqttSubscriber late(broker.port);
        for (int i = 0; i < Count; ++i) {
            const QByteArray topic = MqttPublisher::stateTopic(100 + i);
            ASSERT_TRUE(late.waitFor(topic, [&](const MqttMessage& m) { return m.retained && t1Of(m) == 40 + i; }))
                << topic.toStdString();
        }
        EXPECT_TRUE(late.waitFor(nodeTopic, [](const MqttMessage& m) { return m.payload == "online"; }));
    }
    // Every message taken was delivered or counted as dropped.
    ASSERT_TRUE(pumpUntil([&] { return stats.mqttWaiting.load() == 0; }, 10000));
    service->stop();
    EXPECT_EQ(stats.mqttQueued.load(), stats.mqttSent.load() + stats.mqttDropped.load());
}

TEST_F(FleetMqttBroker, TheBrokersUsersAreHonoured) {
    ZVK_NEED_MOSQUITTO();
    MosquittoBroker broker({QStringLiteral("fleet:right-secret"), QStringLiteral("watcher:watch")});
    MqttSubscriber watcher(broker.port, "zvk35/#", "watcher", "watch");
    ASSERT_TRUE(watcher.waitSubscribed());
    useBroker(broker);
    config.mqtt.user = QStringLiteral("fleet");

    struct Case {
        const char* password;
        qint32 controller;
        bool accepted;
    };
    for (const Case c : {Case{"wrong-secret", 77, false}, Case{"right-secret", 78, true}}) {
        SCOPED_TRACE(c.password);
        config.mqtt.password = QString::fromLatin1(c.password);
        startService();
        TcpClient controller(port());
        controller.answerStatus(siteBlock(c.controller, 21).reply() + "\r\n");
        ASSERT_TRUE(waitBlocks(c.controller, 2));
        const bool published = watcher
                                   .waitFor(MqttPublisher::stateTopic(c.controller),
                                            [](const MqttMessage& m) { return t1Of(m) == 21; },
                                            c.accepted ? 10000 : 1500)
                                   .has_value();
        EXPECT_EQ(published, c.accepted);
        EXPECT_EQ(service->stats().mqttConnected.load(), c.accepted ? 1 : 0);
        EXPECT_EQ(service->stats().mqttConnections.load(), c.accepted ? 1 : 0);
        service->stop();
        service.reset();
    }
}

TEST_F(FleetMqttBroker, AKilledNodeIsShownOfflineByItsLastWill) {
    ZVK_NEED_MOSQUITTO();
    MosquittoBroker broker;
    MqttSubscriber watcher(broker.port);
    ASSERT_TRUE(watcher.waitSubscribed());
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 listen = probe.serverPort();
    probe.close();
    QProcess node;
    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start(QStringLiteral(ZVK_FLEET_EXE),
               {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(listen),
                QStringLiteral("--db"), config.db, QStringLiteral("--http"), QStringLiteral("off"),
                QStringLiteral("--node"), QStringLiteral("doomed"), QStringLiteral("--poll"), QStringLiteral("1"),
                QStringLiteral("--mqtt"), QStringLiteral("mqtt://127.0.0.1:%1").arg(broker.port)});
    ASSERT_TRUE(node.waitForStarted(5000));
    const QByteArray topic = MqttPublisher::nodeTopic(QStringLiteral("doomed"));
    ASSERT_TRUE(watcher.waitFor(topic, [](const MqttMessage& m) { return m.payload == "online"; }));
    std::unique_ptr<TcpClient> controller;
    ASSERT_TRUE(pumpUntil(
        [&] {
            if (!controller || controller->socket.state() == QAbstractSocket::UnconnectedState) {
                controller = std::make_unique<TcpClient>(listen);
                controller->answerStatus(siteBlock(55, 30).reply() + "\r\n");
            }
            return !watcher.on("zvk35/55/state").isEmpty();
        },
        10000));

    ::kill(pid_t(node.processId()), SIGKILL);
    node.waitForFinished(5000);
    const auto will = watcher.waitFor(topic, [](const MqttMessage& m) { return m.payload == "offline"; });
    ASSERT_TRUE(will);
    MqttSubscriber late(broker.port);
    EXPECT_TRUE(late.waitFor(topic, [](const MqttMessage& m) { return m.retained && m.payload == "offline"; }));
}

TEST_F(FleetMqttBroker, OverTlsTheBrokerIsTrustedOnlyThroughTheGivenAuthority) {
    ZVK_NEED_MOSQUITTO();
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed (scripts/setup.sh installs it)";
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("broker.pem"));
    const QString key = dir.filePath(QStringLiteral("broker.key"));
    QProcess make;
    make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                         QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                         QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                         QStringLiteral("-out"), cert});
    ASSERT_TRUE(make.waitForFinished(30000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    MosquittoBroker broker({}, cert, key);
    MqttSubscriber watcher(broker.port);
    ASSERT_TRUE(watcher.waitSubscribed());
    useBroker(broker);
    config.mqtt.tls = true;
    config.mqtt.port = broker.tlsPort;

    // The system's authorities do not know the broker's certificate; the one given does.
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted ? "trusted" : "untrusted");
        config.mqtt.caFile = trusted ? cert : QString();
        const qint32 id = trusted ? 91 : 90;
        startService();
        TcpClient controller(port());
        controller.answerStatus(siteBlock(id, 23).reply() + "\r\n");
        ASSERT_TRUE(waitBlocks(id, 1));
        const bool published = watcher
                                   .waitFor(MqttPublisher::stateTopic(id),
                                            [](const MqttMessage& m) { return t1Of(m) == 23; }, trusted ? 10000 : 1500)
                                   .has_value();
        EXPECT_EQ(published, trusted);
        EXPECT_EQ(service->stats().mqttConnections.load(), trusted ? 1 : 0);
        service->stop();
        service.reset();
    }
}

struct MqttOptionCase {
    const char* name;
    const char* option; // with its value, when given
    const char* value;
    const char* fileText; // a config file's lines, when given
    bool accepted;
    const char* host;
    int port;
    bool tls;
};

class FleetMqttOptions : public ::testing::TestWithParam<MqttOptionCase> {};

TEST_P(FleetMqttOptions, AreReadOrRefusedWithTheirReason) {
    const MqttOptionCase& c = GetParam();
    QTemporaryDir dir;
    QStringList args{QStringLiteral("zvk35-fleet"), QStringLiteral("serve")};
    if (c.option)
        args << QString::fromLatin1(c.option) << QString::fromLatin1(c.value);
    if (c.fileText) {
        const QString path = dir.filePath(QStringLiteral("fleet.conf"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.fileText);
        f.close();
        args << QStringLiteral("--config") << path;
    }
    const FleetCommand command = FleetCommand::parse(args);
    ASSERT_EQ(command.action == FleetCommand::Action::Serve, c.accepted) << command.text.toStdString();
    if (!c.accepted) {
        EXPECT_TRUE(command.text.contains(QLatin1String("mqtt"))) << command.text.toStdString();
        return;
    }
    const MqttConfig& m = command.config.mqtt;
    EXPECT_EQ(m.enabled, c.host != nullptr);
    if (c.fileText) {
        EXPECT_EQ(m.user, QStringLiteral("fleet"));
        EXPECT_EQ(m.password, QStringLiteral("s3cret"));
    }
    if (c.host) {
        EXPECT_EQ(m.host, QLatin1String(c.host));
        EXPECT_EQ(m.port, c.port);
        EXPECT_EQ(m.tls, c.tls);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, FleetMqttOptions,
    ::testing::Values(
        MqttOptionCase{"PlainDefaultPort", "--mqtt", "mqtt://broker.example", nullptr, true, "broker.example", 1883, false},
        MqttOptionCase{"TlsDefaultPort", "--mqtt", "mqtts://broker.example", nullptr, true, "broker.example", 8883, true},
        MqttOptionCase{"Ipv6WithPort", "--mqtt", "mqtt://[::1]:1999", nullptr, true, "::1", 1999, false},
        MqttOptionCase{"Off", "--mqtt", "off", nullptr, true, nullptr, 0, false},
        MqttOptionCase{"PasswordInTheFile", nullptr, nullptr, "mqtt = mqtts://b:8884\nmqtt-user = fleet\nmqtt-password = s3cret\n",
                       true, "b", 8884, true},
        MqttOptionCase{"OtherScheme", "--mqtt", "http://broker.example", nullptr, false, nullptr, 0, false},
        MqttOptionCase{"PortZero", "--mqtt", "mqtt://broker.example:0", nullptr, false, nullptr, 0, false},
        MqttOptionCase{"APath", "--mqtt", "mqtt://broker.example/zvk", nullptr, false, nullptr, 0, false},
        MqttOptionCase{"CredentialsInTheUrl", "--mqtt", "mqtt://fleet:s3cret@broker.example", nullptr, false,
                       nullptr, 0, false},
        MqttOptionCase{"PasswordOnTheCommandLine", "--mqtt-password", "s3cret", nullptr, false, nullptr, 0, false},
        MqttOptionCase{"QueueOfNothing", "--mqtt-queue", "0", nullptr, false, nullptr, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The config file the package ships, with each example line taken in: every key it documents is one
// the service reads, with a value it accepts.
TEST(FleetShippedConfig, EveryExampleLineIsAKeyTheServiceReads) {
    QFile shipped(QStringLiteral(ZVK_FLEET_CONF));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    static const QRegularExpression example(QStringLiteral("^#\\s*([a-z][a-z-]*\\s*=.*)$"));
    QByteArray text;
    int examples = 0;
    for (const QByteArray& line : shipped.readAll().split('\n')) {
        const auto m = example.match(QString::fromUtf8(line));
        if (m.hasMatch()) {
            text += m.captured(1).toUtf8() + '\n';
            ++examples;
        } else {
            text += line + '\n';
        }
    }
    ASSERT_GT(examples, 0);
    FleetConfig config;
    QString error;
    ASSERT_TRUE(readConfigText(text, config, &error)) << error.toStdString();
    EXPECT_TRUE(config.mqtt.enabled);
    EXPECT_EQ(config.mqtt.password, QStringLiteral("CHANGE-ME"));
}
