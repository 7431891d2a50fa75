// zvk35-sim: plays a ZVK-35 controller (and a GSM modem in front of it) for the service tool.

#include "carriers/FleetCarrier.h"
#include "carriers/PtyCarrier.h"
#include "carriers/TcpCarrier.h"
#include "core/Controller.h"
#include "core/Modem.h"
#include "core/Ports.h"
#include "core/SimOptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace zvk::sim;

namespace {
// Each tick passes the real time elapsed since the previous one, so a late timer shifts no
// simulated time.
constexpr int SiteTickMs = 250;

// The open-file limit is raised to suit opt.fleet.size before any dialling. A failure there, or in
// starting the fleet, is noted and ends with status 1.
int runFleet(const SimOptions& opt, const TrafficLog& log) {
    QString why;
    if (!raiseOpenFileLimit(opt.fleet.size, &why)) {
        log.note(why);
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    FleetCarrier fleet(opt, clock, log);
    if (!fleet.start(&why)) {
        log.note(why);
        return 1;
    }
    return QCoreApplication::exec();
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zvk35-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));

    ParseOutcome parsed = parseCommandLine(QCoreApplication::arguments());
    // Exit codes: 0 after help or version on stdout, 2 after a parse error on stderr, 1 for
    // failures while starting.
    switch (parsed.kind) {
    case ParseOutcome::Kind::Help:
    case ParseOutcome::Kind::Version:
        std::fputs(parsed.text.toLocal8Bit().constData(), stdout);
        return 0;
    case ParseOutcome::Kind::Error:
        std::fputs(parsed.text.toLocal8Bit().constData(), stderr);
        return 2;
    case ParseOutcome::Kind::Run:
        break;
    }
    SimOptions& opt = parsed.options;
    const TrafficLog log(opt.verbose);

    if (!opt.eepromFile.isEmpty()) {
        QFile f(opt.eepromFile);
        if (!f.open(QIODevice::ReadOnly)) {
            log.note(
                QStringLiteral("cannot read the EEPROM image %1: %2").arg(opt.eepromFile, f.errorString()));
            return 1;
        }
        // At most 4096 bytes are read; a shorter file gives a shorter image.
        opt.controller.eeprom = f.read(4096);
    }
    // The fleet path returns here, after the EEPROM image is loaded into opt, so every member gets
    // it.
    if (opt.fleet.size > 0)
        return runFleet(opt, log);

    Controller controller(opt.controller);
    FaultSet faults;
    for (const FaultRule& r : opt.faults)
        faults.add(r);

    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    QTimer siteTimer;
    QObject::connect(&siteTimer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        controller.advance(now - lastTick);
        lastTick = now;
    });
    siteTimer.start(SiteTickMs);

    std::unique_ptr<TextPort> tcpPort;
    std::unique_ptr<TcpCarrier> tcp;
    if (opt.useTcp()) {
        // The TCP side gets its own TextPort, apart from the serial end, while both share one
        // controller and one FaultSet. The carrier also asks the controller whether it is
        // rebooting.
        tcpPort = std::make_unique<TextPort>(controller, faults);
        tcp = std::make_unique<TcpCarrier>(*tcpPort, clock, log, opt.baud, opt.tcpHost, opt.tcpPort,
                                           opt.reconnectMs, [&controller] { return controller.rebooting(); });
    }

    std::unique_ptr<Endpoint> serialEnd;
    std::unique_ptr<PtyCarrier> pty;
    if (opt.pty) {
        // With a modem, the line carries AT commands and data calls; otherwise the cable port
        // follows the controller's text or Modbus mode.
        if (opt.modem)
            serialEnd = std::make_unique<Modem>(*opt.modem, controller, faults);
        else
            serialEnd = std::make_unique<CablePort>(controller, faults);
        pty = std::make_unique<PtyCarrier>(*serialEnd, clock, log, opt.baud);
        QString error;
        if (!pty->open(&error)) {
            log.note(QStringLiteral("cannot open a pseudo-terminal: %1").arg(error));
            return 1;
        }
        // The first line of output: the device the tool opens as its serial port.
        std::printf("%s\n", pty->slavePath().toLocal8Bit().constData());
        std::fflush(stdout);
        // The request to reach the server only starts TCP under --tcp-on-request. Otherwise it is
        // just logged.
        QObject::connect(pty.get(), &PtyCarrier::serverRequested, [&] {
            log.detail(QStringLiteral("asked to connect to the configuration server"));
            if (tcp && opt.tcpOnRequest)
                tcp->start();
        });
    }
    // Without --tcp-on-request, the TCP client dials as soon as the event loop runs.
    if (tcp && !opt.tcpOnRequest)
        tcp->start();

    // The seed is logged so the same site can be played again with --seed.
    log.detail(
        QStringLiteral("firmware %1, seed %2").arg(controller.firmware().text()).arg(opt.controller.seed));
    return QCoreApplication::exec();
}
