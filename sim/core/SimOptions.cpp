/*
 * Turns the arguments into SimOptions, or into a help, version or error text, the last carrying
 * the usage. Each option is declared in Parsed and registered with a QCommandLineParser. The
 * values are then checked in a fixed order, and the first bad one returns through fail. Checks
 * that lean on other options rely on that order: the carriers are settled before the modem, the
 * time scale before the modem's dial time is scaled, and the fleet size before the fleet-only
 * numbers.
 */
#include "core/SimOptions.h"

#include "core/Fleet.h"
#include "core/Hex.h"

#include <QCommandLineParser>
#include <QRandomGenerator>
#include <tuple>

namespace zvk::sim {

namespace {

// Shown by --help and appended to every error, since fail adds parser.helpText().
const QString Description = QStringLiteral(
    "Plays a ZVK-35 controller for the service tool: as a GPRS/LAN client on TCP, or on a serial\n"
    "line (a pseudo-terminal) by cable in text or Modbus RTU mode, or behind a GSM modem.\n"
    "\n"
    "Faults (--fault, repeatable): KIND[=VALUE][:CMD][@COUNT]\n"
    "  no-reply            answer nothing (the request still takes effect)\n"
    "  wrong-line-first[=TEXT]  send TEXT (default \"UNEXPECTED LINE\") before the reply\n"
    "  bad-crc             spoil the CRC of the reply\n"
    "  split[=N]           send the reply in N fragments (default 3), 100 ms apart\n"
    "  delay=MS            answer MS milliseconds later\n"
    "  drop                drop the connection (TCP) or the call (modem) instead of answering\n"
    "  dial=busy|no-answer|no-carrier|no-dialtone|silent|connect   outcome of ATD\n"
    "CMD names the request: TS, VT, MBADRW, DFP, DISCONNECT, SET_CONFIG_MODE, MODBUS03,\n"
    "MODBUS06, ATD, AT+CREG, ... (without CMD: every request). @COUNT: only the first COUNT.\n"
    "\n"
    "Fleet (--fleet N --tcp HOST:PORT): N controllers in one process, each on its own connection,\n"
    "with the same options and faults; member i (from 0) reports the identifier\n"
    "(10 + seed % 90) * 1000000 + i + 1 and has a site of its own. A connection that ends is\n"
    "dialled again after --reconnect-ms plus a random pause of up to 1 s.");

std::optional<std::uint32_t> ipv4(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return std::nullopt;
    std::uint32_t v = 0;
    for (const QString& p : parts) {
        bool ok = false;
        const uint octet = p.toUInt(&ok);
        if (!ok || octet > 255)
            return std::nullopt;
        v = (v << 8) | octet;
    }
    return v;
}

// Declarations only. An option given a third argument takes a value; the others are plain flags
// tested with isSet.
struct Parsed {
    QCommandLineOption tcp{QStringLiteral("tcp"),
                           QStringLiteral("Connect to the tool at HOST:PORT as a TCP client."),
                           QStringLiteral("HOST:PORT")};
    QCommandLineOption tcpOnRequest{
        QStringLiteral("tcp-on-request"),
        QStringLiteral("With --pty and --tcp: connect only after the Modbus request "
                       "to connect to the server (register 0 = 0x1234).")};
    QCommandLineOption pty{
        QStringLiteral("pty"),
        QStringLiteral("Open a pseudo-terminal; its device path is the first line of output.")};
    QCommandLineOption modbus{
        QStringLiteral("modbus"),
        QStringLiteral("The controller's configuration port starts in Modbus RTU mode.")};
    QCommandLineOption modem{QStringLiteral("modem"),
                             QStringLiteral("A GSM modem in front of the controller."),
                             QStringLiteral("g24|siemens")};
    QCommandLineOption modemEcho{QStringLiteral("modem-echo"),
                                 QStringLiteral("Modem echo at power-up (default on)."),
                                 QStringLiteral("on|off")};
    QCommandLineOption creg{QStringLiteral("creg"),
                            QStringLiteral("Registration state the modem reports (default 1, home network)."),
                            QStringLiteral("N")};
    QCommandLineOption firmware{QStringLiteral("firmware"),
                                QStringLiteral("Firmware version in the status block (default 20.20.1)."),
                                QStringLiteral("MAJOR.MINOR.SUB")};
    QCommandLineOption rectifier{QStringLiteral("rectifier"),
                                 QStringLiteral("Rectifier plant at start (default emerson)."),
                                 QStringLiteral("emerson|huawei")};
    QCommandLineOption seed{QStringLiteral("seed"), QStringLiteral("Seed of the site's random events."),
                            QStringLiteral("N")};
    // The option is --static, a C++ keyword, so the member bears another name.
    QCommandLineOption still{QStringLiteral("static"), QStringLiteral("Site values do not move.")};
    QCommandLineOption verbose{QStringLiteral("verbose"),
                               QStringLiteral("Log the exchanged bytes to stderr.")};
    QCommandLineOption fault{QStringLiteral("fault"),
                             QStringLiteral("Inject a fault (see above; repeatable)."),
                             QStringLiteral("FAULT")};
    QCommandLineOption reconnect{QStringLiteral("reconnect-ms"),
                                 QStringLiteral("Pause before a TCP reconnect (default 1500)."),
                                 QStringLiteral("MS")};
    QCommandLineOption timeScale{
        QStringLiteral("time-scale"),
        QStringLiteral("Scale of the time slow jobs take: erase, verify, dial, reboot "
                       "(default 1)."),
        QStringLiteral("F")};
    QCommandLineOption dataflash{QStringLiteral("dataflash"), QStringLiteral("DataFlash chip (default 2)."),
                                 QStringLiteral("2|16|none")};
    QCommandLineOption dfv{QStringLiteral("dfv"),
                           QStringLiteral("Form of the DataFlash check reply (default long, 22 characters)."),
                           QStringLiteral("short|long")};
    QCommandLineOption frameKey{
        QStringLiteral("frame-key"),
        QStringLiteral("The loader's 64-byte frame key as 128 hex digits (default zeros)."),
        QStringLiteral("HEX")};
    QCommandLineOption eeprom{QStringLiteral("eeprom"),
                              QStringLiteral("EEPROM image file (default: a generated one)."),
                              QStringLiteral("FILE")};
    QCommandLineOption baud{
        QStringLiteral("baud"),
        QStringLiteral("Pace every line like a serial line of N baud, 8N1, from 300 to 921600 "
                       "(default: no pacing)."),
        QStringLiteral("N")};
    QCommandLineOption fleet{
        QStringLiteral("fleet"),
        QStringLiteral("Play N controllers, each on its own TCP connection to --tcp (at most 100000)."),
        QStringLiteral("N")};
    QCommandLineOption churn{QStringLiteral("churn"),
                             QStringLiteral("With --fleet: connections dropped at random an hour, across the "
                                            "fleet; each redials after --reconnect-ms."),
                             QStringLiteral("PER_HOUR")};
    QCommandLineOption connectRate{
        QStringLiteral("connect-rate"),
        QStringLiteral("With --fleet: dials a second at start (default: all at once)."),
        QStringLiteral("PER_S")};
    QCommandLineOption stats{QStringLiteral("stats"),
                             QStringLiteral("With --fleet: a line of counts on stderr every SECONDS."),
                             QStringLiteral("SECONDS")};
    QCommandLineOption pollHint{
        QStringLiteral("poll-hint"),
        QStringLiteral("With --fleet: the server's poll period; the stats lines count connected controllers "
                       "not asked for their status for twice as long."),
        QStringLiteral("SECONDS")};
    QCommandLineOption acVersion{
        QStringLiteral("ac-version"),
        QStringLiteral("Software version of the air-conditioner adapter (default 9)."), QStringLiteral("N")};
};

} // namespace

ParseOutcome parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(Description);
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    Parsed o;
    parser.addOptions({o.tcp,    o.tcpOnRequest, o.pty,       o.modbus,    o.modem, o.modemEcho,
                       o.creg,   o.firmware,     o.rectifier, o.seed,      o.still, o.verbose,
                       o.fault,  o.reconnect,    o.timeScale, o.dataflash, o.dfv,   o.frameKey,
                       o.eeprom, o.acVersion,    o.baud,      o.fleet,     o.churn, o.connectRate,
                       o.stats,  o.pollHint});

