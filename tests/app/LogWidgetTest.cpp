#include "app/LogWidget.h"

#include <QTextBlock>
#include <gtest/gtest.h>

using namespace zvk;

// The box keeps the last MaxLines lines; the oldest leave from the top, whether the lines came in
// one batch or in many.
TEST(LogWidget, KeepsTheLastLinesOnly) {
    const int extra = 500;
    for (const bool flushEach : {false, true}) {
        SCOPED_TRACE(flushEach ? "flushed every 1000 lines" : "one batch");
        LogWidget log;
        for (int i = 0; i < LogWidget::MaxLines + extra; ++i) {
            log.appendLogLine(QStringLiteral("line %1").arg(i), rgb(0, 0, 255));
            if (flushEach && i % 1000 == 999)
                log.flushPending();
        }
        log.flushPending();
        EXPECT_EQ(log.blockCount(), LogWidget::MaxLines);
        EXPECT_EQ(log.document()->firstBlock().text(), QStringLiteral("line %1").arg(extra));
        EXPECT_EQ(log.document()->lastBlock().text(),
                  QStringLiteral("line %1").arg(LogWidget::MaxLines + extra - 1));
    }
}
