// zvk35-fleet as its operator runs it: serve stops on SIGTERM with everything received committed,
// SIGHUP re-reads the allow-list, list and export read what was stored, and a wrong command line is
// refused with exit code 2.

#include "FleetFixture.h"
#include "fleet/Session.h"
#include "status/TrendLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTcpServer>

#include <csignal>

using namespace zvk;
using namespace zvk::fleet;
using namespace zvk::test;

namespace {

const QString FleetExe = QStringLiteral(ZVK_FLEET_EXE);

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

struct Outcome {
    int code = -1;
    QByteArray out, err;
};

Outcome runFleet(const QStringList& args) {
    QProcess p;
    p.start(FleetExe, args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// A service in its own process, as systemd runs it.
class ServiceProcess {
public:
    ServiceProcess(QStringList args) {
        // The API's default port is one for the whole machine; these services do without it.
        if (!args.contains(QStringLiteral("--http")))
            args << QStringLiteral("--http") << QStringLiteral("off");
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(FleetExe, QStringList{QStringLiteral("serve")} + args);
        EXPECT_TRUE(m_process.waitForStarted(5000));
    }
    ~ServiceProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    // Exit code, or -1 when it did not end by itself in time.
    int waitExit(int timeoutMs = 10000) {
        if (!pumpUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

private:
    QProcess m_process;
};

// A controller that connects once the service listens (it may still be starting) and answers polls.
struct Controller {
    Controller(quint16 port, qint32 id, int t1, const char* from = "127.0.0.1") : m_port(port), m_from(from) {
        m_reply = fleetBlock(id, t1).reply();
        connect();
    }
    void connect() {
        client = std::make_unique<TcpClient>(m_port, m_from);
        client->onLine = [this](const QByteArray& line) {
            if (line == "ZVK+TS?") {
                ++answered;
                client->send(m_reply + "\r\n");
            }
        };
    }
    bool waitConnected(int timeoutMs = 8000) {
        return pumpUntil(
            [&] {
                if (client->socket.state() == QAbstractSocket::UnconnectedState)
                    connect();
                return client->socket.state() == QAbstractSocket::ConnectedState && answered > 0;
            },
            timeoutMs);
    }
    std::unique_ptr<TcpClient> client;
    int answered = 0;

private:
    quint16 m_port;
    const char* m_from;
    QByteArray m_reply;
};

} // namespace

class FleetProcess : public FleetFixture {};

TEST_F(FleetProcess, SigtermCommitsEveryBlockReceivedAndExitsZero) {
    const quint16 port = freePort();
    // A long commit interval: at the signal, blocks are waiting for their transaction.
    ServiceProcess service({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--db"),
                            config.db, QStringLiteral("--poll"), QStringLiteral("1"), QStringLiteral("--commit-ms"),
                            QStringLiteral("1000")});
    Controller controller(port, 4242, 17);
    ASSERT_TRUE(controller.waitConnected());
    ASSERT_TRUE(pumpUntil([&] { return controller.answered >= 3; }, 8000));
    service.signal(SIGTERM);
    EXPECT_EQ(service.waitExit(), 0);

    // Every reply it got before the signal is stored (one may have crossed the closing).
    const QList<StoredBlock> blocks = blocksOf(4242);
    EXPECT_GE(blocks.size(), controller.answered - 1);
    EXPECT_LE(blocks.size(), controller.answered);
    const auto row = rowOf(4242);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->connected);
    EXPECT_EQ(row->polls, blocks.size());
    const auto events = eventsOf(4242);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const StoredEvent& e) {
        return e.kind == EventKind::Disconnected && e.text == CloseReason::Stopping;
    }));
    EXPECT_EQ(reader()->controllers().size(), 1);
}

