/*
 * Serves the fleet's HTTP API on the thread that FleetHttp creates. handle() routes each request
 * by path and method to the dashboard files, metrics, the controller list and detail, history,
 * events, a Server-Sent Events stream, or a relayed remote session. Answers read the store opened
 * in start(); the controller list and metrics use a cached view that is reread only when older
 * than ViewMaxAgeMs. The event streams share m_liveId, the last event pushed live. When the writer
 * commits events, pullLive() sends the new ones to streams that are current, and catchUp() pages
 * older events from the store to a stream that lags behind.
 */
#include "fleet/FleetApi.h"

#include "fleet/FleetJson.h"
#include "fleet/FleetMetrics.h"
#include "fleet/FleetReports.h"
#include "fleet/FleetStats.h"
#include "fleet/StoreWriter.h"
#include "fleet/TextOut.h"
#include "link/EpollDispatcher.h"
#include "status/StatusDecoder.h"
#include "status/StatusIndicators.h"
#include "status/StatusView.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcApi, "zvk35.fleet.api")

namespace zvk::fleet {

using text::appendInteger;
using text::appendJsonString;
using text::appendNumber;

namespace {

constexpr qint64 DayMs = 24 * 3600 * 1000;
// History: the default range and the points a chart as wide as a screen draws.
constexpr qint64 DefaultHistoryPoints = 1920;
constexpr qint64 MaxHistorySpanMs = 400 * DayMs;
// A stream's client that leaves this much unread is behind for good: it is closed and may come back
// with Last-Event-ID.
constexpr qint64 MaxStreamBacklog = 4 * 1024 * 1024;
// A stream catches up with the store a page at a time, while its backlog stays below this.
constexpr qint64 CatchUpBacklog = 256 * 1024;
// Events read from the store per query, both in catch-up and in the live pull; a page shorter than
// this means the store had nothing more.
constexpr int EventPage = 500;
// The view is kept fresh in the background this long after a request that reads it.
constexpr qint64 ActiveMs = 60000;

// Wall-clock time for the values shown to clients; the view's freshness is timed with
// HttpServer::nowMs() instead.
qint64 wallMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

const QList<QByteArray> GetOnly{"GET", "HEAD"};

// The Allow header lists the methods that are served here, as HTTP expects of a 405 answer.
HttpResponse methodNotAllowed() {
    HttpResponse r = HttpResponse::error(405, QStringLiteral("only GET and HEAD are served here"));
    r.headers.append({QByteArray("Allow"), QByteArray("GET, HEAD")});
    return r;
}

// Accepts only digits with an optional leading minus, at most 11 characters, so "-2147483648"
// fits. A lone "-" is refused. The character check runs before toLongLong, so a leading "+",
// blanks or "0x" are refused too. The range check keeps the value within qint32: "3000000000"
// gives nullopt.
std::optional<qint32> parseId(const QByteArray& text) {
    if (text.isEmpty() || text.size() > 11)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!(text[i] >= '0' && text[i] <= '9') && !(i == 0 && text[i] == '-' && text.size() > 1))
            return std::nullopt;
    }
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(v);
}

std::optional<qint64> parseCount(const QByteArray& text, qint64 min, qint64 max) {
    // Only plain digits, at most 18 of them, so the value fits in qint64 (10^18 - 1 < 2^63) before
    // the inclusive min..max check; with min 1, "0" gives nullopt.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    const qint64 v = text.toLongLong();
    if (v < min || v > max)
        return std::nullopt;
    return v;
}

HttpResponse badParameter(const char* name, const QString& why) {
    return HttpResponse::error(400, QStringLiteral("parameter %1: %2").arg(QLatin1String(name), why));
}

// One SSE event, e.g. "id: 42\ndata: " followed by appendEvent's output and a blank line. The id
// line is what a reconnecting client sends back as Last-Event-ID.
QByteArray sseEvent(const StoredEvent& e) {
    QByteArray out = "id: ";
    appendInteger(out, e.id);
    out += "\ndata: ";
    appendEvent(out, e);
    out += "\n\n";
    return out;
}

// A colour without a name becomes JSON null rather than an empty string.
QJsonValue jsonColour(Rgb colour) {
    const QString name = colourName(colour);
    return name.isEmpty() ? QJsonValue() : QJsonValue(name);
}

