/*
 * Turns the program's argument list into an action (help, version, doctor, run, or error) and the
 * options that go with it. Parse errors become messages in the program's language, built from what
 * QCommandLineParser reports. Help and version are answered before any other check, after that
 * extra arguments are rejected, and then each option's value is checked. The same file provides
 * home-path expansion, a check that the application folder can be written to, and raising the
 * open-file limit.
 */
#include "app/CommandLine.h"

#include "app/TForm4.h"
#include "link/Version.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <sys/resource.h>

namespace zvk {

namespace {
const QString Program = QStringLiteral("zvk35");

// The name of an option as typed: "-h", "--port".
QString dashed(const QString& name) {
    // For example, "h" gives "-h" and "port" gives "--port".
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Every error has the form "zvk35: problem", followed by a line pointing to --help.
CommandLine failure(const QString& problem) {
    CommandLine c;
    c.action = CommandLine::Action::Error;
    c.text = CommandLine::errorText(problem);
    return c;
}

// QCommandLineParser reports a missing value ("Missing value after '--port'.") and a value given to a
// switch ("Unexpected value after '--help=1'.") only as text, in English; the option is what it quotes.
QString quotedOption(const QString& qtError) {
    const qsizetype open = qtError.indexOf(u'\'');
    const qsizetype close = qtError.lastIndexOf(u'\'');
    // The text between the first and last quote, so "Missing value after '--port'." gives
    // "--port". Text without two quotes gives an empty string.
    return open >= 0 && close > open ? qtError.mid(open + 1, close - open - 1) : QString();
}
} // namespace

CommandLine CommandLine::parse(const QStringList& args) {
    QCommandLineParser parser;
    // With this mode, "-hv" is read as -h and -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption doctor(QStringLiteral("doctor"));
    const QCommandLineOption appDir(QStringLiteral("appdir"), QString(), QStringLiteral("dir"));
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("device"));
    const QCommandLineOption listen(QStringLiteral("listen"), QString(), QStringLiteral("port"));
    parser.addOptions({help, version, doctor, appDir, port, listen});

    // A parser without a program name would take the first option for it.
    const QStringList all = args.isEmpty() ? QStringList{Program} : args;
    if (!parser.parse(all)) {
        const QStringList unknown = parser.unknownOptionNames();
        // Unknown options are checked first, and only the first one is named.
        if (!unknown.isEmpty())
            return failure(QStringLiteral("неизвестный параметр %1").arg(dashed(unknown.constFirst())));
        const QString option = quotedOption(parser.errorText());
        if (parser.errorText().startsWith(QStringLiteral("Missing value")) && !option.isEmpty())
            return failure(QStringLiteral("у параметра %1 нет значения").arg(option));
        if (parser.errorText().startsWith(QStringLiteral("Unexpected value")) && !option.isEmpty())
            return failure(
                QStringLiteral("параметр %1 не принимает значения").arg(option.section(u'=', 0, 0)));
        // Any other parser error is passed on in the parser's own words.
        return failure(parser.errorText());
    }

    CommandLine c;
    // Help is tested before version, so asking for both gives help. Both return before the
    // positional check, so "zvk35 -h extra" still prints help.
    if (parser.isSet(help)) {
        c.action = Action::Help;
        c.text = helpText();
        return c;
    }
    if (parser.isSet(version)) {
        c.action = Action::Version;
        c.text = versionText();
        return c;
    }
    if (!parser.positionalArguments().isEmpty())
        return failure(QStringLiteral("лишний аргумент «%1»").arg(parser.positionalArguments().constFirst()));

    if (parser.isSet(appDir)) {
        const QString dir = parser.value(appDir);
        // A value of only spaces is rejected, but a value that is accepted is not trimmed, only
        // expanded.
        if (dir.trimmed().isEmpty())
            return failure(QStringLiteral("у параметра --appdir пустое значение: нужна папка"));
        c.options.appDir = expandHome(dir);
    }
    if (parser.isSet(port)) {
        // The port value is trimmed before it is stored and checked for emptiness.
        c.options.port = parser.value(port).trimmed();
        if (c.options.port.isEmpty())
            return failure(QStringLiteral("у параметра --port пустое значение: нужно устройство, например "
                                          "/dev/ttyUSB0"));
    }
    if (parser.isSet(listen)) {
        quint16 number = 0;
        const QString text = parser.value(listen);
        if (!TForm4::parsePort(text, &number))
            return failure(QStringLiteral("--listen %1: нужен номер TCP-порта от 1 до 65535").arg(text));
        c.options.listenPort = number;
    }
    // --doctor changes only the action. All the options above are still parsed and returned with
    // it.
    c.action = parser.isSet(doctor) ? Action::Doctor : Action::Run;
    return c;
}

QString CommandLine::expandHome(const QString& path) {
    // Only "~" and paths starting with "~/" are expanded. For example, "~/logs" becomes the home
    // path plus "/logs", while "~user" is returned unchanged.
    if (path == QStringLiteral("~"))
        return QDir::homePath();
    if (path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

bool CommandLine::prepareAppDir(const QString& path, QString* error) {
    // Errors show the absolute path with native separators, even when a relative path was given.
    const QString shown = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    // The message is written only when error is not null. On success, error is left untouched.
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        return fail(QStringLiteral("%1 — не папка").arg(shown));
    // mkpath also succeeds for a folder that already exists.
    if (!QDir().mkpath(path))
        return fail(QStringLiteral("не удалось создать папку %1").arg(shown));
    // Permission bits do not tell everything (a read-only mount, root squash): try a file.
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral(".zvk35-XXXXXX")));
    // The probe file is created next to the program's files and removed when the QTemporaryFile is
    // destroyed at return.
    if (!probe.open())
        return fail(QStringLiteral("в папку %1 нельзя записать: %2").arg(shown, probe.errorString()));
    return true;
}

QString CommandLine::helpText() {
    return QStringLiteral(
        "Использование: zvk35 [параметры]\n"
        "Сервер-конфигуратор модулей передачи данных ZVK-35.\n"
        "\n"
        "Параметры:\n"
        "  --appdir ПАПКА      папка файлов программы (INI, LOG, SAVE, PRINT_SCREEN) вместо\n"
        "                      текущей; создаётся, если её нет; ~/ — домашняя папка\n"
        "  --port УСТРОЙСТВО   COM-порт при старте, например /dev/ttyUSB0 (сохраняется\n"
        "                      в настройках, как выбранный кнопкой Select)\n"
        "  --listen ПОРТ       TCP-порт прослушивания на этот запуск, 1..65535 (в настройках\n"
        "                      остаётся порт окна «Настройка»)\n"
        "  --doctor            проверить все COM-порты и выйти: код 0 — всё в порядке, 1 — нет\n"
        "  -h, --help          эта справка\n"
        "  -v, --version       версия программы\n"
        "\n"
        "Ошибка в параметрах завершает программу с кодом 2.\n");
}

QString CommandLine::versionText() {
    return Program + u' ' + ToolVersion() + u'\n';
}

QString CommandLine::errorText(const QString& problem) {
    return Program + QStringLiteral(": ") + problem + QStringLiteral("\nСправка: zvk35 --help\n");
}

quint64 RaiseOpenFileLimit() {
    // Returns 0 when the limits cannot be read.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    // The soft limit is raised to the hard limit. If setrlimit fails, the old soft limit is
    // returned instead.
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return quint64(limit.rlim_cur);
}

} // namespace zvk
