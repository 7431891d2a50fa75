/*
 * Runs a private PostgreSQL server for a test process and gives tests databases on it. instance()
 * builds it once per process: setUp finds the binaries, fills a data folder by copying a cached
 * initdb result or running initdb, launches postgres through spawn (when the kernel allows, in a
 * mount namespace where a small tmpfs covers the tablespace folder), waits for it with PQping and
 * creates a login role. Tests then call createDatabase and connect with the returned URL, while
 * execute and rows run SQL as the superuser over the Unix socket in the temporary folder. stop()
 * and start() restart the server on the same port.
 */
#include "PostgresCluster.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QVersionNumber>
#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <netinet/in.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef ZVK_PG_TEMPLATE_DIR
// Folder for the shared initdb template when the build does not name one.
#define ZVK_PG_TEMPLATE_DIR "/tmp"
#endif

namespace zvk::fleet::test {

namespace {

// The role initdb creates; every connection made through execute and waitReady logs in as it over
// the socket.
constexpr const char* Superuser = "zvk35";

// ZVK35_PG_BIN wins; otherwise the highest version under /usr/lib/postgresql that has an initdb,
// compared as version numbers, so "9.6" sorts below "16"; otherwise the folder of an initdb on
// PATH, or empty.
QString findBinaries() {
    const QString given = qEnvironmentVariable("ZVK35_PG_BIN");
    if (!given.isEmpty())
        return given;
    QList<QVersionNumber> versions;
    for (const QString& name :
         QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (QFileInfo::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(name)))
            versions.append(QVersionNumber::fromString(name));
    }
    if (!versions.isEmpty()) {
        std::sort(versions.begin(), versions.end());
        return QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions.last().toString());
    }
    const QString initdb = QStandardPaths::findExecutable(QStringLiteral("initdb"));
    return initdb.isEmpty() ? QString() : QFileInfo(initdb).absolutePath();
}

