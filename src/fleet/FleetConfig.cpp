/*
 * Turns the fleet tool's command line and its "key = value" config file into a FleetCommand
 * holding a FleetConfig, and converts times for export. One option table drives all of it: the
 * help text, which options each action accepts, and the apply function that checks and stores each
 * value. parse collects the command-line options first, reads the config file into the config, and
 * only then applies the collected options, so the command line overrides the file whatever the
 * order. readConfigText runs each file line through the same table on a copy and hands the copy
 * back only when every line is accepted.
 */
#include "fleet/FleetConfig.h"

#include "link/Version.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>
#include <QUrl>
#include <functional>

namespace zvk::fleet {

int FleetConfig::sessionThreads() const {
    // A positive explicit count wins; the option allows 1 to 256, so zero means the option was
    // never given.
    if (threads > 0)
        return threads;
    // The result is clamped to at least one, so there is always a session thread even when the
    // core count cannot be detected.
    return std::max(1, QThread::idealThreadCount());
}

QString FleetConfig::nodeName() const {
    // The node option accepts any text, including an empty one, which falls back to the host name
    // like an absent option.
    return node.isEmpty() ? QHostInfo::localHostName() : node;
}

namespace {

// Config files are a few lines; anything far larger is not one.
constexpr qint64 MaxConfigBytes = 256 * 1024;

std::optional<qint64> parseInteger(const QString& text, qint64 min, qint64 max) {
    // One to eighteen digits with an optional minus always fit in a qint64, so toLongLong cannot
    // overflow here. A plus sign, spaces or an empty string fail the match: "007" gives 7, while "
    // 7" and "+7" are rejected.
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,18}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    // The range check is inclusive at both ends, so with min 1 and max 65535 both 1 and 65535
    // pass.
    if (!ok || v < min || v > max)
        return std::nullopt;
    return v;
}

// ServeFile: serve's options that only the config file may give (secrets stay out of the process list).
enum class Scope { Serve, ServeFile, Store, List, Export };

// One row of the option table, shared by the command line, the config file and the help text. For
// a flag (value false), argument is null and apply ignores the string it gets.
struct Option {
    const char* name;
    Scope scope;
    bool value; // takes a value
    const char* argument;
    const char* help;
    // Applies the value; an error text when it is wrong.
    std::function<QString(FleetCommand&, const QString&)> apply;
};

// On failure the target is left as it was and the text describes the allowed range. Callers pass
// bounds inside int range, so the narrowing cast cannot truncate.
QString intoInt(int& target, const QString& value, qint64 min, qint64 max) {
    const auto v = parseInteger(value, min, max);
    if (!v)
        return QStringLiteral("expects a whole number from %1 to %2").arg(min).arg(max);
    target = int(*v);
    return {};
}

QString intoDouble(double& target, const QString& value, double min, double max) {
    bool ok = false;
    const double v = value.toDouble(&ok);
    // The negated form also rejects NaN, because every comparison with NaN is false.
    if (!ok || !(v >= min && v <= max))
        return QStringLiteral("expects a number from %1 to %2").arg(min).arg(max);
    target = v;
    return {};
}

QString intoListen(FleetConfig& c, const QString& value) {
    // PORT, or ADDRESS:PORT ([v6]:PORT for IPv6).
    QString host;
    QString port = value;
    // The split is at the last colon, so "[::1]:7778" gives host "[::1]" and port "7778", and the
    // brackets are then stripped to "::1". An unbracketed "::1" leaves host ":" and port "1", and
    // the host fails setAddress below.
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        host = value.left(colon);
        port = value.mid(colon + 1);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
    }
    const auto p = parseInteger(port, 1, 65535);
    if (!p)
        return QStringLiteral("expects a port from 1 to 65535, or ADDRESS:PORT");
    // With no host, as in "7778", the controllers' port listens on every address.
    QHostAddress address = QHostAddress::Any;
    if (!host.isEmpty() && !address.setAddress(host))
        return QStringLiteral("expects an IP address before the port");
    // The config is written only after both the port and the address have parsed.
    c.listenAddress = address;
    c.listenPort = quint16(*p);
    return {};
}

