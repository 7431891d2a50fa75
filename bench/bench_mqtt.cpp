// The fleet publishing to MQTT while its broker goes away for a while and comes back fresh: the
// service and the simulator's fleet each in their own process, a Mosquitto of Debian's on a free
// port, and a subscriber here that counts what the broker delivers.
//   before    the polls' request-to-commit p99 and the messages a second with the broker there
//   away      the broker stopped for --away seconds: messages queued and dropped meanwhile, the
//             polls' p99 meanwhile, blocks stored a second
//   back      the broker started again (remembering nothing): time until every waiting message is
//             acknowledged, messages delivered, the retained states the broker holds after, and the
//             polls' p99 meanwhile
// Usage: bench_mqtt [--controllers N] [--poll P] [--away S] [--queue N]
// Run it with a descriptor limit above twice N (ulimit -n).

#include "fleet_processes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <csignal>
#include <mosquitto.h>
#include <unistd.h>

using namespace bench;

namespace {

const QString FleetExe = QStringLiteral(ZVK_FLEET_PATH);
const QString SimExe = QStringLiteral(ZVK_SIM_PATH);
const QString MosquittoExe = QStringLiteral("/usr/sbin/mosquitto");

struct Options {
    int controllers = 10000;
    int poll = 10;
    int away = 60;
    int queue = 0; // 0: the service's default
};

class Broker {
public:
    explicit Broker(quint16 port) : m_port(port) {
        m_conf = m_dir.filePath(QStringLiteral("mosquitto.conf"));
        QFile f(m_conf);
        f.open(QIODevice::WriteOnly);
        f.write("listener " + QByteArray::number(port) +
                " 127.0.0.1\npersistence false\nallow_anonymous true\nlog_dest stderr\nlog_type error\n" +
                (::geteuid() == 0 ? "user root\n" : ""));
    }
    ~Broker() { stop(); }
    bool start() {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(MosquittoExe, {QStringLiteral("-c"), m_conf});
        return m_process->waitForStarted(5000) && pumpUntil(
                                                       [&] {
                                                           QTcpSocket s;
                                                           s.connectToHost(QHostAddress::LocalHost, m_port);
                                                           return s.waitForConnected(200);
                                                       },
                                                       10000);
    }
    void stop() {
        if (!m_process)
            return;
        m_process->terminate();
        m_process->waitForFinished(10000);
        m_process.reset();
    }

private:
    quint16 m_port;
    QTemporaryDir m_dir;
    QString m_conf;
    std::unique_ptr<QProcess> m_process;
};

// Counts what the broker delivers on zvk35/#, and which controllers' states came retained.
class Subscriber {
public:
    explicit Subscriber(quint16 port) {
        mosquitto_lib_init();
        m_client = mosquitto_new(nullptr, true, this);
        mosquitto_connect_callback_set(m_client, [](mosquitto* m, void*, int rc) {
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, "zvk35/#", 0);
        });
        mosquitto_message_callback_set(m_client, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* s = static_cast<Subscriber*>(self);
            ++s->received;
            if (m->retain) {
                std::lock_guard lock(s->m_mutex);
                s->m_retained.insert(QByteArray(m->topic));
            }
        });
        mosquitto_reconnect_delay_set(m_client, 1, 1, false);
        mosquitto_connect_async(m_client, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_client);
    }
    ~Subscriber() {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
        mosquitto_lib_cleanup();
    }
    qsizetype retainedStates() {
        std::lock_guard lock(m_mutex);
        qsizetype n = 0;
        for (const QByteArray& t : std::as_const(m_retained))
            n += t.endsWith("/state");
        return n;
    }
    std::atomic<qint64> received{0};

private:
    mosquitto* m_client;
    std::mutex m_mutex;
    QSet<QByteArray> m_retained;
};