// Binds port 0 on loopback and reads back the port the kernel assigned; returns 0 when the socket,
// bind or getsockname fails.
quint16 freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// A short write counts as a failure, like a failed open.
bool writeProcFile(const char* path, const QByteArray& text) {
    const int fd = ::open(path, O_WRONLY);
    const bool ok = fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Everything spawn needs, resolved by the caller before the fork.
struct Launch {
    QStringList arguments; // the program first
    QString log;
    QString folder; // its working folder
    bool switchUser = false;
    uid_t uid = 0;
    gid_t gid = 0;
    QString tmpfs; // a folder to cover with a tmpfs of its own, or empty
    int tmpfsKib = 0;
};

// Starts the program as the launch says. The pid, or -1 with *why (the child's own account of what
// it could not do).
pid_t spawn(const Launch& l, QString* why) {
    // argv is built before the fork; storage owns the bytes that argv points into.
    std::vector<QByteArray> storage;
    for (const QString& a : l.arguments)
        storage.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray log = QFile::encodeName(l.log);
    const QByteArray folder = QFile::encodeName(l.folder);
    const QByteArray tmpfs = QFile::encodeName(l.tmpfs);
    // tmpfs options: size in KiB, mode 0700, owned by the server's user; e.g. 512 KiB for uid 1000
    // and gid 1000 gives "size=512k,mode=0700,uid=1000,gid=1000".
    const QByteArray options = "size=" + QByteArray::number(l.tmpfsKib) +
                               "k,mode=0700,uid=" + QByteArray::number(l.uid) +
                               ",gid=" + QByteArray::number(l.gid);
    // Maps the caller's own id to itself for one id, e.g. "1000 1000 1", so inside the new user
    // namespace files stay owned by the same user.
    const QByteArray uidMap = QByteArray::number(::geteuid()) + ' ' + QByteArray::number(::geteuid()) + " 1";
    const QByteArray gidMap = QByteArray::number(::getegid()) + ' ' + QByteArray::number(::getegid()) + " 1";
    // O_CLOEXEC closes the child's write end when execv succeeds, so the parent reads end-of-file
    // with no text; any text read is the child's failure message.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        *why = QStringLiteral("no pipe");
        return -1;
    }
    // Taken before the fork so the child can tell whether its parent is still the one that forked
    // it.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        // No allocation here: the child of a process with threads may not have a working heap.
        const auto failed = [&](const char* what) {
            // strerror is read before any write can change errno; the message goes to the pipe and
            // the child exits 127.
            const char* reason = std::strerror(errno);
            for (const char* part : {what, ": ", reason})
                [[maybe_unused]] const auto n = ::write(report[1], part, std::strlen(part));
            ::_exit(127);
        };
        // Root needs only a new mount namespace; any other user first needs a user namespace to
        // gain the right to mount, and the kernel requires setgroups to be denied before an
        // unprivileged process may write gid_map.
        if (!tmpfs.isEmpty()) {
            if (::geteuid() == 0) {
                if (::unshare(CLONE_NEWNS) != 0)
                    failed("no mount namespace");
            } else if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
                       !writeProcFile("/proc/self/setgroups", "deny") ||
                       !writeProcFile("/proc/self/uid_map", uidMap) ||
                       !writeProcFile("/proc/self/gid_map", gidMap)) {
                failed("no user namespace");
            }
            // Makes every mount private recursively, so the tmpfs below does not propagate back to
            // the test's namespace.
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                failed("cannot make the mounts private");
            // The tmpfs covers the folder only in this child's namespace, which the server and its
            // own children inherit.
            if (::mount("tmpfs", tmpfs.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0)
                failed("cannot mount a tmpfs");
        }
        // Groups, then gid, then uid: after setuid the process could no longer change its group.
        if (l.switchUser && (::setgroups(0, nullptr) != 0 || ::setgid(l.gid) != 0 || ::setuid(l.uid) != 0))
            failed("cannot become the server's user");
        // After the change of user, which clears it: the server goes when the test process goes.
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        // If the parent died before prctl, the death signal would never come, so the child gives
        // up rather than run on unwatched.
        if (::getppid() != parent)
            ::_exit(1);
        // The log is opened after the change of user, so the file is created by the server's user;
        // stdout and stderr both append to it.
        const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            failed("cannot open the log");
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0)
            ::dup2(in, 0);
        // execv returns only on failure, which then falls through to the report.
        if (::chdir(folder.constData()) != 0)
            failed("cannot enter the folder");
        ::execv(argv[0], argv.data());
        failed("cannot run the program");
    }
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        *why = QStringLiteral("cannot fork");
        return -1;
    }
    QByteArray text;
    char chunk[256];
    ssize_t n;
    // Blocks until the child has either exec'd or exited, as both close the write end.
    while ((n = ::read(report[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, n);
    ::close(report[0]);
    // On failure the child is reaped before its message is returned.
    if (!text.isEmpty()) {
        ::waitpid(pid, nullptr, 0);
        *why = QString::fromLocal8Bit(text);
        return -1;
    }
    return pid;
}

// The last 600 bytes of a log, for error messages; empty when the file cannot be read.
QString tail(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    return QString::fromLocal8Bit(all.right(600)).trimmed();
}

// Deleter so a unique_ptr calls PQfinish on every return path.
struct ConnectionFree {
    void operator()(PGconn* c) const { PQfinish(c); }
};

} // namespace

// Setup is tried only once per process; later calls return the same server, or null with the first
// attempt's reason when why is given.
PostgresCluster* PostgresCluster::instance(QString* why) {
    static std::unique_ptr<PostgresCluster> cluster;
    static QString unavailable;
    static bool tried = false;
    if (!tried) {
        tried = true;
        std::unique_ptr<PostgresCluster> c(new PostgresCluster);
        if (c->setUp(&unavailable))
            cluster = std::move(c);
    }
    if (!cluster && why)
        *why = QStringLiteral("no PostgreSQL server could be started here (%1)").arg(unavailable);
    return cluster.get();
}

bool PostgresCluster::setUp(QString* why) {
    if (!m_dir.isValid())
        return *why = QStringLiteral("no temporary folder"), false;
    m_bin = findBinaries();
    if (m_bin.isEmpty() || !QFileInfo::exists(m_bin + QStringLiteral("/initdb")))
        return *why = QStringLiteral("initdb not found: install postgresql, or set ZVK35_PG_BIN"), false;
    const QByteArray dir = QFile::encodeName(m_dir.path());
    // The tablespace folder that the tmpfs covers when the server gets one.
    const QByteArray small = dir + "/small";
    if (::mkdir(small.constData(), 0700) != 0)
        return *why = QStringLiteral("cannot make the tablespace's folder"), false;
    m_uid = ::geteuid();
    m_gid = ::getegid();
    // When the test runs as root, initdb and the server run as "nobody", who must own the folders.
    if (m_uid == 0) {
        // The server refuses root.
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody)
            return *why =
                       QStringLiteral("running as root and there is no user \"nobody\" to run the server as"),
                   false;
        m_switchUser = true;
        m_uid = nobody->pw_uid;
        m_gid = nobody->pw_gid;
        if (::chown(dir.constData(), m_uid, m_gid) != 0 || ::chown(small.constData(), m_uid, m_gid) != 0)
            return *why = QStringLiteral("cannot hand the folder to \"nobody\""), false;
    }

    QString text;
    if (!makeData(why))
        return false;

    // With a tmpfs of its own where the kernel allows it; otherwise without.
    if (!launch(true, &text)) {
        // Keeps why the tmpfs launch failed before trying again without it.
        m_noTmpfs = text;
        if (!launch(false, why))
            return false;
    }
    // The role gets a password because TCP logins use scram-sha-256; only socket logins are
    // trusted.
    if (!execute(QStringLiteral("postgres"),
                 QByteArray("CREATE ROLE ") + Role + " LOGIN PASSWORD '" + Password + "'", why))
        return false;
    makeSmallTablespace();
    return true;
}

