// zvk35-fleet: the fleet service (serve) and the readers of its store (list, export).

#include "fleet/FleetConfig.h"
#include "fleet/FleetReports.h"
#include "fleet/FleetService.h"
#include "fleet/Store.h"
#include "link/EpollDispatcher.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include <sys/resource.h>

using namespace zvk::fleet;

namespace {

// Every controller holds a descriptor: take all the soft limit may be raised to.
void raiseDescriptorLimit() {
    // Only the soft limit moves, up to the hard limit. If either call fails, the limit stays as it
    // was and the program carries on without reporting it.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Puts the program name in front of the text and writes it to stderr in the local 8-bit encoding.
// It returns 1 so that a caller can hand the result straight back as the exit code.
int fail(const QString& text) {
    std::fputs((QStringLiteral("zvk35-fleet: ") + text + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    return 1;
}

int serve(const FleetConfig& config) {
    // The limit is raised before the service is built and started, so every descriptor the service
    // opens counts against the raised limit.
    raiseDescriptorLimit();
    FleetService service(config);
    service.handleSignals();
    QString error;
    if (!service.start(&error))
        return fail(error);
    // The event loop runs until something quits it. The service is stopped only after that, and
    // the loop's exit code becomes the process's exit code.
    const int code = QCoreApplication::exec();
    service.stop();
    return code;
}

int report(const FleetCommand& command) {
    QString error;
    std::unique_ptr<Store> store = Store::open(command.config.db, &error);
    if (!store)
        return fail(
            QStringLiteral("cannot open the store %1: %2").arg(Store::displayLocation(command.config.db), error));
    // The QFile wraps the existing stdout stream rather than opening a file by name. The flush
    // after the report pushes its buffered output out before the process returns.
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write to the standard output"));
    // Any action other than List here is Export, since main only calls report for those two. A
    // missing fromMs reads as 0 and a missing toMs as the largest qint64, so an export without
    // bounds covers every time.
    const bool ok = command.action == FleetCommand::Action::List
                        ? writeControllerList(*store, command.json, out, &error)
                        : writeExport(*store, command.controller, command.fromMs.value_or(0),
                                      command.toMs.value_or(std::numeric_limits<qint64>::max()), out, &error);
    out.flush();
    return ok ? 0 : fail(error);
}

} // namespace

int main(int argc, char** argv) {
    // The listener and the API may hold many connections too.
    QCoreApplication::setEventDispatcher(new zvk::EpollDispatcher);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zvk35-fleet"));
    const FleetCommand command = FleetCommand::parse(QCoreApplication::arguments());
    switch (command.action) {
    case FleetCommand::Action::Help:
    case FleetCommand::Action::Version:
        std::fputs(command.text.toLocal8Bit().constData(), stdout);
        return 0;
    case FleetCommand::Action::Error:
        std::fputs(command.text.toLocal8Bit().constData(), stderr);
        return command.exitCode();
    case FleetCommand::Action::Serve:
        return serve(command.config);
    case FleetCommand::Action::List:
    case FleetCommand::Action::Export:
        return report(command);
    }
    // Reached only when action holds a value outside the cases above.
    return 2;
}
