/*
 * Tests StatusTabs built on two bare pages, without the main window. The checks cover the grids'
 * design state, a decoded status block rendered into texts and colours, the placement of text in
 * cells, change signals, copying, selection and focus drawing, keyboard traversal and scrolling.
 * Colours are read in two ways: from the model's BackgroundRole, or by grabbing the viewport and
 * sampling pixels. The SensorGrid tests build their own window. The last test runs the whole tool
 * through WindowFixture and checks the "Опрошено" labels against a TCP controller that connects,
 * fails and reconnects.
 */
#include "app/StatusTabs.h"
#include "BlockBuilder.h"
#include "TcpClient.h"
#include "WindowFixture.h"
#include "app/SensorGrid.h"
#include "link/Outcome.h"
#include "link/RecordLog.h"
#include "session/Connection.h"
#include "status/StatusDecoder.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace zvk;
using namespace zvk::StatusColour;
using namespace zvk::test;

namespace {

// Each test gets a fresh StatusTabs filling page1 and page2, both sized large enough that the
// grids are laid out before any grab.
class StatusTabsTest : public ::testing::Test {
protected:
    // tabs is declared after the pages, and members are built in declaration order, so both pages
    // exist before StatusTabs receives their addresses.
    StatusTabsTest() : tabs(&page1, &page2) {
        page1.resize(900, 650);
        page2.resize(900, 650);
    }

    // The grids are split across the two pages, so the first page is searched, then the second.
    // The result is null when neither holds the name.
    QTableView* grid(const char* name) {
        auto* view = page1.findChild<QTableView*>(QString::fromLatin1(name));
        return view ? view : page2.findChild<QTableView*>(QString::fromLatin1(name));
    }
    // Takes the column before the row, the reverse of QModelIndex's order: text(view, 1, 4) reads
    // row 4, column 1.
    static QString text(QTableView* view, int column, int row) {
        return view->model()->index(row, column).data().toString();
    }
    static QColor background(QTableView* view, int column, int row) {
        return view->model()->index(row, column).data(Qt::BackgroundRole).value<QColor>();
    }
    // What the grid really paints at the right end of a cell, clear of its text.
    static QColor paintedAtRightEnd(QTableView* view, int column, int row) {
        const QImage image = view->viewport()->grab().toImage();
        const QRect cell = view->visualRect(view->model()->index(row, column));
        // Two pixels in from the cell's right edge at mid-height, where neither centred nor
        // left-aligned short text reaches and the grid line is not hit.
        return image.pixelColor(cell.right() - 2, cell.center().y());
    }
    // Offset from the cell's left edge of the first column of pixels with text ink in it.
    static int firstInk(QTableView* view, int column, int row) {
        const QImage image = view->viewport()->grab().toImage();
        const QRect cell = view->visualRect(view->model()->index(row, column));
        // Scans column by column and top to bottom, so the first hit is the leftmost inked column.
        // A gray value below 90 counts as text on the light cell backgrounds, and a cell without a
        // dark pixel gives -1.
        for (int x = cell.left(); x <= cell.right(); ++x)
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                if (qGray(image.pixel(x, y)) < 90)
                    return x - cell.left();
        return -1;
    }

    QWidget page1;
    QWidget page2;
    StatusTabs tabs;
};

} // namespace

