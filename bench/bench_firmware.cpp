// The DataFlash write ("Записать данные в чип DataFlash") in the whole main window against the
// controller simulator over loopback TCP. First with no think time and no pacing, so all that is left
// is the tool's own cost per frame and its memory over some 4 000 frames; then with the simulator's
// line paced at 9600 baud, where the write should take no longer than its bytes take on the wire and
// leave the CPU idle while it waits for each "ZVKOK".

#include "app/FirmwareTab.h"
#include "app/LogWidget.h"
#include "bench_link.h"
#include "firmware/FirmwareService.h"
#include "link/LinkState.h"
#include "offscreen.h"
#include "resident.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QRandomGenerator>
#include <cstdio>
#include <cstring>

using namespace zvk;

namespace {
constexpr int FullFlashBytes = 256000; // 500 DataFlash pages
constexpr int PacedFlashBytes = 20000; // 40 pages: a few hundred frames at 9600 baud
constexpr int EepromBytes = 4096;      // 8 pages
constexpr int RequestBytes = 144 + 2;  // the frame's request line and CR LF
constexpr int AckBytes = 7;            // "ZVKOK" CR LF
constexpr int MemoryFrame = 500;
constexpr int Baud = 9600;

QByteArray randomBytes(int n, QRandomGenerator& random) {
    QByteArray bytes(n, '\0');
    for (char& b : bytes)
        b = char(random.generate() & 0xFF);
    return bytes;
}

// The whole window with a frame key in its folder, and a simulator that knows the same key, connected.
// The first status exchange may still be on the line: the write waits for it.
struct Rig {
    explicit Rig(const QStringList& simOptions) {
        QRandomGenerator random(35);
        const QByteArray key = randomBytes(FrameKey::Size, random);
        QFile file(tool.dir.filePath(FrameKey::RelativePath));
        if (file.open(QIODevice::WriteOnly))
            file.write(key);
        file.close();
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(QStringLiteral(ZVK_SIM_PATH),
                  QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(tool.port),
                              QStringLiteral("--static"), QStringLiteral("--time-scale"), QStringLiteral("0"),
                              QStringLiteral("--frame-key"), QString::fromLatin1(key.toHex())} +
                      simOptions);
        sim.waitForStarted(5000);
        LinkState& state = tool.tool->core.state;
        QElapsedTimer wait;
        wait.start();
        // The link is up at the connect; the first status exchange follows a moment later.
        while ((!state.LinkUp() || !state.TcpLinkUp() || engine().lineInUse()) && wait.elapsed() < 30000)
            bench::runFor(50);
        bench::runFor(300);
    }
    ~Rig() {
        sim.kill();
        sim.waitForFinished();
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    RequestEngine& engine() const { return tool.tool->core.engine; }
    FirmwareService& firmware() const { return tool.tool->firmware(); }
    bool up() const { return tool.tool->core.state.LinkUp() && tool.tool->core.state.TcpLinkUp(); }

    bench::Tool tool;
    QProcess sim;
};

struct Write {
    int frames = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    QString outcome;
    long rssFirst = -1; // after the first frame
    long rssMiddle = -1;
    long rssEnd = -1;
    int logLines = -1; // the operation log's lines afterwards
};

// Loads random images of these sizes and writes them; the resident memory is read as the progress bar
// passes the first frame and frame MemoryFrame, and once the write has returned.
Write writeImages(Rig& rig, int flashBytes) {
    QRandomGenerator random(5099);
    rig.firmware().flash.load(randomBytes(flashBytes, random));
    rig.firmware().eeprom.load(randomBytes(EepromBytes, random));
    Write w;
    w.frames =
        FramePlan(rig.firmware().flash.dataFlashPages(), rig.firmware().eeprom.dataFlashPages()).size();
    QProgressBar* bar = rig.tool.tool->firmwareTab().progressBar();
    const QMetaObject::Connection sampling = QObject::connect(bar, &QProgressBar::valueChanged, [&w](int n) {
        if (n == 1)
            w.rssFirst = bench::residentKiB();
        else if (n == MemoryFrame)
            w.rssMiddle = bench::residentKiB();
    });
    // The status poll may be mid-exchange; the write must not be refused for that.
    while (rig.engine().lineInUse())
        bench::runFor(5);
    QElapsedTimer clock;
    clock.start();
    const double cpu = bench::cpuSeconds();
    const std::optional<QString> outcome = rig.firmware().dataFlash.writeImages();
    w.cpuSeconds = bench::cpuSeconds() - cpu;
    w.seconds = double(clock.nsecsElapsed()) / 1e9;
    w.rssEnd = bench::residentKiB();
    if (const auto* log = rig.tool.tool->window().findChild<QPlainTextEdit*>(QStringLiteral("RichEdit1")))
        w.logLines = log->blockCount();
    QObject::disconnect(sampling);
    w.outcome = outcome.value_or(QStringLiteral("(the write did not start)"));
    return w;
}

// The controller's own count of what it holds, asked through the tool.
void printCheck(Rig& rig) {
    const std::optional<QString> outcome = rig.firmware().dataFlash.checkContents();
    const auto* flashLabel = rig.tool.tool->window().findChild<QLabel*>(QStringLiteral("Label69"));
    std::printf("  check \"ZVK+DFV?\":%s /%s\n",
                qPrintable(outcome.value_or(QStringLiteral(" (did not start)"))),
                flashLabel ? qPrintable(flashLabel->text()) : " (no Label69)");
}

// Others on this machine may end the simulator; a run without its peer has no figures worth keeping.
bool succeeded(const Rig& rig, const Write& w) {
    std::printf("  outcome: \"%s\"\n", qPrintable(w.outcome));
    if (rig.sim.state() != QProcess::Running)
        std::printf("  the simulator ended during the write (%s %d): the figures above are not valid\n",
                    rig.sim.exitStatus() == QProcess::CrashExit ? "signal" : "exit code", rig.sim.exitCode());
    return w.outcome == DataFlashText::Written && rig.sim.state() == QProcess::Running;
}

} // namespace

