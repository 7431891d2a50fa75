// The command line: parsing as a table of argument lists, the application folder, and the real
// executable run as a process (without a display where it must need none).

#include "app/CommandLine.h"
#include "Files.h"
#include "ListeningSocket.h"
#include "PtyPeer.h"
#include "WindowFixture.h"
#include "app/IniFile.h"
#include "app/Modules.h"
#include "app/TForm4.h"
#include "app/sound/SoundPlayer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace zvk;
using namespace zvk::test;

namespace {

using Action = CommandLine::Action;

// ---- Parsing ----------------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    QStringList args; // after the program name
    Action action;
    QString text;   // contained in the output text (stdout or stderr); may be empty
    QString appDir; // "~" stands for the home folder
    QString port;
    int listen = 0; // 0: not given
};
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, GivesActionExitCodeMessageAndOptions) {
    const ParseCase& c = GetParam();
    const CommandLine r = CommandLine::parse(QStringList{QStringLiteral("zvk35")} + c.args);
    ASSERT_EQ(int(r.action), int(c.action)) << r.text.toStdString();
    EXPECT_EQ(r.exitCode(), c.action == Action::Error ? 2 : 0);
    EXPECT_TRUE(r.text.contains(c.text)) << r.text.toStdString();
    if (c.action == Action::Error) {
        EXPECT_TRUE(r.text.startsWith(QStringLiteral("zvk35: "))) << r.text.toStdString();
        EXPECT_TRUE(r.text.endsWith(QStringLiteral("Справка: zvk35 --help\n"))) << r.text.toStdString();
        return;
    }
    QString appDir = c.appDir;
    if (appDir == QStringLiteral("~") || appDir.startsWith(QStringLiteral("~/")))
        appDir.replace(0, 1, QDir::homePath());
    EXPECT_EQ(r.options.appDir, appDir);
    EXPECT_EQ(r.options.port, c.port);
    EXPECT_EQ(r.options.listenPort.value_or(0), c.listen);
}

QStringList args(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* a : list)
        out << QString::fromUtf8(a);
    return out;
}