TEST_F(StatusTabsTest, DesignState) {
    QTableView* sg1 = grid("SG1");
    ASSERT_NE(sg1, nullptr);
    // One header row, "№", plus the twelve inputs D1 to D12.
    EXPECT_EQ(sg1->model()->rowCount(), 13);
    EXPECT_EQ(text(sg1, 0, 0), QStringLiteral("№"));
    EXPECT_EQ(text(sg1, 0, 12), QStringLiteral("D12"));
    EXPECT_EQ(text(sg1, 1, 1), QStringLiteral("Дискретный вход № 1"));
    EXPECT_EQ(background(sg1, 1, 1), QColor(Qt::white));
    EXPECT_EQ(sg1->accessibleName(), QStringLiteral("Состояние дискретных входов бокса № 1"));
    EXPECT_EQ(text(grid("SG7"), 0, 16), QStringLiteral("OUT 16"));
    EXPECT_EQ(text(grid("SG7"), 1, 16), QStringLiteral("Дискретный выход № 16"));
    // tabs.grid(n) must return the very view the pages hold under the name SGn, for each n from 1
    // to 11.
    for (int n = 1; n <= 11; ++n)
        EXPECT_EQ(tabs.grid(n), grid(qPrintable(QStringLiteral("SG") + QString::number(n)))) << n;

    // Row height and column widths of the grid table, each with its 1-pixel grid line.
    EXPECT_EQ(sg1->rowHeight(1), 14);
    EXPECT_EQ(sg1->columnWidth(1), 183);
    EXPECT_EQ(grid("SG9")->columnWidth(1), 544);
    EXPECT_TRUE(grid("SG8")->font().bold());

    // These panels start hidden and the six below start shown. RendersDecodedBlock checks that a
    // block can change this.
    for (int n : {2, 3, 6, 7, 10, 11, 14, 15})
        EXPECT_TRUE(page1.findChild<QLabel*>(QStringLiteral("sPanel") + QString::number(n))->isHidden()) << n;
    for (int n : {4, 5, 8, 9, 12, 13})
        EXPECT_FALSE(page1.findChild<QLabel*>(QStringLiteral("sPanel") + QString::number(n))->isHidden())
            << n;
    EXPECT_EQ(page1.findChild<QLabel*>(QStringLiteral("sPanel5"))->text(), QStringLiteral("НАП"));

    for (const char* name : {"sBitBtn17", "sBitBtn18", "sBitBtn19"}) {
        auto* button = page1.findChild<QPushButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_EQ(button->text(), QStringLiteral("ППК"));
    }
    EXPECT_EQ(tabs.sBitBtn18()->parentWidget()->objectName(), QStringLiteral("groupTemperature2"));
    EXPECT_TRUE(page1.findChild<QLineEdit*>(QStringLiteral("sEdit1"))->isReadOnly());
    EXPECT_EQ(page2.findChild<QGroupBox*>(QStringLiteral("GroupBox10"))->title(),
              QStringLiteral(" Huawei  "));
}

TEST_F(StatusTabsTest, RendersDecodedBlock) {
    // The block is written field by field. Of its values, the version shows as "20.20" in sLabel2,
    // the byte at offset 11 as "3" in sLabel11, and the 32-bit value at offset 14 as "12345678" in
    // sEdit1.
    auto block = BlockBuilder().version(20, 20, 1).set(11, 3).set32(14, 12345678).set(33, 0xBE).set(32, 0x7F);
    block.set16(38, 0x0001).set(37, 0x05).set(41, 0).set(35, 0x01).set16(26, 230).set(134, 0x10);
    StatusView view;
    // Decoding fills the StatusView and render pushes it into the widgets. The pages are shown
    // only afterwards, so the later grabs see what was rendered.
    DecodirovanieUL(block.reply(), view, DecodeContext{true, false, QDateTime::currentDateTime()});
    tabs.render(view);
    page1.show();
    page2.show();

    EXPECT_EQ(tabs.sLabel2()->text(), QStringLiteral("20.20"));
    EXPECT_EQ(page1.findChild<QLabel*>(QStringLiteral("sLabel11"))->text(), QStringLiteral("3"));
    EXPECT_EQ(page1.findChild<QLineEdit*>(QStringLiteral("sEdit1"))->text(), QStringLiteral("12345678"));
    EXPECT_EQ(tabs.GroupBox10()->title(), QStringLiteral(" Emerson "));

    QTableView* sg1 = grid("SG1"); // module (1) unreachable
    EXPECT_EQ(text(sg1, 1, 4), QStringLiteral("No inform."));
    EXPECT_EQ(background(sg1, 1, 4), QColor(Qt::white));

    QTableView* sg6 = grid("SG6");
    EXPECT_EQ(text(sg6, 1, 2), QStringLiteral("OK"));
    // Checked as painted pixels here; the white in SG1 above is checked through the model's
    // BackgroundRole instead.
    EXPECT_EQ(paintedAtRightEnd(sg6, 1, 2), QColor::fromRgb(Green));
    EXPECT_EQ(paintedAtRightEnd(sg6, 1, 1), QColor(Qt::white));
    EXPECT_EQ(paintedAtRightEnd(sg6, 0, 2), QColor(Qt::white));

    QTableView* sg7 = grid("SG7"); // TQ7760-16 unreachable: output column yellow
    EXPECT_EQ(paintedAtRightEnd(sg7, 0, 5), QColor::fromRgb(Yellow));
    EXPECT_EQ(paintedAtRightEnd(sg7, 1, 1), QColor::fromRgb(Red));
    EXPECT_EQ(paintedAtRightEnd(sg7, 1, 2), QColor::fromRgb(Green));

    QTableView* sg5 = grid("SG5");
    EXPECT_EQ(text(sg5, 1, 1), QStringLiteral("230"));
    EXPECT_EQ(paintedAtRightEnd(sg5, 2, 1), QColor::fromRgb(Red));
    EXPECT_EQ(paintedAtRightEnd(sg5, 3, 1), QColor(Qt::white));
    EXPECT_EQ(text(grid("SG9"), 0, 1), QStringLiteral("systemStatus"));

    // Both panels start hidden in the design state, so this block changes panel 2 and leaves panel
    // 3 alone.
    EXPECT_FALSE(tabs.panel(2)->isHidden()); // heater on
    EXPECT_TRUE(tabs.panel(3)->isHidden());
    // Panel 4 still has the palette's Button colour, so no alarm colour was set on it.
    EXPECT_EQ(tabs.panel(5)->palette().color(tabs.panel(5)->backgroundRole()), QColor::fromRgb(Red));
    EXPECT_EQ(tabs.panel(4)->palette().color(tabs.panel(4)->backgroundRole()),
              tabs.panel(4)->palette().color(QPalette::Button));
}

