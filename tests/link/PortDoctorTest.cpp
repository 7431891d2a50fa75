// The port doctor against prepared conditions: a device file with given rights for a given user,
// a port held by a child process, lock files of dead and living processes in a lock folder of the
// test, /proc faked where a process must be alive or dead at will.

#include "link/PortDoctor.h"
#include "Files.h"
#include "HoldingProcess.h"
#include "PtyPeer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace zvk;
using namespace zvk::test;

namespace {

using Kind = PortFinding::Kind;

struct PortDoctorTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("lock")));
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("proc")));
        env.user = UserIdentity{0, {0}, QStringLiteral("root")};
        env.lockFolders = {dir.filePath(QStringLiteral("lock"))};
        env.procRoot = dir.filePath(QStringLiteral("proc"));
        env.groupFile = dir.filePath(QStringLiteral("group"));
        env.selfPid = QCoreApplication::applicationPid();
        device = dir.filePath(QStringLiteral("ttyZVK0"));
        ASSERT_TRUE(writeFileBytes(device, ""));
    }
    QList<Kind> kinds(const QString& path) const {
        QList<Kind> out;
        for (const PortFinding& f : DiagnosePort(path, env))
            out << f.kind;
        return out;
    }
    QTemporaryDir dir;
    DoctorEnv env;
    QString device;
};

} // namespace

TEST_F(PortDoctorTest, MissingDeviceIsGone) {
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("ttyUSB9")), dir.filePath(QStringLiteral("usb-left"))));
    for (const QString& path :
         {dir.filePath(QStringLiteral("ttyUSB9")), dir.filePath(QStringLiteral("usb-left"))}) {
        const QList<PortFinding> found = DiagnosePort(path, env);
        ASSERT_EQ(found.size(), 1) << path.toStdString();
        EXPECT_EQ(found[0].kind, Kind::Gone);
        EXPECT_TRUE(found[0].text.contains(path));
    }
    EXPECT_TRUE(DiagnosePort(device, env).isEmpty());
}

// The rights of the device against the user's identity and /etc/group, without access(): the
// tests run as root.
TEST_F(PortDoctorTest, PermissionFromTheUsersIdentity) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(device).constData(), &st), 0);
    const uint gid = uint(st.st_gid);
    const uint uid = uint(st.st_uid) + 1000; // not the owner
    struct Case {
        const char* what;
        mode_t mode;
        QList<uint> sessionGroups;
        QByteArray members;
        QList<Kind> expected;
        const char* advice;
    } cases[] = {
        {"not in the group", 0660, {}, "", {Kind::NoAccess}, "sudo usermod -aG dialout ivan"},
        {"in /etc/group, not in this session",
         0660,
         {},
         "anna,ivan",
         {Kind::NotYetInSession},
         "нового входа"},
        {"in the group", 0660, {gid}, "ivan", {}, ""},
        {"group has no rights", 0600, {gid}, "ivan", {Kind::NoAccess}, "chmod 660"},
        {"open to everyone", 0666, {}, "", {}, ""},
        {"root", 0600, {}, "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(QFile::encodeName(device).constData(), c.mode), 0);
        ASSERT_TRUE(writeFileBytes(env.groupFile, "noise line\ndialout:x:" + QByteArray::number(gid) + ":" +
                                                      c.members + "\nusers:x:100:ivan\n"));
        const bool root = QByteArray(c.what) == "root";
        env.user = UserIdentity{root ? 0 : uid, c.sessionGroups, QStringLiteral("ivan")};
        const QList<PortFinding> found = DiagnosePort(device, env);
        EXPECT_EQ(kinds(device), c.expected);
        if (!found.isEmpty()) {
            EXPECT_TRUE(found[0].text.contains(QString::fromUtf8(c.advice))) << found[0].text.toStdString();
            EXPECT_TRUE(found[0].text.contains(QStringLiteral("dialout")));
        }
    }
}

// A child of the test holds the pseudo-terminal under the name ModemManager gives itself: the doctor
// names it, its pid and the way out. The test's own hold on the port is none of its business.
TEST_F(PortDoctorTest, PortHeldByAnotherProcess) {
    env.procRoot = QStringLiteral("/proc");
    PtyPeer peer;
    ASSERT_TRUE(peer.isValid());
    EXPECT_TRUE(kinds(peer.slavePath()).isEmpty());

    QList<PortFinding> found;
    pid_t child = 0;
    {
        const HoldingProcess holder(peer.slavePath(), "ModemManager");
        ASSERT_TRUE(holder.isHolding());
        child = holder.pid();
        found = DiagnosePort(peer.slavePath(), env);
    }
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found[0].kind, Kind::HeldBy);
    EXPECT_TRUE(found[0].text.contains(QStringLiteral("ModemManager (pid %1)").arg(child)))
        << found[0].text.toStdString();
    EXPECT_TRUE(found[0].text.contains(QStringLiteral("systemctl stop ModemManager")));
}