// Only a server with its tmpfs gets the tablespace; a failure is recorded in m_noTmpfs instead of
// failing setup.
void PostgresCluster::makeSmallTablespace() {
    QString text;
    if (m_tmpfs &&
        !execute(QStringLiteral("postgres"),
                 "CREATE TABLESPACE " + smallTablespace().toLatin1() + " OWNER " + Role + " LOCATION '" +
                     QFile::encodeName(m_dir.filePath(QStringLiteral("small"))) + "'",
                 &text))
        m_noTmpfs = text;
}

// initdb costs most of a start: its cluster is kept in the build folder, once per binaries and
// server user, and copied by each test process.
bool PostgresCluster::makeData(QString* why) {
    // The key is the first 12 hex digits of a SHA-1 over the binaries' folder and the server's
    // uid, so each installation and user gets its own template.
    const QString data = m_dir.filePath(QStringLiteral("data"));
    const QByteArray key =
        QCryptographicHash::hash((m_bin + QString::number(m_uid)).toUtf8(), QCryptographicHash::Sha1)
            .toHex()
            .left(12);
    const QString cached = QStringLiteral(ZVK_PG_TEMPLATE_DIR "/postgres-template-") + QLatin1String(key);
    // cp -a keeps owners and modes; it runs as the test's own user, and succeeds only if cp exits
    // 0.
    const auto copy = [&](const QString& from, const QString& to) {
        Launch cp;
        cp.arguments = {QStringLiteral("/bin/cp"), QStringLiteral("-a"), from, to};
        cp.log = m_dir.filePath(QStringLiteral("copy.log"));
        cp.folder = m_dir.path();
        QString ignored;
        const pid_t pid = spawn(cp, &ignored);
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    // PG_VERSION marks a finished template; a failed copy falls back to running initdb.
    if (QFileInfo::exists(cached + QStringLiteral("/PG_VERSION")) && copy(cached, data))
        return true;
    // Clears what a failed copy may have left before initdb writes there.
    QDir(data).removeRecursively();

    Launch initdb;
    // Local socket logins are trusted so execute needs no password; C locale and UTF8 keep sorting
    // and encoding the same on every machine.
    initdb.arguments = {m_bin + QStringLiteral("/initdb"),
                        QStringLiteral("-D"),
                        data,
                        QStringLiteral("-U"),
                        QString::fromLatin1(Superuser),
                        QStringLiteral("--auth-local=trust"),
                        QStringLiteral("--auth-host=scram-sha-256"),
                        QStringLiteral("--no-sync"),
                        QStringLiteral("--no-instructions"),
                        QStringLiteral("-E"),
                        QStringLiteral("UTF8"),
                        QStringLiteral("--locale=C")};
    initdb.log = m_dir.filePath(QStringLiteral("initdb.log"));
    initdb.folder = m_dir.path();
    initdb.switchUser = m_switchUser;
    initdb.uid = m_uid;
    initdb.gid = m_gid;
    QString text;
    const pid_t pid = spawn(initdb, &text);
    if (pid < 0)
        return *why = QStringLiteral("initdb: %1").arg(text), false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A non-zero exit or a signal is reported with the end of initdb's log.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return *why = QStringLiteral("initdb failed: %1").arg(tail(initdb.log)), false;
    // Kept whole or not at all: copied beside, then renamed into place (by one process of several).
    const QString partial = cached + QStringLiteral(".part-%1").arg(::getpid());
    if (copy(data, partial) &&
        ::rename(QFile::encodeName(partial).constData(), QFile::encodeName(cached).constData()) != 0)
        QDir(partial).removeRecursively();
    // A failure to cache does not fail setup: this process already has its data.
    return true;
}

// With a port given, one attempt on it; otherwise up to five fresh ports, retrying only when the
// log shows the port was taken.
bool PostgresCluster::launch(bool withTmpfs, QString* why, quint16 port) {
    for (int attempt = 0; attempt < (port ? 1 : 5); ++attempt) {
        m_port = port ? port : freePort();
        Launch server;
        // -k puts the Unix socket in the temporary folder, where execute and waitReady connect.
        server.arguments = {
            m_bin + QStringLiteral("/postgres"), QStringLiteral("-D"), m_dir.filePath(QStringLiteral("data")),
            QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-k"), m_dir.path(),
            QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
            // A test's data need not outlive a crash of the machine.
            QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"),
            QStringLiteral("full_page_writes=off"), QStringLiteral("-c"),
            QStringLiteral("shared_buffers=16MB"), QStringLiteral("-c"), QStringLiteral("max_connections=40"),
            QStringLiteral("-c"), QStringLiteral("log_min_messages=warning")};
        server.log = m_dir.filePath(QStringLiteral("server.log"));
        server.folder = m_dir.path();
        server.switchUser = m_switchUser;
        server.uid = m_uid;
        server.gid = m_gid;
        if (withTmpfs) {
            server.tmpfs = m_dir.filePath(QStringLiteral("small"));
            server.tmpfsKib = SmallTablespaceKib;
        }
        // Removes the previous attempt's log, so tail and the bind check read only this attempt's.
        QFile::remove(server.log);
        m_server = spawn(server, why);
        if (m_server < 0)
            return false;
        // Records whether this running server has the tmpfs, which start() reuses.
        if (waitReady(why)) {
            m_tmpfs = withTmpfs;
            return true;
        }
        // Another program took the port meanwhile: another one.
        if (!why->contains(QLatin1String("could not bind")) && !why->contains(QLatin1String("in use")))
            return false;
    }
    return false;
}

// Polls every 20 ms for up to 30 s; a server that exits meanwhile is reaped and reported with its
// log, e.g. a bind failure, which launch then retries.
bool PostgresCluster::waitReady(QString* why) {
    const QByteArray info = "host=" + QFile::encodeName(m_dir.path()) +
                            " port=" + QByteArray::number(m_port) + " user=" + Superuser +
                            " dbname=postgres connect_timeout=2";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(m_server, &status, WNOHANG) == m_server) {
            m_server = -1;
            *why = QStringLiteral("the server stopped: %1")
                       .arg(tail(m_dir.filePath(QStringLiteral("server.log"))));
            return false;
        }
        if (PQping(info.constData()) == PQPING_OK)
            return true;
        QThread::msleep(20);
    }
    *why = QStringLiteral("the server did not start within 30 s: %1")
               .arg(tail(m_dir.filePath(QStringLiteral("server.log"))));
    // A server that never answered is stopped before returning.
    stop();
    return false;
}

