/*
 * Runs a real Mosquitto broker for a test and records what a subscriber of the test's own
 * receives. The broker's config is written into a temporary folder, with a plain listener, an
 * optional TLS listener, and either anonymous access or a password file built with
 * mosquitto_passwd; start() can be called again after stop() to get a fresh broker on the same
 * port. MqttSubscriber hands its connection to libmosquitto's network thread, whose callbacks
 * append to a list under a mutex, while the test's thread reads copies of that list through
 * pumpUntil polling.
 */
#pragma once
// A real Mosquitto broker (Debian's /usr/sbin/mosquitto) on a free port of 127.0.0.1 with a config
// of its own in a temporary folder, stopped with the test; and a subscriber of the test's own on
// libmosquitto that records every message it gets.

#include "PtyPeer.h"

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <mosquitto.h>
#include <functional>
#include <memory>
#include <unistd.h>

namespace zvk::test {

// Fixed install paths; ZVK_NEED_MOSQUITTO checks only the broker's, not mosquitto_passwd's.
inline const QString MosquittoExe = QStringLiteral("/usr/sbin/mosquitto");
inline const QString MosquittoPasswdExe = QStringLiteral("/usr/bin/mosquitto_passwd");

// Skips the test when the broker is not installed (scripts/setup.sh installs it).
#define ZVK_NEED_MOSQUITTO()                                                                                        \
    do {                                                                                                             \
        if (!QFile::exists(::zvk::test::MosquittoExe))                                                               \
            GTEST_SKIP() << "Mosquitto is not installed (apt-get install mosquitto, or scripts/setup.sh)";          \
    } while (0)

// The broker process lives from construction to destruction unless stop() and start() are called
// in between.
class MosquittoBroker {
public:
    // users: "name:password" pairs; none lets anyone in. With a certificate and its key (PEM), a
    // second listener on tlsPort speaks TLS.
    explicit MosquittoBroker(const QStringList& users = {}, const QString& tlsCert = {}, const QString& tlsKey = {}) {
        // Both probes listen at the same time so the two ports differ; they are closed before the
        // broker binds them.
        QTcpServer probe, tlsProbe;
        probe.listen(QHostAddress::LocalHost, 0);
        tlsProbe.listen(QHostAddress::LocalHost, 0);
        port = probe.serverPort();
        tlsPort = tlsProbe.serverPort();
        probe.close();
        tlsProbe.close();
        // The plain listener accepts only loopback connections.
        QByteArray conf = "listener " + QByteArray::number(port) + " 127.0.0.1\n";
        if (!tlsCert.isEmpty()) {
            // certfile and keyfile on the line after a listener make that listener speak TLS.
            conf += "listener " + QByteArray::number(tlsPort) + " 127.0.0.1\ncertfile " + QFile::encodeName(tlsCert) +
                    "\nkeyfile " + QFile::encodeName(tlsKey) + "\n";
        }
        // With persistence off, a restart drops retained messages and sessions, as start()
        // promises; errors and warnings go to stderr, which start() forwards to the test's output.
        conf += "persistence false\n"
                          "log_dest stderr\n"
                          "log_type error\n"
                          "log_type warning\n";
        // Run as root, the broker would become the user "mosquitto" and lose the temporary folder.
        if (::geteuid() == 0)
            conf += "user root\n";
        if (users.isEmpty()) {
            conf += "allow_anonymous true\n";
        } else {
            const QString passwords = m_dir.filePath(QStringLiteral("passwords"));
            // Creates the password file empty; each mosquitto_passwd -b call then adds one user to
            // it.
            QFile(passwords).open(QIODevice::WriteOnly);
            for (const QString& user : users) {
                // The split is at the first colon, so a password may itself contain colons; with
                // no colon, indexOf gives -1 and both left(-1) and mid(0) yield the whole entry.
                const qsizetype colon = user.indexOf(QLatin1Char(':'));
                QProcess p;
                p.start(MosquittoPasswdExe,
                        {QStringLiteral("-b"), passwords, user.left(colon), user.mid(colon + 1)});
                // Each user is added before the next starts, waiting up to 10 s apiece.
                p.waitForFinished(10000);
            }
            conf += "allow_anonymous false\npassword_file " + QFile::encodeName(passwords) + "\n";
        }
        m_conf = m_dir.filePath(QStringLiteral("mosquitto.conf"));
        QFile f(m_conf);
        f.open(QIODevice::WriteOnly);
        f.write(conf);
        f.close();
        start();
    }
    ~MosquittoBroker() { stop(); }

