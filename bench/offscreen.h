#pragma once
// The benchmarks that build widgets run without a display unless a platform was chosen.

#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace bench {

inline void offscreenUnlessChosen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The offscreen platform says it cannot raise a window at every show of the progress window; the
// figures matter here, so that note and debug output stay out of the way.
inline void quietRaiseNotes() {
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && !text.contains(QLatin1String("does not support raise")))
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
}

} // namespace bench