    ParseOutcome out;
    // Marks the outcome as an error whose text is "zvk35-sim: WHY", a blank line, then the usage.
    // It returns a copy of out, so anything parsed so far travels along, but main only prints the
    // text and exits with 2.
    const auto fail = [&](const QString& why) {
        out.kind = ParseOutcome::Kind::Error;
        out.text = QStringLiteral("zvk35-sim: %1\n\n%2").arg(why, parser.helpText());
        return out;
    };
    // An unknown option or a missing value fails here, before --help or --version is looked at.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(help)) {
        out.kind = ParseOutcome::Kind::Help;
        out.text = parser.helpText();
        return out;
    }
    if (parser.isSet(version)) {
        out.kind = ParseOutcome::Kind::Version;
        out.text = QStringLiteral("zvk35-sim 1.0\n");
        return out;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    SimOptions& s = out.options;
    ControllerConfig& c = s.controller;
    s.pty = parser.isSet(o.pty);
    s.modbus = parser.isSet(o.modbus);
    s.verbose = parser.isSet(o.verbose);
    s.tcpOnRequest = parser.isSet(o.tcpOnRequest);
    c.staticSite = parser.isSet(o.still);
    // The controller learns its starting port mode from the same flag that sets the carrier check
    // below.
    c.modbusPort = s.modbus;

    if (parser.isSet(o.tcp)) {
        const QString v = parser.value(o.tcp);
        const qsizetype colon = v.lastIndexOf(u':');
        bool ok = false;
        // The split is at the last colon: "localhost:5000" gives host "localhost" and port 5000.
        // Without a colon, or with one at position 0 (an empty host), ok stays false and the
        // option fails.
        const uint port = colon > 0 ? v.mid(colon + 1).toUInt(&ok) : 0;
        if (!ok || port == 0 || port > 65535)
            return fail(QStringLiteral("--tcp needs HOST:PORT, got '%1'").arg(v));
        // Only an IPv4 literal host fills CONSRV: an 8-digit hexField of the address followed by a
        // 4-digit one of the port. A host name leaves the payload untouched.
        s.tcpHost = v.left(colon);
        s.tcpPort = static_cast<quint16>(port);
        // The configuration server the controller knows is the one it connects to.
        if (const auto ip = ipv4(s.tcpHost))
            c.payloads["CONSRV"] = hexField(*ip, 8) + hexField(s.tcpPort, 4);
    }
    // useTcp is true only once a valid --tcp has set a non-zero port, so at least one carrier is
    // guaranteed from here on.
    if (!s.pty && !s.useTcp())
        return fail(QStringLiteral("choose a carrier: --pty and/or --tcp HOST:PORT"));
    if (s.modbus && !s.pty)
        return fail(QStringLiteral("--modbus is a mode of the cable: it needs --pty"));
    if (s.tcpOnRequest && !(s.pty && s.useTcp()))
        return fail(QStringLiteral("--tcp-on-request needs both --pty and --tcp"));

    // The modem type is checked before the carrier rules, so a bad type gets its own message even
    // without --pty.
    if (parser.isSet(o.modem)) {
        const QString v = parser.value(o.modem);
        ModemConfig m;
        if (v == u"g24")
            m.type = ModemType::G24;
        else if (v == u"siemens")
            m.type = ModemType::Siemens;
        else
            return fail(QStringLiteral("--modem is g24 or siemens, got '%1'").arg(v));
        if (!s.pty)
            return fail(QStringLiteral("--modem sits on the serial line: it needs --pty"));
        if (s.modbus)
            return fail(QStringLiteral(
                "a data call carries the text protocol: --modem and --modbus exclude each other"));
        s.modem = m;
    }
    // Both options tune an existing ModemConfig, which is why they are refused without --modem.
    // The registration state accepts 0 to 5.
    if (parser.isSet(o.modemEcho) || parser.isSet(o.creg)) {
        if (!s.modem)
            return fail(QStringLiteral("--modem-echo and --creg need --modem"));
        if (parser.isSet(o.modemEcho)) {
            const QString v = parser.value(o.modemEcho);
            if (v != u"on" && v != u"off")
                return fail(QStringLiteral("--modem-echo is on or off"));
            s.modem->echoAtPowerUp = v == u"on";
        }
        if (parser.isSet(o.creg)) {
            bool ok = false;
            const int n = parser.value(o.creg).toInt(&ok);
            if (!ok || n < 0 || n > 5)
                return fail(QStringLiteral("--creg is a registration state from 0 to 5"));
            s.modem->registration = n;
        }
    }
    if (parser.isSet(o.firmware)) {
        const auto fw = parseFirmware(parser.value(o.firmware));
        if (!fw)
            return fail(QStringLiteral("--firmware needs MAJOR.MINOR.SUB, each 0 to 255, got '%1'")
                            .arg(parser.value(o.firmware)));
        c.firmware = *fw;
    }
    if (parser.isSet(o.rectifier)) {
        const QString v = parser.value(o.rectifier);
        if (v != u"emerson" && v != u"huawei")
            return fail(QStringLiteral("--rectifier is emerson or huawei"));
        // Stored as 1 for huawei and 0 for emerson.
        c.rectifier = v == u"huawei" ? 1 : 0;
    }
    // Without --seed, every run draws a fresh seed. main logs it at start, so that run can be
    // repeated by passing it back. A negative number or one above 4294967295 fails toUInt.
    if (parser.isSet(o.seed)) {
        bool ok = false;
        c.seed = parser.value(o.seed).toUInt(&ok);
        if (!ok)
            return fail(QStringLiteral("--seed needs an unsigned number"));
    } else {
        c.seed = QRandomGenerator::global()->generate();
    }
    // Rules keep the order given. The first one parseFault rejects ends the parse, with its reason
    // after the fault's own text.
    for (const QString& faultText : parser.values(o.fault)) {
        QString why;
        const auto rule = parseFault(faultText, &why);
        if (!rule)
            return fail(QStringLiteral("--fault %1: %2").arg(faultText, why));
        s.faults.append(*rule);
    }
    if (parser.isSet(o.reconnect)) {
        bool ok = false;
        // Out-of-range values are written into s before the check, but the outcome is then an
        // error, so they are never used.
        s.reconnectMs = parser.value(o.reconnect).toInt(&ok);
        if (!ok || s.reconnectMs < 0 || s.reconnectMs > 600000)
            return fail(QStringLiteral("--reconnect-ms needs milliseconds from 0 to 600000"));
    }
    if (parser.isSet(o.baud)) {
        bool ok = false;
        // Without --baud, s.baud stays 0, which the fleet check below and the carriers read as no
        // pacing.
        s.baud = parser.value(o.baud).toInt(&ok);
        if (!ok || s.baud < 300 || s.baud > 921600)
            return fail(QStringLiteral("--baud needs a line speed from 300 to 921600, got '%1'")
                            .arg(parser.value(o.baud)));
    }
    if (parser.isSet(o.timeScale)) {
        bool ok = false;
        // 0 is accepted, and slow jobs then take no time at all.
        c.timeScale = parser.value(o.timeScale).toDouble(&ok);
        if (!ok || c.timeScale < 0.0 || c.timeScale > 100.0)
            return fail(QStringLiteral("--time-scale needs a number from 0 to 100"));
    }
    // This must follow both the modem and time-scale parsing. A dialMs of 4000 with --time-scale
    // 0.5 becomes 2000; the cast truncates fractions toward zero.
    if (s.modem)
        s.modem->dialMs = static_cast<int>(s.modem->dialMs * c.timeScale);
    if (parser.isSet(o.dataflash)) {
        const QString v = parser.value(o.dataflash);
        if (v == u"2")
            c.chip = DataFlashChip::Mbit2;
        else if (v == u"16")
            c.chip = DataFlashChip::Mbit16;
        else if (v == u"none")
            c.chip = DataFlashChip::None;
        else
            return fail(QStringLiteral("--dataflash is 2, 16 or none"));
    }
    if (parser.isSet(o.dfv)) {
        const QString v = parser.value(o.dfv);
        if (v != u"short" && v != u"long")
            return fail(QStringLiteral("--dfv is short or long"));
        c.shortDfv = v == u"short";
    }
    if (parser.isSet(o.frameKey)) {
        const QByteArray hex = parser.value(o.frameKey).toLatin1();
        // Exactly 128 characters give 64 bytes. allHex is needed because QByteArray::fromHex would
        // silently skip characters that are not hex digits.
        if (hex.size() != 128 || !allHex(hex))
            return fail(QStringLiteral("--frame-key needs 128 hex digits"));
        c.frameKey = QByteArray::fromHex(hex);
    }
    // Only the path is kept; main reads the file before starting.
    if (parser.isSet(o.eeprom))
        s.eepromFile = parser.value(o.eeprom);
    FleetOptions& f = s.fleet;
    // f.size stays 0 without --fleet. The number lambda below relies on that to refuse fleet-only
    // options.
    if (parser.isSet(o.fleet)) {
        bool ok = false;
        f.size = parser.value(o.fleet).toInt(&ok);
        if (!ok || f.size < 1 || f.size > MaxFleetSize)
            return fail(QStringLiteral("--fleet needs a number of controllers from 1 to %1, got '%2'")
                            .arg(MaxFleetSize)
                            .arg(parser.value(o.fleet)));
        if (!s.useTcp() || s.pty)
            return fail(QStringLiteral("--fleet dials over TCP: it needs --tcp HOST:PORT and no --pty"));
        if (s.baud > 0)
            return fail(QStringLiteral("--baud paces one line: not with --fleet"));
    }
    // Returns an error text, or nullopt when the option is absent or valid; an absent option keeps
    // its FleetOptions default. Bounds print with up to 10 significant digits, so churn's 1e7
    // appears as 10000000. For example, --stats 0.05 gives "--stats needs a number from 0.1 to
    // 3600, got '0.05'".
    const auto number = [&](const QCommandLineOption& option, double low, double high,
                            double* out) -> std::optional<QString> {
        if (!parser.isSet(option))
            return std::nullopt;
        const QString name = QStringLiteral("--") + option.names().first();
        if (f.size == 0)
            return QStringLiteral("%1 needs --fleet").arg(name);
        bool ok = false;
        *out = parser.value(option).toDouble(&ok);
        if (!ok || *out < low || *out > high)
            return QStringLiteral("%1 needs a number from %2 to %3, got '%4'")
                .arg(name, QString::number(low, 'g', 10), QString::number(high, 'g', 10),
                     parser.value(option));
        return std::nullopt;
    };
    // Each entry pairs an option with its inclusive bounds and the field it fills. The table order
    // decides which error is reported when several are wrong.
    for (const auto& [option, low, high, out] : {std::tuple{&o.churn, 0.0, 1e7, &f.churnPerHour},
                                                 std::tuple{&o.connectRate, 1.0, 1e6, &f.connectRate},
                                                 std::tuple{&o.stats, 0.1, 3600.0, &f.statsSeconds},
                                                 std::tuple{&o.pollHint, 1.0, 86400.0, &f.pollHintSeconds}}) {
        if (const auto why = number(*option, low, high, out))
            return fail(*why);
    }
    // Values outside 0 to 255 are refused.
    if (parser.isSet(o.acVersion)) {
        bool ok = false;
        c.airConditionerVersion = parser.value(o.acVersion).toInt(&ok);
        if (!ok || c.airConditionerVersion < 0 || c.airConditionerVersion > 255)
            return fail(QStringLiteral("--ac-version is 0 to 255"));
    }
    // Kind stays Run, its default, when nothing failed.
    return out;
}

} // namespace zvk::sim