TEST_F(StatusTabsTest, TextPlacement) {
    page1.show();
    StatusView view;
    const QString shortText = QStringLiteral("OUT 1");
    view.SG7.setText(0, 1, shortText + QStringLiteral(" with a caption far wider than its column"));
    view.SG7.setText(0, 2, shortText);
    tabs.render(view);
    QTableView* sg7 = grid("SG7");

    // The wide text starts at the left edge: its first glyphs are those the short text shows centred.
    const QImage image = sg7->viewport()->grab().toImage();
    const QRect wide = sg7->visualRect(sg7->model()->index(1, 0));
    const QRect centred = sg7->visualRect(sg7->model()->index(2, 0));
    const int advance = sg7->fontMetrics().horizontalAdvance(shortText);
    // How far to the right the centred short text starts compared with the wide text. More than 3
    // pixels shows that the two are really placed differently.
    const int offset = firstInk(sg7, 0, 2) - firstInk(sg7, 0, 1);
    EXPECT_LE(firstInk(sg7, 0, 1), 1); // no more than the side bearing of "O"
    ASSERT_GT(offset, 3);
    // One pixel narrower than the short text's advance, so only glyphs that both rows draw are
    // compared. For an advance of 30, columns 0 to 28 of the wide cell are compared with the same
    // 29 columns in the centred cell, starting offset pixels in.
    const QRect prefix(0, 0, advance - 1, wide.height());
    EXPECT_EQ(image.copy(prefix.translated(wide.topLeft())),
              image.copy(prefix.translated(centred.topLeft() + QPoint(offset, 0))));

    QTableView* sg6 = grid("SG6");
    const int indent = firstInk(sg6, 0, 1); // "Модуль ...": 10 pixels in
    EXPECT_GE(indent, 10);
    EXPECT_LE(indent, 12);
    const int ok = firstInk(sg6, 1, 0); // the header "Связь" is centred
    EXPECT_GT(ok, 20);
}