// SIGINT asks for a fast shutdown; after about 5 s SIGQUIT forces an immediate one, and after
// about 10 s SIGKILL ends it and false is returned. Nothing running counts as success.
bool PostgresCluster::stop() {
    if (m_server <= 0)
        return true;
    // A fast shutdown; an immediate one if that takes too long.
    ::kill(m_server, SIGINT);
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(m_server, nullptr, WNOHANG) == m_server) {
            m_server = -1;
            return true;
        }
        if (i == 500)
            ::kill(m_server, SIGQUIT);
        QThread::msleep(10);
    }
    ::kill(m_server, SIGKILL);
    ::waitpid(m_server, nullptr, 0);
    m_server = -1;
    return false;
}

// Does nothing while a server runs; otherwise relaunches with the same port and tmpfs choice,
// counts the start and makes the tablespace again.
bool PostgresCluster::start(QString* error) {
    if (m_server > 0)
        return true;
    QString why;
    // The same port: the stores' locations name it.
    if (launch(m_tmpfs, &why, m_port)) {
        ++m_starts;
        makeSmallTablespace();
        return true;
    }
    if (error)
        *error = why;
    return false;
}

PostgresCluster::~PostgresCluster() {
    stop();
}

// Names run t1, t2, … per cluster; template0 gives a database with none of template1's additions.
// Returns an empty location on failure.
QString PostgresCluster::createDatabase(QString* error) {
    const QString name = QStringLiteral("t%1").arg(++m_databases);
    if (!execute(QStringLiteral("postgres"),
                 "CREATE DATABASE " + name.toLatin1() + " OWNER " + Role + " TEMPLATE template0", error))
        return {};
    return location(name);
}