QString intoHttp(HttpConfig& h, const QString& value) {
    // off, PORT (on the loopback), or ADDRESS:PORT ([v6]:PORT for IPv6).
    if (value == QLatin1String("off")) {
        h.enabled = false;
        return {};
    }
    // Parsing into a scratch config leaves h untouched when the value is wrong.
    FleetConfig scratch;
    // The colon is looked up again here only to tell "PORT" from "ADDRESS:PORT", because a bare
    // port must land on the loopback rather than on every address.
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (const QString e = intoListen(scratch, value); !e.isEmpty())
        return QStringLiteral("expects ADDRESS:PORT, PORT or off");
    h.enabled = true;
    h.address = colon >= 0 ? scratch.listenAddress : QHostAddress(QHostAddress::LocalHost);
    h.port = scratch.listenPort;
    return {};
}

QString intoMqtt(MqttConfig& m, const QString& value) {
    // Only the exact lowercase "off" disables MQTT, and the rest of the config is kept.
    if (value == QLatin1String("off")) {
        m.enabled = false;
        return {};
    }
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && scheme != QLatin1String("mqtts")) ||
        url.host().isEmpty() || (!url.path().isEmpty() && url.path() != QLatin1String("/")) || url.hasQuery() ||
        url.hasFragment())
        return QStringLiteral("expects mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    // Credentials are refused in the URL so that the password is given only through the
    // config-file key.
    if (!url.userInfo().isEmpty())
        return QStringLiteral("takes no user or password: give them as mqtt-user and mqtt-password in the config file");
    // url.port() is -1 when no port was written, so only an explicit ":0" reaches this error.
    if (url.port() == 0)
        return QStringLiteral("expects a port from 1 to 65535");
    m.enabled = true;
    m.tls = scheme == QLatin1String("mqtts");
    m.host = url.host();
    // The default port follows the scheme: mqtts gets the TLS default and mqtt the plain one.
    m.port = quint16(url.port(m.tls ? MqttConfig::DefaultTlsPort : MqttConfig::DefaultPort));
    return {};
}