// NaN and infinities have no JSON form, so they are sent as null.
QJsonValue jsonNumber(double v) {
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

// The grids and panels of one decoded block, grouped as the status tabs group them.
QJsonArray statusTabs(const StatusView& view) {
    const QList<StatusIndicator> indicators = statusIndicators(view);
    // byKey points into the local list `indicators`, so the pointers are valid only within this
    // function. For a duplicate key, the later indicator replaces the earlier one.
    QHash<QString, const StatusIndicator*> byKey;
    for (const StatusIndicator& i : indicators)
        byKey.insert(i.key, &i);
    const auto indicatorJson = [](const StatusIndicator& i) {
        return QJsonObject{{QStringLiteral("indicator"), i.key},
                           {QStringLiteral("name"), i.name},
                           {QStringLiteral("text"), i.text},
                           {QStringLiteral("colour"), jsonColour(i.colour)},
                           {QStringLiteral("level"), indicatorLevelName(i.level)}};
    };

    QJsonArray first, second;
    for (const StatusGroup& g : statusGroups()) {
        const StatusGrid& grid = *view.grid(g.grid);
        QJsonArray header;
        // Row 0 of each grid is its header; the data rows start at 1.
        for (int column = 0; column < grid.columns(); ++column)
            header.append(grid.text(column, 0));
        QJsonArray rows;
        for (int row = 1; row < grid.rows(); ++row) {
            QJsonArray cells, colours;
            for (int column = 0; column < grid.columns(); ++column) {
                cells.append(grid.text(column, row));
                colours.append(jsonColour(view.background(g.grid, column, row)));
            }
            QJsonObject r{{QStringLiteral("cells"), cells}, {QStringLiteral("colours"), colours}};
            // A row carries the indicator keyed "SG<grid>.<row>", e.g. "SG3.2" for row 2 of grid
            // 3, when such an indicator exists.
            if (const StatusIndicator* i = byKey.value(QStringLiteral("SG%1.%2").arg(g.grid).arg(row))) {
                r.insert(QStringLiteral("indicator"), i->key);
                r.insert(QStringLiteral("level"), indicatorLevelName(i->level));
            }
            rows.append(r);
        }
        QJsonArray groupIndicators;
        // Grid 9 takes its caption from the view's GroupBox10Caption instead of the group's fixed
        // caption. The trimmed caption is also what matches indicators to the group.
        const QString caption = (g.grid == 9 ? view.GroupBox10Caption : g.caption).trimmed();
        for (const StatusIndicator& i : indicators) {
            // An indicator joins the group when its group equals the caption and its key belongs
            // to this grid or starts with "panel.". A panel indicator therefore appears under
            // every grid whose caption its group names.
            if (i.group == caption && (i.key.startsWith(QStringLiteral("SG%1.").arg(g.grid)) ||
                                       i.key.startsWith(QLatin1String("panel."))))
                groupIndicators.append(indicatorJson(i));
        }
        const QJsonObject group{{QStringLiteral("grid"), QStringLiteral("SG%1").arg(g.grid)},
                                {QStringLiteral("caption"), caption},
                                {QStringLiteral("header"), header},
                                {QStringLiteral("rows"), rows},
                                {QStringLiteral("indicators"), groupIndicators}};
        (g.grid == 8 || g.grid == 5 || g.grid == 9 ? second : first).append(group);
    }
    return QJsonArray{QJsonObject{{QStringLiteral("tab"), QStringLiteral("Текущее состояние")},
                                  {QStringLiteral("groups"), first}},
                      QJsonObject{{QStringLiteral("tab"), QStringLiteral("Текущее состояние - 2")},
                                  {QStringLiteral("groups"), second}}};
}

// An explicit format parameter wins: "csv" or "json", and anything else sets *bad. Without that
// parameter, the Accept header chooses CSV only when it names text/csv and not application/json,
// so "text/csv, application/json" yields JSON.
bool wantsCsv(const HttpRequest& request, bool* bad) {
    *bad = false;
    if (const auto format = request.parameter("format")) {
        if (*format == "csv")
            return true;
        if (*format != "json")
            *bad = true;
        return false;
    }
    const QByteArray accept = request.header("accept").value_or(QByteArray()).toLower();
    return accept.contains("text/csv") && !accept.contains("application/json");
}

} // namespace

// ---------------------------------------------------------------------------------------------

FleetApi::FleetApi(const FleetConfig& config, FleetStats& stats, RelayFunction relay)
    : m_config(config), m_stats(stats), m_relay(std::move(relay)), m_heartbeat(this), m_refresh(this) {
    connect(&m_heartbeat, &QTimer::timeout, this, &FleetApi::heartbeat);
    // Once no request has read the view for ActiveMs, the refresh timer stops itself. Until then
    // it rereads the view on every tick.
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        if (HttpServer::nowMs() > m_activeUntilMs) {
            m_refresh.stop();
            return;
        }
        m_view.refresh(*m_store);
    });
}

FleetApi::~FleetApi() {
    // The connections go before the streams that point at them.
    m_server.reset();
}

