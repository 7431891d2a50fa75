#pragma once
// The command line of zvk35. It is read before any application object exists, so --help, --version
// and --doctor answer on a machine without a display, and a wrong option never opens a window.

#include <QString>
#include <QStringList>
#include <optional>

namespace zvk {

// What the window takes from the command line.
struct StartOptions {
    QString appDir;                    // --appdir, "~/" expanded; empty: the current directory
    QString port;                      // --port: the serial port chosen at start
    std::optional<quint16> listenPort; // --listen: this run only, never saved
};

struct CommandLine {
    enum class Action { Run, Help, Version, Doctor, Error };
    Action action = Action::Run;
    StartOptions options;
    // For Help and Version: the text for stdout; for Error: the message for stderr, which names the
    // problem and ends with the hint to --help.
    QString text;

    // The process exits with this code at once unless the action is Run (or Doctor, which runs).
    int exitCode() const { return action == Action::Error ? 2 : 0; }

    // args as main() got them, the program first.
    static CommandLine parse(const QStringList& args);

    // "~" and "~/..." name the home folder: a desktop entry's Exec line hands "~" over as it is.
    static QString expandHome(const QString& path);

    // Creates the folder when missing and checks that a file can be written in it. On failure the
    // message says which folder and why.
    static bool prepareAppDir(const QString& path, QString* error);

    static QString helpText();
    static QString versionText();
    // "zvk35: <problem>\nСправка: zvk35 --help\n"
    static QString errorText(const QString& problem);
};

// Raises this process's soft limit of open files to its hard limit, so a desktop's usual 1 024 does
// not end the tool while it holds its clients, files and event sources. Returns the soft limit now in
// force (0 when it cannot be read).
quint64 RaiseOpenFileLimit();

} // namespace zvk
