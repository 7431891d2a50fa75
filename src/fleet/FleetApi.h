#pragma once
// The fleet's HTTP API and /metrics: JSON over HTTP on the store, on a thread of its own with its
// own connection to the store, so that a slow client or a long history never holds up a poll.
//
//   GET /api/controllers                      every controller, headline values and active alarms
//   GET /api/controllers/{id}                 the last status block in full, as the status tabs show it
//   GET /api/controllers/{id}/history         stored values, min/max per step (JSON or CSV)
//   GET /api/events                           stored events
//   GET /api/events/stream                    the same, live, as Server-Sent Events
//   GET /api/fields                           the status fields: names, units, captions
//   GET /metrics                              Prometheus text format
//   GET /, /static/...                        the web dashboard (DashboardFiles), to any peer
//   GET /api/controllers/{id}/session         a remote session with the controller (operators only):
//                                             "Upgrade: zvk35-session", then 101 Switching Protocols
//                                             and the connection carries the controller's protocol

#include "fleet/DashboardFiles.h"
#include "fleet/FleetConfig.h"
#include "fleet/FleetView.h"
#include "fleet/HttpServer.h"
#include "fleet/Session.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QThread;

namespace zvk::fleet {

struct FleetStats;
class StoreWriter;

// Hands a tool's connection to the controller's session (FleetService::relay).
using RelayFunction = std::function<RelayResult(qint32 controller, QTcpSocket* tool, const QByteArray& alreadySent,
                                                const QByteArray& greeting, const QString& who)>;

class FleetApi : public QObject, public HttpHandler {
    Q_OBJECT
public:
    FleetApi(const FleetConfig& config, FleetStats& stats, RelayFunction relay = {});
    ~FleetApi() override;

    // On the API's thread: opens the store and listens. False with *error.
    bool start(QString* error);
    quint16 port() const;
    void setAccess(const HttpAccess& access);
    // New events were committed: the streams get them.
    void onEventsCommitted();

    std::optional<HttpResponse> handle(const HttpRequest& request, ApiRole role, HttpConnection& connection) override;
    bool isPublic(const HttpRequest& request) const override;

    // The view is refreshed when a request finds it older than this.
    static constexpr qint64 ViewMaxAgeMs = 1000;
    static constexpr int HeartbeatMs = 15000;
    static constexpr int MaxEventsLimit = 10000;
    static constexpr int MaxHistoryPoints = 100000;

private:
    struct Stream {
        QPointer<HttpConnection> connection;
        std::optional<qint32> controller;
        qint64 cursor = 0; // the last event id sent (or passed over)
    };

    HttpResponse listControllers();
    HttpResponse controllerDetail(qint32 id);
    HttpResponse history(const HttpRequest& request, qint32 id);
    HttpResponse events(const HttpRequest& request);
    HttpResponse fields();
    HttpResponse metrics();
    std::optional<HttpResponse> openSession(const HttpRequest& request, ApiRole role, qint32 id,
                                            HttpConnection& connection);
    std::optional<HttpResponse> openStream(const HttpRequest& request, HttpConnection& connection);
    void catchUp(Stream& stream);
    void pullLive();
    void heartbeat();
    void dropClosedStreams();
    bool freshView(bool keepWarm);

    FleetConfig m_config;
    FleetStats& m_stats;
    RelayFunction m_relay;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<HttpServer> m_server;
    FleetView m_view;
    DashboardFiles m_dashboard;
    std::vector<Stream> m_streams;
    qint64 m_liveId = 0; // the newest event the live streams have been given
    QTimer m_heartbeat;
    QTimer m_refresh;
    qint64 m_activeUntilMs = 0; // the view is kept fresh in the background until then
};

// The API with its thread, as the service holds it.
class FleetHttp {
public:
    FleetHttp(const FleetConfig& config, FleetStats& stats, RelayFunction relay = {});
    ~FleetHttp();
    // Starts the thread and listens; false with *error.
    bool start(StoreWriter* writer, QString* error);
    void stop();
    quint16 port() const { return m_port; }
    void setAccess(const HttpAccess& access);

private:
    const FleetConfig& m_config;
    FleetStats& m_stats;
    RelayFunction m_relay;
    std::unique_ptr<QThread> m_thread;
    FleetApi* m_api = nullptr;
    quint16 m_port = 0;
};

} // namespace zvk::fleet
