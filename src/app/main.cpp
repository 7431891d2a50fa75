// Program entry: the command line, the application, the tool, and a clean shutdown on SIGINT and
// SIGTERM (the window closes as if the user closed it, so the settings are saved).

#include "app/CommandLine.h"
#include "app/Language.h"
#include "app/Skin.h"
#include "app/TForm1.h"
#include "app/Tool.h"
#include "link/PortDoctor.h"
#include "link/Version.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFont>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

void print(FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The diagnosis of every serial port: prints it and answers 0 when nothing is wrong, 1 otherwise.
// Runs without a display; the doctor knows the tool's own process through the application object.
int runDoctor(int argc, char** argv) {
    const QCoreApplication app(argc, argv);
    const zvk::DoctorReport report = zvk::DiagnoseAllPorts();
    print(stdout, report.text);
    return report.ok ? 0 : 1;
}
} // namespace

int main(int argc, char** argv) {
    // Before any application object: --help, --version and --doctor need no display, and a wrong
    // option opens no window.
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const zvk::CommandLine command = zvk::CommandLine::parse(args);
    switch (command.action) {
    case zvk::CommandLine::Action::Help:
    case zvk::CommandLine::Action::Version:
        print(stdout, command.text);
        return command.exitCode();
    case zvk::CommandLine::Action::Error:
        print(stderr, command.text);
        return command.exitCode();
    case zvk::CommandLine::Action::Doctor:
        return runDoctor(argc, argv);
    case zvk::CommandLine::Action::Run:
        break;
    }
    // The window takes the working directory as its folder when first shown.
    if (!command.options.appDir.isEmpty()) {
        QString error;
        if (!zvk::CommandLine::prepareAppDir(command.options.appDir, &error) ||
            !QDir::setCurrent(command.options.appDir)) {
            if (error.isEmpty())
                error = QStringLiteral("не удалось перейти в папку %1").arg(command.options.appDir);
            print(stderr, zvk::CommandLine::errorText(error));
            return 2;
        }
    }

    // Before the application object, which takes descriptors of its own for its event sources.
    zvk::RaiseOpenFileLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zvk35"));
    QApplication::setApplicationDisplayName(zvk::TForm1::Title);
    QApplication::setApplicationVersion(zvk::ToolVersion());
    // Wayland shells find the icon and the menu entry by the desktop file's name.
    QGuiApplication::setDesktopFileName(QStringLiteral("zvk35"));
    zvk::useSkinStyle();
    zvk::useRussianQtTexts(app);
    // The window was laid out for a small 8-point face; keep that density.
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);

    zvk::Tool tool;
    tool.setStartOptions(command.options);
    zvk::TForm1& window = tool.window();

    bool signalled = false;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, &signalled] {
            char c = 0;
            [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
            signalled = true;
            // A modal box (an error box at start, a confirmation) would wait for a user who is gone.
            for (int i = 0; i < 8 && QApplication::activeModalWidget(); ++i)
                QApplication::activeModalWidget()->close();
            window.closeBySignal();
            QApplication::quit();
        });
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }

    window.show();
    // A signal while the first show still ran (its boxes are modal before the main loop exists):
    // the quit it asked for came before the loop it was meant for.
    if (signalled)
        return 0;
    return QApplication::exec();
}