const QList<Option>& options() {
    // A function-local static table is built once on first use. Its order is the order of the help
    // text, and findOption returns the first row whose name matches.
    static const QList<Option> table{
        {"listen", Scope::Serve, true, "[ADDR:]PORT", "where controllers connect (default 7778, every address)",
         [](FleetCommand& c, const QString& v) { return intoListen(c.config, v); }},
        {"db", Scope::Store, true, "STORE", "an SQLite file (default fleet.db) or postgresql://...",
         [](FleetCommand& c, const QString& v) {
             // An empty value is refused, so there is always a store to open.
             if (v.isEmpty())
                 return QStringLiteral("expects a file or postgresql://...");
             c.config.db = v;
             return QString();
         }},
        {"poll", Scope::Serve, true, "SECONDS", "poll each controller this often (default 60)",
         [](FleetCommand& c, const QString& v) { return intoInt(c.config.pollSeconds, v, 1, 86400); }},
        {"timeout", Scope::Serve, true, "SECONDS", "wait this long for a reply (default 20)",
         [](FleetCommand& c, const QString& v) { return intoInt(c.config.replyTimeoutSeconds, v, 1, 600); }},
        {"allow", Scope::Serve, true, "LIST",
         "accept controllers only from these addresses and networks (\"10.0.0.0/8, 192.168.5.17\")",
         [](FleetCommand& c, const QString& v) {
             QString bad;
             const auto list = AllowList::parse(v, &bad);
             if (!list)
                 return QStringLiteral("cannot read the entry \"%1\"").arg(bad);
             c.config.allow = *list;
             // The text as typed is kept next to the parsed list.
             c.config.allowText = v;
             return QString();
         }},
        {"keep-days", Scope::Serve, true, "DAYS", "keep blocks and events this long (default 90; 0 keeps all)",
         [](FleetCommand& c, const QString& v) { return intoInt(c.config.keepDays, v, 0, 100000); }},
        {"threads", Scope::Serve, true, "N", "session threads (default one per processor core)",
         [](FleetCommand& c, const QString& v) { return intoInt(c.config.threads, v, 1, 256); }},
        {"max-sessions", Scope::Serve, true, "N", "connections held at once (default 65536)",
         [](FleetCommand& c, const QString& v) { return intoInt(c.config.maxSessions, v, 1, 10000000); }},
        {"commit-ms", Scope::Serve, true, "MS", "the longest a block waits to be stored (default 100)",
         [](FleetCommand& c, const QString& v) { return intoInt(c.config.commitMs, v, 10, 1000); }},
        {"node", Scope::Serve, true, "NAME", "this node's name in a shared store (default: the host name)",
         [](FleetCommand& c, const QString& v) {
             c.config.node = v;
             return QString();
         }},
        {"lease-seconds", Scope::Serve, true, "SECONDS",
         "a node that stops renewing its leases (killed, cut off) loses its controllers after this (default 30)",
         [](FleetCommand& c, const QString& v) { return intoInt(c.config.leaseSeconds, v, 3, 3600); }},
        {"stats", Scope::Serve, true, "SECONDS", "print the service's figures to stderr this often (default off)",
         [](FleetCommand& c, const QString& v) { return intoInt(c.config.statsSeconds, v, 0, 86400); }},
        {"event-loop", Scope::Serve, true, "epoll|qt", "the session threads' event loop (default epoll)",
         [](FleetCommand& c, const QString& v) {
             if (v != QLatin1String("epoll") && v != QLatin1String("qt"))
                 return QStringLiteral("expects epoll or qt");
             // Any other spelling fails above, so this comparison sets the flag for exactly the
             // two accepted values.
             c.config.epollLoop = v == QLatin1String("epoll");
             return QString();
         }},
        {"max-line", Scope::Serve, true, "BYTES", "the longest line a controller may send (default 16384)",
         [](FleetCommand& c, const QString& v) {
             int n = 0;
             const QString e = intoInt(n, v, 512, 1 << 20);
             c.config.limits.maxLineBytes = n;
             return e;
         }},
        {"max-lines-per-second", Scope::Serve, true, "N", "sustained lines a controller may send (default 10)",
         [](FleetCommand& c, const QString& v) { return intoDouble(c.config.limits.linesPerSecond, v, 0.1, 1e6); }},
        {"max-failures", Scope::Serve, true, "N", "consecutive failed polls before a connection is closed (default 5)",
         [](FleetCommand& c, const QString& v) { return intoInt(c.config.limits.maxFailures, v, 1, 1000); }},
        {"http", Scope::Serve, true, "ADDR:PORT|off",
         "the HTTP API and /metrics (default 127.0.0.1:7780; PORT alone: on the loopback)",
         [](FleetCommand& c, const QString& v) { return intoHttp(c.config.http, v); }},
        {"http-trusted", Scope::Serve, true, "LIST|none",
         "peers the API serves without a token (default 127.0.0.0/8, ::1)",
         [](FleetCommand& c, const QString& v) {
             // Both the empty value and "none" mean no peer is served without a token.
             if (v.isEmpty() || v == QLatin1String("none")) {
                 c.config.http.access.trusted = AllowList::nobody();
                 return QString();
             }
             QString bad;
             const auto list = AllowList::parse(v, &bad);
             // A list that parses but is empty is refused too, so the only way to trust nobody is
             // to say none.
             if (!list || list->isEmpty())
                 return QStringLiteral("expects addresses or networks, or none (wrong: %1)").arg(bad);
             c.config.http.access.trusted = *list;
             return QString();
         }},
        {"http-max-connections", Scope::Serve, true, "N", "API connections held at once (default 256)",
         [](FleetCommand& c, const QString& v) { return intoInt(c.config.http.maxConnections, v, 1, 100000); }},
        {"tls-cert", Scope::Serve, true, "FILE", "the API over HTTPS: the certificate chain (PEM)",
         [](FleetCommand& c, const QString& v) {
             c.config.http.tlsCertificate = v;
             return QString();
         }},
        {"tls-key", Scope::Serve, true, "FILE", "the API over HTTPS: the private key (PEM, not encrypted)",
         [](FleetCommand& c, const QString& v) {
             c.config.http.tlsKey = v;
             return QString();
         }},
        {"token", Scope::ServeFile, true, "NAME:SECRET:ROLE",
         "config file only, one line per token: a bearer token of the API, ROLE read or operator",
         [](FleetCommand& c, const QString& v) {
             QString error;
             const auto token = parseApiToken(v, &error);
             if (!token)
                 return error;
             // Token names must be unique. The check also covers tokens already present in the
             // config being filled, and each accepted line appends one more token.
             for (const ApiToken& t : std::as_const(c.config.http.access.tokens)) {
                 if (t.name == token->name)
                     return QStringLiteral("names a token twice (%1)").arg(token->name);
             }
             c.config.http.access.tokens.append(*token);
             return QString();
         }},
        {"mqtt", Scope::Serve, true, "URL|off",
         "publish states and events to an MQTT broker: mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (default off)",
         [](FleetCommand& c, const QString& v) { return intoMqtt(c.config.mqtt, v); }},
        {"mqtt-user", Scope::Serve, true, "NAME", "the user name the broker knows this node by",
         [](FleetCommand& c, const QString& v) {
             c.config.mqtt.user = v;
             return QString();
         }},
        {"mqtt-password", Scope::ServeFile, true, "SECRET", "config file only: the broker's password for mqtt-user",
         [](FleetCommand& c, const QString& v) {
             c.config.mqtt.password = v;
             return QString();
         }},
        {"mqtt-ca", Scope::Serve, true, "FILE",
         "mqtts: the certificate authorities to trust (PEM; default the system's)",
         [](FleetCommand& c, const QString& v) {
             c.config.mqtt.caFile = v;
             return QString();
         }},
        {"mqtt-cert", Scope::Serve, true, "FILE", "mqtts: this node's client certificate (PEM)",
         [](FleetCommand& c, const QString& v) {
             c.config.mqtt.certFile = v;
             return QString();
         }},
        {"mqtt-key", Scope::Serve, true, "FILE", "mqtts: the client certificate's key (PEM, not encrypted)",
         [](FleetCommand& c, const QString& v) {
             c.config.mqtt.keyFile = v;
             return QString();
         }},
        {"mqtt-client-id", Scope::Serve, true, "ID", "the MQTT client identifier (default zvk35-fleet-NODE)",
         [](FleetCommand& c, const QString& v) {
             // MQTT strings carry a 16-bit length prefix, so a client identifier is limited to
             // 65535 bytes of UTF-8, not 65535 characters.
             if (v.isEmpty() || v.toUtf8().size() > 65535)
                 return QStringLiteral("expects an identifier");
             c.config.mqtt.clientId = v;
             return QString();
         }},
        {"mqtt-queue", Scope::Serve, true, "N",
         "messages kept while the broker is away; beyond, the oldest are dropped (default 100000)",
         [](FleetCommand& c, const QString& v) {
             int n = 0;
             const QString e = intoInt(n, v, 1, 10000000);
             c.config.mqtt.maxQueue = n;
             return e;
         }},
        {"json", Scope::List, false, nullptr, "list: one JSON object per controller",
         [](FleetCommand& c, const QString&) {
             // A flag: parse never fetches a separate argument for it, and any "=value" given
             // inline is passed in and ignored.
             c.json = true;
             return QString();
         }},
        {"controller", Scope::Export, true, "ID", "export: only this controller",
         [](FleetCommand& c, const QString& v) {
             // The full qint32 range is accepted, negative identifiers included.
             const auto id = parseInteger(v, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
             if (!id)
                 return QStringLiteral("expects a controller identifier");
             c.controller = qint32(*id);
             return QString();
         }},
        {"from", Scope::Export, true, "TIME", "export: blocks at or after this time (ISO 8601)",
         [](FleetCommand& c, const QString& v) {
             // A failed parse leaves fromMs empty and returns the error, so parse stops before the
             // to/from comparison.
             c.fromMs = parseTime(v);
             return c.fromMs ? QString() : QStringLiteral("expects an ISO 8601 time");
         }},
        {"to", Scope::Export, true, "TIME", "export: blocks before this time (ISO 8601)",
         [](FleetCommand& c, const QString& v) {
             c.toMs = parseTime(v);
             return c.toMs ? QString() : QStringLiteral("expects an ISO 8601 time");
         }},
    };
    return table;
}

const Option* findOption(const QString& name) {
    // A linear search over a small table; an unknown name gives nullptr, which every caller
    // reports as unknown.
    for (const Option& o : options()) {
        if (name == QLatin1String(o.name))
            return &o;
    }
    return nullptr;
}

bool applies(Scope scope, FleetCommand::Action action) {
    // Store options, such as db, apply to every action. ServeFile options never come from the
    // command line, and readConfigText admits them separately.
    switch (scope) {
    case Scope::Serve:
        return action == FleetCommand::Action::Serve;
    case Scope::ServeFile:
        return false;
    case Scope::Store:
        return true;
    case Scope::List:
        return action == FleetCommand::Action::List;
    case Scope::Export:
        return action == FleetCommand::Action::Export;
    }
    // Reached only for a value outside the enumeration, which is treated as not applicable.
    return false;
}

FleetCommand failure(const QString& problem) {
    FleetCommand c;
    c.action = FleetCommand::Action::Error;
    // The text names the tool, states the problem, and points to the help.
    c.text = QStringLiteral("zvk35-fleet: ") + problem + QStringLiteral("\nSee: zvk35-fleet --help\n");
    return c;
}

} // namespace