// One render that changes two cells emits one dataChanged whose range runs from row 1 to row 4. A
// second render of the same view emits nothing, and SG4, which was never changed, emits nothing at
// all.
TEST_F(StatusTabsTest, OneChangeSignalPerGridAndNoneWithoutChange) {
    StatusView view;
    tabs.render(view);
    // The spies are attached after the first render, so the initial fill of the grids is not
    // counted.
    QSignalSpy sg3(grid("SG3")->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy sg4(grid("SG4")->model(), &QAbstractItemModel::dataChanged);
    view.SG3.setText(1, 1, QStringLiteral("1"));
    view.SG3.setText(1, 4, QStringLiteral("4"));
    tabs.render(view);
    tabs.render(view);
    ASSERT_EQ(sg3.count(), 1);
    EXPECT_EQ(sg3[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(sg3[0][1].toModelIndex().row(), 4);
    EXPECT_EQ(sg4.count(), 0);
}

// Ctrl+C copies the selected block row by row, with a tab between columns, a newline between rows
// and no trailing newline.
TEST_F(StatusTabsTest, CopiesSelectedCells) {
    page1.show();
    QTableView* sg1 = grid("SG1");
    sg1->setFocus();
    sg1->selectionModel()->select(QItemSelection(sg1->model()->index(1, 0), sg1->model()->index(2, 1)),
                                  QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(sg1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("D1\tДискретный вход № 1\nD2\tДискретный вход № 2"));
}

namespace {

// Shows a top-level widget and makes it the active window, so that focus moves as it does for a user.
bool showActive(QWidget& window) {
    window.show();
    window.activateWindow();
    // Reports whether the window became active within QTest's default wait, so callers can stop
    // early on a headless or unfocused display.
    return QTest::qWaitForWindowActive(&window);
}

// Colours as "#rrggbb", so a failure shows them.
std::string name(const QColor& colour) {
    return colour.name().toStdString();
}
// Grabs the viewport afresh on each call, so each reading reflects the painting at that moment.
std::string pixel(QAbstractItemView* view, const QPoint& at) {
    return name(view->viewport()->grab().toImage().pixelColor(at));
}
// Pixels of the text colour along the top edge of the grid's current cell: the dots of the focus frame.
int focusDots(QTableView* view) {
    const QImage image = view->viewport()->grab().toImage();
    const QRect cell = view->visualRect(view->currentIndex());
    const QRgb ink = view->palette().color(QPalette::ButtonText).rgb();
    int dots = 0;
    for (int x = cell.left(); x <= cell.right(); ++x)
        dots += image.pixel(x, cell.top()) == ink;
    return dots;
}

} // namespace

// Selecting a red cell keeps its red fill inside and draws the highlight colour only near its
// border. Clicking the next row moves that frame there and gives the first cell back its red edge.
TEST_F(StatusTabsTest, SelectionAndFocusFrameACellAndKeepItsColour) {
    StatusView view;
    view.SG7.setRowColour(1, Red);
    view.SG7.setRowColour(2, Red);
    tabs.render(view);
    ASSERT_TRUE(showActive(page1));
    QTableView* sg7 = grid("SG7");
    const QRect alarm = sg7->visualRect(sg7->model()->index(1, 1));
    // Inside the cell, clear of the centred text and of any frame.
    const QPoint inside(alarm.right() - 6, alarm.center().y());
    // One pixel inside the cell's left border, where the selection frame is drawn.
    const QPoint edge(alarm.left() + 1, alarm.center().y());

    QTest::mouseClick(sg7->viewport(), Qt::LeftButton, {}, alarm.center());
    ASSERT_TRUE(sg7->hasFocus());
    ASSERT_TRUE(sg7->selectionModel()->isSelected(sg7->model()->index(1, 1)));
    EXPECT_EQ(pixel(sg7, inside), name(QColor::fromRgb(Red)));
    EXPECT_EQ(pixel(sg7, edge), name(sg7->palette().color(QPalette::Highlight))) << "selected: a frame";

    // Another cell chosen: the frame moves there, the colours stay.
    const QRect next = sg7->visualRect(sg7->model()->index(2, 1));
    QTest::mouseClick(sg7->viewport(), Qt::LeftButton, {}, next.center());
    EXPECT_EQ(pixel(sg7, edge), name(QColor::fromRgb(Red)));
    EXPECT_EQ(pixel(sg7, QPoint(next.right() - 6, next.center().y())), name(QColor::fromRgb(Red)));
    EXPECT_NE(pixel(sg7, QPoint(next.left() + 1, next.center().y())), name(QColor::fromRgb(Red)));
}

// Tab takes the focus to the next grid and leaves the old grid's current row where it was. Up and
// Down move the current cell only within a grid.
TEST_F(StatusTabsTest, TabGoesFromGridToGridArrowsMoveWithin) {
    ASSERT_TRUE(showActive(page1));
    QTableView* sg1 = grid("SG1");
    sg1->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(sg1->hasFocus());
    ASSERT_TRUE(sg1->currentIndex().isValid()) << "a grid that takes the focus shows it on a cell";
    const int row = sg1->currentIndex().row();
    QTest::keyClick(sg1, Qt::Key_Down);
    EXPECT_EQ(sg1->currentIndex().row(), row + 1);
    QTest::keyClick(sg1, Qt::Key_Tab);
    QTableView* sg2 = grid("SG2");
    EXPECT_EQ(QApplication::focusWidget(), sg2);
    EXPECT_EQ(sg1->currentIndex().row(), row + 1);
    // The grid with the focus shows it as a dotted frame on its current cell, the others do not.
    EXPECT_GT(focusDots(sg2), 0);
    EXPECT_EQ(focusDots(sg1), 0);
}

// In SensorGrid the slot follows the current row: clicking row 6 selects slot 6 and Up moves it to
// 5. Only the slot's row is yellow, rows before it read light green and row 1 white. Tab leaves
// the grid for the following line edit without changing the slot.
TEST(SensorGridTest, OnlyTheSlotRowIsYellowAndTabLeavesTheGrid) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new SensorGrid(QStringLiteral("SG12"), &window);
    auto* after = new QLineEdit(&window);
    layout->addWidget(grid);
    layout->addWidget(after);
    ASSERT_TRUE(showActive(window));
    // Samples column 3, four pixels in from the right, clear of the cell's text.
    const auto inside = [&](int row) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 3));
        return pixel(grid, QPoint(cell.right() - 4, cell.center().y()));
    };
    const QRect slot6 = grid->visualRect(grid->model()->index(6, 3));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, slot6.center());
    ASSERT_TRUE(grid->hasFocus());
    EXPECT_EQ(grid->slot(), 6);
    EXPECT_EQ(inside(6), name(Qt::yellow));
    EXPECT_EQ(inside(1), name(Qt::white));
    EXPECT_EQ(inside(5), name(QColor(200, 255, 200)));

    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(grid->slot(), 5);
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    EXPECT_EQ(grid->slot(), 5);
}

