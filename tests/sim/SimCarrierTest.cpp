// The real zvk35-sim executable: its command line, and its carriers end to end (a raw termios
// client on the pseudo-terminal it opens, a TCP server it connects to); the pace of a line.

#include "SimTestUtil.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace zvk::sim::test;

namespace {

// A serial client the way a terminal program is one: open the device, make it raw.
int openRaw(const QString& path) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. O_NONBLOCK
    // makes reads and writes return at once, which is why writeAll retries on EAGAIN and readUntil
    // polls before it reads.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    // cfmakeraw turns off echo, line editing and CR/LF translation, so each "\r" or "\r\n" written
    // here reaches the simulator unchanged and replies come back byte for byte.
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Keeps writing until every byte is taken, because a nonblocking write may accept only part of the
// buffer. EAGAIN and EINTR retry at once; any other error returns with the rest unwritten.
void writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (errno != EAGAIN && errno != EINTR)
            return;
    }
}

// Reads until `until` returns true for what has arrived, or the time is up.
QByteArray readUntil(int fd, const std::function<bool(const QByteArray&)>& until, int timeoutMs = 5000) {
    // Returns whatever arrived by the deadline even if `until` never became true, so a short reply
    // shows up as a mismatch in the caller's check rather than as a hang.
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // The predicate sees every append before the next read. Each poll waits at most 50 ms, so the
    // timeout is noticed within about that much.
    while (!until(got) && t.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && (p.revents & POLLIN)) {
            char buf[1024];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
        }
    }
    return got;
}

QByteArray readLines(int fd, int lines) {
    // Counts "\r\n" pairs in everything read, so "ATE0\r\r\nOK\r\n" is two lines; any bytes that
    // came in the same read after the last counted pair are returned as well.
    return readUntil(fd, [lines](const QByteArray& b) { return b.count("\r\n") >= lines; });
}