QString FleetCommand::helpText() {
    QString out = QStringLiteral(
        "Usage:\n"
        "  zvk35-fleet serve [--listen [ADDR:]PORT] [--db STORE] [--poll SECONDS] [--allow LIST]\n"
        "                    [--config FILE] [options]\n"
        "  zvk35-fleet list --db STORE [--json]\n"
        "  zvk35-fleet export --db STORE [--controller ID] [--from TIME] [--to TIME]\n"
        "\n"
        "Holds every ZVK-35 controller that connects, polls each on its own schedule and stores every\n"
        "status block. list prints the controllers stored; export prints one line per stored block: the\n"
        "identifier, \";\", then the status log line of that block.\n"
        "\n"
        "  --config FILE          read options from FILE (\"key = value\" lines; the command line wins)\n");
    // Config-file-only options are left out of the listing and described in the footer instead.
    for (const Option& o : options()) {
        if (o.scope == Scope::ServeFile)
            continue;
        QString left = QStringLiteral("  --") + QLatin1String(o.name);
        if (o.value)
            left += QLatin1Char(' ') + QLatin1String(o.argument);
        // The left column is padded to 25 characters; a longer name and argument pushes its help
        // further right rather than being cut.
        out += left.leftJustified(25) + QLatin1Char(' ') + QString::fromUtf8(o.help) + QLatin1Char('\n');
    }
    out += QStringLiteral("  -h, --help             -v, --version\n"
                          "\n"
                          "Config file only: token = NAME:SECRET:read|operator (one line per token of the API;\n"
                          "SECRET of at least 16 printable characters); mqtt-password = SECRET.\n");
    return out;
}