int main(int argc, char** argv) {
    bench::offscreenUnlessChosen();
    bench::quietRaiseNotes();
    QApplication app(argc, argv);
    bool full = false;
    for (int i = 1; i < argc; ++i)
        full = full || std::strcmp(argv[i], "--full") == 0;
    bool ok = true;

    {
        std::printf("Tool's own time per frame: %d-byte FLASH, %d-byte EEPROM, simulator with no think time "
                    "and no pacing, loopback TCP\n",
                    FullFlashBytes, EepromBytes);
        Rig rig({});
        if (!rig.up()) {
            std::printf("  the simulator did not connect\n");
            return 1;
        }
        const Write w = writeImages(rig, FullFlashBytes);
        std::printf("  %d frames in %.3f s: %.3f ms a frame (goal < 1 ms)\n", w.frames, w.seconds,
                    w.seconds * 1e3 / w.frames);
        // The wall time holds the simulator's turn and the loopback too; the process's CPU time is the
        // tool's alone (its painting threads included).
        std::printf("  CPU time of the tool: %.3f s, %.3f ms a frame\n", w.cpuSeconds,
                    w.cpuSeconds * 1e3 / w.frames);
        std::printf(
            "  VmRSS: after frame 1 %ld KiB, after frame %d %ld KiB, at the end %ld KiB (goal: flat)\n",
            w.rssFirst, MemoryFrame, w.rssMiddle, w.rssEnd);
        std::printf("  the operation log holds %d lines afterwards (it keeps at most %d)\n", w.logLines,
                    LogWidget::MaxLines);
        ok = succeeded(rig, w) && ok;
        printCheck(rig);
    }
    {
        const int flashBytes = full ? FullFlashBytes : PacedFlashBytes;
        std::printf("Paced at %d baud: %d-byte FLASH, %d-byte EEPROM, simulator with no think time\n", Baud,
                    flashBytes, EepromBytes);
        Rig rig({QStringLiteral("--baud"), QString::number(Baud)});
        if (!rig.up()) {
            std::printf("  the simulator did not connect\n");
            return 1;
        }
        const Write w = writeImages(rig, flashBytes);
        const double lineSeconds = double(w.frames) * (RequestBytes + AckBytes) * 10 / Baud;
        std::printf("  %d frames in %.3f s; line time of their bytes %.3f s; ratio %.4f (goal <= 1.05)\n",
                    w.frames, w.seconds, lineSeconds, w.seconds / lineSeconds);
        std::printf("  CPU during the write: %.3f s, %.2f %% of the elapsed time (goal < 2 %%)\n",
                    w.cpuSeconds, 100 * w.cpuSeconds / w.seconds);
        ok = succeeded(rig, w) && ok;
        printCheck(rig);
    }
    return ok ? 0 : 1;
}
