// The fleet's HTTP API over real sockets against a service in this process, with controllers that
// connect to it as they would: the answers carry what the controllers sent, a malformed or oversized
// request gets its status and never ends the server, tokens guard every address but the trusted
// ones, TLS serves with a certificate made here, and the event stream delivers an alarm as it
// happens.

#include "FleetFixture.h"
#include "HttpClient.h"
#include "StoredBlocks.h"
#include "fleet/FleetConfig.h"
#include "fleet/HttpRequest.h"
#include "fleet/SqliteStore.h"
#include "fleet/TextOut.h"

#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>

using namespace zvk;
using namespace zvk::fleet;
using namespace zvk::test;

namespace {

ControllerUpdate knownController(qint32 id, qint64 seenMs) {
    ControllerUpdate u;
    u.id = id;
    u.seenMs = seenMs;
    return u;
}

QJsonObject controllerIn(const QJsonObject& list, const QString& id) {
    for (const QJsonValue& v : list.value(QStringLiteral("controllers")).toArray()) {
        if (v.toObject().value(QStringLiteral("id")).toString() == id)
            return v.toObject();
    }
    return {};
}

QStringList alarmTexts(const QJsonObject& controller) {
    QStringList out;
    for (const QJsonValue& a : controller.value(QStringLiteral("alarms")).toArray())
        out << a.toObject().value(QStringLiteral("text")).toString();
    return out;
}

} // namespace

class FleetApi : public FleetFixture {
protected:
    quint16 http() const { return service->httpPort(); }
    // Waits until the list shows the controller with at least one poll.
    QJsonObject waitListed(const QString& id) {
        QJsonObject found;
        pumpUntil(
            [&] {
                HttpClient c(http());
                const auto r = c.get("/api/controllers");
                found = r ? controllerIn(r->json(), id) : QJsonObject();
                return !found.isEmpty() && !found.value(QStringLiteral("last_poll")).isNull();
            },
            10000);
        return found;
    }
};

