#include "app/LogWidget.h"

#include "PtyPeer.h"
#include "TextValues.h"
#include "WindowFixture.h"
#include "app/LogFindBar.h"
#include "app/TForm2.h"
#include "app/TForm4.h"

#include <QApplication>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace zvk;
using namespace Qt::StringLiterals;
using namespace zvk::test;

namespace {
void addLines(LogWidget& log, int count) {
    static int next = 0;
    for (int i = 0; i < count; ++i)
        log.appendLogLine(QStringLiteral("line %1").arg(next++), rgb(0, 0, 255));
    log.flushPending();
}

// The newest line is on screen.
bool lastLineShown(const LogWidget& log) {
    QTextCursor end(log.document());
    end.movePosition(QTextCursor::End);
    return log.viewport()->rect().contains(log.cursorRect(end).center());
}

QString topLine(const LogWidget& log) {
    return log.cursorForPosition(QPoint(1, 1)).block().text();
}
} // namespace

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

// Long lines are bounded by their characters too: the box keeps at most MaxChars of them, the newest,
// whether they came in one batch or in many, and a line longer than the whole bound still shows.
TEST(LogWidget, KeepsAtMostMaxCharsOfLongLines) {
    const int length = 10000;
    const int count = LogWidget::MaxChars / length + 50;
    for (const bool flushEach : {false, true}) {
        SCOPED_TRACE(flushEach ? "flushed every 20 lines" : "one batch");
        LogWidget log;
        for (int i = 0; i < count; ++i) {
            log.appendLogLine(QStringLiteral("%1 ").arg(i, 5) + QString(length - 6, QLatin1Char('x')),
                              rgb(0, 0, 255));
            if (flushEach && i % 20 == 19)
                log.flushPending();
        }
        log.flushPending();
        EXPECT_LE(log.document()->characterCount(), LogWidget::MaxChars);
        EXPECT_GE(log.document()->characterCount(), LogWidget::MaxChars - length);
        EXPECT_TRUE(log.document()->lastBlock().text().startsWith(QStringLiteral("%1 ").arg(count - 1, 5)));
    }
    LogWidget log;
    log.appendLogLine(QString(LogWidget::MaxChars + 10, QLatin1Char('y')), rgb(0, 0, 255));
    log.flushPending();
    EXPECT_EQ(log.blockCount(), 1);
    EXPECT_EQ(log.document()->lastBlock().length(), LogWidget::MaxChars + 11);
}

// The box follows the newest line through new sizes of the box; once the engineer has scrolled up it
// stays where it was, and scrolling back to the end makes it follow again.
TEST(LogWidget, FollowsTheNewestLineUnlessScrolledUp) {
    LogWidget log;
    log.resize(200, 200);
    log.show();
    addLines(log, 100);
    ASSERT_TRUE(lastLineShown(log));
    for (const QSize size : {QSize(200, 120), QSize(260, 400), QSize(150, 90)}) {
        SCOPED_TRACE(size.height());
        log.resize(size);
        QCoreApplication::processEvents();
        EXPECT_TRUE(lastLineShown(log)) << "after the resize";
        addLines(log, 5);
        EXPECT_TRUE(lastLineShown(log)) << "after new lines";
    }

    QScrollBar* bar = log.verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const QString top = topLine(log);
    addLines(log, 20);
    log.resize(200, 100);
    QCoreApplication::processEvents();
    addLines(log, 5);
    EXPECT_EQ(topLine(log), top);
    EXPECT_FALSE(log.following());

    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    addLines(log, 5);
    EXPECT_TRUE(lastLineShown(log));
    EXPECT_TRUE(log.following());
}

using LogFindBarTest = WindowFixture;

