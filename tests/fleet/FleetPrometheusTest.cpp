// Prometheus from Debian's package scrapes the service's /metrics: started here on a free port with a
// config made here, it must take the scrape (the text format parsed, the target up) and answer a
// query with the values a controller sent.

#include "FleetFixture.h"
#include "HttpClient.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTcpServer>
#include <QUrl>

using namespace zvk;
using namespace zvk::test;

namespace {

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The first result's value of an instant query, or nothing while there is none.
std::optional<QString> queryValue(quint16 port, const QByteArray& query) {
    HttpClient c(port);
    const auto r = c.get("/api/v1/query?query=" + QUrl::toPercentEncoding(QString::fromUtf8(query)));
    if (!r || r->status != 200)
        return std::nullopt;
    const QJsonArray results = r->json().value(QStringLiteral("data")).toObject().value(QStringLiteral("result")).toArray();
    if (results.isEmpty())
        return std::nullopt;
    return results[0].toObject().value(QStringLiteral("value")).toArray().at(1).toString();
}

} // namespace

using FleetPrometheus = FleetFixture;

TEST_F(FleetPrometheus, ScrapesTheMetricsAndAnswersWithTheControllersValues) {
    const QString prometheus = QStandardPaths::findExecutable(QStringLiteral("prometheus"));
    if (prometheus.isEmpty())
        GTEST_SKIP() << "Prometheus is not installed (Debian's package prometheus; scripts/setup.sh installs it)";
    startService();
    TcpClient controller(port());
    controller.answerStatus(fleetBlock(1001, 17).reply() + "\r\n");
    ASSERT_TRUE(waitBlocks(1001, 1));

    QTemporaryDir dir;
    const quint16 web = freePort();
    QFile yml(dir.filePath(QStringLiteral("prometheus.yml")));
    ASSERT_TRUE(yml.open(QIODevice::WriteOnly));
    yml.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
              "scrape_configs:\n  - job_name: zvk35\n    static_configs:\n      - targets: ['127.0.0.1:" +
              QByteArray::number(service->httpPort()) + "']\n");
    yml.close();
    QProcess server;
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(prometheus, {QStringLiteral("--config.file=") + yml.fileName(),
                              QStringLiteral("--storage.tsdb.path=") + dir.filePath(QStringLiteral("data")),
                              QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(web)});
    ASSERT_TRUE(server.waitForStarted(10000));
    const auto cleanup = qScopeGuard([&] {
        server.terminate();
        if (!server.waitForFinished(10000))
            server.kill();
    });

    std::optional<QString> up, temperature;
    const bool scraped = pumpUntil(
        [&] {
            up = queryValue(web, "up{job=\"zvk35\"}");
            temperature = queryValue(web, "zvk35_controller_temperature_celsius{sensor=\"t1_1\",controller=\"1001\"}");
            return up == QStringLiteral("1") && temperature.has_value();
        },
        40000);
    ASSERT_TRUE(scraped) << "Prometheus did not take a scrape: " << server.readAll().right(2000).toStdString();
    EXPECT_EQ(temperature, QStringLiteral("17"));
    EXPECT_EQ(queryValue(web, "zvk35_controller_up"), QStringLiteral("1"));
    EXPECT_TRUE(queryValue(web, "zvk35_poll_duration_seconds_count").has_value());
    EXPECT_TRUE(queryValue(web, "zvk35_controller_alarm{controller=\"1001\",indicator=\"SG1.1\"}").has_value())
        << "the door stands open in this block";
}