    // Starts it (again, on the same port: a fresh broker that remembers nothing) and waits until
    // it takes connections.
    bool start() {
        // A new QProcess each time, so start() works again after stop() has reset the old one.
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(MosquittoExe, {QStringLiteral("-c"), m_conf});
        if (!m_process->waitForStarted(5000))
            return false;
        // Returns true only once a TCP connect to the plain port succeeds; each try blocks up to
        // 200 ms and the whole wait lasts at most 10 s.
        return pumpUntil(
            [&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, port);
                return s.waitForConnected(200);
            },
            10000);
    }
    // SIGTERM first, SIGKILL if the broker has not exited within 5 s; once m_process is reset, a
    // further call does nothing.
    void stop() {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        m_process.reset();
    }

    // Public so a test can point the service and its subscribers at the broker.
    quint16 port = 0;
    quint16 tlsPort = 0;

private:
    QTemporaryDir m_dir;
    QString m_conf;
    std::unique_ptr<QProcess> m_process;
};

struct MqttMessage {
    QByteArray topic;
    QByteArray payload;
    bool retained = false;
};

// Subscribes to a filter (again after each reconnection) and records what comes, on libmosquitto's
// own thread.
class MqttSubscriber {
public:
    // The default filter covers every topic under zvk35/.
    MqttSubscriber(quint16 port, const QByteArray& filter = "zvk35/#", const QByteArray& user = {},
                   const QByteArray& password = {})
        : m_filter(filter) {
        // Each instance initialises the library and cleans it up in its destructor, so the calls
        // stay paired.
        mosquitto_lib_init();
        // A null id lets the library pick a client id; clean session is on, and this object is the
        // userdata handed to every callback.
        m_client = mosquitto_new(nullptr, true, this);
        if (!user.isEmpty())
            mosquitto_username_pw_set(m_client, user.constData(), password.constData());
        // Runs on each successful connection (rc 0), so the subscription is renewed after every
        // reconnection to a restarted broker; QoS 1.
        mosquitto_connect_callback_set(m_client, [](mosquitto* m, void* self, int rc) {
            auto* s = static_cast<MqttSubscriber*>(self);
            if (rc == 0)
                mosquitto_subscribe(m, nullptr, s->m_filter.constData(), 1);
        });
        // Called on libmosquitto's thread; the flag is atomic because waitSubscribed reads it from
        // the test's thread.
        mosquitto_subscribe_callback_set(m_client, [](mosquitto*, void* self, int, int, const int*) {
            static_cast<MqttSubscriber*>(self)->subscribed = true;
        });
        // Topic and payload are copied into QByteArrays before the callback returns; the mutex
        // guards the list against readers on the test's thread.
        mosquitto_message_callback_set(m_client, [](mosquitto*, void* self, const mosquitto_message* m) {
            auto* s = static_cast<MqttSubscriber*>(self);
            QMutexLocker lock(&s->m_mutex);
            s->m_messages.append({QByteArray(m->topic), QByteArray(static_cast<const char*>(m->payload), m->payloadlen),
                                  m->retain});
        });
        // A fixed 1 s delay without exponential backoff, so a restarted broker is rejoined within
        // about a second.
        mosquitto_reconnect_delay_set(m_client, 1, 1, false);
        // Keepalive 10 s; the actual connect is carried out by the network thread started on the
        // next line.
        mosquitto_connect_async(m_client, "127.0.0.1", port, 10);
        mosquitto_loop_start(m_client);
    }
    // Disconnects, stops the network thread (forced), then frees the client, so no callback runs
    // once the object is gone.
    ~MqttSubscriber() {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
        mosquitto_lib_cleanup();
    }
    bool waitSubscribed() {
        return pumpUntil([&] { return subscribed.load(); }, 10000);
    }
    // Returns a copy taken under the lock, so callers can iterate while new messages keep
    // arriving.
    QList<MqttMessage> messages() {
        QMutexLocker lock(&m_mutex);
        return m_messages;
    }
    // Exact topic match only; wildcards are not expanded here.
    QList<MqttMessage> on(const QByteArray& topic) {
        QList<MqttMessage> out;
        for (const MqttMessage& m : messages()) {
            if (m.topic == topic)
                out.append(m);
        }
        return out;
    }
    // The last message on topic that satisfies check, waiting for it.
    std::optional<MqttMessage> waitFor(const QByteArray& topic, const std::function<bool(const MqttMessage&)>& check,
                                       int timeoutMs = 10000) {
        // Searches newest first, so the most recent matching message wins; stays nullopt when none
        // matches before the timeout.
        std::optional<MqttMessage> found;
        pumpUntil(
            [&] {
                const QList<MqttMessage> list = on(topic);
                for (auto it = list.rbegin(); it != list.rend(); ++it) {
                    if (check(*it)) {
                        found = *it;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    void clear() {
        QMutexLocker lock(&m_mutex);
        m_messages.clear();
    }

    std::atomic<bool> subscribed{false};

private:
    QByteArray m_filter;
    mosquitto* m_client = nullptr;
    QMutex m_mutex;
    QList<MqttMessage> m_messages;
};

} // namespace zvk::test