FleetCommand FleetCommand::parse(const QStringList& args) {
    // args[0] is the program name and is skipped.
    const QStringList rest = args.mid(1);
    if (rest.isEmpty())
        return failure(QStringLiteral("no command (serve, list or export)"));
    const QString& first = rest.first();
    // A help request as the command itself wins before any other checking.
    if (first == QLatin1String("-h") || first == QLatin1String("--help") || first == QLatin1String("help")) {
        FleetCommand c;
        c.action = Action::Help;
        c.text = helpText();
        return c;
    }
    if (first == QLatin1String("-v") || first == QLatin1String("--version")) {
        FleetCommand c;
        c.action = Action::Version;
        c.text = QStringLiteral("zvk35-fleet ") + ToolVersion() + QLatin1Char('\n');
        return c;
    }
    FleetCommand c;
    if (first == QLatin1String("serve"))
        c.action = Action::Serve;
    else if (first == QLatin1String("list"))
        c.action = Action::List;
    else if (first == QLatin1String("export"))
        c.action = Action::Export;
    else
        return failure(QStringLiteral("unknown command \"%1\" (serve, list or export)").arg(first));

    // The config file first, so that the command line wins whatever the order.
    QList<QPair<const Option*, QString>> given;
    // Index 0 of rest is the command, so options start at 1. Help given anywhere among the options
    // returns at once, even after a bad option.
    for (qsizetype i = 1; i < rest.size(); ++i) {
        QString arg = rest[i];
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            FleetCommand h;
            h.action = Action::Help;
            h.text = helpText();
            return h;
        }
        if (!arg.startsWith(QLatin1String("--")))
            return failure(QStringLiteral("unexpected argument \"%1\"").arg(arg));
        QString name = arg.mid(2);
        QString value;
        bool inlineValue = false;
        // Both "--name=value" and "--name value" are accepted. With the inline form, the next
        // argument is never consumed.
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            inlineValue = true;
        }
        // --config is handled apart because it is not in the table. A later --config replaces an
        // earlier one, and only one file is read.
        if (name == QLatin1String("config")) {
            if (!inlineValue) {
                if (++i >= rest.size())
                    return failure(QStringLiteral("--config expects a file"));
                value = rest[i];
            }
            c.config.configFile = value;
            continue;
        }
        const Option* o = findOption(name);
        // An unknown option and an option that does not belong to this action give the same
        // message.
        if (!o || !applies(o->scope, c.action))
            return failure(QStringLiteral("unknown option --%1 for %2").arg(name, first));
        if (o->value && !inlineValue) {
            if (++i >= rest.size())
                return failure(QStringLiteral("--%1 expects %2").arg(name, QLatin1String(o->argument)));
            value = rest[i];
        }
        given.append({o, value});
    }
    // The file is read into c.config before any command-line option is applied, which gives the
    // command line precedence.
    if (!c.config.configFile.isEmpty()) {
        QString error;
        if (!readConfigFile(c.config.configFile, c.config, &error))
            return failure(error);
    }
    // Options are applied in command-line order, so a repeated option keeps its last value. The
    // first error stops the parse.
    for (const auto& [o, value] : given) {
        const QString error = o->apply(c, value);
        if (!error.isEmpty())
            return failure(QStringLiteral("--%1 %2").arg(QLatin1String(o->name), error));
    }
    // Equal bounds are allowed; only --to strictly before --from is refused.
    if (c.fromMs && c.toMs && *c.toMs < *c.fromMs)
        return failure(QStringLiteral("--to is before --from"));
    return c;
}