// Lock files in the uucp form, Qt's form and with garbage, of a process that is gone and of one
// that lives (a directory in the faked /proc).
TEST_F(PortDoctorTest, LockFilesStaleAndLive) {
    const QString lock = dir.filePath(QStringLiteral("lock/LCK..ttyZVK0"));
    ASSERT_TRUE(QDir(env.procRoot).mkpath(QStringLiteral("4321")));
    ASSERT_TRUE(writeFileBytes(env.procRoot + QStringLiteral("/4321/comm"), "minicom\n"));
    struct Case {
        const char* what;
        QByteArray content;
        QList<Kind> expected;
        const char* says;
    } cases[] = {
        {"dead, uucp form", "      7777\n", {Kind::StaleLock}, "pid 7777"},
        {"alive, Qt's form", "4321\nminicom\nhost\n", {Kind::LiveLock}, "minicom (pid 4321)"},
        {"no pid in it", "garbage\n", {Kind::StaleLock}, "не называет процесс"},
        {"our own", QByteArray::number(env.selfPid) + "\n", {}, ""},
    };
    ASSERT_TRUE(QDir(env.procRoot).mkpath(QString::number(env.selfPid)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(writeFileBytes(lock, c.content));
        const QList<PortFinding> found = DiagnosePort(device, env);
        EXPECT_EQ(kinds(device), c.expected);
        if (!found.isEmpty()) {
            EXPECT_TRUE(found[0].text.contains(lock)) << found[0].text.toStdString();
            EXPECT_TRUE(found[0].text.contains(QString::fromUtf8(c.says))) << found[0].text.toStdString();
        }
    }
}

// Run by an ordinary user, the descriptors of root's ModemManager cannot be listed (here: its fd is
// no folder): the doctor names it as the likely holder, and of no other process.
TEST_F(PortDoctorTest, ModemManagerWhoseDescriptorsAreHiddenIsNamed) {
    for (const char* name : {"cron", "ModemManager"}) {
        SCOPED_TRACE(name);
        const QString pid = QStringLiteral("812");
        ASSERT_TRUE(QDir(env.procRoot).mkpath(pid));
        ASSERT_TRUE(writeFileBytes(env.procRoot + QLatin1Char('/') + pid + QStringLiteral("/comm"),
                                   QByteArray(name) + '\n'));
        ASSERT_TRUE(writeFileBytes(env.procRoot + QLatin1Char('/') + pid + QStringLiteral("/fd"), ""));
        const QList<PortFinding> found = DiagnosePort(device, env);
        if (QByteArray(name) == "cron") {
            EXPECT_TRUE(found.isEmpty());
            continue;
        }
        ASSERT_EQ(kinds(device), QList<Kind>{Kind::MayBeHeld});
        EXPECT_TRUE(found[0].text.contains(QStringLiteral("ModemManager (pid 812)")))
            << found[0].text.toStdString();
        EXPECT_TRUE(found[0].text.contains(QStringLiteral("sudo systemctl stop ModemManager")));
    }
}

TEST(PortDoctorDecoders, LockPidAndGroupLine) {
    struct {
        QByteArray bytes;
        std::optional<qint64> pid;
    } locks[] = {
        {"      1234\n", 1234},
        {"1234", 1234},
        {"1234\nminicom\nhost\n", 1234},
        {QByteArray("\xd2\x04\0\0", 4), 1234},
        {"12ab\n", {}},
        {"99999999999\n", {}},
        {"0\n", {}},
        {"", {}},
        {"-5\n", {}},
        {"4194305\n", {}},
    };
    for (const auto& l : locks)
        EXPECT_EQ(parseLockPid(l.bytes), l.pid) << l.bytes.toHex().constData();

    const auto dialout = parseGroupLine("dialout:x:20:anna,ivan\n");
    ASSERT_TRUE(dialout);
    EXPECT_EQ(dialout->name, QStringLiteral("dialout"));
    EXPECT_EQ(dialout->gid, 20u);
    EXPECT_EQ(dialout->members, (QStringList{QStringLiteral("anna"), QStringLiteral("ivan")}));
    EXPECT_TRUE(parseGroupLine("plugdev:x:46:")->members.isEmpty());
    for (const QByteArray& bad :
         {QByteArray("dialout:x:2x:ivan"), QByteArray("dialout:x::ivan"),
          QByteArray("dialout:x:99999999999:"), QByteArray("no fields"), QByteArray()})
        EXPECT_FALSE(parseGroupLine(bad)) << bad.constData();
}