bool FleetApi::start(QString* error) {
    QString storeError;
    m_store = Store::open(m_config.db, &storeError);
    if (!m_store) {
        if (error)
            *error = QStringLiteral("the API cannot open the store %1: %2").arg(m_config.db, storeError);
        return false;
    }
    // Live streaming begins after the last event already in the store; older events reach a stream
    // only through catch-up.
    m_liveId = m_store->lastEventId();
    HttpServerOptions o;
    o.address = m_config.http.address;
    o.port = m_config.http.port;
    o.maxConnections = m_config.http.maxConnections;
    o.requestTimeoutMs = m_config.http.requestTimeoutMs;
    o.idleTimeoutMs = m_config.http.idleTimeoutMs;
    o.tlsCertificate = m_config.http.tlsCertificate;
    o.tlsKey = m_config.http.tlsKey;
    // The server gets *this as its handler, so every request arrives through handle() and
    // isPublic().
    m_server = std::make_unique<HttpServer>(o, m_config.http.access, *this);
    if (!m_server->listen(error))
        return false;
    // The heartbeat starts only once listening has succeeded.
    m_heartbeat.start(HeartbeatMs);
    qCInfo(lcApi).noquote() << QStringLiteral("HTTP API on %1://%2:%3")
                                   .arg(m_server->tls() ? QStringLiteral("https") : QStringLiteral("http"),
                                        o.address.toString())
                                   .arg(m_server->port());
    return true;
}

quint16 FleetApi::port() const {
    // 0 before start() or when the server was never created.
    return m_server ? m_server->port() : 0;
}

void FleetApi::setAccess(const HttpAccess& access) {
    if (m_server)
        m_server->setAccess(access);
}

bool FleetApi::freshView(bool keepWarm) {
    const qint64 now = HttpServer::nowMs();
    // Kept fresh between requests while a page reads the list, so that a request seldom waits for
    // it; a scrape every 15 s refreshes it itself rather than pay for a refresh every second.
    if (keepWarm) {
        m_activeUntilMs = now + ActiveMs;
        if (!m_refresh.isActive())
            m_refresh.start(int(ViewMaxAgeMs));
    }
    // A refreshedAtMs of 0 means the view was never read. Otherwise it counts as fresh when read
    // less than ViewMaxAgeMs ago. Failing that, the result is the refresh's own result, which is
    // false when the store cannot be read.
    if (m_view.refreshedAtMs() > 0 && now - m_view.refreshedAtMs() < ViewMaxAgeMs)
        return true;
    return m_view.refresh(*m_store);
}

std::optional<HttpResponse> FleetApi::handle(const HttpRequest& request, ApiRole role, HttpConnection& connection) {
    const QByteArray& path = request.path;
    // HEAD counts as GET. route() answers 405 for any other method before the handler runs, so the
    // handlers need no method check.
    const bool get = GetOnly.contains(request.method);
    const auto route = [&](auto&& answer) -> std::optional<HttpResponse> {
        if (!get)
            return methodNotAllowed();
        return answer();
    };
    // Dashboard paths are matched before the role check, so their files are served without a
    // token.
    if (DashboardFiles::isDashboardPath(path))
        return route([&] { return m_dashboard.serve(request); });
    if (role == ApiRole::None) // the server lets only the dashboard's files through without a token
        return HttpResponse::error(401, QStringLiteral("a token is needed from this address"));
    if (path == "/metrics")
        return route([&] { return metrics(); });
    if (path == "/api/controllers" || path == "/api/controllers/")
        return route([&] { return listControllers(); });
    if (path == "/api/events")
        return route([&] { return events(request); });
    if (path == "/api/events/stream")
        return route([&] { return openStream(request, connection); });
    if (path == "/api/fields")
        return route([&] { return fields(); });
    if (path.startsWith("/api/controllers/")) {
        // sizeof counts the terminating zero, hence the -1. For example,
        // "/api/controllers/12/history" splits into ["12", "history"]. A trailing slash leaves an
        // empty last part, and the request falls through to 404.
        const QList<QByteArray> parts = path.mid(int(sizeof "/api/controllers/") - 1).split('/');
        const auto id = parseId(parts[0]);
        if (id && parts.size() == 1)
            return route([&] { return controllerDetail(*id); });
        if (id && parts.size() == 2 && parts[1] == "history")
            return route([&] { return history(request, *id); });
        // GET only, not HEAD, because this request takes the connection over.
        if (id && parts.size() == 2 && parts[1] == "session")
            return request.method == "GET" ? openSession(request, role, *id, connection) : methodNotAllowed();
    }
    return HttpResponse::error(404, QStringLiteral("no such resource: %1").arg(QString::fromUtf8(path.left(200))));
}

bool FleetApi::isPublic(const HttpRequest& request) const {
    return DashboardFiles::isDashboardPath(request.path);
}

