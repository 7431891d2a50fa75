/*
 * Checks the screenshot feature: file names and folders, JPEG encoding that reports errors as
 * messages, and whole capture series run from the tool window. The fixture opens the window with
 * settings keys that choose tabs, then logs each tab selection together with whether the Shape20
 * frame is visible and what status panel 1 says. A press clicks sBitBtn78. The resulting pictures
 * are read back from the controller's folder, decoded, and their tab regions compared with live
 * grabs by mean channel difference. Every window test needs an X server and is skipped on other
 * platforms.
 */
#include "WindowFixture.h"
#include "app/Screenshots.h"
#include "app/TForm4.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QImageReader>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QUrl>

using namespace zvk;
using namespace zvk::test;

namespace {

// Mean absolute difference per channel of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b) {
    // Both images become three bytes per pixel with no alpha, so the loop over width*3 bytes
    // touches every colour channel of each row exactly once.
    const QImage x = a.convertToFormat(QImage::Format_RGB888);
    const QImage y = b.convertToFormat(QImage::Format_RGB888);
    // The result is 255, the largest possible mean, so any "less than" check fails. A null pair
    // also stops here, before a division by zero.
    if (x.size() != y.size() || x.isNull())
        return 255;
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const uchar* p = x.constScanLine(row);
        const uchar* q = y.constScanLine(row);
        for (int i = 0; i < x.width() * 3; ++i)
            sum += std::abs(int(p[i]) - int(q[i]));
    }
    // Example: a 2x1 pair that differs by 30 in one channel gives 30 / (2*1*3) = 5.
    return sum / (double(x.width()) * x.height() * 3);
}

QImage decodeJpeg(const QString& path) {
    // The format hint is overridden by content sniffing, so format() names what the bytes really
    // are, not what the .jpg ending claims.
    QImageReader reader(path, "jpeg");
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    EXPECT_EQ(reader.format(), QByteArray("jpeg")) << path.toStdString();
    return image;
}

TEST(ScreenshotFiles, NameAndFolder) {
    const QDateTime at(QDate(2012, 4, 3), QTime(9, 5, 7));
    // The date and time fields are zero-padded and joined by underscores, with the tab number
    // last: 3 April 2012 09:05:07 with tab 3 gives the name shown.
    EXPECT_EQ(screenshots::fileName(at, 3), QStringLiteral("2012_04_03_09_05_07_3.jpg"));
    EXPECT_EQ(screenshots::fileName(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58)), 7),
              QStringLiteral("2024_12_31_23_59_58_7.jpg"));
    EXPECT_EQ(screenshots::folder(QStringLiteral("/app"), QStringLiteral("22222222")),
              QStringLiteral("/app/PRINT_SCREEN/22222222"));
}

