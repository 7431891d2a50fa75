#pragma once
// A PostgreSQL server of the tests' own: initdb into a temporary folder, the server started on a free
// port of 127.0.0.1 (and a unix socket in that folder), one per test process, started by the first
// test that needs it and stopped as the process ends. Each test takes a database of its own.
//
// The server runs as the process's child, so that it goes with the process however the process
// ends (it is sent SIGQUIT when its parent dies). PostgreSQL refuses to run as root: a test process
// of root runs it as the user "nobody", any other user as itself. Where the kernel allows a mount
// namespace (root, or unprivileged user namespaces), the server runs in one of its own with a small
// tmpfs that the tablespace "small" lies on, for the full disk.
//
// initdb's cluster is kept in the build folder and copied by each test process, which ctest starts
// for each test. The binaries come from ZVK35_PG_BIN, else the newest /usr/lib/postgresql/*/bin (Debian's
// postgresql package), else PATH.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/types.h>

namespace zvk::fleet::test {

class PostgresCluster {
public:
    // The role the stores log in as, over TCP with its password; the superuser "zvk35" comes in over
    // the socket without one.
    static constexpr const char* Role = "fleet";
    static constexpr const char* Password = "Fleet-secret-7";
    static constexpr int SmallTablespaceKib = 6 * 1024;

    // The process's cluster, started on the first call. Null, with *why, when it cannot run here.
    static PostgresCluster* instance(QString* why);

    // A new, empty database owned by Role, and its location: a URI to 127.0.0.1 with Role's password.
    QString createDatabase(QString* error = nullptr);
    QString location(const QString& database) const;
    static QString databaseOf(const QString& location);

    // Statements as the superuser (over the socket) in that database; the rows of the last one as
    // text, columns joined by '|' (NULL as "NULL").
    bool execute(const QString& database, const QByteArray& sql, QString* error = nullptr,
                 QStringList* rows = nullptr) const;
    QStringList rows(const QString& database, const QByteArray& sql) const;

    // A tablespace on a tmpfs of SmallTablespaceKib, and why there is none (or empty). A restarted
    // server has a new tmpfs, and another tablespace on it.
    const QString& smallTablespaceUnavailable() const { return m_noTmpfs; }
    QString smallTablespace() const { return QStringLiteral("small%1").arg(m_starts); }

    quint16 port() const { return m_port; }
    // Stops the server (a fast shutdown) and starts it again on the same port, its databases kept.
    bool stop();
    bool start(QString* error);

    ~PostgresCluster();

private:
    PostgresCluster() = default;
    bool setUp(QString* why);
    bool makeData(QString* why);
    // On that port, or on a free one (another if it is taken meanwhile).
    bool launch(bool withTmpfs, QString* why, quint16 port = 0);
    bool waitReady(QString* why);
    void makeSmallTablespace();

    QTemporaryDir m_dir{QStringLiteral("/tmp/zvk35-pg-XXXXXX")};
    QString m_bin;
    uid_t m_uid = 0;
    gid_t m_gid = 0;
    bool m_switchUser = false;
    bool m_tmpfs = false;
    QString m_noTmpfs;
    quint16 m_port = 0;
    pid_t m_server = -1;
    int m_databases = 0;
    int m_starts = 1;
};

} // namespace zvk::fleet::test
