// The window on a laptop's screen of 1366 by 768: it fits whatever the settings say, the left panel
// keeps the width it is given, and at a small size the tabs scroll instead of squeezing their content.

#include "WindowFixture.h"
#include "app/IniFile.h"
#include "app/Language.h"
#include "app/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

using namespace zvk;
using namespace zvk::test;

namespace {

// Adds two things to WindowFixture. It checks that the screen is the expected one. Its helpers
// compare widget rectangles with the screen's available area and read back the settings file after
// the window closes.
class WindowFitTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // Every fitting check in this suite compares against this 1366 by 768 area. On any other
        // screen the clamping cases would prove nothing, so the test stops here first.
        ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1366, 768))
            << "the suite runs on its own offscreen screen";
    }
    // The file is read only after close, because the tests expect to find there the geometry the
    // window saved when it shut.
    IniFile closeAndReadSettings() {
        window().close();
        return IniFile::load(appDir.filePath(QStringLiteral("INI/5099.ini")));
    }
    static QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // Gives the widget's rectangle in global coordinates: its local corner (0, 0) mapped out, with
    // its own size. This lets the status bar be checked against the screen, and not just the
    // frame.
    static QRect onScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
};

TEST_F(WindowFitTest, RestoredGeometryIsClampedToTheScreen) {
    struct Case {
        const char* keys;
        const char* what;
    };
    // The cases are four starting points: no stored keys, values that already fit, a corner beyond
    // the screen, and a negative corner with a size far larger than the screen. For example, Left
    // 1900 plus Width 1200 would reach x 3100, well past 1366.
    const Case cases[] = {
        {"", "the design geometry of a fresh start"},
        {"Form1_Left=271\r\nForm1_Top=114\r\nForm1_Width=1134\r\nForm1_Height=740\r\n",
         "design values stored"},
        {"Form1_Left=1900\r\nForm1_Top=1200\r\nForm1_Width=1200\r\nForm1_Height=700\r\n",
         "from a larger monitor"},
        {"Form1_Left=-500\r\nForm1_Top=-300\r\nForm1_Width=3000\r\nForm1_Height=2000\r\n",
         "larger than the screen"},
    };
    for (const Case& c : cases) {
        // Each case writes a [Form1] section holding only its own keys, followed by the port
        // section from the fixture.
        writeSettings(QByteArray("[Form1]\r\n") + c.keys + portSection());
        Tool& w = open();
        EXPECT_TRUE(screenArea().contains(w.window().frameGeometry())) << c.what;
        EXPECT_TRUE(screenArea().contains(onScreen(w.window().statusBar()))) << c.what << ": status bar";
        const IniFile saved = closeAndReadSettings();
        // A missing key reads as -1, so a key the window failed to save puts a corner at -1 and
        // fails the containment check.
        const QRect stored(saved.readInteger(QStringLiteral("Form1"), QStringLiteral("Form1_Left"), -1),
                           saved.readInteger(QStringLiteral("Form1"), QStringLiteral("Form1_Top"), -1),
                           saved.readInteger(QStringLiteral("Form1"), QStringLiteral("Form1_Width"), -1),
                           saved.readInteger(QStringLiteral("Form1"), QStringLiteral("Form1_Height"), -1));
        EXPECT_TRUE(screenArea().contains(stored)) << c.what << ": what is saved fits too";
        // Releasing the tool lets the next case open a fresh window from its own settings.
        tool.reset();
    }
}

TEST_F(WindowFitTest, WindowThatFitsStaysWhereItWas) {
    writeSettings("[Form1]\r\nForm1_Left=40\r\nForm1_Top=30\r\nForm1_Width=1000\r\nForm1_Height=650\r\n" +
                  portSection());
    Tool& w = open();
    // pos() is the frame's top-left corner. A window that already fits must open exactly at the
    // stored 40, 30 and keep its stored 1000 by 650.
    EXPECT_EQ(w.window().pos(), QPoint(40, 30)) << "the frame's corner, as stored";
    EXPECT_EQ(w.window().size(), QSize(1000, 650));
    const IniFile saved = closeAndReadSettings();
    // The save must write back the same 40 and 30 that were loaded.
    EXPECT_EQ(saved.readInteger(QStringLiteral("Form1"), QStringLiteral("Form1_Left"), -1), 40)
        << "the frame does not shift the window at every start";
    EXPECT_EQ(saved.readInteger(QStringLiteral("Form1"), QStringLiteral("Form1_Top"), -1), 30);
}