TEST(ScreenshotFiles, JpegEncodesAndFailsWithoutEndingTheProcess) {
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    QString error;
    const QByteArray jpeg = screenshots::encodeJpeg(picture, &error);
    // FF D8 is the JPEG start-of-image marker, so any other output fails here and prints the
    // encoder's message.
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8")) << error.toStdString();
    const QImage decoded = QImage::fromData(jpeg, "JPEG");
    EXPECT_EQ(decoded.size(), picture.size());
    // A flat colour survives lossy compression almost exactly, so a mean channel error under 4 is
    // allowed.
    EXPECT_LT(meanDifference(decoded, picture), 4);

    // libjpeg refuses an empty picture; its fatal error comes back as a message.
    EXPECT_TRUE(screenshots::encodeJpeg(QImage(), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.jpg"));
    // Saving an unencodable picture must fail, give a message that starts with the path, and leave
    // no file behind.
    EXPECT_FALSE(screenshots::saveJpeg(QImage(), path, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Не удалось записать снимок экрана\n") + path));
    EXPECT_FALSE(QFile::exists(path));
}

// Receives the folder button's "open" instead of the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this slot by its name "open", so it must be a slot; that needs
    // Q_OBJECT and the moc include at the end.
    void open(const QUrl& url) { opened << url; }
};

class ScreenshotTest : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // GTEST_SKIP in SetUp also skips the test body; offscreen platforms cannot grab the
        // screen.
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (run through xvfb-run)";
    }
    Tool& openWith(const QByteArray& form4Keys) {
        writeSettings(portSection() + form4Keys);
        Tool& w = open();
        // Waiting for exposure makes the grabs and captures show painted pixels rather than an
        // unmapped window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&w.window()));
        tabs = child<QTabWidget>("PageControl1");
        shape = child<QFrame>("Shape20");
        // Using tabs as the context object drops the connection when the tab widget is destroyed.
        // Each selection adds one entry to all three lists, so they stay parallel.
        QObject::connect(tabs, &QTabWidget::currentChanged, tabs, [this](int index) {
            selected << index;
            barDuringSeries << shape->isVisible();
            panelOneAtSelect << window().statusPanelText(1);
        });
        return w;
    }
    QString folder() const { return appDir.filePath(QStringLiteral("PRINT_SCREEN/22222222")); }
    QStringList pictures() const {
        // Names begin with a zero-padded timestamp, so name order is time order; pictures from the
        // same second are ordered by tab number.
        return QDir(folder()).entryList({QStringLiteral("*")}, QDir::Files, QDir::Name);
    }
    void press() { child<QPushButton>("sBitBtn78")->click(); }
    // The tab number in a picture's name; -1 when the name does not follow the pattern.
    static int tabOf(const QString& name) {
        // Only tab numbers 1 to 7 match. "2012_04_03_09_05_07_3.jpg" gives 3, while "x.jpg" or a
        // tab 8 gives -1.
        static const QRegularExpression pattern(
            QStringLiteral("^(\\d{4})_(\\d{2})_(\\d{2})_(\\d{2})_(\\d{2})_(\\d{2})_([1-7])\\.jpg$"));
        const auto m = pattern.match(name);
        return m.hasMatch() ? m.captured(7).toInt() : -1;
    }
    // The part of a picture that shows a widget of the window.
    QImage part(const QImage& picture, const QWidget* widget) const {
        // Pictures span the frame geometry, including decorations, but mapTo gives client
        // coordinates, so the client area's offset inside the frame is added. A frame at (100,50)
        // with the client at (104,80) adds (4,30).
        const QPoint client = tool->window().geometry().topLeft() - tool->window().frameGeometry().topLeft();
        return picture.copy(QRect(widget->mapTo(&window(), QPoint(0, 0)) + client, widget->size()));
    }

    QTabWidget* tabs = nullptr;
    QFrame* shape = nullptr;
    QString savedText(const QString& name) const {
        return ScreenshotSeries::savedText(QDir(folder()).filePath(name));
    }

    QList<int> selected;
    QList<bool> barDuringSeries;
    QStringList panelOneAtSelect; // status panel 1 as each tab is selected
};

TEST_F(ScreenshotTest, SeriesSavesCheckedTabsAndRestoresTheWindow) {
    Tool& w = openWith("sChBox1=1\r\nsChBox3=1\r\n");
    // Index 1 becomes the remembered tab. The lists are then cleared so this setup selection is
    // not counted.
    tabs->setCurrentIndex(1);
    selected.clear();
    barDuringSeries.clear();
    panelOneAtSelect.clear();
    EXPECT_EQ(w.screenshots().lastScreenshotFolder(), appDir.filePath(QStringLiteral("PRINT_SCREEN/")));

    // Names keep only whole seconds and drop the fraction, so the lower bound is moved one second
    // back.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    press();
    const QDateTime after = QDateTime::currentDateTime();

    // sChBox1 and sChBox3 give indexes 0 and 2, which are tabs 1 and 3.
    EXPECT_EQ(selected, (QList<int>{0, 2, 1})) << "tabs 1 and 3, then the remembered tab";
    // The bar is still visible when the remembered tab returns, so it is hidden only after the
    // series ends.
    EXPECT_EQ(barDuringSeries, (QList<bool>{true, true, true}));
    EXPECT_FALSE(shape->isVisible());
    EXPECT_TRUE(shownBoxes.isEmpty()) << shownBoxes.join(u'|').toStdString();
    EXPECT_EQ(w.screenshots().lastScreenshotFolder(), folder() + u'/')
        << "named after the controller before any block";

    const QStringList names = pictures();
    ASSERT_EQ(names.size(), 2) << names.join(u' ').toStdString();
    // The array is indexed by tab number 1 to 7, so slot 0 is never used.
    QImage byTab[8];
    for (const QString& name : names) {
        const int tab = tabOf(name);
        ASSERT_TRUE(tab == 1 || tab == 3) << name.toStdString();
        const QDateTime at = QDateTime::fromString(name.left(19), QStringLiteral("yyyy_MM_dd_HH_mm_ss"));
        EXPECT_TRUE(at >= before && at <= after) << name.toStdString();
        byTab[tab] = decodeJpeg(QDir(folder()).filePath(name));
        // Each picture covers the whole frame, decorations included.
        EXPECT_EQ(byTab[tab].size(), w.window().frameGeometry().size()) << name.toStdString();
    }

    // Each capture says where its picture went, in status panel 1: the first as the next tab comes
    // up, the second as the remembered tab comes back, and it stays there.
    const QString first = names[tabOf(names[0]) == 1 ? 0 : 1], second = names[tabOf(names[0]) == 1 ? 1 : 0];
    ASSERT_EQ(panelOneAtSelect.size(), 3);
    // When the first tab comes up, nothing has been saved yet.
    EXPECT_FALSE(panelOneAtSelect[0].contains(QStringLiteral("Снимок экрана")));
    EXPECT_EQ(panelOneAtSelect[1], savedText(first));
    EXPECT_EQ(panelOneAtSelect[2], savedText(second));
    EXPECT_EQ(w.window().statusPanelText(1), savedText(second));

    // Each picture shows its own tab as painted on the screen.
    tabs->setCurrentIndex(2);
    QTest::qWait(100);
    const QImage third = tabs->grab().toImage();
    EXPECT_LT(meanDifference(part(byTab[3], tabs), third), 12);
    EXPECT_GT(meanDifference(part(byTab[1], tabs), third), 2 * meanDifference(part(byTab[3], tabs), third));
}

// With no tab chosen in the settings, a press still leaves a picture: the tab in view, under its
// number, the window left as it was, the path in status panel 1.
TEST_F(ScreenshotTest, NoTabChosenTakesTheTabInView) {
    Tool& w = openWith("");
    tabs->setCurrentIndex(4); // "Condition-1", tab 5
    QTest::qWait(100);
    const QImage shown = tabs->grab().toImage();
    selected.clear();
    barDuringSeries.clear();
    press();
    // With no tab chosen, the tab in view is captured without switching tabs.
    EXPECT_TRUE(selected.isEmpty()) << "no tab is selected for the picture";
    EXPECT_EQ(tabs->currentIndex(), 4);
    EXPECT_FALSE(shape->isVisible());
    EXPECT_TRUE(shownBoxes.isEmpty()) << shownBoxes.join(u'|').toStdString();
    const QStringList names = pictures();
    ASSERT_EQ(names.size(), 1);
    // Index 4 is saved under its one-based number, 5.
    EXPECT_EQ(tabOf(names[0]), 5);
    const QImage picture = decodeJpeg(QDir(folder()).filePath(names[0]));
    EXPECT_EQ(picture.size(), w.window().frameGeometry().size());
    EXPECT_LT(meanDifference(part(picture, tabs), shown), 12);
    EXPECT_EQ(w.window().statusPanelText(1), savedText(names[0]));
}

TEST_F(ScreenshotTest, WindowLyingOnTopIsInThePicture) {
    Tool& w = openWith("sChBox2=1\r\n");
    QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    cover.setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 255);"));
    cover.setAttribute(Qt::WA_StyledBackground);
    const QRect frame = w.window().frameGeometry();
    // Picture coordinates start at the frame's top-left, so the cover lands at (500,300) in the
    // picture. The sample at (510,310) stays 10 pixels inside the cover's edges.
    cover.setGeometry(QRect(frame.topLeft() + QPoint(500, 300), QSize(120, 80)));
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    press();
    const QStringList names = pictures();
    ASSERT_EQ(names.size(), 1);
    // sChBox2 alone gives tab 2.
    EXPECT_EQ(tabOf(names[0]), 2);
    const QImage picture = decodeJpeg(QDir(folder()).filePath(names[0]));
    QImage blue(100, 60, QImage::Format_RGB888);
    blue.fill(QColor(0, 0, 255));
    EXPECT_LT(meanDifference(picture.copy(510, 310, 100, 60), blue), 6);
}