QString PostgresCluster::location(const QString& database) const {
    return QStringLiteral("postgresql://%1:%2@127.0.0.1:%3/%4")
        .arg(QLatin1String(Role), QLatin1String(Password))
        .arg(m_port)
        .arg(database);
}

// The URL's path without its leading slash, e.g. "t3".
QString PostgresCluster::databaseOf(const QString& location) {
    return QUrl(location).path().mid(1);
}

// Opens a new superuser connection over the socket for each call. Rows come back as columns joined
// with '|', with NULL written out, e.g. 1, null, x gives "1|NULL|x".
bool PostgresCluster::execute(const QString& database, const QByteArray& sql, QString* error,
                              QStringList* rows) const {
    const QByteArray info = "host=" + QFile::encodeName(m_dir.path()) +
                            " port=" + QByteArray::number(m_port) + " user=" + Superuser +
                            " dbname=" + database.toUtf8() + " connect_timeout=10";
    std::unique_ptr<PGconn, ConnectionFree> c(PQconnectdb(info.constData()));
    if (PQstatus(c.get()) != CONNECTION_OK) {
        if (error)
            *error = QString::fromUtf8(PQerrorMessage(c.get())).trimmed();
        return false;
    }
    // Notices are swallowed so they do not clutter the test output.
    PQsetNoticeProcessor(
        c.get(), [](void*, const char*) {}, nullptr);
    PGresult* r = PQexec(c.get(), sql.constData());
    const ExecStatusType status = PQresultStatus(r);
    // Both commands and queries count as success.
    const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    if (!ok && error)
        *error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    if (ok && rows) {
        rows->clear();
        for (int i = 0; i < PQntuples(r); ++i) {
            QStringList columns;
            for (int j = 0; j < PQnfields(r); ++j)
                columns.append(PQgetisnull(r, i, j) ? QStringLiteral("NULL")
                                                    : QString::fromUtf8(PQgetvalue(r, i, j)));
            rows->append(columns.join(QLatin1Char('|')));
        }
    }
    PQclear(r);
    return ok;
}

// On failure the single row "error: " plus the message takes the place of the rows, so a
// comparison in a test shows why.
QStringList PostgresCluster::rows(const QString& database, const QByteArray& sql) const {
    QStringList rows;
    QString error;
    if (!execute(database, sql, &error, &rows))
        rows = QStringList{QStringLiteral("error: ") + error};
    return rows;
}

} // namespace zvk::fleet::test