std::optional<HttpResponse> FleetApi::openSession(const HttpRequest& request, ApiRole role, qint32 id,
                                                  HttpConnection& connection) {
    if (role != ApiRole::Operator)
        return HttpResponse::error(403, QStringLiteral("a remote session needs an operator's token"));
    // Upgrade must be exactly zvk35-session, compared case-insensitively. Connection only has to
    // contain "upgrade", so "keep-alive, Upgrade" passes.
    const QByteArray upgrade = request.header("upgrade").value_or(QByteArray()).trimmed().toLower();
    const QByteArray connectionHeader = request.header("connection").value_or(QByteArray()).toLower();
    if (upgrade != "zvk35-session" || !connectionHeader.contains("upgrade")) {
        // The 426 answer carries the Upgrade and Connection headers the client has to send.
        HttpResponse r = HttpResponse::error(426, QStringLiteral("a remote session is asked for with "
                                                                 "\"Connection: Upgrade\" and \"Upgrade: zvk35-session\""));
        r.headers.append({QByteArray("Upgrade"), QByteArray("zvk35-session")});
        r.headers.append({QByteArray("Connection"), QByteArray("Upgrade")});
        return r;
    }
    if (!m_relay)
        return HttpResponse::error(503, QStringLiteral("remote sessions are not served here"));
    QByteArray sentAfter;
    // From here on, the socket belongs to this function or to the relay, not to the connection.
    // Whatever takeSocket puts in sentAfter is passed on to the relay.
    QTcpSocket* socket = connection.takeSocket(&sentAfter);
    static const QByteArray switching = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: zvk35-session\r\n"
                                        "Connection: Upgrade\r\nServer: zvk35-fleet\r\n\r\n";
    // The 101 answer is handed to the relay rather than written here. On Started the relay keeps
    // the socket, and no response is returned.
    const RelayResult result = m_relay(id, socket, sentAfter, switching, connection.caller());
    if (result == RelayResult::Started)
        return std::nullopt;
    // Not taken: answer on the socket ourselves and close it, as the connection is no longer the
    // server's.
    HttpResponse r;
    if (result == RelayResult::Busy) {
        r = HttpResponse::error(409, QStringLiteral("a remote session with controller %1 is open already").arg(id));
    } else {
        // For a refusal other than Busy, the store row decides the answer. A controller connected
        // to another named node gets 409 with that node's name; any other case gets 404.
        const std::optional<ControllerRow> row = m_store->controller(id);
        r = row && row->connected && !row->node.isEmpty() && row->node != m_config.nodeName()
                ? HttpResponse::error(409, QStringLiteral("controller %1 is held by node %2").arg(id).arg(row->node))
                : HttpResponse::error(404, QStringLiteral("controller %1 is not connected to this node").arg(id));
    }
    // Written by hand, because the socket is no longer the server's and the response cannot go
    // through the connection.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + httpReason(r.status) +
                      "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(r.body.size()) +
                      "\r\nConnection: close\r\n\r\n";
    socket->write(head + r.body);
    socket->disconnectFromHost();
    // The socket deletes itself once disconnected. disconnectFromHost() may already have closed it
    // before this connect, so a socket that is already unconnected is deleted directly.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
    return std::nullopt;
}

HttpResponse FleetApi::listControllers() {
    if (!freshView(true))
        return HttpResponse::error(503, QStringLiteral("the store cannot be read"));
    const qint64 now = wallMs();
    const auto& controllers = m_view.controllers();
    QByteArray out;
    // About 700 bytes per controller plus the envelope; only an estimate, to avoid repeated
    // regrowth.
    out.reserve(qsizetype(256 + controllers.size() * 700));
    out += "{\"time\":";
    appendTime(out, now);
    out += ",\"poll_period\":";
    appendInteger(out, m_config.pollSeconds);
    out += ",\"count\":";
    appendInteger(out, qint64(controllers.size()));
    out += ",\"controllers\":[";
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        appendController(out, controllers[i], now);
    }
    out += "\n]}\n";
    return HttpResponse::json(200, out);
}

