#pragma once
// A small WebDriver client (the W3C protocol over HTTP) for Debian's headless Chromium: it starts
// chromedriver on a free port, which starts Chromium with a fresh profile in a temporary folder, and
// both are stopped with the client. Each command waits in a local event loop, so that servers and
// peers living on the caller's thread go on working while the browser talks to them.

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <optional>

namespace zvk::test {

class WebDriver {
public:
    // Where Debian puts the browser (the binary itself rather than its wrapper script) and its driver.
    static QString chromium() {
        if (QFile::exists(QStringLiteral("/usr/lib/chromium/chromium")))
            return QStringLiteral("/usr/lib/chromium/chromium");
        return QStandardPaths::findExecutable(QStringLiteral("chromium"));
    }
    static QString chromedriver() { return QStandardPaths::findExecutable(QStringLiteral("chromedriver")); }
    // Empty when both are installed, else what to install.
    static QString missing() {
        if (chromium().isEmpty() || chromedriver().isEmpty())
            return QStringLiteral("Chromium is not installed: the Debian packages chromium and chromium-driver "
                                  "are needed (scripts/setup.sh installs them)");
        return {};
    }

    WebDriver() { m_net.setProxy(QNetworkProxy::NoProxy); }
    ~WebDriver() { stop(); }
    WebDriver(const WebDriver&) = delete;
    WebDriver& operator=(const WebDriver&) = delete;

    // Starts chromedriver and a browser session with a window of that size. False with *error.
    bool start(QString* error, QSize window = {1366, 768}) {
        if (const QString why = missing(); !why.isEmpty())
            return fail(error, why);
        if (!m_profile.isValid())
            return fail(error, QStringLiteral("no temporary folder for the browser's profile"));
        // A port probed free may be taken before chromedriver binds it: try a few.
        for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            m_port = probe.serverPort();
            probe.close();
            m_driver.setProcessChannelMode(QProcess::MergedChannels);
            m_driver.setStandardOutputFile(m_profile.filePath(QStringLiteral("chromedriver.log")));
            m_driver.start(chromedriver(), {QStringLiteral("--port=%1").arg(m_port)});
            if (!m_driver.waitForStarted(10000))
                return fail(error, QStringLiteral("chromedriver does not start: ") + m_driver.errorString());
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 10000 && m_driver.state() == QProcess::Running) {
                const auto status = request("GET", QStringLiteral("/status"), {}, 2000);
                if (status && status->toObject().value(QStringLiteral("ready")).toBool()) {
                    m_running = true;
                    break;
                }
                QThread::msleep(50);
            }
            if (!m_running)
                stopDriver();
        }
        if (!m_running)
            return fail(error, QStringLiteral("chromedriver does not answer on a free port"));