TEST(SensorGridTest, CopiesSelectedCellsAsTheStatusGridsDo) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new SensorGrid(QStringLiteral("SG13"), &window);
    layout->addWidget(grid);
    ASSERT_TRUE(showActive(window));
    grid->item(1, 1)->setText(QStringLiteral("0190"));
    grid->item(2, 1)->setText(QStringLiteral("0191"));
    grid->setFocus();
    grid->selectionModel()->select(QItemSelection(grid->model()->index(1, 0), grid->model()->index(2, 1)),
                                   QItemSelectionModel::ClearAndSelect);
    // Cleared first, so text left on the clipboard by an earlier test cannot make the check pass.
    QApplication::clipboard()->clear();
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    // The whole block, not only the current cell.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("T1\t0190\nT2\t0191"));
}

// The grids keep a fixed size, so shrinking page1 to 500 by 300 must show both scroll bars of the
// scroll area and leave SG7 unchanged.
TEST_F(StatusTabsTest, PagesScrollAndTheGridsKeepTheirSize) {
    QTableView* sg7 = grid("SG7");
    const QSize fixed = sg7->size();
    page1.resize(500, 300);
    page1.show();
    QCoreApplication::processEvents(); // the scroll area lays its content out
    auto* scroll = page1.findChild<QScrollArea*>(QStringLiteral("CurrentStateScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
    EXPECT_EQ(sg7->size(), fixed);
    // A narrow window takes room from the tabs, not from the left panel.
    EXPECT_LT(page1.minimumSizeHint().width(), 200);
    EXPECT_LT(page2.minimumSizeHint().width(), 200);
}

// --- The time of reading, in the whole window ---------------------------------------------------

namespace {

using StatusFreshnessWindowTest = WindowFixture;

const QString Polled = QStringLiteral("Опрошено: ");

// A label counts as warning only when it fills its own background and that background is Yellow. A
// yellow palette on a label that does not fill its background does not count.
bool warns(QLabel* label) {
    return label->autoFillBackground() &&
           label->palette().color(label->backgroundRole()) == QColor::fromRgb(Yellow);
}

} // namespace

TEST_F(StatusFreshnessWindowTest, PolledLabelsSayWhenTheValuesWereReadAndWhetherTheyAreCurrent) {
    writeSettings(portSection());
    Tool& w = open();
    QLabel* labels[] = {w.statusTabs().polledLabel(0), w.statusTabs().polledLabel(1)};
    const auto expectShown = [&](const QString& text, bool warning) {
        for (QLabel* label : labels) {
            EXPECT_EQ(label->text(), text);
            EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name), text);
            EXPECT_FALSE(label->accessibleDescription().isEmpty());
            EXPECT_EQ(warns(label), warning) << text.toStdString();
        }
    };
    // Before any block has been read, both labels show a dash and warn.
    expectShown(Polled + QStringLiteral("—"), true);

    const QByteArray good = BlockBuilder().version(20, 20, 1).reply();
    QByteArray answer = good;
    bool askedWhileStale = false;
    // The controller answers only the "ZVK+TS?" poll and ignores every other line. Its reply is
    // whatever answer holds at that moment, and it records whether the label was warning when the
    // poll arrived.
    const auto controllerAt = [&](TcpClient& controller) {
        controller.onLine = [&](const QByteArray& line) {
            if (line != "ZVK+TS?")
                return;
            askedWhileStale = warns(labels[0]);
            controller.send(answer + "\r\n");
        };
    };
    auto controller = std::make_unique<TcpClient>(listenPort);
    controllerAt(*controller);
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_TRUE(pumpUntil([&] { return w.window().statusPanelText(1) == Connection::TcpPolled; }));
    const QDateTime read = w.core.statusView.freshness.lastRead;
    // lastRead must fall between the moment before the connection, less one millisecond of slack,
    // and now.
    EXPECT_GE(read, before.addMSecs(-1));
    EXPECT_LE(read, QDateTime::currentDateTime());
    const QString readAt = Polled + TimeText(read);
    expectShown(readAt, false);

    // A poll without a block leaves the values and says they are old; the next block is current.
    answer = good.chopped(4) + (good.endsWith("0000") ? "FFFF" : "0000");
    // Runs one poll at once instead of waiting for the timer.
    ASSERT_TRUE(w.poll().Timer3_APTimer());
    ASSERT_EQ(w.window().statusPanelText(1), Outcome::BadCrc);
    expectShown(readAt + QStringLiteral(" (устарело)"), true);
    answer = good;
    ASSERT_TRUE(w.poll().Timer3_APTimer());
    ASSERT_EQ(w.window().statusPanelText(1), StatusPoll::Polled);
    EXPECT_FALSE(warns(labels[0]));

    // The link ends; a controller that connects again is current only once its block is read.
    askedWhileStale = false;
    // Destroying the client closes the connection. askedWhileStale was reset just before, so it
    // records only polls made after the reconnect.
    controller.reset();
    ASSERT_TRUE(pumpUntil([&] { return !w.core.state.LinkUp(); }));
    EXPECT_TRUE(warns(labels[0]));
    EXPECT_TRUE(warns(labels[1]));
    controller = std::make_unique<TcpClient>(listenPort);
    controllerAt(*controller);
    ASSERT_TRUE(pumpUntil([&] { return w.window().statusPanelText(1) == Connection::TcpPolled; }));
    // The new controller is polled while the labels still warn, so being current does not carry
    // over to a new connection.
    EXPECT_TRUE(askedWhileStale);
    expectShown(Polled + TimeText(w.core.statusView.freshness.lastRead), false);
}