// A row that runs the window with these options; one that prints text and exits; one that fails.
ParseCase runs(const char* name, QStringList a, QString appDir = {}, QString port = {}, int listen = 0) {
    return {name, std::move(a), Action::Run, {}, std::move(appDir), std::move(port), listen};
}
ParseCase answers(const char* name, QStringList a, Action action, QString text) {
    return {name, std::move(a), action, std::move(text), {}, {}, 0};
}
ParseCase fails(const char* name, QStringList a, QString problem) {
    return {name, std::move(a), Action::Error, std::move(problem), {}, {}, 0};
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Parse,
    ::testing::Values(
        runs("Nothing", {}), answers("Help", args({"--help"}), Action::Help, QStringLiteral("--listen ПОРТ")),
        answers("HelpShort", args({"-h"}), Action::Help, QStringLiteral("Использование: zvk35")),
        // Help wins over what else is on the line, even a bad value.
        answers("HelpBesideBadValue", args({"--listen", "0", "--help"}), Action::Help, {}),
        answers("Version", args({"--version"}), Action::Version, QStringLiteral("zvk35 2.64\n")),
        answers("VersionShort", args({"-v"}), Action::Version, QStringLiteral("zvk35 2.64\n")),
        answers("Doctor", args({"--doctor"}), Action::Doctor, {}),
        runs("PortAndListen", args({"--port", "/dev/ttyUSB0", "--listen", "8000"}), {},
             QStringLiteral("/dev/ttyUSB0"), 8000),
        runs("ListenWithEqualsHighest", args({"--listen=65535"}), {}, {}, 65535),
        runs("ListenLowest", args({"--listen", "1"}), {}, {}, 1),
        // A desktop entry hands "~/ZVK35" over unexpanded.
        runs("AppDirHome", args({"--appdir", "~/ZVK35"}), QStringLiteral("~/ZVK35")),
        runs("AppDirHomeAlone", args({"--appdir", "~"}), QStringLiteral("~")),
        runs("AppDirPlain", args({"--appdir", "/srv/zvk"}), QStringLiteral("/srv/zvk")),
        // Only the current user's home is expanded; "~name" is a folder of that name.
        runs("AppDirTildeName", args({"--appdir=~other/x"}), QStringLiteral("~other/x")),
        fails("UnknownLong", args({"--frobnicate"}), QStringLiteral("неизвестный параметр --frobnicate")),
        fails("UnknownShort", args({"-x"}), QStringLiteral("неизвестный параметр -x")),
        fails("PortWithoutValue", args({"--port"}), QStringLiteral("у параметра --port нет значения")),
        fails("ListenWithoutValue", args({"--doctor", "--listen"}),
              QStringLiteral("у параметра --listen нет значения")),
        fails("ListenZero", args({"--listen", "0"}),
              QStringLiteral("--listen 0: нужен номер TCP-порта от 1 до 65535")),
        fails("ListenTooHigh", args({"--listen", "65536"}), QStringLiteral("--listen 65536")),
        fails("ListenNegative", args({"--listen", "-1"}), QStringLiteral("--listen -1")),
        fails("ListenText", args({"--listen=http"}), QStringLiteral("--listen http")),
        fails("EmptyAppDir", args({"--appdir="}), QStringLiteral("--appdir")),
        fails("EmptyPort", args({"--port", ""}), QStringLiteral("--port")),
        fails("StrayArgument", args({"--port", "/dev/ttyS0", "ttyS1"}),
              QStringLiteral("лишний аргумент «ttyS1»")),
        fails("ValueToASwitch", args({"--version=2"}),
              QStringLiteral("параметр --version не принимает значения"))),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// ---- The application folder -------------------------------------------------------------------

TEST(AppDir, CreatesMissingFoldersAndTakesAWritableOne) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString nested = tmp.filePath(QStringLiteral("a b/c"));
    QString error;
    EXPECT_TRUE(CommandLine::prepareAppDir(nested, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_TRUE(CommandLine::prepareAppDir(nested, &error)) << "an existing folder";
    EXPECT_TRUE(QDir(nested).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        << "the write probe leaves nothing behind";
}

TEST(AppDir, RefusesWhatCannotHoldTheFilesAndSaysWhichAndWhy) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString file = tmp.filePath(QStringLiteral("file"));
    ASSERT_TRUE(writeFileBytes(file, "x"));
    const struct {
        QString path;
        QString reason;
    } cases[] = {
        {file, QStringLiteral("не папка")},
        {file + QStringLiteral("/sub"), QStringLiteral("не удалось создать папку")},
        // Not writable even for root, so the case holds in CI too.
        {QStringLiteral("/proc"), QStringLiteral("нельзя записать")},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(CommandLine::prepareAppDir(c.path, &error)) << c.path.toStdString();
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
    }
}

// ---- The executable ---------------------------------------------------------------------------

struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs zvk35 to its end.
Finished runTool(const QStringList& arguments, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZVK_TOOL_EXE), arguments);
    Finished r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("<did not finish>");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// No X server and no Wayland: an application object made by mistake would abort the process.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

TEST(ToolProcess, HelpVersionAndDoctorAnswerWithoutADisplay) {
    const Finished help = runTool({QStringLiteral("--help")}, withoutDisplay());
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--appdir ПАПКА"))) << help.out.toStdString();
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();

    const Finished version = runTool({QStringLiteral("--version")}, withoutDisplay());
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QStringLiteral("zvk35 2.64\n"));

    const Finished doctor = runTool({QStringLiteral("--doctor")}, withoutDisplay());
    EXPECT_TRUE(doctor.exitCode == 0 || doctor.exitCode == 1)
        << doctor.exitCode << " " << doctor.err.toStdString();
    EXPECT_FALSE(doctor.out.isEmpty()) << "the diagnosis is printed";
    EXPECT_TRUE(doctor.err.isEmpty()) << doctor.err.toStdString();
}

TEST(ToolProcess, AWrongCommandLineExitsWith2AndNamesTheProblem) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString file = tmp.filePath(QStringLiteral("file"));
    ASSERT_TRUE(writeFileBytes(file, "x"));
    const struct {
        QStringList args;
        QString problem;
    } cases[] = {
        {{QStringLiteral("--bogus")}, QStringLiteral("неизвестный параметр --bogus")},
        {{QStringLiteral("--listen"), QStringLiteral("99999")}, QStringLiteral("--listen 99999")},
        {{QStringLiteral("--appdir"), file + QStringLiteral("/INI")},
         QStringLiteral("не удалось создать папку ") + file + QStringLiteral("/INI")},
    };
    for (const auto& c : cases) {
        const Finished r = runTool(c.args, withoutDisplay());
        EXPECT_EQ(r.exitCode, 2) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.problem)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("zvk35 --help"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
}