// The service in its own process; its stats lines (SIGUSR1) read as they come.
double delta(std::map<std::string, double>& end, std::map<std::string, double>& start, const char* key) {
    return end[key] - start[key];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const auto next = [&] { return i + 1 < args.size() ? args[++i].toInt() : 0; };
        if (args[i] == QLatin1String("--controllers"))
            o.controllers = next();
        else if (args[i] == QLatin1String("--poll"))
            o.poll = next();
        else if (args[i] == QLatin1String("--away"))
            o.away = next();
        else if (args[i] == QLatin1String("--queue"))
            o.queue = next();
    }
    if (!QFile::exists(MosquittoExe)) {
        std::printf("bench_mqtt: Mosquitto is not installed (apt-get install mosquitto)\n");
        return 1;
    }
    QTemporaryDir dir;
    const quint16 brokerPort = freePort();
    Broker broker(brokerPort);
    if (!broker.start()) {
        std::printf("bench_mqtt: the broker did not start\n");
        return 1;
    }
    Subscriber subscriber(brokerPort);
    const quint16 port = freePort();
    QStringList serve{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--db"),
                      dir.filePath(QStringLiteral("fleet.db")), QStringLiteral("--poll"), QString::number(o.poll),
                      QStringLiteral("--http"), QStringLiteral("off"), QStringLiteral("--mqtt"),
                      QStringLiteral("mqtt://127.0.0.1:%1").arg(brokerPort)};
    if (o.queue > 0)
        serve << QStringLiteral("--mqtt-queue") << QString::number(o.queue);
    FleetProcess service(FleetExe, serve);
    SimFleet sim(SimExe, o.controllers, QStringLiteral("127.0.0.1:%1").arg(port), 1, o.poll);
    QElapsedTimer clock;
    clock.start();
    while (service.figures()["controllers"] < o.controllers) {
        if (clock.elapsed() > 180000) {
            std::printf("bench_mqtt: not every controller was held after 180 s\n");
            return 1;
        }
        pump(1000);
    }
    std::printf("mqtt: %d controllers polled every %d s, held after %.1f s; broker away %d s; queue bound %s\n",
                o.controllers, o.poll, double(clock.elapsed()) / 1000.0, o.away,
                o.queue > 0 ? qPrintable(QString::number(o.queue)) : "100000 (default)");
    // A whole period, so that every controller's phase is in the windows.
    pump(o.poll * 1000 + 2000);

    auto start = service.figures();
    const qint64 receivedStart = subscriber.received;
    pump(std::max(30, o.poll * 3) * 1000);
    auto before = service.figures();
    const double beforeSeconds = std::max(30, o.poll * 3);
    std::printf("  before   polls' request-to-commit p99 %.0f ms; %.0f messages/s acknowledged, %.0f/s delivered "
                "to a subscriber\n",
                before["commit_p99_ms"], delta(before, start, "mqtt_sent") / beforeSeconds,
                double(subscriber.received - receivedStart) / beforeSeconds);

    broker.stop();
    QElapsedTimer away;
    away.start();
    pump(o.away * 1000);
    auto during = service.figures();
    const double awaySeconds = double(away.elapsed()) / 1000.0;
    std::printf("  away     %.0f s: %.0f messages queued, %.0f dropped, %.0f waiting at the end; "
                "%.0f blocks stored (%.1f/s), %.0f failed polls; polls' p99 %.0f ms (max %.0f)\n",
                awaySeconds, delta(during, before, "mqtt_queued"), delta(during, before, "mqtt_dropped"),
                during["mqtt_waiting"], delta(during, before, "stored"), delta(during, before, "stored") / awaySeconds,
                delta(during, before, "failures"), during["commit_p99_ms"], during["commit_max_ms"]);

    const qint64 receivedBack = subscriber.received;
    if (!broker.start()) {
        std::printf("bench_mqtt: the broker did not start again\n");
        return 1;
    }
    QElapsedTimer back;
    back.start();
    std::map<std::string, double> after;
    bool drained = false;
    double connectedAt = -1;
    // Each stats line's p99 covers the quarter second since the one before: the worst of them.
    double worstP99 = 0, worstMax = 0;
    while (back.elapsed() < 300000) {
        pump(250);
        after = service.figures();
        worstP99 = std::max(worstP99, after["commit_p99_ms"]);
        worstMax = std::max(worstMax, after["commit_max_ms"]);
        if (connectedAt < 0 && after["mqtt_connected"] == 1)
            connectedAt = double(back.elapsed()) / 1000.0;
        if (after["mqtt_connected"] == 1 && after["mqtt_waiting"] < 1000 &&
            after["mqtt_sent"] - during["mqtt_sent"] >= during["mqtt_waiting"]) {
            drained = true;
            break;
        }
    }
    const double drainSeconds = double(back.elapsed()) / 1000.0;
    pump(2000);
    auto settled = service.figures();
    worstP99 = std::max(worstP99, settled["commit_p99_ms"]);
    worstMax = std::max(worstMax, settled["commit_max_ms"]);
    std::printf("  back     reconnected after %.1f s; what waited (%.0f) acknowledged %s %.1f s after the start; "
                "%.0f messages acknowledged since, %.0f dropped, %lld delivered to a subscriber\n",
                connectedAt, during["mqtt_waiting"], drained ? "within" : "NOT within", drainSeconds,
                delta(settled, during, "mqtt_sent"), delta(settled, during, "mqtt_dropped"),
                static_cast<long long>(subscriber.received - receivedBack));
    const double backSeconds = double(back.elapsed()) / 1000.0;
    std::printf("           polls' p99 meanwhile %.0f ms at worst (max %.0f); blocks stored %.1f/s\n", worstP99,
                worstMax, delta(settled, during, "stored") / backSeconds);
    // What a subscriber that comes now is given at once: a retained state for each controller.
    Subscriber late(brokerPort);
    qsizetype seen = -1;
    int still = 0;
    QElapsedTimer settle;
    settle.start();
    // Until every state came, or none more for three seconds.
    while (settle.elapsed() < 60000 && late.retainedStates() < o.controllers && still < 3) {
        pump(1000);
        still = late.retainedStates() == seen ? still + 1 : 0;
        seen = late.retainedStates();
    }
    std::printf("           retained states on the fresh broker for a new subscriber: %lld of %d\n",
                static_cast<long long>(late.retainedStates()), o.controllers);
    return 0;
}