HttpResponse FleetApi::controllerDetail(qint32 id) {
    // Reads the store directly rather than the cached view, so the detail reflects the store at
    // the moment of the request.
    const std::optional<ControllerRow> row = m_store->controller(id);
    if (!row)
        return HttpResponse::error(404, QStringLiteral("no controller %1 in the store").arg(id));
    const std::optional<StoredBlock> block = m_store->lastBlock(id);
    const qint64 now = wallMs();

    ControllerView summary;
    summary.row = *row;
    QJsonObject o;
    if (block) {
        summary.record = block->record;
        summary.blockTimeMs = block->timeMs;
        StatusView view;
        DecodeContext context;
        context.crcDigits = true;
        // The block is decoded against its own time, converted to local time, not against the
        // current time.
        context.now = QDateTime::fromMSecsSinceEpoch(block->timeMs).toLocalTime();
        const DecodeResult decoded = DecodirovanieUL(block->block, view, context);
        // Only Alarm-level indicators go into the summary's alarms.
        for (const StatusIndicator& i : statusIndicators(view)) {
            if (i.level == IndicatorLevel::Alarm)
                summary.alarms.append({i.key, i.group, i.name, i.text, i.colour});
        }
        QByteArray base;
        appendController(base, summary, now);
        // appendController writes the summary as JSON text, which is parsed back here so that the
        // decoded parts can join the same object.
        o = QJsonDocument::fromJson(base).object();
        o.insert(QStringLiteral("block"),
                 QJsonObject{{QStringLiteral("time"), isoTime(block->timeMs)},
                             {QStringLiteral("line"), QString::fromLatin1(block->block)},
                             {QStringLiteral("complete"), decoded.complete},
                             {QStringLiteral("log_line"), QString::fromLatin1(decoded.logLine)}});
        o.insert(QStringLiteral("header"), QJsonObject{{QStringLiteral("version"), view.sLabel2},
                                                       {QStringLiteral("subversion"), view.sLabel8},
                                                       {QStringLiteral("mode"), view.sLabel11},
                                                       {QStringLiteral("imei"), view.sEdit1}});
        QJsonObject values;
        for (const StatusFieldInfo& info : statusFields())
            values.insert(QLatin1String(info.name), jsonNumber(block->record.value(info.field)));
        o.insert(QStringLiteral("fields"), values);
        o.insert(QStringLiteral("tabs"), statusTabs(view));
    } else {
        QByteArray base;
        appendController(base, summary, now);
        o = QJsonDocument::fromJson(base).object();
        // A controller without any stored block gets "block": null and no header, fields or tabs.
        o.insert(QStringLiteral("block"), QJsonValue());
    }
    o.insert(QStringLiteral("poll_period"), m_config.pollSeconds);
    return HttpResponse::json(200, QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
}

HttpResponse FleetApi::history(const HttpRequest& request, qint32 id) {
    if (!m_store->controller(id))
        return HttpResponse::error(404, QStringLiteral("no controller %1 in the store").arg(id));
    bool badFormat = false;
    const bool csv = wantsCsv(request, &badFormat);
    if (badFormat)
        return badParameter("format", QStringLiteral("expects json or csv"));
    const qint64 now = wallMs();
    // The default range is the day before now, with to set one millisecond past now.
    qint64 to = now + 1;
    qint64 from = now - DayMs;
    if (const auto v = request.parameter("to")) {
        const auto t = parseTime(QString::fromUtf8(*v));
        if (!t)
            return badParameter("to", QStringLiteral("expects an ISO 8601 time or milliseconds since 1970"));
        to = *t;
        // A given to alone moves the default from to one day before it; a given from then
        // overrides that.
        from = to - DayMs;
    }
    if (const auto v = request.parameter("from")) {
        const auto t = parseTime(QString::fromUtf8(*v));
        if (!t)
            return badParameter("from", QStringLiteral("expects an ISO 8601 time or milliseconds since 1970"));
        from = *t;
    }
    if (to <= from)
        return badParameter("to", QStringLiteral("must be after from"));
    if (to - from > MaxHistorySpanMs)
        return badParameter("from", QStringLiteral("the range is longer than 400 days"));

    QList<StatusField> fields;
    // Names are trimmed, and a duplicate is kept once, in the order of its first mention. An
    // unknown name maps to StatusField::Count and gives 400. An empty fields= falls back to the
    // temperature fields.
    if (const auto v = request.parameter("fields"); v && !v->isEmpty()) {
        for (const QByteArray& name : v->split(',')) {
            const StatusField f = statusFieldByName(name.trimmed());
            if (f == StatusField::Count)
                return badParameter("fields", QStringLiteral("no field \"%1\" (see /api/fields)")
                                                  .arg(QString::fromUtf8(name.left(64))));
            if (!fields.contains(f))
                fields.append(f);
        }
    } else {
        fields = temperatureFields();
    }

    const qint64 span = to - from;
    // The default step splits the span into at most DefaultHistoryPoints, rounded up. One day of
    // 86,400,000 ms gives 45,000 ms, i.e. 45 s.
    qint64 stepMs = (span + DefaultHistoryPoints - 1) / DefaultHistoryPoints;
    if (const auto v = request.parameter("step")) {
        bool ok = false;
        const double seconds = v->toDouble(&ok);
        // !(seconds >= 0.001) also refuses NaN; the step may be at most the longest allowed span.
        if (!ok || !(seconds >= 0.001) || seconds > double(MaxHistorySpanMs) / 1000)
            return badParameter("step", QStringLiteral("expects seconds, at least 0.001"));
        // Rounded to whole milliseconds, at least 1: "0.0014" gives 1 ms.
        stepMs = std::max<qint64>(1, qint64(std::llround(seconds * 1000)));
    }
    // For example, a day at a step of 0.001 s has 86,400,000 steps and is refused whenever that
    // exceeds MaxHistoryPoints.
    if (span / stepMs > MaxHistoryPoints)
        return badParameter("step", QStringLiteral("the range holds more than %1 steps of it").arg(MaxHistoryPoints));

    const QList<HistoryPoint> points = m_store->history(id, from, to, fields, stepMs);
    // The output is reduced when any point merges more than one sample. The CSV then gains count
    // and min/max columns, and the JSON reports "reduced": true.
    const bool reduced = std::any_of(points.cbegin(), points.cend(), [](const HistoryPoint& p) { return p.count > 1; });
    QByteArray out;
    out.reserve(256 + points.size() * (40 + fields.size() * 16));
    if (csv) {
        out += reduced ? "time,count" : "time";
        for (StatusField f : fields) {
            const QByteArray name = statusFieldInfo(f).name;
            // With a field named x, the header reads "time,count,x_min,x_max" when reduced and
            // "time,x" otherwise.
            out += reduced ? "," + name + "_min," + name + "_max" : "," + name;
        }
        out += "\r\n";
        for (const HistoryPoint& p : points) {
            out += isoTime(p.timeMs).toLatin1();
            if (reduced) {
                out += ',';
                appendInteger(out, p.count);
            }
            for (qsizetype i = 0; i < fields.size(); ++i) {
                out += ',';
                // A NaN leaves its cell empty. When not reduced, only the min value is written for
                // each field.
                if (!std::isnan(p.min[i]))
                    appendNumber(out, p.min[i]);
                if (reduced) {
                    out += ',';
                    if (!std::isnan(p.max[i]))
                        appendNumber(out, p.max[i]);
                }
            }
            out += "\r\n";
        }
        HttpResponse r;
        r.contentType = "text/csv; charset=utf-8";
        r.body = out;
        r.headers.append({"Content-Disposition",
                          "attachment; filename=\"zvk35-" + QByteArray::number(id) + "-history.csv\""});
        return r;
    }
    // The controller id is written as a JSON string.
    out += "{\"controller\":\"";
    appendInteger(out, id);
    out += "\",\"from\":";
    appendTime(out, from);
    out += ",\"to\":";
    appendTime(out, to);
    out += ",\"step\":";
    appendNumber(out, double(stepMs) / 1000.0);
    out += ",\"reduced\":";
    out += reduced ? "true" : "false";
    out += ",\"fields\":[";
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const StatusFieldInfo& info = statusFieldInfo(fields[i]);
        out += i == 0 ? "{\"name\":\"" : ",{\"name\":\"";
        out += info.name;
        out += "\",\"unit\":\"";
        out += info.unit;
        out += "\",\"caption\":";
        appendJsonString(out, QByteArray(info.caption));
        out += '}';
    }
    out += "],\"points\":[";
    for (qsizetype k = 0; k < points.size(); ++k) {
        const HistoryPoint& p = points[k];
        out += k == 0 ? "\n{\"time\":" : ",\n{\"time\":";
        appendTime(out, p.timeMs);
        out += ",\"count\":";
        appendInteger(out, p.count);
        // Every point gets a min and a max array, with one value per field in the order of fields.
        for (const auto& [name, values] : {std::pair{"min", &p.min}, std::pair{"max", &p.max}}) {
            out += ",\"";
            out += name;
            out += "\":[";
            for (qsizetype i = 0; i < values->size(); ++i) {
                if (i > 0)
                    out += ',';
                appendNumber(out, (*values)[i]);
            }
            out += ']';
        }
        out += '}';
    }
    out += "\n]}\n";
    return HttpResponse::json(200, out);
}