TEST_F(FleetApi, TheListAndTheDetailCarryWhatEachControllerSent) {
    startService();
    TcpClient a(port());
    TcpClient b(port(), "127.0.0.2");
    a.answerStatus(siteBlock(1001, 11).reply() + "\r\n");
    // Door open; and the module of box 1's first sensor unreachable: "No sensor", no value.
    BlockBuilder second = siteBlock(2002, 44, 0x0FFA & ~0x0010);
    second.set(33, 0xFB);
    b.answerStatus(second.reply() + "\r\n");

    const QJsonObject first = waitListed(QStringLiteral("1001"));
    const QJsonObject other = waitListed(QStringLiteral("2002"));
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    EXPECT_TRUE(first.value(QStringLiteral("connected")).toBool());
    EXPECT_EQ(first.value(QStringLiteral("address")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(other.value(QStringLiteral("address")).toString(), QStringLiteral("127.0.0.2"));
    EXPECT_EQ(first.value(QStringLiteral("firmware")).toString(), QStringLiteral("20.20.1"));
    const QJsonObject t1 = first.value(QStringLiteral("temperatures")).toObject();
    EXPECT_EQ(t1.value(QStringLiteral("t1_1")).toDouble(), 11);
    EXPECT_EQ(t1.value(QStringLiteral("t1_2")).toDouble(), 12);
    EXPECT_EQ(first.value(QStringLiteral("voltages")).toObject().value(QStringLiteral("c")).toDouble(), 231);
    EXPECT_LT(first.value(QStringLiteral("last_poll_age")).toDouble(), 5);
    EXPECT_TRUE(alarmTexts(first).isEmpty()) << alarmTexts(first).join(QLatin1Char(',')).toStdString();

    EXPECT_EQ(other.value(QStringLiteral("temperatures")).toObject().value(QStringLiteral("t1_2")).toDouble(), 45);
    EXPECT_TRUE(other.value(QStringLiteral("temperatures")).toObject().value(QStringLiteral("t1_1")).isNull());
    ASSERT_EQ(alarmTexts(other), QStringList{QStringLiteral("Дверь открыта")});
    const QJsonObject door = other.value(QStringLiteral("alarms")).toArray().at(0).toObject();
    EXPECT_EQ(door.value(QStringLiteral("colour")).toString(), QStringLiteral("#ff6464"));
    EXPECT_EQ(door.value(QStringLiteral("indicator")).toString(), QStringLiteral("SG1.1"));

    // The detail: every field, and the tabs' groups with their texts and colours.
    HttpClient c(http());
    const auto detail = c.get("/api/controllers/2002");
    ASSERT_TRUE(detail);
    ASSERT_EQ(detail->status, 200) << detail->body.toStdString();
    const QJsonObject d = detail->json();
    EXPECT_EQ(d.value(QStringLiteral("fields")).toObject().value(QStringLiteral("identifier")).toDouble(), 2002);
    const QJsonObject values = d.value(QStringLiteral("fields")).toObject();
    EXPECT_EQ(values.value(QStringLiteral("voltage_a")).toDouble(), 228);
    // The headline battery voltage is the plant's, whichever plant the block describes.
    const QJsonValue battery = values.value(QStringLiteral("battery_voltage")).isNull()
                                   ? values.value(QStringLiteral("dcs_total_voltage"))
                                   : values.value(QStringLiteral("battery_voltage"));
    EXPECT_EQ(other.value(QStringLiteral("battery_voltage")), battery);
    EXPECT_EQ(d.value(QStringLiteral("block")).toObject().value(QStringLiteral("line")).toString().toLatin1(),
              second.reply());
    const QJsonArray tabs = d.value(QStringLiteral("tabs")).toArray();
    ASSERT_EQ(tabs.size(), 2);
    EXPECT_EQ(tabs[0].toObject().value(QStringLiteral("tab")).toString(), QStringLiteral("Текущее состояние"));
    const QJsonArray groups = tabs[0].toObject().value(QStringLiteral("groups")).toArray();
    ASSERT_EQ(groups.size(), 8);
    const QJsonObject inputs = groups[0].toObject();
    EXPECT_EQ(inputs.value(QStringLiteral("caption")).toString(), QStringLiteral("Состояние дискретных входов бокса № 1"));
    const QJsonObject row1 = inputs.value(QStringLiteral("rows")).toArray().at(0).toObject();
    EXPECT_EQ(row1.value(QStringLiteral("cells")).toArray().at(1).toString(), QStringLiteral("Дверь открыта"));
    EXPECT_EQ(row1.value(QStringLiteral("colours")).toArray().at(1).toString(), QStringLiteral("#ff6464"));
    EXPECT_EQ(row1.value(QStringLiteral("level")).toString(), QStringLiteral("alarm"));
    const QJsonObject box1 = groups[3].toObject(); // SG3, temperatures of box 1
    EXPECT_EQ(box1.value(QStringLiteral("grid")).toString(), QStringLiteral("SG3"));
    const QJsonArray temperatureRows = box1.value(QStringLiteral("rows")).toArray();
    EXPECT_EQ(temperatureRows.at(0).toObject().value(QStringLiteral("cells")).toArray().at(1).toString(),
              QStringLiteral("No sensor"));
    EXPECT_EQ(temperatureRows.at(1).toObject().value(QStringLiteral("cells")).toArray().at(1).toString(),
              QStringLiteral("45"));
    bool panels = false;
    for (const QJsonValue& i : box1.value(QStringLiteral("indicators")).toArray())
        panels = panels || i.toObject().value(QStringLiteral("name")).toString() == QStringLiteral("НАП");
    EXPECT_TRUE(panels) << "the climate panels beside box 1's grid";

    // What the metrics say of the same controllers.
    const auto metrics = c.get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->header("content-type"), QByteArray("text/plain; version=0.0.4; charset=utf-8"));
    for (const char* line :
         {"zvk35_controller_up{controller=\"1001\"} 1\n",
          "zvk35_controller_temperature_celsius{controller=\"1001\",sensor=\"t1_1\"} 11\n",
          "zvk35_controller_ac_voltage_volts{controller=\"2002\",phase=\"b\"} 229\n",
          "zvk35_controller_alarm{controller=\"2002\",indicator=\"SG1.1\",name=\"Дверь открыта\"} 1\n",
          "zvk35_controller_active_alarms{controller=\"1001\"} 0\n", "# TYPE zvk35_poll_duration_seconds histogram\n",
          "zvk35_poll_duration_seconds_bucket{le=\"+Inf\"} "})
        EXPECT_TRUE(metrics->body.contains(line)) << line;
    EXPECT_FALSE(metrics->body.contains("{controller=\"2002\",sensor=\"t1_1\"}")) << "no value behind No sensor";
}

TEST_F(FleetApi, UnknownControllersAndPathsAndBadParametersAreRefusedAsJson) {
    {
        QString error;
        auto store = SqliteStore::open(config.db, &error);
        ASSERT_TRUE(store) << error.toStdString();
        StoreBatch batch;
        batch.controllers.append(knownController(7, 1000));
        ASSERT_TRUE(store->write(batch, nullptr));
    }
    startService();
    HttpClient c(http());
    const struct {
        const char* target;
        int status;
        const char* says;
    } cases[] = {
        {"/api/controllers/999", 404, "no controller 999"},
        {"/api/controllers/abc", 404, "no such resource"},
        {"/api/controllers/7/nothing", 404, "no such resource"},
        {"/nothing", 404, "no such resource"},
        {"/api/controllers/7/history?from=yesterday", 400, "parameter from"},
        {"/api/controllers/7/history?from=2026-12-13T10:00:00Z&to=2026-12-13T09:00:00Z", 400, "parameter to"},
        {"/api/controllers/7/history?step=0", 400, "parameter step"},
        {"/api/controllers/7/history?step=0.001&from=2026-01-01&to=2026-12-01", 400, "parameter step"},
        {"/api/controllers/7/history?fields=t1_1,nonsense", 400, "no field \\\"nonsense\\\""},
        {"/api/controllers/7/history?format=xml", 400, "parameter format"},
        {"/api/controllers/999/history", 404, "no controller 999"},
        {"/api/events?limit=0", 400, "parameter limit"},
        {"/api/events?since=0&after_id=3", 400, "not both"},
        {"/api/events?controller=x", 400, "parameter controller"},
        {"/api/events/stream?after_id=-1", 400, "parameter after_id"},
    };
    for (const auto& k : cases) {
        const auto r = c.get(k.target);
        ASSERT_TRUE(r) << k.target;
        EXPECT_EQ(r->status, k.status) << k.target;
        EXPECT_EQ(r->header("content-type"), QByteArray("application/json")) << k.target;
        EXPECT_TRUE(r->json().value(QStringLiteral("error")).isString()) << k.target;
        EXPECT_TRUE(r->body.contains(k.says)) << k.target << ": " << r->body.toStdString();
    }
    // A known controller without blocks has a detail and an empty history.
    const auto detail = c.get("/api/controllers/7");
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->status, 200);
    EXPECT_TRUE(detail->json().value(QStringLiteral("block")).isNull());
}