TEST_F(WindowFitTest, RestoredPanelWidthSurvivesASave) {
    // In the design size, and in a window narrower than that.
    for (const QByteArray& windowWidth : {QByteArray(), QByteArray("Form1_Width=900\r\n")}) {
        // The widths 230, 300 and 218 are each tried in the default window and in one narrowed to
        // 900. Each must come back unchanged, both from the live panel and from the saved file.
        for (const int width : {230, 300, 218}) {
            writeSettings("[Form1]\r\n" + windowWidth + "panel1_Width=" + QByteArray::number(width) + "\r\n" +
                          portSection());
            Tool& w = open();
            EXPECT_EQ(w.leftPanel().width(), width) << windowWidth.toStdString();
            const IniFile saved = closeAndReadSettings();
            // The default is 0, so a missing key fails the comparison instead of matching by
            // chance.
            EXPECT_EQ(saved.readInteger(QStringLiteral("Form1"), QStringLiteral("panel1_Width"), 0), width)
                << windowWidth.toStdString();
            tool.reset();
        }
    }
}

TEST_F(WindowFitTest, SplitterWidensThePanel) {
    writeSettings(portSection());
    Tool& w = open();
    // The first pane of Splitter1 holds the left panel here. Moving 120 pixels from the second
    // pane to the first must widen the panel by exactly 120.
    auto* splitter = child<QSplitter>("Splitter1");
    const QList<int> sizes = splitter->sizes();
    splitter->setSizes({sizes[0] + 120, sizes[1] - 120});
    EXPECT_EQ(w.leftPanel().width(), sizes[0] + 120);
}

TEST_F(WindowFitTest, TabsScrollInsteadOfSqueezingAtASmallSize) {
    writeSettings(portSection());
    Tool& w = open();
    // Showing the firmware tab first puts its page among those checked.
    w.window().showFirmwareTab();
    // 1024 by 700 is narrower and lower than the stored 1134 by 740 design values. Each page must
    // then keep its content at no less than its minimum size hint inside a scroll area.
    w.window().resize(1024, 700);
    QTabWidget* tabs = w.window().pages();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        // Processing events lets the newly current page lay itself out before its sizes are read.
        QCoreApplication::processEvents();
        const std::string tab = tabs->tabText(i).toStdString();
        auto* area = tabs->widget(i)->findChild<QScrollArea*>();
        ASSERT_TRUE(area) << tab;
        const QWidget* content = area->widget();
        EXPECT_GE(content->width(), content->minimumSizeHint().width()) << tab;
        EXPECT_GE(content->height(), content->minimumSizeHint().height()) << tab;
    }
    // No button of the window is narrower than its caption ("DISCONNECT" stays whole).
    for (const QAbstractButton* b : w.window().findChildren<QAbstractButton*>()) {
        // Only buttons of this top-level window count, and only those that are visible and have a
        // caption.
        if (b->window() != &w.window() || !b->isVisible() || b->text().isEmpty())
            continue;
        EXPECT_GE(b->width(), b->minimumSizeHint().width()) << b->objectName().toStdString();
    }
}

} // namespace

namespace {

// Qt's own texts speak Russian like the window; the tool's boxes keep their "OK" and "Cancel".
// (In this suite's own process, so the other suites keep Qt's texts as they are.)
TEST(WindowLanguage, StandardDialogsInRussianOwnBoxesKeepTheirButtons) {
    // The installer must report success. After that, at least one file-dialog text and one theme
    // button text must differ from their English source.
    ASSERT_TRUE(useRussianQtTexts(*QCoreApplication::instance())) << "Qt's Russian catalogue is installed";
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));

    QStringList captions;
    // boxes::show blocks while the modal box runs. This zero-delay timer fires inside the box's
    // event loop, records its button captions and rejects it so the call returns.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        for (QAbstractButton* b : box->buttons())
            captions << b->text();
        box->reject();
    });
    boxes::show(nullptr, QMessageBox::Warning, QStringLiteral("Стереть?"),
                QMessageBox::Ok | QMessageBox::Cancel);
    // Sorting makes the check independent of the order of the buttons.
    captions.sort();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("Cancel"), QStringLiteral("OK")}));
}

} // namespace