bool readConfigText(const QByteArray& text, FleetConfig& config, QString* error) {
    // The lines are applied to a copy of config. On the first bad line the function returns and
    // config keeps its old values.
    FleetCommand c;
    c.action = FleetCommand::Action::Serve;
    c.config = config;
    int number = 0;
    // Line numbers count every line from 1, blank and comment lines included, so errors point at
    // the real line. trimmed also drops a trailing carriage return from CRLF files.
    for (const QByteArray& raw : text.split('\n')) {
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        // A line is a comment only when # or ; starts it; these marks after a value are part of
        // the value.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const auto fail = [&](const QString& what) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(number).arg(what);
            return false;
        };
        if (eq < 0)
            return fail(QStringLiteral("expects \"key = value\""));
        // The split is at the first "=", so a value may itself contain "=".
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        const Option* o = findOption(key);
        // Serve options, store options and config-file-only options are accepted. The list and
        // export options are not, because the file is read for serve.
        if (!o || !(applies(o->scope, FleetCommand::Action::Serve) || o->scope == Scope::ServeFile))
            return fail(QStringLiteral("unknown key \"%1\"").arg(key));
        const QString wrong = o->apply(c, value);
        if (!wrong.isEmpty())
            return fail(key + QLatin1Char(' ') + wrong);
    }
    config = c.config;
    return true;
}