TEST_F(FleetApi, HistoryIsReducedToMinAndMaxPerStepInJsonAndCsv) {
    // A controller's blocks stored an hour long, one a minute, t1_1 going 21..25 and around again.
    const qint64 start = QDateTime::fromString(QStringLiteral("2026-12-13T10:00:00Z"), Qt::ISODate).toMSecsSinceEpoch();
    {
        QString error;
        auto store = SqliteStore::open(config.db, &error);
        ASSERT_TRUE(store) << error.toStdString();
        StoreBatch batch;
        batch.controllers.append(knownController(42, start));
        for (int m = 0; m < 60; ++m)
            batch.blocks.append(fleet::test::decodedBlock(42, start + m * 60000, m));
        ASSERT_TRUE(store->write(batch, nullptr));
    }
    startService();
    HttpClient c(http());
    // Ten-minute steps: each holds ten blocks, t1_1 from 21 to 25.
    const auto reduced = c.get("/api/controllers/42/history?from=2026-12-13T10:00:00Z&to=2026-12-13T11:00:00Z"
                               "&fields=t1_1,voltage_a&step=600");
    ASSERT_TRUE(reduced);
    ASSERT_EQ(reduced->status, 200) << reduced->body.toStdString();
    const QJsonObject h = reduced->json();
    EXPECT_TRUE(h.value(QStringLiteral("reduced")).toBool());
    const QJsonArray points = h.value(QStringLiteral("points")).toArray();
    ASSERT_EQ(points.size(), 6);
    const QJsonObject p0 = points[0].toObject();
    EXPECT_EQ(p0.value(QStringLiteral("time")).toString(), QStringLiteral("2026-12-13T10:00:00.000Z"));
    EXPECT_EQ(p0.value(QStringLiteral("count")).toInt(), 10);
    EXPECT_EQ(p0.value(QStringLiteral("min")).toArray().at(0).toDouble(), 21);
    EXPECT_EQ(p0.value(QStringLiteral("max")).toArray().at(0).toDouble(), 25);
    EXPECT_EQ(p0.value(QStringLiteral("min")).toArray().at(1).toDouble(), 228);
    EXPECT_EQ(p0.value(QStringLiteral("max")).toArray().at(1).toDouble(), 231);

    // The same as CSV, asked for by Accept.
    const auto csv = c.get("/api/controllers/42/history?from=2026-12-13T10:00:00Z&to=2026-12-13T11:00:00Z"
                           "&fields=t1_1&step=600",
                           "Accept: text/csv\r\n");
    ASSERT_TRUE(csv);
    EXPECT_EQ(csv->header("content-type"), QByteArray("text/csv; charset=utf-8"));
    const QList<QByteArray> lines = csv->body.split('\n');
    EXPECT_EQ(lines.value(0), QByteArray("time,count,t1_1_min,t1_1_max\r"));
    EXPECT_EQ(lines.value(1), QByteArray("2026-12-13T10:00:00.000Z,10,21,25\r"));

    // Fewer blocks than steps: every block as it is, format=csv.
    const auto plain = c.get("/api/controllers/42/history?from=2026-12-13T10:00:00Z&to=2026-12-13T10:03:00Z"
                             "&fields=t1_1,t1_2&format=csv");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->body, QByteArray("time,t1_1,t1_2\r\n2026-12-13T10:00:00.000Z,21,19\r\n"
                                      "2026-12-13T10:01:00.000Z,22,19\r\n2026-12-13T10:02:00.000Z,23,19\r\n"));
    // Without fields, the temperatures; without a step, about 1 920 steps over the range.
    const auto defaults = c.get("/api/controllers/42/history?from=2026-12-13T10:00:00Z&to=2026-12-14T10:00:00Z");
    ASSERT_TRUE(defaults);
    const QJsonObject d = defaults->json();
    EXPECT_EQ(d.value(QStringLiteral("fields")).toArray().size(), 12);
    EXPECT_EQ(d.value(QStringLiteral("step")).toDouble(), 45);
    EXPECT_EQ(d.value(QStringLiteral("points")).toArray().size(), 60);
}

