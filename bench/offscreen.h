#pragma once
// The benchmarks that build widgets run without a display unless a platform was chosen.

#include <QtGlobal>

namespace bench {

inline void offscreenUnlessChosen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace bench