TEST_F(FleetProcess, SighupReloadsTheAllowListAndEndsWhatItNoLongerAllows) {
    const QString conf = config.db + QStringLiteral(".conf");
    const auto writeConf = [&](const char* allow) {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("# test\npoll = 1\nallow = ") + allow + "\n");
    };
    writeConf("127.0.0.8");
    const quint16 port = freePort();
    ServiceProcess service({QStringLiteral("--config"), conf, QStringLiteral("--listen"),
                            QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--db"), config.db});
    Controller allowed(port, 8, 20, "127.0.0.8");
    ASSERT_TRUE(allowed.waitConnected());
    TcpClient stranger(port, "127.0.0.9");
    EXPECT_TRUE(stranger.waitClosedByTool(5000));

    writeConf("127.0.0.9");
    service.signal(SIGHUP);
    EXPECT_TRUE(allowed.client->waitClosedByTool(5000))
        << "a controller the new list refuses stays connected: " << allowed.client->socket.error() << " "
        << allowed.client->socket.errorString().toStdString();
    Controller welcome(port, 9, 20, "127.0.0.9");
    EXPECT_TRUE(welcome.waitConnected());
    service.signal(SIGTERM);
    EXPECT_EQ(service.waitExit(), 0);
}

TEST_F(FleetProcess, ListAndExportReadTheStoredFleet) {
    const quint16 port = freePort();
    {
        ServiceProcess service({QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
                                QStringLiteral("--db"), config.db, QStringLiteral("--poll"), QStringLiteral("1")});
        Controller a(port, 1001, 11);
        Controller b(port, -2002, -5); // an identifier with its top bit set reads as a negative number
        ASSERT_TRUE(a.waitConnected());
        ASSERT_TRUE(b.waitConnected());
        ASSERT_TRUE(pumpUntil([&] { return a.answered >= 2 && b.answered >= 2; }, 8000));
        service.signal(SIGTERM);
        ASSERT_EQ(service.waitExit(), 0);
    }

    const Outcome list = runFleet({QStringLiteral("list"), QStringLiteral("--db"), config.db});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    const QList<QByteArray> lines = list.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << list.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("identifier\t"));
    EXPECT_TRUE(list.out.contains("\n1001\tno\t127.0.0.1\t"));
    EXPECT_TRUE(list.out.contains("\n-2002\tno\t127.0.0.1\t"));

    const Outcome json = runFleet({QStringLiteral("list"), QStringLiteral("--db"), config.db, QStringLiteral("--json")});
    ASSERT_EQ(json.code, 0);
    QJsonParseError error{};
    const QJsonArray array = QJsonDocument::fromJson(json.out, &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
    ASSERT_EQ(array.size(), 2);
    for (const QJsonValue& v : array) {
        const QJsonObject o = v.toObject();
        EXPECT_FALSE(o.value(QStringLiteral("connected")).toBool());
        EXPECT_GE(o.value(QStringLiteral("polls")).toInt(), 2);
        EXPECT_EQ(o.value(QStringLiteral("firmware")).toString(), QStringLiteral("20.20.1"));
        // ISO 8601 in UTC.
        EXPECT_TRUE(o.value(QStringLiteral("last_poll")).toString().endsWith(QLatin1Char('Z')));
        EXPECT_TRUE(o.value(QStringLiteral("alarms")).isArray());
    }

    const Outcome exported =
        runFleet({QStringLiteral("export"), QStringLiteral("--db"), config.db, QStringLiteral("--controller"),
                  QStringLiteral("-2002")});
    ASSERT_EQ(exported.code, 0) << exported.err.toStdString();
    const QList<QByteArray> rows = exported.out.split('\n');
    int read = 0;
    for (const QByteArray& row : rows) {
        if (row.isEmpty())
            continue;
        EXPECT_TRUE(row.startsWith("-2002;")) << row.toStdString();
        EXPECT_TRUE(row.endsWith('\r'));
        // The trends window reads the line as it reads the tool's own status log.
        const auto sample = parseTrendLine(row);
        ASSERT_TRUE(sample) << row.toStdString();
        EXPECT_EQ(sample->values[0], -5);
        ++read;
    }
    EXPECT_EQ(read, blocksOf(-2002).size());

    const Outcome none = runFleet({QStringLiteral("export"), QStringLiteral("--db"), config.db, QStringLiteral("--from"),
                               QStringLiteral("2100-01-01T00:00:00Z")});
    EXPECT_EQ(none.code, 0);
    EXPECT_TRUE(none.out.isEmpty());
}

// The store's location is named in what the program prints, its password never.
TEST(FleetStoreLocation, ANamedStoreKeepsItsPasswordOutOfTheOutput) {
    const QString location = QStringLiteral("postgresql://fleet:S3cretWord@127.0.0.1:1/fleet");
    for (const QStringList& args :
         {QStringList{QStringLiteral("serve"), QStringLiteral("--listen"), QString::number(freePort())},
          QStringList{QStringLiteral("list")}}) {
        SCOPED_TRACE(args.first().toStdString());
        const Outcome r = runFleet(args + QStringList{QStringLiteral("--db"), location});
        EXPECT_NE(r.code, 0);
        EXPECT_TRUE(r.err.contains("postgresql://fleet:***@127.0.0.1:1/fleet")) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("S3cretWord") || r.out.contains("S3cretWord")) << r.err.toStdString();
    }
}

struct BadCommand {
    const char* name;
    QStringList args;
    const char* says;
};

class FleetBadCommand : public ::testing::TestWithParam<BadCommand> {};

