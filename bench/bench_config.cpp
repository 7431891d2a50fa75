// Click to outcome on the tab "Конфигурирование": each group's read and write button clicked in the
// whole main window against the controller simulator over loopback TCP, with no think time. Beside
// it the peer's own reply time: the same read requests on a bare socket to a second simulator. The
// difference is what the tool adds between the click and the outcome.

#include "bench_link.h"
#include "config/Catalogue.h"
#include "link/LinkState.h"
#include "offscreen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRadioButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <numeric>

using namespace zvk;

namespace {
constexpr int Rounds = 100;

struct Figures {
    double median = 0;
    double max = 0;
    double mean = 0;
};

Figures figures(QList<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.isEmpty())
        return {};
    return {ms[ms.size() / 2], ms.last(), std::accumulate(ms.cbegin(), ms.cend(), 0.0) / double(ms.size())};
}

QProcess* startSim(quint16 port) {
    auto* sim = new QProcess;
    sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim->start(QStringLiteral(ZVK_SIM_PATH),
               {QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--static"),
                QStringLiteral("--time-scale"), QStringLiteral("0")});
    sim->waitForStarted(5000);
    return sim;
}

// The peer alone: read requests on a plain socket, each timed from the send to the reply's line end.
Figures peerReplyTime() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QProcess* sim = startSim(server.serverPort());
    QList<double> ms;
    if (server.waitForNewConnection(5000)) {
        QTcpSocket* s = server.nextPendingConnection();
        for (const ParameterGroup& g : ParameterCatalogue()) {
            for (int i = 0; i < Rounds; ++i) {
                QElapsedTimer t;
                t.start();
                s->write(g.readRequest() + "\r\n");
                s->flush();
                QByteArray got;
                while (!got.endsWith("\r\n") && s->waitForReadyRead(2000))
                    got += s->readAll();
                ms << double(t.nsecsElapsed()) / 1e6;
            }
        }
    }
    sim->kill();
    sim->waitForFinished();
    delete sim;
    return figures(ms);
}

} // namespace

int main(int argc, char** argv) {
    bench::offscreenUnlessChosen();
    bench::quietRaiseNotes();
    QApplication app(argc, argv);

    const Figures peer = peerReplyTime();
    std::printf("peer's own reply time (bare socket, %d reads of each group): median %.3f ms, max %.3f ms\n",
                Rounds, peer.median, peer.max);

    bench::Tool tool;
    QProcess* sim = startSim(tool.port);
    LinkState& state = tool.tool->core.state;
    QElapsedTimer wait;
    wait.start();
    // Connected, and the first status exchange done.
    while ((!state.TcpLinkUp() || tool.tool->core.engine.lineInUse()) && wait.elapsed() < 10000)
        bench::runFor(50);
    bench::runFor(300);
    if (!state.TcpLinkUp()) {
        std::printf("the simulator did not connect\n");
        return 1;
    }

    TForm1& w = tool.tool->window();
    QList<double> allRead, allWrite;
    bool failed = false;
    for (const ParameterGroup& g : ParameterCatalogue()) {
        auto* read = w.findChild<QAbstractButton*>(g.readButton);
        auto* write = g.writeButton.isEmpty() ? nullptr : w.findChild<QAbstractButton*>(g.writeButton);
        // Each click returns once its operation has ended; its outcome must be the group's success.
        const auto clicks = [&](QAbstractButton* button, const QString& success) {
            QList<double> ms;
            for (int i = 0; button && i < Rounds; ++i) {
                QElapsedTimer t;
                t.start();
                button->click();
                ms << double(t.nsecsElapsed()) / 1e6;
                if (w.statusPanelText(1) != success)
                    failed = true;
            }
            return ms;
        };
        const QList<double> readMs = clicks(read, g.readSuccess);
        // Writing the configuration port's Modbus mode would end the link: keep the text mode.
        if (g.id == Group::MODECONFIGPORT)
            w.findChild<QRadioButton*>(QStringLiteral("RadioGroup2_1"))->setChecked(true);
        const QList<double> writeMs = clicks(write, g.writeSuccess);
        const Figures r = figures(readMs);
        std::printf("%-14s read:  median %6.3f ms, max %6.3f ms", g.name.constData(), r.median, r.max);
        if (write) {
            const Figures wr = figures(writeMs);
            std::printf("   write: median %6.3f ms, max %6.3f ms", wr.median, wr.max);
        }
        std::printf("\n");
        allRead += readMs;
        allWrite += writeMs;
    }
    for (const auto& [what, ms] : {std::pair{"reads: ", allRead}, std::pair{"writes:", allWrite}}) {
        const Figures f = figures(ms);
        std::printf(
            "all %s median %.3f ms, max %.3f ms; beyond the peer's reply: median %+.3f ms (goal < 5 ms)\n",
            what, f.median, f.max, f.median - peer.median);
    }

    // "Считать всё": every group in one operation. The peer's share is its mean reply time per read
    // times the number of groups.
    auto* readAll = w.findChild<QAbstractButton*>(QStringLiteral("BtnReadAll"));
    const int groups = int(ParameterCatalogue().size());
    const QString allRead18 = QStringLiteral(" Считано групп: %1 из %1").arg(groups);
    QList<double> readAllMs;
    for (int i = 0; readAll && i < Rounds; ++i) {
        QElapsedTimer t;
        t.start();
        readAll->click();
        readAllMs << double(t.nsecsElapsed()) / 1e6;
        if (w.statusPanelText(1) != allRead18)
            failed = true;
    }
    const Figures all = figures(readAllMs);
    const double peerShare = peer.mean * groups;
    std::printf("read all (%d groups, %d rounds): median %.3f ms, max %.3f ms; per group %.3f ms;\n"
                "  the peer's replies %.3f ms; beyond them per group: %+.3f ms (goal < 5 ms)\n",
                groups, Rounds, all.median, all.max, all.median / groups, peerShare,
                (all.median - peerShare) / groups);
    if (failed)
        std::printf("some operations did not end with their success text\n");
    sim->kill();
    sim->waitForFinished();
    delete sim;
    return failed ? 1 : 0;
}