// Each argument list must make the simulator end normally with code 2, with "Usage:" on standard
// error and nothing on standard output.
TEST(SimCommandLine, BadOptionsPrintTheUsageAndExitWith2) {
    const QStringList cases[] = {
        {QStringLiteral("--bogus")},
        {}, // no carrier
        {QStringLiteral("--pty"), QStringLiteral("--firmware"), QStringLiteral("20.20")},
        {QStringLiteral("--pty"), QStringLiteral("--firmware"), QStringLiteral("20.256.1")},
        {QStringLiteral("--pty"), QStringLiteral("--modem"), QStringLiteral("nokia")},
        {QStringLiteral("--tcp"), QStringLiteral("localhost")},
        {QStringLiteral("--tcp"), QStringLiteral("localhost:0")},
        {QStringLiteral("--pty"), QStringLiteral("--fault"), QStringLiteral("explode")},
        {QStringLiteral("--pty"), QStringLiteral("--seed"), QStringLiteral("x")},
        {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:7778"), QStringLiteral("--modbus")},
        {QStringLiteral("--pty"), QStringLiteral("--modem"), QStringLiteral("g24"),
         QStringLiteral("--modbus")},
        {QStringLiteral("--pty"), QStringLiteral("stray")},
        {QStringLiteral("--pty"), QStringLiteral("--baud"), QStringLiteral("299")},
        {QStringLiteral("--pty"), QStringLiteral("--baud"), QStringLiteral("921601")},
        {QStringLiteral("--pty"), QStringLiteral("--baud"), QStringLiteral("fast")},
    };
    for (const QStringList& args : cases) {
        QProcess p;
        p.start(SimExe, args);
        // ASSERT rather than EXPECT: a case that does not finish within 5 s ends the test instead
        // of reading output from a process still running.
        ASSERT_TRUE(p.waitForFinished(5000)) << args.join(u' ').toStdString();
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 2) << args.join(u' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().contains("Usage:")) << args.join(u' ').toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
    }
}

// Unlike bad options, --help prints the usage to standard output and exits with 0, and every
// option in the list must appear in that text.
TEST(SimCommandLine, HelpAndVersion) {
    QProcess help;
    help.start(SimExe, {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(5000));
    EXPECT_EQ(help.exitCode(), 0);
    const QByteArray usage = help.readAllStandardOutput();
    for (const char* option :
         {"--tcp", "--pty", "--modbus", "--modem", "--firmware", "--fault", "--seed", "--verbose", "--baud"})
        EXPECT_TRUE(usage.contains(option)) << option;

    QProcess version;
    version.start(SimExe, {QStringLiteral("--version")});
    ASSERT_TRUE(version.waitForFinished(5000));
    EXPECT_EQ(version.exitCode(), 0);
    EXPECT_EQ(version.readAllStandardOutput(), QByteArray("zvk35-sim 1.0\n"));
}

// The simulator prints the path of its pseudo-terminal as its first line; after the client closes
// that path and opens it again, the simulator must still answer.
TEST(SimPty, CableInTextModeSurvivesTheToolReopeningThePort) {
    Sim sim({QStringLiteral("--pty"), QStringLiteral("--static"), QStringLiteral("--time-scale"),
             QStringLiteral("0")});
    ASSERT_TRUE(sim.started);
    const QString path = sim.firstLine();
    ASSERT_TRUE(path.startsWith(u"/dev/")) << path.toStdString();

    int fd = openRaw(path);
    ASSERT_GE(fd, 0);
    // A command ended by "\r" alone and one ended by "\r\n" are both answered.
    writeAll(fd, "SET_CONFIG_MODE?\r");
    EXPECT_EQ(readLines(fd, 1), QByteArray("ZVKOK\r\n"));
    writeAll(fd, "ZVK+TS?\r\n");
    const QByteArray status = readLines(fd, 1);
    ASSERT_TRUE(status.endsWith("\r\n"));
    EXPECT_TRUE(status.startsWith("ZVK"));
    // 3 + 304 + 4 + 2 = 313 bytes, starting "ZVK" and ending "\r\n". The length depends on the
    // firmware: the TCP test with 20.11.4 expects 2 * 148 in place of 2 * 152.
    EXPECT_EQ(status.size(), 3 + 2 * 152 + 4 + 2); // firmware 20.20.1
    EXPECT_TRUE(crcOk(status.chopped(2)));
    ::close(fd);

    fd = openRaw(path);
    ASSERT_GE(fd, 0);
    writeAll(fd, "ZVK+VT?\r");
    // Any reply bytes left over from the first session would make this exact comparison fail.
    EXPECT_EQ(readLines(fd, 1), crcFramed("VT=1E3C78") + "\r\n");
    ::close(fd);
}

TEST(SimPty, CableInModbusModeAndTheSwitchToText) {
    Sim sim({QStringLiteral("--pty"), QStringLiteral("--modbus"), QStringLiteral("--static"),
             QStringLiteral("--time-scale"), QStringLiteral("0")});
    ASSERT_TRUE(sim.started);
    // With --modbus the same pty answers binary requests, so the reply is read by size, since it
    // has no line end to count.
    const int fd = openRaw(sim.firstLine());
    ASSERT_GE(fd, 0);
    writeAll(fd, hexBytes("1F 03 00 00 00 44 46 47"));
    const QByteArray reply = readUntil(fd, [](const QByteArray& b) { return b.size() >= 141; });
    // 141 bytes: 139 of body, then a two-byte CRC, low byte first, checked against referenceCrc16.
    ASSERT_EQ(reply.size(), 141);
    EXPECT_EQ(reply.left(3), hexBytes("1F 03 88"));
    const std::uint16_t crc = referenceCrc16(reply.left(139));
    EXPECT_EQ(byteAt(reply, 139), crc & 0xFF);
    EXPECT_EQ(byteAt(reply, 140), crc >> 8);

    // This write request is echoed back unchanged, and a text command sent afterwards is still
    // answered on the same open port.
    writeAll(fd, hexBytes("1F 06 00 05 00 01 5B B5"));
    EXPECT_EQ(readUntil(fd, [](const QByteArray& b) { return b.size() >= 8; }),
              hexBytes("1F 06 00 05 00 01 5B B5"));
    writeAll(fd, "SET_CONFIG_MODE?\r");
    EXPECT_EQ(readLines(fd, 1), QByteArray("ZVKOK\r\n"));
    ::close(fd);
}

TEST(SimPty, ModemDialsAndReportsTheEndOfTheCall) {
    Sim sim({QStringLiteral("--pty"), QStringLiteral("--modem"), QStringLiteral("g24"),
             QStringLiteral("--static"), QStringLiteral("--time-scale"), QStringLiteral("0.01")});
    ASSERT_TRUE(sim.started);
    const int fd = openRaw(sim.firstLine());
    ASSERT_GE(fd, 0);
    writeAll(fd, "ATE0\r");
    // The ATE0 command itself is still echoed, ending in its own "\r", before "\r\nOK\r\n".
    EXPECT_EQ(readLines(fd, 2), QByteArray("ATE0\r\r\nOK\r\n"));
    writeAll(fd, "AT+CREG?\r");
    // Each expected reply is read up to its exact count of "\r\n" pairs, so an extra or missing
    // blank line shows as a mismatch.
    EXPECT_EQ(readLines(fd, 4), QByteArray("\r\n+CREG: 000,001\r\n\r\nOK\r\n"));
    writeAll(fd, "ATD89001234567\r");
    EXPECT_EQ(readLines(fd, 2), QByteArray("\r\nCONNECT 9600\r\n"));
    writeAll(fd, "ZVK+DISCONNECT\r");
    // Hanging up gives the DISCONNECT line, then a blank line and NO CARRIER: three line ends in
    // all.
    EXPECT_EQ(readLines(fd, 3), QByteArray("DISCONNECT\r\n\r\nNO CARRIER\r\n"));
    ::close(fd);
}

// A line of 9600 baud takes 10/9600 s a byte. Pieces queue behind each other, and thousands of
// short ones come out where the line's arithmetic says, not a rounded millisecond apiece.
TEST(SimLinePace, PiecesQueueAndRoundingDoesNotAddUp) {
    // 10 bits at 9600 baud is 1,041,666.67 ns, kept here as 1,041,667.
    constexpr qint64 Byte9600 = 1'041'667; // ns, rounded up
    zvk::sim::PacedLine line(9600);
    // put returns the time the piece's last byte leaves the line: "a" arriving at 0 is done at
    // 1,041,667.
    EXPECT_EQ(line.put({0, "a"}, 0), Byte9600);
    // "bc" takes 20/9600 s = 2,083,333.3 ns, written as 2,083,334. It starts when "a" ends, so it
    // is done at 3,125,001.
    EXPECT_EQ(line.put({0, "bc"}, 0), Byte9600 + 2'083'334);                // behind "a", not beside it
    EXPECT_EQ(line.put({0, "d"}, 5'000'000'000), 5'000'000'000 + Byte9600); // the line was idle
    EXPECT_EQ(line.nextDue(), Byte9600);
    // At 5 s, "a" and "bc" are due but "d" is not (due at 5,001,041,667), so only "abc" comes out.
    EXPECT_EQ(joined(line.takeDue(5'000'000'000)), QByteArray("abc"));
    line.clear();
    // After clear the line is idle: "e" at time 0 ends after one byte time, not queued behind "d".
    EXPECT_EQ(line.put({0, "e"}, 0), Byte9600); // nothing of the lost line is left

    // At 921600 baud a byte takes about 10,850.7 ns, but pieces arrive every 1,000 ns. The queue
    // therefore only grows, and the last piece ends at the sum of all byte times.
    zvk::sim::PacedLine fast(921600);
    qint64 due = 0;
    for (int i = 0; i < 100'000; ++i)
        due = fast.put({0, "x"}, i * 1'000); // each piece arrives while the one before is on the wire
    // 10^15 / 921600 = 1,085,069,444 ns for 100,000 bytes.
    const qint64 exact = 100'000LL * 10 * 1'000'000'000 / 921600;
    EXPECT_GE(due, exact);
    // Per-piece rounding must add up to under 1 ns a piece; a whole millisecond a piece would put
    // the end near 100 s.
    EXPECT_LT(due, exact + 100'000); // under a nanosecond a piece
}

// With --baud the controller sees the tool's bytes only when the last of them is in, and its
// replies take their own line time, one after the other; without it they come back at once.
TEST(SimPty, BaudPacesBothDirections) {
    // Three requests go out in one write: a frame with 64 payload bytes, then TS, then VT. They
    // are answered by "ZVKOK\r\n", the 313-byte status and the VT line.
    const QByteArray requests =
        frameRequest(0, 1, QByteArray(64, '\x5A')) + "\r\n" + "ZVK+TS?\r\n" + "ZVK+VT?\r\n";
    const QByteArray vtReply = crcFramed("VT=1E3C78") + "\r\n";
    const qsizetype statusSize = 3 + 2 * 152 + 4 + 2;
    const qsizetype replySize = 7 + statusSize + vtReply.size();
    // Both directions are summed at 10 bits a byte, because paced replies only start once the last
    // request byte is in, and each then takes its own line time.
    const qint64 lineNs = (requests.size() + replySize) * 10 * 1'000'000'000LL / 9600;
    for (const bool paced : {true, false}) {
        SCOPED_TRACE(paced ? "--baud 9600" : "no --baud");
        QStringList args{QStringLiteral("--pty"), QStringLiteral("--static"), QStringLiteral("--time-scale"),
                         QStringLiteral("0")};
        if (paced)
            args << QStringLiteral("--baud") << QStringLiteral("9600");
        Sim sim(args);
        ASSERT_TRUE(sim.started);
        const int fd = openRaw(sim.firstLine());
        ASSERT_GE(fd, 0);
        QElapsedTimer t;
        t.start();
        writeAll(fd, requests);
        const QByteArray got = readLines(fd, 3);
        const qint64 tookNs = t.nsecsElapsed();
        ::close(fd);
        // In order: the short replies did not overtake the long one.
        ASSERT_EQ(got.size(), replySize);
        EXPECT_TRUE(got.startsWith("ZVKOK\r\n"));
        // The status follows the 7 bytes of "ZVKOK\r\n" and is taken without its own "\r\n" for
        // the CRC check.
        EXPECT_TRUE(crcOk(got.mid(7, statusSize - 2)));
        EXPECT_TRUE(got.endsWith(vtReply));
        if (paced) {
            EXPECT_GE(tookNs, lineNs);
            // Allows 3 s of scheduling slack above the line time.
            EXPECT_LT(tookNs, lineNs + 3'000'000'000LL);
        } else {
            // Without --baud the whole exchange must finish in less than the line time, so the
            // pace comes from the option and not from the pty's 9600 setting.
            EXPECT_LT(tookNs, lineNs);
        }
    }
}

TEST(SimTcp, ConnectsAnswersAndReconnects) {
    QTcpServer server;
    // Port 0 lets the system pick a free port, which the simulator is then told to connect to.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    Sim sim({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(server.serverPort()),
             QStringLiteral("--reconnect-ms"), QStringLiteral("100"), QStringLiteral("--static"),
             QStringLiteral("--time-scale"), QStringLiteral("0"), QStringLiteral("--firmware"),
             QStringLiteral("20.11.4")});
    ASSERT_TRUE(sim.started);

    // Returns null if no connection arrives within 5 s, and the ASSERT_TRUE after each call turns
    // that into a failure.
    auto accept = [&server]() -> std::unique_ptr<QTcpSocket> {
        if (!server.waitForNewConnection(5000))
            return nullptr;
        return std::unique_ptr<QTcpSocket>(server.nextPendingConnection());
    };
    // Gathers data until a "\r\n" has arrived or 5 s pass with nothing new; it may return more
    // than one line if they came together.
    auto readLine = [](QTcpSocket& s) {
        QByteArray got;
        while (!got.contains("\r\n") && s.waitForReadyRead(5000))
            got += s.readAll();
        return got;
    };

    std::unique_ptr<QTcpSocket> first = accept();
    ASSERT_TRUE(first);
    first->write("ZVK+TS?\r\n");
    const QByteArray status = readLine(*first);
    EXPECT_EQ(status.size(), 3 + 2 * 148 + 4 + 2);
    EXPECT_TRUE(crcOk(status.chopped(2)));

    // "ZVK+DISCONNECT": the controller answers, closes, and comes back.
    first->write("ZVK+DISCONNECT\r");
    EXPECT_EQ(readLine(*first), QByteArray("DISCONNECT\r\n"));
    // The socket may already be closed by the time the reply has been read, so either state
    // passes.
    EXPECT_TRUE(first->state() == QAbstractSocket::UnconnectedState || first->waitForDisconnected(5000));
    // With --reconnect-ms 100 the simulator connects again, which shows up here as a new pending
    // connection.
    std::unique_ptr<QTcpSocket> second = accept();
    ASSERT_TRUE(second);

    // The tool drops it: it comes back again.
    second->abort();
    // An abort from the test's side also brings a reconnection, and the new session answers
    // normally.
    std::unique_ptr<QTcpSocket> third = accept();
    ASSERT_TRUE(third);
    third->write("SET_CONFIG_MODE?\r");
    EXPECT_EQ(readLine(*third), QByteArray("ZVKOK\r\n"));
}

} // namespace