TEST_F(ScreenshotTest, HiddenFirmwareTabKeepsTheSelectedTab) {
    Tool& w = openWith("sChBox7=1\r\n");
    tabs->setCurrentIndex(2);
    selected.clear();
    press();
    EXPECT_TRUE(selected.isEmpty()) << "a hidden tab is never selected";
    ASSERT_EQ(pictures().size(), 1);
    // The hidden seventh tab is skipped, so only the tab in view, index 2, is captured as tab 3.
    EXPECT_EQ(tabOf(pictures()[0]), 3) << "the picture carries the number of the tab it shows";

    // Once unlocked, sChBox7 selects index 6, and the remembered index 0 is selected again
    // afterwards.
    Q_EMIT w.window().form4()->firmwareUnlocked();
    tabs->setCurrentIndex(0);
    // Removing the earlier picture lets the count check only this press.
    QDir(folder()).removeRecursively();
    selected.clear();
    press();
    EXPECT_EQ(selected, (QList<int>{6, 0}));
    ASSERT_EQ(pictures().size(), 1);
    EXPECT_EQ(tabOf(pictures()[0]), 7);
}

TEST_F(ScreenshotTest, FolderThatCannotBeCreatedStopsTheSeriesAndRestoresTheWindow) {
    // A plain file where the screenshot folders belong.
    QFile blocker(appDir.filePath(QStringLiteral("PRINT_SCREEN")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Tool& w = openWith("sChBox2=1\r\nsChBox4=1\r\n");
    selected.clear();
    press();
    // The series stops at the first chosen tab, index 1, before reaching sChBox4's tab.
    EXPECT_EQ(selected, (QList<int>{1, 0})) << "stopped at the first tab, the remembered tab selected again";
    EXPECT_FALSE(shape->isVisible());
    ASSERT_EQ(shownBoxes.size(), 1);
    EXPECT_TRUE(
        shownBoxes[0].startsWith(QStringLiteral("Не удалось создать папку снимков экрана\n") + folder()))
        << shownBoxes[0].toStdString();
    // A failed folder creation leaves the last folder unchanged.
    EXPECT_EQ(w.screenshots().lastScreenshotFolder(), appDir.filePath(QStringLiteral("PRINT_SCREEN/")));

    // Nothing was left half done: with the folder possible, the next press works.
    ASSERT_TRUE(QFile::remove(blocker.fileName()));
    shownBoxes.clear();
    press();
    EXPECT_TRUE(shownBoxes.isEmpty());
    // Both chosen tabs, 2 and 4, are saved once the blocker is gone.
    EXPECT_EQ(pictures().size(), 2);
}

TEST_F(ScreenshotTest, FolderButtonOpensTheLastFolder) {
    UrlCatcher catcher;
    // File URLs go to the catcher instead of the desktop. The handler is removed before the
    // catcher is destroyed.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    openWith("sChBox1=1\r\n");
    auto* folderButton = child<QPushButton>("sBitBtn79");
    folderButton->click();
    press();
    folderButton->click();
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The first click comes before any capture, the second after the press.
    EXPECT_EQ(catcher.opened,
              (QList<QUrl>{QUrl::fromLocalFile(appDir.filePath(QStringLiteral("PRINT_SCREEN/"))),
                           QUrl::fromLocalFile(folder() + u'/')}))
        << "before any capture the pictures' folder, not the root of the disk";
    EXPECT_TRUE(shownBoxes.isEmpty());
}

} // namespace

#include "ScreenshotTest.moc"