        const QJsonArray args{QStringLiteral("--headless"),
                              QStringLiteral("--no-sandbox"), // Chromium's sandbox refuses to run as root
                              QStringLiteral("--disable-gpu"),
                              QStringLiteral("--disable-background-networking"),
                              QStringLiteral("--disable-component-update"),
                              QStringLiteral("--disable-sync"),
                              QStringLiteral("--no-first-run"),
                              QStringLiteral("--no-proxy-server"),
                              QStringLiteral("--lang=ru"),
                              QStringLiteral("--user-data-dir=") + m_profile.filePath(QStringLiteral("profile")),
                              QStringLiteral("--window-size=%1,%2").arg(window.width()).arg(window.height())};
        const QJsonObject options{{QStringLiteral("binary"), chromium()}, {QStringLiteral("args"), args}};
        const QJsonObject capabilities{
            {QStringLiteral("alwaysMatch"),
             QJsonObject{{QStringLiteral("browserName"), QStringLiteral("chrome")},
                         {QStringLiteral("goog:chromeOptions"), options}}}};
        QString why;
        const auto session = request("POST", QStringLiteral("/session"),
                                     QJsonObject{{QStringLiteral("capabilities"), capabilities}}, 60000, &why);
        m_session = session ? session->toObject().value(QStringLiteral("sessionId")).toString() : QString();
        if (m_session.isEmpty()) {
            stop();
            return fail(error, QStringLiteral("Chromium does not start: ") + why);
        }
        return setWindowSize(window);
    }

    void stop() {
        if (!m_session.isEmpty())
            command("DELETE", QString(), {}, nullptr, 20000);
        m_session.clear();
        stopDriver();
    }

    // The window's outer size; the page gets what the (headless) browser leaves of it.
    bool setWindowSize(QSize size) {
        return command("POST", QStringLiteral("/window/rect"),
                       QJsonObject{{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}})
            .has_value();
    }

    // Opens the address and returns once the page has loaded.
    bool navigate(const QString& url, QString* error = nullptr) {
        return command("POST", QStringLiteral("/url"), QJsonObject{{QStringLiteral("url"), url}}, error, 60000)
            .has_value();
    }

    // Runs a function body in the page ("return ..."); arguments are arguments[0...].
    QJsonValue execute(const QString& script, const QJsonArray& args = {}, QString* error = nullptr) {
        return command("POST", QStringLiteral("/execute/sync"),
                       QJsonObject{{QStringLiteral("script"), script}, {QStringLiteral("args"), args}}, error)
            .value_or(QJsonValue());
    }

    // Waits until the script returns something true, running the caller's event loop meanwhile.
    bool waitFor(const QString& script, int timeoutMs = 10000, const QJsonArray& args = {}) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const QJsonValue v = execute(script, args);
            if (v.toBool() || (v.isDouble() && v.toDouble() != 0) || (v.isString() && !v.toString().isEmpty()))
                return true;
            if (clock.elapsed() > timeoutMs)
                return false;
            pause(100);
        }
    }

    // An element by CSS selector, as the handle the other calls take; empty when there is none.
    QString find(const QString& css) {
        const auto v = command("POST", QStringLiteral("/element"),
                               QJsonObject{{QStringLiteral("using"), QStringLiteral("css selector")},
                                           {QStringLiteral("value"), css}});
        return v ? elementId(*v) : QString();
    }
    QStringList findAll(const QString& css) {
        QStringList out;
        const auto v = command("POST", QStringLiteral("/elements"),
                               QJsonObject{{QStringLiteral("using"), QStringLiteral("css selector")},
                                           {QStringLiteral("value"), css}});
        for (const QJsonValue& e : v.value_or(QJsonArray()).toArray())
            out << elementId(e);
        return out;
    }
    // What the browser's accessibility tree gives a screen reader for the element.
    QString computedLabel(const QString& element) {
        return command("GET", QStringLiteral("/element/%1/computedlabel").arg(element)).value_or(QJsonValue()).toString();
    }
    QString computedRole(const QString& element) {
        return command("GET", QStringLiteral("/element/%1/computedrole").arg(element)).value_or(QJsonValue()).toString();
    }
    QString text(const QString& element) {
        return command("GET", QStringLiteral("/element/%1/text").arg(element)).value_or(QJsonValue()).toString();
    }
    bool click(const QString& element) {
        return command("POST", QStringLiteral("/element/%1/click").arg(element), QJsonObject()).has_value();
    }
    bool sendKeys(const QString& element, const QString& keys) {
        return command("POST", QStringLiteral("/element/%1/value").arg(element),
                       QJsonObject{{QStringLiteral("text"), keys}})
            .has_value();
    }
    // Input actions (pointer, wheel, keys) as the protocol describes them.
    bool perform(const QJsonArray& actions) {
        return command("POST", QStringLiteral("/actions"), QJsonObject{{QStringLiteral("actions"), actions}})
            .has_value();
    }
    // The visible page as PNG.
    QByteArray screenshot() {
        const QJsonValue v = command("GET", QStringLiteral("/screenshot")).value_or(QJsonValue());
        return QByteArray::fromBase64(v.toString().toLatin1());
    }

    // An element reference to pass in execute()'s arguments.
    static QJsonObject reference(const QString& element) { return QJsonObject{{QString::fromLatin1(ElementKey), element}}; }

    // Runs the caller's event loop for a while.
    static void pause(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }

private:
    static constexpr const char* ElementKey = "element-6066-11e4-a52e-4f735466cecf";

    static bool fail(QString* error, const QString& text) {
        if (error)
            *error = text;
        return false;
    }
    static QString elementId(const QJsonValue& v) { return v.toObject().value(QString::fromLatin1(ElementKey)).toString(); }

    void stopDriver() {
        m_running = false;
        if (m_driver.state() == QProcess::NotRunning)
            return;
        m_driver.terminate();
        if (!m_driver.waitForFinished(5000)) {
            m_driver.kill();
            m_driver.waitForFinished(5000);
        }
    }

    // A command of the session: its "value", or nothing with *error (the driver's message).
    std::optional<QJsonValue> command(const QByteArray& method, const QString& path,
                                      const std::optional<QJsonObject>& body = std::nullopt, QString* error = nullptr,
                                      int timeoutMs = 30000) {
        if (m_session.isEmpty()) {
            fail(error, QStringLiteral("no browser session"));
            return std::nullopt;
        }
        return request(method, QStringLiteral("/session/") + m_session + path, body, timeoutMs, error);
    }

    std::optional<QJsonValue> request(const QByteArray& method, const QString& path,
                                      const std::optional<QJsonObject>& body, int timeoutMs, QString* error = nullptr) {
        QNetworkRequest r(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)));
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
        const QByteArray bytes = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
        QNetworkReply* reply = body ? m_net.sendCustomRequest(r, method, bytes) : m_net.sendCustomRequest(r, method);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!reply->isFinished())
            loop.exec();
        if (!reply->isFinished()) {
            reply->abort();
            reply->deleteLater();
            fail(error, QStringLiteral("%1 %2: no answer in %3 ms").arg(QString::fromLatin1(method), path).arg(timeoutMs));
            return std::nullopt;
        }
        const QJsonValue value = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("value"));
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status != 200) {
            fail(error, QStringLiteral("%1 %2: %3 %4")
                            .arg(QString::fromLatin1(method), path)
                            .arg(status)
                            .arg(value.toObject().value(QStringLiteral("message")).toString().left(500)));
            return std::nullopt;
        }
        return value;
    }

    QNetworkAccessManager m_net;
    QProcess m_driver;
    QTemporaryDir m_profile;
    quint16 m_port = 0;
    bool m_running = false;
    QString m_session;
};

} // namespace zvk::test