// Ctrl+F from any control of the main window opens the find bar under the log; Enter and Shift+Enter
// step through the matches, whatever their case, around the ends of the log; a text that is not there
// is said so; Esc gives the keyboard back to the log. A dialog keeps Ctrl+F to itself.
TEST_F(LogFindBarTest, CtrlFSearchesTheLogFromAnywhereInTheWindow) {
    writeSettings(portSection());
    Tool& w = open();
    w.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window()));
    w.core.log.serialSent("ZVK+VT?");
    w.core.log.serialReceived("VT=0102030000");
    w.core.log.serialSent("ZVK+TS?");
    LogFindBar* bar = w.leftPanel().findBar();
    LogWidget* log = w.leftPanel().log();
    ASSERT_FALSE(bar->isVisible());

    auto* sim = child<QLineEdit>("Edit1");
    sim->setFocus();
    QTest::keyClick(sim, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), bar->field());
    EXPECT_EQ(bar->field()->accessibleName(), QStringLiteral("Найти:"));

    QTest::keyClicks(bar->field(), QStringLiteral("zvk+"));
    struct Step {
        Qt::KeyboardModifiers modifiers;
        const char* line;
    };
    for (const Step step :
         {Step{Qt::NoModifier, "ZVK+VT?"}, Step{Qt::NoModifier, "ZVK+TS?"}, Step{Qt::NoModifier, "ZVK+VT?"},
          Step{Qt::ShiftModifier, "ZVK+TS?"}, Step{Qt::ShiftModifier, "ZVK+VT?"}}) {
        QTest::keyClick(bar->field(), Qt::Key_Return, step.modifiers);
        EXPECT_EQ(log->textCursor().block().text(), QString::fromLatin1(step.line));
        EXPECT_EQ(log->textCursor().selectedText(), QStringLiteral("ZVK+"));
    }
    EXPECT_FALSE(bar->notFoundShown());

    bar->field()->setText(QStringLiteral("СОКЕТА"));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(log->textCursor().block().text(), QStringLiteral("Старт прослушивания сокета"));

    bar->field()->setText(QStringLiteral("ZVK+EEPROM"));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_TRUE(bar->notFoundShown());
    EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("LogFindStatus"))->accessibleName(),
              LogFindBar::notFoundText());
    EXPECT_EQ(log->textCursor().block().text(), QStringLiteral("Старт прослушивания сокета"));

    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), log);

    // The progress window is a tool window that blocks nothing, yet Ctrl+F there is not the log's.
    for (QDialog* dialog :
         {static_cast<QDialog*>(w.ui().form2()), static_cast<QDialog*>(w.window().form4())}) {
        SCOPED_TRACE(dialog->objectName().toStdString());
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(pumpUntil([dialog] { return QApplication::activeWindow() == dialog; }));
        QTest::keyClick(dialog, Qt::Key_F, Qt::ControlModifier);
        EXPECT_FALSE(bar->isVisible());
        dialog->hide();
    }
}

using LogPanelTest = WindowFixture;

// On screen a long reply wraps at the box's width and is read whole, and the blank line between
// entries of different kinds is not spent (the entry after it begins a group instead); the day file
// keeps every blank line.
TEST_F(LogPanelTest, LongLinesWrapAndSeparatorsStayInTheFileOnly) {
    writeSettings(portSection());
    Tool& w = open();
    LogWidget* log = w.leftPanel().log();
    const QByteArray reply = "ZVK1414000C" + QByteArray(279, '0');
    ASSERT_EQ(reply.size(), 290);
    w.core.log.serialSent("ZVK+TS?");
    w.core.log.serialReceived(reply);
    w.core.log.serialSent("ZVK+TS?");
    w.core.log.serialSent("ZVK+VT?");
    w.core.log.serialReceived("VT=0102030000");
    w.core.log.WriteInfToRich(QStringLiteral("Клиент отключен"));
    log->flushPending();
    QCoreApplication::processEvents();

    const QStringList entries{QStringLiteral("ZVK+TS?"),       QString::fromLatin1(reply),
                              QStringLiteral("ZVK+TS?"),       QStringLiteral("ZVK+VT?"),
                              QStringLiteral("VT=0102030000"), QStringLiteral("Клиент отключен")};
    QStringList screen;
    QList<bool> groupStarts;
    for (QTextBlock b = log->document()->firstBlock(); b.isValid(); b = b.next()) {
        screen << b.text();
        groupStarts << LogWidget::startsGroup(b);
    }
    ASSERT_GE(screen.size(), entries.size());
    EXPECT_FALSE(screen.contains(QString())) << "no blank line on screen";
    EXPECT_EQ(screen.mid(screen.size() - entries.size()), entries);
    EXPECT_EQ(groupStarts.mid(groupStarts.size() - entries.size()),
              (QList<bool>{true, true, true, false, true, true}));

    // The day file, times taken off, has the blank lines where the rules put them.
    QStringList file =
        QString::fromUtf8(
            fileBytes(appDir.filePath(QDate::currentDate().toString(u"'LOG/oplog-'yyyy-MM-dd'.txt'"_s))))
            .split(u'\n');
    ASSERT_EQ(file.takeLast(), QString());
    for (QString& line : file)
        line = line.section(u' ', 1);
    const QStringList expected{{},
                               QStringLiteral("ZVK+TS?"),
                               {},
                               QString::fromLatin1(reply),
                               {},
                               QStringLiteral("ZVK+TS?"),
                               QStringLiteral("ZVK+VT?"),
                               {},
                               QStringLiteral("VT=0102030000"),
                               {},
                               QStringLiteral("Клиент отключен")};
    ASSERT_GE(file.size(), expected.size());
    EXPECT_EQ(file.mid(file.size() - expected.size()), expected);

    // The reply takes several lines of the box, every character in sight, nothing to scroll sideways.
    const QTextBlock long_ = log->document()->findBlockByNumber(int(screen.size()) - 5);
    ASSERT_EQ(long_.text().size(), 290);
    EXPECT_GT(long_.layout()->lineCount(), 1);
    EXPECT_EQ(log->horizontalScrollBar()->maximum(), 0);
    QTextCursor end(long_);
    end.movePosition(QTextCursor::EndOfBlock);
    EXPECT_LE(log->cursorRect(end).right(), log->viewport()->width());
}