// Started as from the menu (--appdir "~/ZVK35", the home folder a temporary one) with a port and a
// listening port: the folders appear, the tool listens where it was told, and at exit the settings
// keep the port but not the listening port.
TEST(ToolProcess, StartsInItsFolderListensWhereToldAndSavesOnlyThePort) {
    QTemporaryDir home;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(home.isValid() && elsewhere.isValid());
    quint16 listen = 0;
    {
        ListeningSocket probe; // a free port, given back just before the tool takes it
        ASSERT_TRUE(probe.isValid());
        listen = probe.port();
    }
    ASSERT_NE(listen, 7778);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.setWorkingDirectory(elsewhere.path());
    tool.start(QStringLiteral(ZVK_TOOL_EXE),
               {QStringLiteral("--appdir"), QStringLiteral("~/ZVK35"), QStringLiteral("--port"),
                QStringLiteral("/dev/ttyUSB7"), QStringLiteral("--listen"), QString::number(listen)});
    ASSERT_TRUE(tool.waitForStarted(10000));

    // The window is up once its listening socket takes a client.
    bool connected = false;
    QElapsedTimer waited;
    waited.start();
    while (!connected && tool.state() == QProcess::Running && waited.elapsed() < 30000) {
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), listen);
        connected = client.waitForConnected(1000);
        if (!connected)
            QThread::msleep(100);
    }
    ASSERT_TRUE(connected) << tool.readAllStandardError().toStdString();

    tool.terminate(); // SIGTERM: the window closes as if the user closed it
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();

    const QDir appDir(home.filePath(QStringLiteral("ZVK35")));
    for (const char* folder : {"INI", "SAVE", "LOG", "PRINT_SCREEN"})
        EXPECT_TRUE(QFileInfo(appDir.filePath(QString::fromLatin1(folder))).isDir()) << folder;
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty()) << "nothing lands in the working directory";
    const IniFile ini = IniFile::load(appDir.filePath(QStringLiteral("INI/5099.ini")));
    EXPECT_EQ(ini.readString(QStringLiteral("Form1"), QStringLiteral("PortName"), {}),
              QStringLiteral("/dev/ttyUSB7"));
    EXPECT_EQ(ini.readString(QStringLiteral("Form4"), QStringLiteral("Edit1Text"), {}),
              QStringLiteral("7778"));
}

// ---- The same options in the window ------------------------------------------------------------

struct StartOptionsWindow : WindowFixture {};

TEST_F(StartOptionsWindow, PortReplacesTheStoredOneAndListenPortServesThisRunOnly) {
    // The file names another port and another listening port; the command line wins for this run.
    writeSettings("[Form1]\r\nNoCOM=1\r\nPortName=/dev/ttyS0\r\n[Form4]\r\nEdit1Text=7779\r\n");
    startOptions.port = QStringLiteral("/dev/ttyUSB3");
    startOptions.listenPort = listenPort;
    open();
    EXPECT_TRUE(shownBoxes.isEmpty()) << shownBoxes.join(u'\n').toStdString();
    auto* group = child<QGroupBox>("GroupBox2");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral(" COM-port : /dev/ttyUSB3 "));
    EXPECT_FALSE(tool->core.serial.isOpen()) << "no port is opened at start";
    EXPECT_TRUE(tool->core.tcp.isListening());
    EXPECT_EQ(tool->core.tcp.port(), listenPort);

    window().close();
    const IniFile ini = IniFile::load(window().settingsPath());
    EXPECT_EQ(ini.readString(QStringLiteral("Form1"), QStringLiteral("PortName"), {}),
              QStringLiteral("/dev/ttyUSB3"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Form1"), QStringLiteral("NoCOM"), -1), 0);
    EXPECT_EQ(ini.readString(QStringLiteral("Form4"), QStringLiteral("Edit1Text"), {}),
              QStringLiteral("7779"));
}

// The settings dialog shows the port of this run: its OK keeps listening there, with the controller
// that dialled it, and the settings file keeps its own port.
TEST_F(StartOptionsWindow, ListenPortIsKeptAcrossTheSettingsDialog) {
    writeSettings("[Form4]\r\nEdit1Text=7779\r\n");
    startOptions.listenPort = listenPort;
    open();
    TForm4* dialog = window().form4();
    EXPECT_EQ(dialog->portText(), QString::number(listenPort));
    QTcpSocket controller;
    controller.connectToHost(QHostAddress::LocalHost, listenPort);
    ASSERT_TRUE(pumpUntil([&] { return tool->core.tcp.clientCount() == 1; }));

    ASSERT_TRUE(dialog->closeRequest());
    pump(200);
    EXPECT_EQ(tool->core.tcp.port(), listenPort);
    EXPECT_EQ(tool->core.tcp.clientCount(), 1) << "the controller keeps its link";
    EXPECT_EQ(controller.state(), QAbstractSocket::ConnectedState);
    ASSERT_TRUE(dialog->closeRequest());
    EXPECT_EQ(tool->core.tcp.port(), listenPort) << "also at the second OK";

    window().close();
    const IniFile ini = IniFile::load(window().settingsPath());
    EXPECT_EQ(ini.readString(QStringLiteral("Form4"), QStringLiteral("Edit1Text"), {}), QStringLiteral("7779"));
}

// ---- Modules ----------------------------------------------------------------------------------

// An installed tool runs from bin/ and finds its modules in lib/zvk35; a file of the module's name
// that is no module is passed over.
TEST(Modules, FoundBesideTheExecutableOrInLibZvk35) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QDir root(prefix.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("bin")) && root.mkpath(QStringLiteral("lib/zvk35")));
    const QStringList folders = moduleFolders(root.filePath(QStringLiteral("bin")));
    ASSERT_EQ(folders, QStringList({root.filePath(QStringLiteral("bin")),
                                    root.filePath(QStringLiteral("lib/zvk35"))}));

    EXPECT_EQ(loadModule(QStringLiteral("zvk35sound"), folders), nullptr) << "no module anywhere";

    ASSERT_TRUE(writeFileBytes(root.filePath(QStringLiteral("bin/libzvk35sound.so")), "not a module"));
    const QString built = QStringLiteral(ZVK_MODULE_DIR "/libzvk35sound.so");
    ASSERT_TRUE(QFile::copy(built, root.filePath(QStringLiteral("lib/zvk35/libzvk35sound.so"))));
    QObject* module = loadModule(QStringLiteral("zvk35sound"), folders);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(qobject_cast<SoundModule*>(module), nullptr);
}

} // namespace

