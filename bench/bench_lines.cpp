// Line assembly: the time to assemble 10 000, 100 000 and 1 000 000 short lines that arrive in one
// block, with CR LF and with LF alone, per line and as a ratio to the 10 000-line block. The cost must
// stay linear in the bytes received: goal, the time per line at 1 000 000 within 1.5 times the time
// per line at 10 000, for both line ends. Each figure is the best of five runs.

#include "link/LineAssembler.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

using zvk::LineAssembler;

namespace {
double nsPerLine(const QByteArray& block, qsizetype lines) {
    qint64 best = -1;
    for (int run = 0; run < 5; ++run) {
        LineAssembler assembler;
        qsizetype seen = 0;
        qsizetype bytes = 0;
        const LineAssembler::Sink sink{[&](const QByteArray& line) {
                                           ++seen;
                                           bytes += line.size();
                                       },
                                       {}};
        QElapsedTimer t;
        t.start();
        assembler.feed(block, sink);
        const qint64 ns = t.nsecsElapsed();
        if (seen != lines || bytes != lines * 8) {
            std::fprintf(stderr, "assembled %lld lines, expected %lld\n", qlonglong(seen), qlonglong(lines));
            return -1;
        }
        best = best < 0 ? ns : std::min(best, ns);
    }
    return double(best) / double(lines);
}
} // namespace

int main() {
    bool ok = true;
    for (const char* end : {"\r\n", "\n"}) {
        const QByteArray line = QByteArray("ABCDEFGH") + end;
        const char* name = end[0] == '\r' ? "CR LF" : "LF";
        double base = 0;
        for (const qsizetype lines : {10000, 100000, 1000000}) {
            const double ns = nsPerLine(line.repeated(lines), lines);
            if (ns < 0)
                return 1;
            if (lines == 10000)
                base = ns;
            std::printf(
                "line assembly, %-5s %8lld lines in one block: %7.1f ms, %6.1f ns per line, %.2f x the "
                "10 000-line figure\n",
                name, qlonglong(lines), ns * double(lines) / 1e6, ns, ns / base);
            if (lines == 1000000 && ns / base > 1.5)
                ok = false;
        }
    }
    std::printf("goal (per line at 1 000 000 within 1.5 x per line at 10 000, both line ends): %s\n",
                ok ? "met" : "NOT met");
    return ok ? 0 : 1;
}