struct RawCase {
    const char* name;
    QByteArray bytes;
    int status;
};

class FleetApiRaw : public FleetApi, public ::testing::WithParamInterface<RawCase> {};

TEST_P(FleetApiRaw, IsAnsweredWithItsStatusAndTheServerGoesOn) {
    config.http.requestTimeoutMs = 400;
    startService();
    {
        HttpClient c(http());
        c.send(GetParam().bytes);
        const auto r = c.readReply(5000);
        ASSERT_TRUE(r) << "no answer";
        EXPECT_EQ(r->status, GetParam().status) << r->body.toStdString();
        EXPECT_TRUE(r->json().value(QStringLiteral("error")).isString()) << r->body.toStdString();
        if (r->status != 405) {
            EXPECT_EQ(r->header("connection"), QByteArray("close"));
            EXPECT_TRUE(c.waitClosed(5000)) << "a refused connection is closed";
        } else {
            EXPECT_EQ(r->header("allow"), QByteArray("GET, HEAD"));
        }
    }
    HttpClient after(http());
    const auto r = after.get("/api/controllers");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, FleetApiRaw,
    ::testing::Values(
        RawCase{"Garbage", QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 400},
        RawCase{"NoVersion", "GET /api/controllers\r\n\r\n", 400},
        RawCase{"HeaderWithoutColon", "GET / HTTP/1.1\r\nHost test\r\n\r\n", 400},
        RawCase{"NoHost", "GET /metrics HTTP/1.1\r\n\r\n", 400},
        RawCase{"FoldedHeader", "GET / HTTP/1.1\r\nHost: a\r\n  folded\r\n\r\n", 400},
        RawCase{"HugeHeader", "GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + QByteArray(40 * 1024, 'x') + "\r\n\r\n", 431},
        RawCase{"ManyHeaders", "GET / HTTP/1.1\r\nHost: a\r\n" + QByteArray("X: y\r\n").repeated(200) + "\r\n", 431},
        RawCase{"LongRequestLine", "GET /" + QByteArray(9000, 'a') + " HTTP/1.1\r\nHost: a\r\n\r\n", 414},
        RawCase{"RequestLineWithoutEnd", "GET /" + QByteArray(9000, 'a'), 414},
        RawCase{"Body", "GET /api/controllers HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhello", 413},
        RawCase{"ChunkedBody", "GET / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 413},
        RawCase{"Post", "POST /api/controllers HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", 405},
        RawCase{"Http2", "GET / HTTP/2.0\r\nHost: a\r\n\r\n", 505},
        RawCase{"BadEscape", "GET /api/%zz HTTP/1.1\r\nHost: a\r\n\r\n", 400},
        RawCase{"Unterminated", "GET /api/controllers HTTP/1.1\r\nHost: a\r\n", 408}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FleetApi, KeepsTheConnectionAcrossRequestsAndAnswersHeadWithoutABody) {
    startService();
    HttpClient c(http());
    const auto head = c.request("/api/fields", {}, "HEAD");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    const qsizetype length = head->header("content-length").toLongLong();
    EXPECT_GT(length, 100);
    // Two requests in one write (pipelined), on the same connection as the HEAD.
    c.send("GET /api/fields HTTP/1.1\r\nHost: a\r\n\r\nGET /api/events HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    const auto fields = c.readReply();
    const auto events = c.readReply();
    ASSERT_TRUE(fields && events);
    EXPECT_EQ(fields->body.size(), length);
    EXPECT_EQ(events->status, 200);
    EXPECT_EQ(events->header("connection"), QByteArray("close"));
    EXPECT_TRUE(c.waitClosed());
}

TEST_F(FleetApi, ConnectionsBeyondTheCapAreTurnedAwayAndTheOthersServed) {
    config.http.maxConnections = 2;
    startService();
    HttpClient first(http());
    HttpClient second(http());
    ASSERT_TRUE(first.get("/api/fields"));
    ASSERT_TRUE(second.get("/api/fields"));
    HttpClient third(http());
    third.send("GET /api/fields HTTP/1.1\r\nHost: a\r\n\r\n");
    const auto refused = third.readReply(5000);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->json().value(QStringLiteral("error")).toString(), QStringLiteral("too many connections to the API"));
    EXPECT_TRUE(third.waitClosed());
    const auto still = first.get("/api/fields");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 200);
}

TEST_F(FleetApi, OtherAddressesNeedAValidTokenAndTheTrustedOnesNone) {
    config.http.access.trusted = *AllowList::parse(QStringLiteral("127.0.0.1"));
    config.http.access.tokens = {ApiToken{QStringLiteral("wall"), "w4ll-screen-0123456789", ApiRole::Read}};
    startService();
    const struct {
        const char* name;
        const char* from;
        QByteArray headers;
        int status;
        QByteArray challenge;
    } cases[] = {
        {"trusted, no token", "127.0.0.1", {}, 200, {}},
        {"other, no token", "127.0.0.2", {}, 401, "Bearer realm=\"zvk35-fleet\""},
        {"other, wrong token", "127.0.0.2", "Authorization: Bearer w4ll-screen-0123456780\r\n", 401,
         "Bearer realm=\"zvk35-fleet\", error=\"invalid_token\""},
        {"other, token of another scheme", "127.0.0.2", "Authorization: Basic dzRsbDp4\r\n", 401,
         "Bearer realm=\"zvk35-fleet\", error=\"invalid_token\""},
        {"other, right token", "127.0.0.2", "Authorization: Bearer w4ll-screen-0123456789\r\n", 200, {}},
        {"other, right token, scheme in lower case", "127.0.0.3", "Authorization: bearer w4ll-screen-0123456789\r\n",
         200, {}},
    };
    for (const auto& k : cases) {
        for (const char* target : {"/api/controllers", "/metrics", "/nothing"}) {
            HttpClient c(http(), k.from);
            const auto r = c.get(target, k.headers);
            ASSERT_TRUE(r) << k.name;
            const int expected = k.status == 200 && QByteArray(target) == "/nothing" ? 404 : k.status;
            EXPECT_EQ(r->status, expected) << k.name << " " << target;
            EXPECT_EQ(r->header("www-authenticate"), k.challenge) << k.name;
        }
    }
}

TEST_F(FleetApi, ServesOverTlsWithAConfiguredCertificate) {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed (scripts/setup.sh installs it)";
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    QProcess make;
    make.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                         QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:P-256"),
                         QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                         QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                         QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                         QStringLiteral("-out"), cert});
    ASSERT_TRUE(make.waitForFinished(30000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    config.http.tlsCertificate = cert;
    config.http.tlsKey = key;
    config.http.requestTimeoutMs = 3000;
    startService();

    const QList<QSslCertificate> trusted = QSslCertificate::fromPath(cert);
    ASSERT_EQ(trusted.size(), 1);
    HttpClient secure(http(), "127.0.0.1", trusted[0]);
    const auto r = secure.get("/api/controllers");
    ASSERT_TRUE(r) << "no answer over TLS";
    EXPECT_EQ(r->status, 200);
    EXPECT_TRUE(static_cast<QSslSocket&>(secure.socket()).isEncrypted());

    // Plain HTTP on the TLS port is no handshake: the connection ends, the server goes on.
    HttpClient plain(http());
    plain.send("GET /api/controllers HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_TRUE(plain.waitClosed(8000));
    HttpClient again(http(), "127.0.0.1", trusted[0]);
    const auto r2 = again.get("/metrics");
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->status, 200);
}

TEST_F(FleetApi, TheEventStreamDeliversAnAlarmAsItHappensAndResumesFromLastEventId) {
    startService();
    TcpClient controller(port());
    controller.answerStatus(siteBlock(3003, 20).reply() + "\r\n");
    ASSERT_FALSE(waitListed(QStringLiteral("3003")).isEmpty());

    HttpClient stream(http());
    stream.send("GET /api/events/stream?controller=3003 HTTP/1.1\r\nHost: a\r\n\r\n");
    const auto head = stream.readHead();
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("content-type"), QByteArray("text/event-stream"));

    // The door opens.
    controller.answerStatus(siteBlock(3003, 20, 0x0FFA & ~0x0010).reply() + "\r\n");
    ASSERT_TRUE(stream.waitFor("\"indicator\":\"SG1.1\"", 8000)) << stream.received.toStdString();
    const qsizetype at = stream.received.indexOf("\"indicator\":\"SG1.1\"");
    const qsizetype eventStart = stream.received.lastIndexOf("id: ", at);
    const QByteArray id = stream.received.mid(eventStart + 4, stream.received.indexOf('\n', eventStart) - eventStart - 4);
    const QByteArray event = stream.received.mid(eventStart, stream.received.indexOf("\n\n", at) - eventStart);
    EXPECT_TRUE(event.contains("\"level\":\"alarm\"")) << event.toStdString();
    EXPECT_TRUE(event.contains("\"text\":\"Дверь открыта\"")) << event.toStdString();
    EXPECT_TRUE(event.contains("\"controller\":\"3003\""));

    // And closes again: a client that comes back after the opening gets the closing, not the opening.
    controller.answerStatus(siteBlock(3003, 20).reply() + "\r\n");
    ASSERT_TRUE(pumpUntil([&] {
        for (const StoredEvent& e : eventsOf(3003)) {
            if (e.indicator == QStringLiteral("SG1.1") && e.level == QStringLiteral("normal"))
                return true;
        }
        return false;
    }));
    HttpClient resumed(http());
    resumed.send("GET /api/events/stream?controller=3003 HTTP/1.1\r\nHost: a\r\nLast-Event-ID: " + id + "\r\n\r\n");
    ASSERT_TRUE(resumed.waitFor("\"text\":\"Дверь закрыта\"", 8000)) << resumed.received.toStdString();
    EXPECT_FALSE(resumed.received.contains("\"text\":\"Дверь открыта\""));

    // The same events as a list.
    HttpClient list(http());
    const auto events = list.get("/api/events?controller=3003&after_id=" + id);
    ASSERT_TRUE(events);
    EXPECT_TRUE(events->body.contains("Дверь закрыта"));
    EXPECT_GT(events->json().value(QStringLiteral("last_id")).toInteger(), id.toLongLong());
}

TEST(FleetApiConfig, TokensComeFromTheConfigFileOnlyAndTheApiAddressFromEither) {
    FleetConfig config;
    QString error;
    ASSERT_TRUE(readConfigText("http = 0.0.0.0:8080\nhttp-trusted = 10.1.0.0/16\n"
                               "token = wall:0123456789abcdef:read\ntoken = office : 0123456789abcdefXYZ : operator\n"
                               "tls-cert = /etc/zvk35/cert.pem\ntls-key = /etc/zvk35/key.pem\n",
                               config, &error))
        << error.toStdString();
    EXPECT_EQ(config.http.address, QHostAddress(QHostAddress::AnyIPv4));
    EXPECT_EQ(config.http.port, 8080);
    EXPECT_EQ(config.http.access.tokens.size(), 2);
    EXPECT_EQ(config.http.access.tokens[1].role, ApiRole::Operator);
    EXPECT_EQ(config.http.access.roleOf(QHostAddress(QStringLiteral("10.1.2.3")), {}), ApiRole::Operator);
    EXPECT_EQ(config.http.access.roleOf(QHostAddress(QStringLiteral("127.0.0.1")), {}), ApiRole::None);
    EXPECT_EQ(config.http.access.roleOf(QHostAddress(QStringLiteral("10.2.0.1")), "Bearer 0123456789abcdef"),
              ApiRole::Read);
    EXPECT_EQ(config.http.tlsKey, QStringLiteral("/etc/zvk35/key.pem"));

    const struct {
        const char* text;
        const char* says;
    } wrong[] = {
        {"token = wall:short:read\n", "at least 16"},
        {"token = wall:0123456789abcdef:admin\n", "read or operator"},
        {"token = 0123456789abcdef:read\n", "NAME:SECRET"},
        {"token = a:0123456789abcdef:read\ntoken = a:0123456789abcdeX:read\n", "twice"},
        {"http = 127.0.0.1:0\n", "http"},
        {"http-trusted = 10.0.0/8\n", "http-trusted"},
    };
    for (const auto& k : wrong) {
        FleetConfig c;
        EXPECT_FALSE(readConfigText(k.text, c, &error)) << k.text;
        EXPECT_TRUE(error.contains(QLatin1String(k.says))) << k.text << ": " << error.toStdString();
    }
    const FleetCommand onTheCommandLine = FleetCommand::parse(
        {QStringLiteral("zvk35-fleet"), QStringLiteral("serve"), QStringLiteral("--token"),
         QStringLiteral("a:0123456789abcdef:read")});
    EXPECT_EQ(onTheCommandLine.action, FleetCommand::Action::Error) << "a secret stays out of the process list";
    const FleetCommand off = FleetCommand::parse(
        {QStringLiteral("zvk35-fleet"), QStringLiteral("serve"), QStringLiteral("--http"), QStringLiteral("off")});
    EXPECT_FALSE(off.config.http.enabled);
    const FleetCommand portOnly = FleetCommand::parse(
        {QStringLiteral("zvk35-fleet"), QStringLiteral("serve"), QStringLiteral("--http"), QStringLiteral("9000")});
    EXPECT_EQ(portOnly.config.http.address, QHostAddress(QHostAddress::LocalHost)) << "PORT alone stays on the loopback";
    EXPECT_EQ(FleetCommand::parse({QStringLiteral("zvk35-fleet"), QStringLiteral("serve")}).config.http.port, 7780);
}

TEST(FleetApiText, RequestsDecodeAsTheirClientsMeantThem) {
    HttpLimits limits;
    HttpRequest r;
    qsizetype consumed = 0;
    HttpError error;
    const QByteArray two = "GET http://fleet:7780/api/events?since=2026-12-13T10%3A00%3A00Z&a+b=c+d&&flag HTTP/1.0\n"
                           "Connection: Keep-Alive\nHOST: fleet\n\nGET / HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(parseHttpRequest(two, limits, &r, &consumed, &error), HttpParse::Complete) << error.text.toStdString();
    EXPECT_EQ(r.path, QByteArray("/api/events"));
    EXPECT_EQ(r.parameter("since"), QByteArray("2026-12-13T10:00:00Z"));
    EXPECT_EQ(r.parameter("a b"), QByteArray("c d"));
    EXPECT_EQ(r.parameter("flag"), QByteArray(""));
    EXPECT_TRUE(r.keepAlive) << "HTTP/1.0 with Connection: Keep-Alive";
    EXPECT_EQ(r.header("host"), QByteArray("fleet"));
    ASSERT_EQ(parseHttpRequest(two.mid(consumed), limits, &r, &consumed, &error), HttpParse::Complete);
    EXPECT_EQ(r.path, QByteArray("/"));
    EXPECT_TRUE(r.keepAlive);
    ASSERT_EQ(parseHttpRequest("GET /a%2Fb HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", limits, &r, &consumed,
                               &error),
              HttpParse::Complete);
    EXPECT_EQ(r.path, QByteArray("/a/b"));
    EXPECT_FALSE(r.keepAlive);
    EXPECT_EQ(parseHttpRequest("GET / HTTP/1.1\r\nHost: x\r\n", limits, &r, &consumed, &error), HttpParse::Incomplete);
    EXPECT_EQ(parseHttpRequest("GET /%00 HTTP/1.1\r\nHost: x\r\n\r\n", limits, &r, &consumed, &error),
              HttpParse::Failed);

    // Label values of the metrics: backslash, quote and line feed escaped, the rest as it is.
    QByteArray label;
    text::appendLabelValue(label, QByteArray("a\\b\"c\nd ДВ"));
    EXPECT_EQ(label, QByteArray("a\\\\b\\\"c\\nd ДВ"));
    QByteArray json;
    text::appendJsonString(json, QByteArray("q\"\\\x01\n"));
    EXPECT_EQ(json, QByteArray("\"q\\\"\\\\\\u0001\\n\""));
}

// An engineer's tool opens a remote session through the API: operators only, asked for with an
// upgrade, one at a time; the connection then carries the controller's protocol both ways.
TEST_F(FleetApi, ARemoteSessionIsAnUpgradeForOperatorsOnly) {
    config.http.access.trusted = *AllowList::parse(QStringLiteral("127.0.0.1"));
    config.http.access.tokens = {ApiToken{QStringLiteral("wall"), "w4ll-screen-0123456789", ApiRole::Read},
                                 ApiToken{QStringLiteral("anna"), "4nna-engineer-0123456789", ApiRole::Operator}};
    startService();
    TcpClient controller(port());
    const QByteArray status = fleetBlock(5150).reply() + "\r\n";
    controller.onLine = [&](const QByteArray& line) {
        if (line == "ZVK+TS?")
            controller.send(status);
        else if (line == "ZVK+VT?")
            controller.send("VT=001E0005\r\n");
    };
    waitListed(QStringLiteral("5150"));
    const QByteArray upgrade = "Connection: Upgrade\r\nUpgrade: zvk35-session\r\n";
    const QByteArray operatorToken = "Authorization: Bearer 4nna-engineer-0123456789\r\n";

    const struct {
        const char* name;
        const char* from;
        QByteArray target;
        QByteArray headers;
        int status;
    } refused[] = {
        {"no upgrade asked", "127.0.0.1", "/api/controllers/5150/session", {}, 426},
        {"read-only token", "127.0.0.2", "/api/controllers/5150/session",
         upgrade + "Authorization: Bearer w4ll-screen-0123456789\r\n", 403},
        {"no token from another address", "127.0.0.2", "/api/controllers/5150/session", upgrade, 401},
        {"unknown controller", "127.0.0.1", "/api/controllers/777/session", upgrade, 404},
    };
    for (const auto& k : refused) {
        HttpClient c(http(), k.from);
        const auto r = c.get(k.target, k.headers);
        ASSERT_TRUE(r) << k.name;
        EXPECT_EQ(r->status, k.status) << k.name;
        EXPECT_FALSE(r->json().value(QStringLiteral("error")).toString().isEmpty()) << k.name;
    }

    // The tool's first request may come in the same packet as the upgrade.
    HttpClient tool(http(), "127.0.0.2");
    tool.send("GET /api/controllers/5150/session HTTP/1.1\r\nHost: fleet\r\n" + upgrade + operatorToken +
              "\r\nZVK+VT?\r\n");
    ASSERT_TRUE(pumpUntil([&] { return tool.received.contains("VT=001E0005\r\n"); }, 8000)) << tool.received.data();
    EXPECT_TRUE(tool.received.startsWith("HTTP/1.1 101 Switching Protocols\r\n"));
    tool.received.clear();
    tool.send("ZVK+TS?\r\n");
    ASSERT_TRUE(pumpUntil([&] { return tool.received == status; }, 5000));

    // One at a time.
    HttpClient second(http());
    const auto busy = second.get("/api/controllers/5150/session", upgrade);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, 409);

    // The event names who held it.
    ASSERT_TRUE(pumpUntil([&] {
        const auto events = eventsOf(5150);
        return std::any_of(events.begin(), events.end(), [](const StoredEvent& e) {
            return e.kind == EventKind::Remote && e.text == QStringLiteral("opened for anna@127.0.0.2");
        });
    }));
}