HttpResponse FleetApi::events(const HttpRequest& request) {
    std::optional<qint32> controller;
    if (const auto v = request.parameter("controller")) {
        controller = parseId(*v);
        if (!controller)
            return badParameter("controller", QStringLiteral("expects a controller identifier"));
    }
    // Without a limit parameter, at most 1000 events are returned.
    qint64 limit = 1000;
    if (const auto v = request.parameter("limit")) {
        const auto n = parseCount(*v, 1, MaxEventsLimit);
        if (!n)
            return badParameter("limit", QStringLiteral("expects a whole number from 1 to %1").arg(MaxEventsLimit));
        limit = *n;
    }
    const auto since = request.parameter("since");
    const auto afterId = request.parameter("after_id");
    if (since && afterId)
        return badParameter("since", QStringLiteral("give since or after_id, not both"));
    QList<StoredEvent> list;
    qint64 last = 0;
    if (afterId) {
        const auto id = parseCount(*afterId, 0, std::numeric_limits<qint64>::max() / 2);
        if (!id)
            return badParameter("after_id", QStringLiteral("expects an event id"));
        list = m_store->events(*id, controller, int(limit));
        // last starts at the given id, so an empty page still reports where to continue.
        last = *id;
    } else if (since) {
        const auto t = parseTime(QString::fromUtf8(*since));
        if (!t)
            return badParameter("since", QStringLiteral("expects an ISO 8601 time or milliseconds since 1970"));
        list = m_store->eventsSince(*t, controller, int(limit));
    } else if (!controller) {
        // The newest events, oldest first.
        list = m_store->events(std::max<qint64>(0, m_store->lastEventId() - limit), std::nullopt, int(limit));
    } else {
        // With only a controller, the last day's events of that controller are read, up to
        // MaxEventsLimit, and the newest limit of them are kept: 1500 events with limit 1000 keep
        // the last 1000.
        list = m_store->eventsSince(wallMs() - DayMs, controller, MaxEventsLimit);
        if (list.size() > limit)
            list = list.mid(list.size() - limit);
    }
    QByteArray out = "{\"events\":[";
    for (qsizetype i = 0; i < list.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        appendEvent(out, list[i]);
        last = std::max(last, list[i].id);
    }
    out += "\n],\"last_id\":";
    appendInteger(out, last);
    out += ",\"more\":";
    // more is true whenever the list reached limit. The client asks for the next page with
    // after_id set to last_id.
    out += list.size() >= limit ? "true" : "false";
    out += "}\n";
    return HttpResponse::json(200, out);
}