// SIGTERM while the error box of a busy listening port stands open at start (before the main loop
// runs): the tool closes the box, saves and ends instead of waiting for a click.
TEST(ToolProcess, SignalDuringAStartUpErrorBoxEndsTheTool) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ListeningSocket busy; // the port the tool is told to listen on, already taken
    ASSERT_TRUE(busy.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral(ZVK_TOOL_EXE), {QStringLiteral("--appdir"), home.path(),
                                              QStringLiteral("--listen"), QString::number(busy.port())});
    ASSERT_TRUE(tool.waitForStarted(10000));
    // The window makes its folders when first shown, just before it starts listening.
    const QString lastFolder = home.filePath(QStringLiteral("PRINT_SCREEN"));
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo(lastFolder).isDir() && waited.elapsed() < 30000)
        QThread::msleep(50);
    ASSERT_TRUE(QFileInfo(lastFolder).isDir());
    QThread::msleep(500);

    tool.terminate();
    ASSERT_TRUE(tool.waitForFinished(30000)) << "still waiting for the box to be clicked";
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("INI/5099.ini"))))
        << "the settings were saved";
}

// The tool raises its soft limit of open files to the hard limit before anything else takes
// descriptors: a desktop's 1 024 is no limit of the tool's.
TEST(ToolProcess, RaisesItsOpenFileLimitToTheHardOne) {
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max < 512)
        GTEST_SKIP() << "hard limit too low to lower the soft one below it";
    const rlimit lowered{256, own.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const quint64 raised = RaiseOpenFileLimit();
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    setrlimit(RLIMIT_NOFILE, &own);
    EXPECT_EQ(raised, quint64(own.rlim_max));
    EXPECT_EQ(now.rlim_cur, own.rlim_max);

    QTemporaryDir appDir;
    quint16 listen = 0;
    {
        ListeningSocket probe;
        ASSERT_TRUE(probe.isValid());
        listen = probe.port();
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.setChildProcessModifier([max = own.rlim_max] {
        const rlimit low{256, max};
        setrlimit(RLIMIT_NOFILE, &low);
    });
    tool.start(QStringLiteral(ZVK_TOOL_EXE), {QStringLiteral("--appdir"), appDir.path(),
                                              QStringLiteral("--listen"), QString::number(listen)});
    ASSERT_TRUE(tool.waitForStarted(10000));
    bool connected = false;
    QElapsedTimer waited;
    waited.start();
    while (!connected && tool.state() == QProcess::Running && waited.elapsed() < 30000) {
        QTcpSocket client;
        client.connectToHost(QStringLiteral("127.0.0.1"), listen);
        connected = client.waitForConnected(1000);
        if (!connected)
            QThread::msleep(100);
    }
    ASSERT_TRUE(connected) << tool.readAllStandardError().toStdString();
    QFile limits(QStringLiteral("/proc/%1/limits").arg(tool.processId()));
    ASSERT_TRUE(limits.open(QIODevice::ReadOnly));
    QByteArray line;
    for (const QByteArray& l : limits.readAll().split('\n')) {
        if (l.startsWith("Max open files"))
            line = l;
    }
    const QList<QByteArray> fields = line.simplified().split(' ');
    ASSERT_GE(fields.size(), 5) << line.constData();
    EXPECT_EQ(fields[3].toULongLong(), quint64(own.rlim_max)) << line.constData();
    tool.terminate();
    EXPECT_TRUE(tool.waitForFinished(30000));
}