TEST_P(FleetBadCommand, IsRefusedWithExitCodeTwo) {
    const Outcome r = runFleet(GetParam().args);
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains(GetParam().says)) << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FleetBadCommand,
    ::testing::Values(BadCommand{"NoCommand", {}, "no command"},
                      BadCommand{"UnknownCommand", {QStringLiteral("start")}, "unknown command"},
                      BadCommand{"UnknownOption", {QStringLiteral("serve"), QStringLiteral("--bogus")}, "--bogus"},
                      BadCommand{"PortOutOfRange", {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("70000")},
                                 "--listen"},
                      BadCommand{"PollZero", {QStringLiteral("serve"), QStringLiteral("--poll"), QStringLiteral("0")}, "--poll"},
                      BadCommand{"BadAllowEntry", {QStringLiteral("serve"), QStringLiteral("--allow"), QStringLiteral("10.0.0/8")},
                                 "10.0.0/8"},
                      BadCommand{"ListOptionForServe", {QStringLiteral("serve"), QStringLiteral("--json")}, "--json"},
                      BadCommand{"MissingConfig", {QStringLiteral("serve"), QStringLiteral("--config"), QStringLiteral("/nonexistent/fleet.conf")},
                                 "/nonexistent/fleet.conf"},
                      BadCommand{"FromAfterTo", {QStringLiteral("export"), QStringLiteral("--from"), QStringLiteral("2026-12-02"),
                                                 QStringLiteral("--to"), QStringLiteral("2026-12-01")},
                                 "--to"}),
    [](const auto& info) { return std::string(info.param.name); });

// A full file system under the store: storing stops and is reported once, polling goes on, and
// storing resumes with what waited once there is room again. The service runs in a mount namespace
// of its own with a small tmpfs for its store (root only).
TEST_F(FleetProcess, AFullDiskStopsStoringNotPollingAndStoringResumes) {
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        GTEST_SKIP() << "needs root and unshare for a tmpfs of the service's own";
    QTemporaryDir dir;
    const quint16 port = freePort();
    QProcess service;
    service.start(QStringLiteral("unshare"),
                  {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
                   QStringLiteral("-c"),
                   QStringLiteral("mount -t tmpfs -o size=2m tmpfs \"$0\" && exec \"$1\" serve --listen 127.0.0.1:$2 "
                                  "--db \"$0/fleet.db\" --poll 1 --commit-ms 50 --http off"),
                   dir.path(), FleetExe, QString::number(port)});
    ASSERT_TRUE(service.waitForStarted());
    QByteArray log;
    QObject::connect(&service, &QProcess::readyReadStandardError, [&] { log += service.readAllStandardError(); });
    ASSERT_TRUE(pumpUntil([&] { return log.contains("listening on port"); }, 10000)) << log.data();
    // The folder as the service sees it, with its tmpfs.
    const QString inside = QStringLiteral("/proc/%1/root%2").arg(service.processId()).arg(dir.path());

    std::vector<std::unique_ptr<Controller>> controllers;
    for (int i = 0; i < 8; ++i)
        controllers.push_back(std::make_unique<Controller>(port, 7000 + i, 10 + i,
                                                           QByteArray("127.0.3." + QByteArray::number(i + 1)).constData()));
    for (auto& c : controllers)
        ASSERT_TRUE(c->waitConnected());
    pumpUntil([] { return false; }, 1500);

    // All but a few pages taken by a file of someone else's.
    QFile filler(inside + QStringLiteral("/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    while (filler.write(QByteArray(4096, 'x')) == 4096) {
    }
    filler.close();
    ASSERT_TRUE(pumpUntil([&] { return log.contains("the store is full"); }, 20000)) << log.data();
    const int answeredWhenFull = controllers[0]->answered;
    pumpUntil([] { return false; }, 3000);
    EXPECT_GE(controllers[0]->answered, answeredWhenFull + 2) << "polling stopped with the store";
    EXPECT_EQ(log.count("the store is full"), 1) << "reported once, not at every try";

    QFile::remove(inside + QStringLiteral("/filler"));
    ASSERT_TRUE(pumpUntil([&] { return log.contains("storing resumed"); }, 10000)) << log.data();
    ::kill(pid_t(service.processId()), SIGTERM);
    ASSERT_TRUE(pumpUntil([&] { return service.state() == QProcess::NotRunning; }, 15000));
    EXPECT_EQ(service.exitCode(), 0);
    // What was polled while the disk was full went in after: every reply stored. The store went
    // with the namespace's tmpfs, so the service's own count says it.
    const QRegularExpression stopped(QStringLiteral("stopped: .* blocks=(\\d+) .* stored=(\\d+) .* dropped=(\\d+)"));
    const auto m = stopped.match(QString::fromUtf8(log));
    ASSERT_TRUE(m.hasMatch()) << log.data();
    EXPECT_EQ(m.captured(1), m.captured(2));
    EXPECT_EQ(m.captured(3), QStringLiteral("0"));
}