HttpResponse FleetApi::fields() {
    QByteArray out = "{\"fields\":[";
    bool first = true;
    for (const StatusFieldInfo& info : statusFields()) {
        out += first ? "\n{\"name\":\"" : ",\n{\"name\":\"";
        first = false;
        out += info.name;
        out += "\",\"unit\":\"";
        out += info.unit;
        out += "\",\"caption\":";
        appendJsonString(out, QByteArray(info.caption));
        out += '}';
    }
    out += "\n]}\n";
    return HttpResponse::json(200, out);
}

HttpResponse FleetApi::metrics() {
    // freshView(false) means scraping does not keep the background refresh running.
    if (!freshView(false))
        return HttpResponse::error(503, QStringLiteral("the store cannot be read"));
    HttpResponse r;
    r.contentType = MetricsContentType;
    r.body = renderMetrics(m_view, m_stats, &m_server->stats(), wallMs());
    return r;
}

// ---------------------------------------------------------------------------------------------
// Server-Sent Events.

std::optional<HttpResponse> FleetApi::openStream(const HttpRequest& request, HttpConnection& connection) {
    std::optional<qint32> controller;
    if (const auto v = request.parameter("controller")) {
        controller = parseId(*v);
        if (!controller)
            return badParameter("controller", QStringLiteral("expects a controller identifier"));
    }
    // A client that gives no position gets only the events pushed live from now on.
    qint64 cursor = m_liveId;
    // A client that comes back says where it was; a new one may say where to start.
    std::optional<QByteArray> from = request.header("last-event-id");
    if (!from || from->isEmpty())
        from = request.parameter("after_id");
    if (from && !from->isEmpty()) {
        const auto id = parseCount(*from, 0, std::numeric_limits<qint64>::max() / 2);
        if (!id)
            return badParameter("after_id", QStringLiteral("expects an event id"));
        // A position beyond what has been pushed live is clamped to m_liveId, so the stream still
        // receives the next live events.
        cursor = std::min(*id, m_liveId);
    }
    // X-Accel-Buffering: no asks an nginx proxy in front not to buffer the stream.
    const QList<QPair<QByteArray, QByteArray>> headers{{"Cache-Control", "no-cache"}, {"X-Accel-Buffering", "no"}};
    // HEAD gets the stream's headers only and opens no stream.
    if (request.method == "HEAD") {
        HttpResponse r;
        r.contentType = "text/event-stream";
        r.headers = headers;
        return r;
    }
    // Closed streams are dropped first, so they do not count against maxStreams.
    dropClosedStreams();
    if (int(m_streams.size()) >= m_config.http.maxStreams)
        return HttpResponse::error(503, QStringLiteral("too many event streams; try again later"));

    connection.beginStream("text/event-stream", headers);
    // The retry field makes EventSource reconnect after 3 s; the comment line puts bytes on the
    // wire at once.
    connection.write("retry: 3000\n: zvk35-fleet events\n\n");
    m_streams.push_back({&connection, controller, cursor});
    // Queued, so the dropping runs after the call that closed the connection has returned.
    connect(&connection, &HttpConnection::closed, this, &FleetApi::dropClosedStreams, Qt::QueuedConnection);
    // When the connection's output drains, a stream still behind the live position resumes
    // catching up. catchUp() pauses at CatchUpBacklog, and this is what restarts it.
    connect(&connection, &HttpConnection::drained, this, [this, c = &connection] {
        for (Stream& s : m_streams) {
            if (s.connection == c && s.cursor < m_liveId)
                catchUp(s);
        }
    });
    // back() is the entry just pushed.
    catchUp(m_streams.back());
    return std::nullopt;
}

