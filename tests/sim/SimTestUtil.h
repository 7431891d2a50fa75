#pragma once
// Helpers of the simulator tests. The tests' CRC is written out bit by bit from the published
// algorithm, apart from the table-driven one the simulator uses, so the two check each other.

#include "TextValues.h"
#include "core/Controller.h"
#include "core/Emission.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <cstdint>
#include <functional>
#include <initializer_list>

namespace zvk::sim::test {

using zvk::test::crcFramed;
using zvk::test::referenceCrc16;

inline bool crcOk(const QByteArray& line) {
    return line.size() >= 5 && crcFramed(line.chopped(4)) == line;
}

// A Modbus RTU frame from its bytes, CRC appended low byte first.
inline QByteArray modbus(std::initializer_list<int> bytes) {
    QByteArray f;
    for (int b : bytes)
        f.append(static_cast<char>(b));
    const std::uint16_t crc = referenceCrc16(f);
    f.append(static_cast<char>(crc & 0xFF));
    f.append(static_cast<char>(crc >> 8));
    return f;
}

// A DataFlash write request: "ZVK+DFP=" frame page(3 hex) data(128 hex) CRC.
inline QByteArray frameRequest(int frame, int page, const QByteArray& bytes64) {
    return crcFramed("ZVK+DFP=" + QByteArray::number(frame) +
                     QByteArray::number(page, 16).toUpper().rightJustified(3, '0') +
                     bytes64.toHex().toUpper());
}

inline QByteArray hexBytes(const char* spaced) {
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

inline QByteArray joined(const Emissions& e) {
    QByteArray all;
    for (const Emission& x : e)
        all += x.bytes;
    return all;
}

inline ControllerConfig fixedConfig(Firmware fw = {}) {
    ControllerConfig c;
    c.firmware = fw;
    c.seed = 7;
    c.staticSite = true;
    c.timeScale = 0.0;
    return c;
}

inline int byteAt(const QByteArray& block, int i) {
    return static_cast<unsigned char>(block[i]);
}

#ifdef ZVK_SIM_EXE
inline const QString SimExe = QStringLiteral(ZVK_SIM_EXE);
#endif

// Runs the event loop until `done` holds or the time is up; whether it holds.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

// The real simulator executable, stopped when the test ends.
struct Sim {
    explicit Sim(const QStringList& args, const std::function<void()>& childSetup = {}) {
        if (childSetup)
            process.setChildProcessModifier(childSetup);
        process.start(SimExe, args);
        started = process.waitForStarted(5000);
    }
    ~Sim() {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(3000))
                process.kill();
            process.waitForFinished(3000);
        }
    }
    QString firstLine() {
        while (!process.canReadLine() && process.waitForReadyRead(5000)) {
        }
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }
    // Waits, running the event loop, until standard error has shown `text`.
    bool waitForError(const QByteArray& text, int timeoutMs = 5000) {
        return waitUntil(
            [&] {
                errors += process.readAllStandardError();
                return errors.contains(text);
            },
            timeoutMs);
    }
    QProcess process;
    QByteArray errors; // standard error read so far
    bool started = false;
};

} // namespace zvk::sim::test
