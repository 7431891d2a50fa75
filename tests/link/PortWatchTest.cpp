// A port that follows its cable: a temporary folder stands for /dev, with serial/by-id links to
// pseudo-terminals standing for USB adapters that udev names after their serial numbers.

#include "link/PortWatch.h"
#include "PtyPeer.h"
#include "Recorder.h"
#include "link/LinkState.h"
#include "link/OperationLog.h"
#include "link/PortFollower.h"
#include "link/SerialLink.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zvk;
using namespace zvk::test;

namespace {

struct PortWatchTest : ::testing::Test {
    PortWatchTest()
        : folders(PortFolders::under(root.path())), serial(state, log), follower(serial, log, folders) {
        log.setView(&view);
        follower.setUi(&ui);
    }
    // udev's way: the folders come with the first adapter and go with the last one.
    void plug(const QString& name, const PtyPeer& device) {
        ASSERT_TRUE(QDir().mkpath(folders.byId));
        ASSERT_TRUE(QFile::link(device.slavePath(), stable(name)));
    }
    void unplugAll() { ASSERT_TRUE(QDir(folders.serial).removeRecursively()); }
    QString stable(const QString& name) const { return folders.byId + QLatin1Char('/') + name; }
    int linesWith(const QString& part) const {
        int n = 0;
        for (const QString& t : view.texts())
            n += t.contains(part) ? 1 : 0;
        return n;
    }
    // Waits for the watch to have looked at the folders once more.
    bool nextLook() {
        QSignalSpy looked(&follower.watch(), &PortWatch::portsChanged);
        return looked.wait(5000);
    }

    QTemporaryDir root;
    PortFolders folders;
    LinkState state;
    OperationLog log;
    RecorderLogView view;
    RecorderUi ui;
    SerialLink serial;
    PortFollower follower;
};

} // namespace

// Pulled and plugged back under the same stable name: said once, opened again on the new device.
// In between, another device that takes the old pseudo-terminal number, and one with another
// stable name, are left alone.
TEST_F(PortWatchTest, StableNameIsReopenedWhenTheSameAdapterComesBack) {
    const QString name = QStringLiteral("usb-ZVK_Adapter_A1B2C3-if00-port0");
    auto first = std::make_unique<PtyPeer>();
    plug(name, *first);
    serial.setPortName(stable(name));
    QString error;
    ASSERT_TRUE(serial.open(&error)) << error.toStdString();

    unplugAll();
    first->closeMaster();
    ASSERT_TRUE(pumpUntil([&] { return !serial.isOpen(); }));
    EXPECT_TRUE(follower.isWaiting());
    EXPECT_EQ(ui.status1.size(), 1);
    EXPECT_EQ(linesWith(QStringLiteral("потерян")), 1);
    EXPECT_TRUE(ui.lastStatus().contains(QStringLiteral("откроется сам"))) << ui.lastStatus().toStdString();

    PtyPeer other; // most likely the old /dev/pts number again
    plug(QStringLiteral("usb-Other_Maker_Z9-if00-port0"), other);
    ASSERT_TRUE(nextLook());
    EXPECT_FALSE(serial.isOpen());
    EXPECT_EQ(serial.portName(), stable(name));

    PtyPeer back;
    QSignalSpy reopened(&follower, &PortFollower::reopened);
    plug(name, back);
    ASSERT_TRUE(reopened.wait(5000));
    EXPECT_TRUE(serial.isOpen());
    EXPECT_EQ(serial.portName(), stable(name));
    EXPECT_FALSE(follower.watch().isWatching()) << "the watch runs only while waiting";
    serial.sendLine("ZVK+TS?", TermCRLF);
    ASSERT_TRUE(back.waitForLines(1));
    EXPECT_TRUE(other.lines().isEmpty());
    EXPECT_EQ(linesWith(QStringLiteral("потерян")), 1) << "reported once";
    EXPECT_EQ(linesWith(QStringLiteral("вернулся")), 1);
    EXPECT_TRUE(ui.lastStatus().contains(QStringLiteral("вернулся")));
}

// A pseudo-terminal chosen by its plain name has nothing to know it by: its loss is said once and
// nobody watches for a device under its old name.
TEST_F(PortWatchTest, PortWithoutIdentityIsNotReopened) {
    auto first = std::make_unique<PtyPeer>();
    serial.setPortName(first->slavePath());
    QString error;
    ASSERT_TRUE(serial.open(&error)) << error.toStdString();
    first->closeMaster();
    ASSERT_TRUE(pumpUntil([&] { return !serial.isOpen(); }));
    EXPECT_FALSE(follower.isWaiting());
    EXPECT_FALSE(follower.watch().isWatching());
    ASSERT_EQ(ui.status1.size(), 1);
    EXPECT_TRUE(ui.lastStatus().contains(QStringLiteral("откройте порт снова")));
    EXPECT_EQ(linesWith(QStringLiteral("потерян")), 1);
}

// Identity from the list the system gives: the stable name chosen, or the serial number of the
// adapter behind a plain name; located again only by the same.
TEST(PortIdentity, SameAdapterOnlyByStableNameOrSerialNumber) {
    const PortWatch watch(PortFolders::under(QStringLiteral("/zvk-none")));
    const QString byId = QStringLiteral("/zvk-none/serial/by-id/usb-FTDI_FT232R_A10K-if00-port0");
    const QList<PortEntry> before{{QStringLiteral("/dev/ttyUSB0"), byId, {}, {}, QStringLiteral("A10K")},
                                  {QStringLiteral("/dev/ttyS0"), {}, {}, {}, {}}};
    EXPECT_EQ(watch.identify(byId, before).stableName, byId);
    EXPECT_EQ(watch.identify(QStringLiteral("/dev/ttyUSB0"), before).serialNumber, QStringLiteral("A10K"));
    EXPECT_TRUE(watch.identify(QStringLiteral("/dev/ttyUSB0"), before).stableName.isEmpty());
    EXPECT_TRUE(watch.identify(QStringLiteral("/dev/ttyS0"), before).isEmpty());

    const PortIdentity bySerial{{}, QStringLiteral("A10K")};
    const PortIdentity byName{byId, {}};
    struct Case {
        const char* what;
        QList<PortEntry> after;
        QString bySerial;
        QString byName;
    } cases[] = {
        {"nothing plugged", {}, {}, {}},
        {"another adapter under the old name",
         {{QStringLiteral("/dev/ttyUSB0"),
           QStringLiteral("/zvk-none/serial/by-id/usb-X-if00-port0"),
           {},
           {},
           QStringLiteral("B77")}},
         {},
         {}},
        {"the same adapter in another socket",
         {{QStringLiteral("/dev/ttyUSB1"), byId, {}, {}, QStringLiteral("A10K")}},
         QStringLiteral("/dev/ttyUSB1"),
         byId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PortWatch::locate(bySerial, c.after), c.bySerial);
        EXPECT_EQ(PortWatch::locate(byName, c.after), c.byName);
        EXPECT_TRUE(PortWatch::locate(PortIdentity{}, c.after).isEmpty());
    }
}