bool readConfigFile(const QString& path, FleetConfig& config, QString* error) {
    // QFileInfo::isFile follows symbolic links, so a link to a regular file is accepted.
    const QFileInfo info(path);
    QFile file(path);
    // Only a regular file: a FIFO would block the start until someone writes to it.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        // A path that exists but is not a regular file gets its own message; otherwise the open
        // error is shown.
        if (error)
            *error = QStringLiteral("cannot read the config file %1%2")
                         .arg(path, info.exists() && !info.isFile() ? QStringLiteral(": not a regular file")
                                                                   : QStringLiteral(": ") + file.errorString());
        return false;
    }
    // The size is checked before reading, and the read below is itself capped, so an oversized
    // file is never loaded whole.
    if (file.size() > MaxConfigBytes) {
        if (error)
            *error = QStringLiteral("the config file %1 is larger than %2 bytes").arg(path).arg(MaxConfigBytes);
        return false;
    }
    const QByteArray text = file.read(MaxConfigBytes + 1);
    QString lineError;
    // The line error is prefixed with the path to give "path, line N: ...".
    if (!readConfigText(text, config, &lineError)) {
        if (error)
            *error = path + QStringLiteral(", ") + lineError;
        return false;
    }
    return true;
}

std::optional<qint64> parseTime(const QString& text) {
    // Surrounding spaces are ignored, and a blank text is no time.
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    static const QRegularExpression epoch(QStringLiteral("^[0-9]{1,15}$"));
    // One to fifteen bare digits are taken as milliseconds since the epoch, in UTC.
    if (epoch.match(t).hasMatch())
        return t.toLongLong();
    // Accepted forms: a date; the date with "T" or a space and HH:mm, HH:mm:ss or HH:mm:ss with
    // one to three fractional digits; then optionally Z or an offset written as ±HH:MM or ±HHMM.
    static const QRegularExpression iso(QStringLiteral(
        "^([0-9]{4}-[0-9]{2}-[0-9]{2})(?:[T ]([0-9]{2}:[0-9]{2}(?::[0-9]{2}(?:\\.[0-9]{1,3})?)?))?"
        "(Z|[+-][0-9]{2}:?[0-9]{2})?$"));
    const auto m = iso.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    // The pattern only checks the shape of the text, so impossible days or months are caught here.
    const QDate date = QDate::fromString(m.captured(1), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    QTime time(0, 0);
    if (!m.captured(2).isEmpty()) {
        const QString clock = m.captured(2);
        // The clock format is chosen by length: 5 characters are HH:mm, 8 are HH:mm:ss, and
        // anything longer carries the fraction.
        time = QTime::fromString(clock, clock.size() > 8 ? QStringLiteral("HH:mm:ss.z")
                                        : clock.size() > 5 ? QStringLiteral("HH:mm:ss")
                                                           : QStringLiteral("HH:mm"));
        if (!time.isValid())
            return std::nullopt;
    }
    const QString zone = m.captured(3);
    QDateTime dt;
    // Without a zone the time is read in local time; a date alone means local midnight.
    if (zone.isEmpty()) {
        dt = QDateTime(date, time, Qt::LocalTime);
    } else if (zone == QLatin1String("Z")) {
        dt = QDateTime(date, time, Qt::UTC);
    } else {
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        // For example, "-05:30" gives hours 5 and minutes 30, so the offset is -(5*3600 + 30*60) =
        // -19800 seconds.
        const int hours = digits.left(2).toInt();
        const int minutes = digits.mid(2).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        const int offset = (hours * 3600 + minutes * 60) * (zone.startsWith(QLatin1Char('-')) ? -1 : 1);
        dt = QDateTime(date, time, Qt::OffsetFromUTC, offset);
    }
    // Any combination that does not make a valid QDateTime is rejected rather than returned.
    if (!dt.isValid())
        return std::nullopt;
    return dt.toMSecsSinceEpoch();
}

QString isoTime(qint64 ms) {
    // The output is always UTC, with milliseconds and a trailing Z, so it reads back through
    // parseTime.
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace zvk::fleet