void FleetApi::catchUp(Stream& stream) {
    // Pages from the store up to what the live streams have had; the live pull takes it from there.
    while (stream.connection && stream.cursor < m_liveId && stream.connection->pendingBytes() < CatchUpBacklog) {
        const QList<StoredEvent> page = m_store->events(stream.cursor, stream.controller, EventPage);
        QByteArray out;
        // A page shorter than EventPage means the store has nothing more for this stream's filter.
        bool reachedLive = page.size() < EventPage;
        for (const StoredEvent& e : page) {
            // Events newer than m_liveId are left for pullLive(), which sends them once they
            // become live.
            if (e.id > m_liveId) {
                reachedLive = true;
                break;
            }
            out += sseEvent(e);
            stream.cursor = e.id;
        }
        if (reachedLive)
            stream.cursor = m_liveId;
        if (!out.isEmpty())
            stream.connection->write(out);
    }
}

void FleetApi::onEventsCommitted() {
    pullLive();
}

void FleetApi::pullLive() {
    if (!m_store)
        return;
    dropClosedStreams();
    for (;;) {
        // Pages all events after m_liveId without a filter; each stream applies its own controller
        // filter below.
        const QList<StoredEvent> page = m_store->events(m_liveId, std::nullopt, EventPage);
        if (page.isEmpty())
            return;
        const qint64 before = m_liveId;
        const qint64 after = page.back().id;
        for (Stream& s : m_streams) {
            // Streams behind the previous live position are skipped; they catch up from the store
            // when their connection drains.
            if (!s.connection || s.cursor < before)
                continue; // still catching up from the store
            QByteArray out;
            for (const StoredEvent& e : page) {
                if (!s.controller || *s.controller == e.controller)
                    out += sseEvent(e);
            }
            // The cursor advances even when nothing matched the filter, so a filtered stream stays
            // live.
            s.cursor = after;
            if (out.isEmpty())
                continue;
            // A client holding more than MaxStreamBacklog of unread bytes is closed rather than
            // sent more; it can reconnect with Last-Event-ID.
            if (s.connection->pendingBytes() > MaxStreamBacklog) {
                qCInfo(lcApi).noquote() << "closing an event stream of" << s.connection->peer().toString()
                                        << ": it does not read what it is sent";
                s.connection->close();
                continue;
            }
            s.connection->write(out);
        }
        // m_liveId advances only after every live stream has had the page. Full pages repeat the
        // loop until a short page ends it.
        m_liveId = after;
        if (page.size() < EventPage)
            return;
    }
}

void FleetApi::heartbeat() {
    dropClosedStreams();
    // An SSE comment line, which EventSource ignores, so that an idle stream still carries traffic
    // every HeartbeatMs.
    for (Stream& s : m_streams)
        s.connection->write(": heartbeat\n\n");
}

void FleetApi::dropClosedStreams() {
    // Erases the streams whose connection is null or closed.
    m_streams.erase(std::remove_if(m_streams.begin(), m_streams.end(),
                                   [](const Stream& s) { return !s.connection || s.connection->isClosed(); }),
                    m_streams.end());
}

// ---------------------------------------------------------------------------------------------

FleetHttp::FleetHttp(const FleetConfig& config, FleetStats& stats, RelayFunction relay)
    : m_config(config), m_stats(stats), m_relay(std::move(relay)) {}

FleetHttp::~FleetHttp() {
    stop();
}

bool FleetHttp::start(StoreWriter* writer, QString* error) {
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("http"));
    // Qt accepts an event dispatcher only before the thread starts, so it is set here, ahead of
    // start().
    m_thread->setEventDispatcher(new EpollDispatcher);
    // Created without a parent, which moveToThread() requires.
    m_api = new FleetApi(m_config, m_stats, m_relay);
    m_api->moveToThread(m_thread.get());
    m_thread->start();
    bool ok = false;
    QString text;
    FleetApi* api = m_api;
    // start() runs on the API's thread, and this call waits for it, so ok and text are filled
    // before they are read, and the locals captured by reference outlive the call.
    QMetaObject::invokeMethod(api, [api, &ok, &text] { ok = api->start(&text); }, Qt::BlockingQueuedConnection);
    if (!ok) {
        if (error)
            *error = text;
        // stop() deletes the API on its own thread and joins the thread.
        stop();
        return false;
    }
    m_port = api->port();
    // Queued, so onEventsCommitted runs on the API's thread whatever thread the writer emits from.
    if (writer)
        QObject::connect(writer, &StoreWriter::eventsCommitted, api, &FleetApi::onEventsCommitted,
                         Qt::QueuedConnection);
    return true;
}

void FleetHttp::stop() {
    if (!m_thread)
        return;
    if (FleetApi* api = std::exchange(m_api, nullptr))
        QMetaObject::invokeMethod(api, [api] { api->deleteLater(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
}

void FleetHttp::setAccess(const HttpAccess& access) {
    if (FleetApi* api = m_api)
        QMetaObject::invokeMethod(api, [api, access] { api->setAccess(access); }, Qt::QueuedConnection);
}

} // namespace zvk::fleet