// The handle between the panel and the tabs is drawn as one and widens the log; "Развернуть журнал"
// and F11 give the log the whole window and put it back as it was; a width kept across the window is
// not the one saved.
TEST_F(LogPanelTest, LogWidensByItsHandleAndGoesAcrossTheWindowAndBack) {
    writeSettings(portSection());
    Tool& w = open();
    w.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window()));
    LeftPanel& panel = w.leftPanel();
    LogWidget* log = panel.log();
    auto* tabs = child<QTabWidget>("PageControl1");
    auto* splitter = child<QSplitter>("Splitter1");
    QSplitterHandle* handle = splitter->handle(1);
    ASSERT_NE(handle, nullptr);
    EXPECT_GE(handle->width(), 6);
    EXPECT_FALSE(handle->toolTip().isEmpty());
    QSet<QRgb> colours;
    const QImage grip = handle->grab().toImage();
    for (int y = 0; y < grip.height(); ++y)
        for (int x = 0; x < grip.width(); ++x)
            colours.insert(grip.pixel(x, y));
    EXPECT_GE(colours.size(), 3) << "the handle shows a grip, not a plain gap";

    // Dragged 250 pixels to the right.
    const int panelBefore = panel.width(), logBefore = log->width();
    const QPoint grab(handle->width() / 2, handle->height() / 2);
    const auto mouse = [handle](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, handle->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    };
    mouse(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    mouse(QEvent::MouseMove, grab + QPoint(250, 0), Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, grab, Qt::NoButton); // the handle has moved under the pointer
    QCoreApplication::processEvents();
    const int widened = panel.width();
    EXPECT_NEAR(widened, panelBefore + 250, 2);
    EXPECT_NEAR(log->width(), logBefore + 250, 2);
    EXPECT_TRUE(tabs->isVisible());

    auto* button = panel.expandLogButton();
    auto* sim = child<QGroupBox>("GroupBox1");
    const auto across = [&] { return !tabs->isVisible() && log->width() >= w.window().width() - 30; };
    const auto beside = [&] { return tabs->isVisible() && sim->isVisible() && panel.width() == widened; };
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Развернуть журнал"));
    button->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(across()) << log->width() << " of " << w.window().width();
    EXPECT_FALSE(sim->isVisible()) << "the groups above the log fold away";
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Свернуть журнал"));
    button->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(beside());
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Развернуть журнал"));

    // F11 from a control of the window, twice.
    auto* field = child<QLineEdit>("Edit1");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F11);
    QCoreApplication::processEvents();
    EXPECT_TRUE(across());
    EXPECT_TRUE(button->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), log) << "the keyboard goes to the log";
    QTest::keyClick(log, Qt::Key_F11);
    QCoreApplication::processEvents();
    EXPECT_TRUE(beside());
    EXPECT_FALSE(button->isChecked());

    // Closed while across the window: the width beside the tabs is what the next start gets.
    QTest::keyClick(log, Qt::Key_F11);
    QCoreApplication::processEvents();
    ASSERT_TRUE(across());
    w.window().close();
    EXPECT_TRUE(fileBytes(appDir.filePath(QStringLiteral("INI/5099.ini")))
                    .contains("panel1_Width=" + QByteArray::number(widened) + "\r\n"));
}
