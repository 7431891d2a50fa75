/*
 * Drives the main window through WindowFixture. Each test writes the settings file, calls open()
 * and then checks named child widgets, the core's serial, TCP, log and state objects, and the
 * files under the application folder. Controllers are played by TcpClient peers that answer lines
 * on the listening port with replies built by BlockBuilder. File choices come through FileDialog's
 * hook, and message boxes are collected in the fixture's shownBoxes list. Settings are always
 * written before open(), because start-up restores from them, and closing the window is what
 * writes them back for a test to load and read.
 */
#include "BlockBuilder.h"
#include "ListeningSocket.h"
#include "TcpClient.h"
#include "WindowFixture.h"
#include "app/FileDialog.h"
#include "app/FirmwareTab.h"
#include "app/IniFile.h"
#include "app/LogWidget.h"
#include "app/Skin.h"
#include "app/TForm2.h"
#include "app/TForm4.h"
#include "link/Frames.h"
#include "link/SafeFile.h"
#include "session/Connection.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace zvk;
using namespace zvk::test;

using MainWindowTest = WindowFixture;

// A fresh start makes four folders under the application folder, listens on the port from the
// settings, and records those two steps both in the log box and in the day file.
TEST_F(MainWindowTest, FirstShowCreatesFoldersAndListens) {
    writeSettings(portSection());
    Tool& w = open();
    EXPECT_EQ(w.window().AppDir, appDir.path());
    for (const char* f : {"INI", "SAVE", "LOG", "PRINT_SCREEN"})
        EXPECT_TRUE(QDir(appDir.filePath(QString::fromLatin1(f))).exists()) << f;
    EXPECT_EQ(w.window().windowTitle(), QStringLiteral("Tarvane v2.64"));
    EXPECT_TRUE(w.core.tcp.isListening());
    EXPECT_EQ(w.core.tcp.port(), listenPort);
    const auto* tabs = child<QTabWidget>("PageControl1");
    ASSERT_TRUE(tabs);
    // There are six tabs until the password is entered; the firmware tab then joins as the
    // seventh, at index 6.
    EXPECT_EQ(tabs->count(), 6) << "the firmware tab is not in the tab bar until the password";
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Текущее состояние - 2"));
    EXPECT_FALSE(w.window().firmwareTabShown());
    auto* log = child<LogWidget>("RichEdit1");
    log->flushPending();
    const QString started = u"Прослушивание порта %1\nСтарт прослушивания сокета"_s.arg(listenPort);
    EXPECT_EQ(log->toPlainText(), started);
    // What the log shows is also in the day's file, with its time and the blank line between two
    // information entries, which the box spends no line on.
    const QByteArray day =
        fileBytes(appDir.filePath(QDate::currentDate().toString(u"'LOG/oplog-'yyyy-MM-dd'.txt'"_s)));
    // Each line of the day file begins with a time such as 09:05:03.123 and a space. The pattern
    // is anchored at both ends, so any other entry in the file would break the match.
    const QString time = u"\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "_s;
    EXPECT_TRUE(QRegularExpression(u"^"_s + time + u"Прослушивание порта %1\n\n"_s.arg(listenPort) + time +
                                   u"Старт прослушивания сокета\n$"_s)
                    .match(QString::fromUtf8(day))
                    .hasMatch())
        << day.toStdString();
    EXPECT_EQ(child<QPushButton>("BitBtn2")->text(), QStringLiteral("Open  COM-port"));
    EXPECT_FALSE(w.window().statusPanelText(3).isEmpty());
}

// The settings are read in table order, so UD1 comes after the poll switch it feeds. ChBox1=1
// starts the poll, and UD1=250 is clamped down to 100, which gives a timer interval of 100 × 1000
// = 100000 ms.
TEST_F(MainWindowTest, SettingsRestoreInTableOrderAndSaveOnClose) {
    writeSettings("[Form1]\r\nForm1_Left=10\r\nForm1_Top=20\r\nForm1_Width=1000\r\nForm1_Height=700\r\n"
                  "NoCOM=2\r\nEdit1Text=+79001234567\r\nFile_sound=/no/such/file.wav\r\nChBox1=1\r\n"
                  "ChBox63=1\r\nUD1=250\r\n" +
                  portSection());
    Tool& w = open();
    // NoCOM=2 gives /dev/ttyS1 and the caption COM-2, so the stored number is one above the device
    // number.
    EXPECT_EQ(w.core.serial.portName(), QStringLiteral("/dev/ttyS1"));
    EXPECT_EQ(child<QGroupBox>("GroupBox2")->title(), QStringLiteral(" COM-port : COM-2 "));
    EXPECT_FALSE(w.core.serial.isOpen()) << "restoring the port never opens it";
    EXPECT_EQ(child<QLineEdit>("Edit1")->text(), QStringLiteral("+79001234567"));
    EXPECT_EQ(w.firmwareTab().SoundFile, QStringLiteral("/no/such/file.wav"));
    // File_sound names a path that does not exist: SoundFile keeps it, while the label shows the
    // placeholder instead of the name.
    EXPECT_EQ(child<QLabel>("Label85")->text(), QStringLiteral("____")) << "a missing file is not named";
    EXPECT_TRUE(child<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_TRUE(w.poll().timer().isActive()) << "a restored poll switch starts the poll";
    EXPECT_EQ(w.leftPanel().pollPeriod(), 100) << "the period is clamped to its range";
    EXPECT_EQ(child<QLineEdit>("Edit3")->text(), QStringLiteral("100"));
    EXPECT_EQ(w.poll().timer().interval(), 100000);
    EXPECT_TRUE(w.core.log.timeMarks());
    // Only Form1 in the file: the dialog keeps its design values.
    EXPECT_EQ(w.window().form4()->modemType(), 0);
    EXPECT_EQ(w.window().form4()->callProtocol(), 1);
    EXPECT_EQ(w.window().form4()->intensity(), 200);
    EXPECT_EQ(w.window().form4()->skin().name, QStringLiteral("Topaz (internal)"));

    // The edit happens after start-up and reaches the file only through close. Close also writes
    // UD1 as the clamped 100 rather than the 250 that was read.
    child<QLineEdit>("Edit1")->setText(QStringLiteral("123"));
    w.window().close();
    const IniFile saved = IniFile::load(appDir.filePath(QStringLiteral("INI/5099.ini")));
    EXPECT_EQ(saved.readString(QStringLiteral("Form1"), QStringLiteral("Edit1Text"), {}),
              QStringLiteral("123"));
    EXPECT_EQ(saved.readInteger(QStringLiteral("Form1"), QStringLiteral("NoCOM"), 0), 2);
    EXPECT_EQ(saved.readInteger(QStringLiteral("Form1"), QStringLiteral("UD1"), 0), 100);
    EXPECT_EQ(saved.readString(QStringLiteral("Form4"), QStringLiteral("Edit1Text"), {}),
              QString::number(listenPort));
    EXPECT_EQ(saved.readInteger(QStringLiteral("Form4"), QStringLiteral("SpEd2"), 0), 200);
    // None of the seven sChBox keys was in the file, so each one saved here comes from the dialog
    // itself.
    for (int k = 1; k <= 7; ++k)
        EXPECT_TRUE(saved.contains(QStringLiteral("Form4"), QStringLiteral("sChBox%1").arg(k)));
}

// A socket already bound to the configured port makes listening fail. One box is shown, the rest
// of start-up still runs, and accepting the dialog again after the port is freed starts listening.
TEST_F(MainWindowTest, RefusedListeningPortLeavesTheToolRunning) {
    // It is held in a unique_ptr so it can be closed partway through the test, which frees the
    // port for the dialog's second try.
    auto squatter = std::make_unique<ListeningSocket>();
    ASSERT_TRUE(squatter->isValid());
    writeSettings("[Form4]\r\nEdit1Text=" + QByteArray::number(squatter->port()) + "\r\n");
    Tool& w = open();
    ASSERT_EQ(shownBoxes.size(), 1);
    EXPECT_FALSE(w.core.tcp.isListening());
    EXPECT_EQ(child<QTabWidget>("PageControl1")->currentIndex(), 0) << "the rest of the start-up ran";
    squatter.reset();
    w.window().form4()->setPortText(QString::number(listenPort));
    EXPECT_TRUE(w.window().form4()->closeRequest());
    EXPECT_TRUE(w.core.tcp.isListening()) << "the next successful activation listens again";
}

TEST_F(MainWindowTest, SettingsDialogPortValidation) {
    writeSettings(portSection());
    Tool& w = open();
    TForm4* dialog = w.window().form4();
    // Each bad text gets the same box and brings the Server tab, at index 1, to the front. 0 and
    // 65536 lie outside 1 to 65535, the empty text has no number, and 77x8 is not a number.
    for (const char* bad : {"0", "65536", "", "77x8"}) {
        shownBoxes.clear();
        // Index 0 is set before each try, so arriving at index 1 shows that the dialog switched
        // tabs itself.
        dialog->pages()->setCurrentIndex(0);
        dialog->setPortText(QString::fromLatin1(bad));
        EXPECT_FALSE(dialog->closeRequest()) << bad;
        EXPECT_EQ(shownBoxes, QStringList{QStringLiteral("Ошибка в номере порта сокета (от 1 до 65535) ! ")});
        EXPECT_EQ(dialog->pages()->currentIndex(), 1) << "the Server tab comes to the front";
    }
    // The parser is called directly and accepts the lower bound when given nullptr as its second
    // argument.
    EXPECT_TRUE(TForm4::parsePort(QStringLiteral("1"), nullptr));
    dialog->setPortText(QString::number(listenPort));
    EXPECT_TRUE(dialog->closeRequest());
    EXPECT_TRUE(w.core.tcp.isListening());
}

// The password is taken on Return in Edit2. A trailing space or another word leaves six tabs, the
// exact text adds the seventh tab and makes it current, and entering it again adds nothing.
TEST_F(MainWindowTest, PasswordRevealsTheFirmwareTab) {
    writeSettings(portSection());
    Tool& w = open();
    auto* tabs = child<QTabWidget>("PageControl1");
    auto* password = w.window().form4()->findChild<QLineEdit*>(QStringLiteral("Edit2"));
    ASSERT_TRUE(password);
    w.window().form4()->setPortText(QString::number(listenPort));
    auto enter = [&](const QString& text) {
        password->setText(text);
        // Return is delivered to the field directly as an event, so the check does not depend on
        // which window has the focus.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(password, &press);
    };
    enter(TForm4::FirmwarePassword + QStringLiteral(" "));
    EXPECT_EQ(tabs->count(), 6);
    enter(QStringLiteral("Quelbrastifon"));
    EXPECT_EQ(tabs->count(), 6);
    enter(TForm4::FirmwarePassword);
    ASSERT_EQ(tabs->count(), 7);
    EXPECT_EQ(tabs->tabText(6), QStringLiteral("  ПО"));
    EXPECT_EQ(tabs->currentIndex(), 6);
    enter(TForm4::FirmwarePassword);
    EXPECT_EQ(tabs->count(), 7) << "revealed once";
    EXPECT_EQ(password->text(), TForm4::FirmwarePassword) << "the typed text is not cleared";
}

TEST_F(MainWindowTest, HiddenFirmwareTabIsNotAnnounced) {
    writeSettings(portSection());
    Tool& w = open();
    auto* tabs = child<QTabWidget>("PageControl1");
    // Reads the tab names as assistive technology receives them, trimmed because the caption
    // begins with spaces. The hidden tab must not be among them until showFirmwareTab.
    const auto announced = [&] {
        QStringList names;
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs->tabBar());
        for (int i = 0; i < bar->childCount(); ++i)
            names << bar->child(i)->text(QAccessible::Name).trimmed();
        return names;
    };
    EXPECT_FALSE(announced().contains(QStringLiteral("ПО"))) << announced().join(u'|').toStdString();
    w.window().showFirmwareTab();
    EXPECT_TRUE(announced().contains(QStringLiteral("ПО"))) << announced().join(u'|').toStdString();
}

TEST_F(MainWindowTest, KeyboardSwitchesTabsFromAnywhereAndMenuHasMnemonics) {
    writeSettings(portSection());
    Tool& w = open();
    w.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window()));
    auto* tabs = child<QTabWidget>("PageControl1");
    // The focus in the operation log of the left panel, outside the page control.
    auto* log = child<QPlainTextEdit>("RichEdit1");
    log->setFocus();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int tab;
    } steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_PageDown, Qt::ControlModifier, 2},
        {Qt::Key_PageUp, Qt::ControlModifier, 1},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0},
        {Qt::Key_PageUp, Qt::ControlModifier, 5}, // round from the first to the last
        {Qt::Key_PageDown, Qt::ControlModifier, 0},
    };
    for (const auto& step : steps) {
        // Each key goes to whatever holds the focus at that moment. If a step moved the focus, the
        // next key would land elsewhere, and the check after the loop would catch it.
        QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
        EXPECT_EQ(tabs->currentIndex(), step.tab) << int(step.key);
    }
    EXPECT_EQ(QApplication::focusWidget(), log) << "switching tabs leaves the focus where it was";

    QStringList menus;
    for (QAction* a : w.window().menuBar()->actions())
        menus << a->text();
    // The menu texts keep their & mnemonic marks, while the accessible name of the first menu
    // drops the mark.
    EXPECT_EQ(menus, (QStringList{QStringLiteral("&Файл"), QStringLiteral("&Настройка"),
                                  QStringLiteral("&Тренды")}));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.window().menuBar());
    ASSERT_EQ(bar->childCount(), 3);
    EXPECT_EQ(bar->child(0)->text(QAccessible::Name), QStringLiteral("Файл")) << "read without the mark";
}

TEST_F(MainWindowTest, SettingsDialogShowsEveryTabTitleWhole) {
    writeSettings(portSection());
    Tool& w = open();
    TForm4* dialog = w.window().form4();
    // The dialog is shown and events are processed so the tab bar has laid out its tab rectangles
    // before they are measured.
    dialog->show();
    QCoreApplication::processEvents();
    const QTabBar* bar = dialog->pages()->tabBar();
    ASSERT_EQ(bar->count(), 5);
    for (int i = 0; i < bar->count(); ++i) {
        const std::string title = bar->tabText(i).toStdString();
        EXPECT_LE(bar->tabRect(i).right(), bar->width()) << title;
        // Each tab must end inside the bar and be at least as wide as its title drawn in the bar's
        // font, so no title is cut or pushed out of view.
        EXPECT_GE(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance(bar->tabText(i))) << title;
    }
    dialog->hide();
}

TEST_F(MainWindowTest, LookAndLogControls) {
    writeSettings(portSection());
    Tool& w = open();
    // Intensity 100 gives the skin a saturation of 0. Below, palettes for the same skin name
    // differ when the second value is 0 rather than 120, and a third value of -100 gives a window
    // colour with no hsv saturation.
    w.window().form4()->setIntensity(100);
    EXPECT_EQ(w.window().form4()->skin().saturation, 0);
    w.window().form4()->setSkinIndex(1);
    EXPECT_EQ(w.window().form4()->skin().name, QStringLiteral("Android OS (internal)"));
    EXPECT_NE(skinPalette({QStringLiteral("Topaz (internal)"), 0, 100}).window().color(),
              skinPalette({QStringLiteral("Topaz (internal)"), 120, 100}).window().color());
    EXPECT_EQ(skinPalette({QStringLiteral("Topaz (internal)"), 0, -100}).window().color().hsvSaturation(), 0);

    w.core.log.serialSent("ZVK+VT?");
    // BitBtn9 empties the log box, even straight after an entry has been written.
    child<QPushButton>("BitBtn9")->click();
    EXPECT_TRUE(child<QPlainTextEdit>("RichEdit1")->toPlainText().isEmpty());
    child<QPushButton>("sBitBtn22")->click();
    EXPECT_TRUE(w.ui().form2()->isVisible());
    EXPECT_EQ(w.ui().form2()->windowTitle(), QStringLiteral("   Ход выполнения ..."));
    // Cancel sets the engine's AbortRequested and leaves the progress window shown.
    w.ui().form2()->cancelButton()->click();
    EXPECT_TRUE(w.core.engine.AbortRequested);
    EXPECT_TRUE(w.ui().form2()->isVisible()) << "Cancel does not close the window";
}

TEST_F(MainWindowTest, EveryControlHasAnAccessibleName) {
    writeSettings(portSection());
    Tool& w = open();
    QStringList unnamed;
    const QList<QWidget*> widgets = w.window().findChildren<QWidget*>();
    for (QWidget* c : widgets) {
        // A control here is a button, line edit, spin box or item view that can take the focus.
        // The failure message lists objectName:className for each control that has no accessible
        // name.
        const bool control = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                             qobject_cast<QAbstractSpinBox*>(c) || qobject_cast<QAbstractItemView*>(c);
        if (control && c->accessibleName().isEmpty() && c->focusPolicy() != Qt::NoFocus)
            unnamed << c->objectName() + QStringLiteral(":") +
                           QString::fromLatin1(c->metaObject()->className());
    }
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QLatin1Char(' ')).toStdString();
    // The clock text is hours and minutes, zero-padded, then day.month.year with two-digit day and
    // month, joined by a slash with a space on each side.
    EXPECT_EQ(TForm1::clockText(QDateTime(QDate(2012, 4, 3), QTime(9, 5))),
              QStringLiteral("09:05 / 03.04.2012"));
}

TEST_F(MainWindowTest, StatusPanelOneIsReadOutAsItsCurrentText) {
    writeSettings(portSection());
    Tool& w = open();
    auto* panel = child<QLabel>("StatusBar1Panel1");
    const auto spoken = [&] { return QAccessible::queryAccessibleInterface(panel)->text(QAccessible::Name); };
    TcpClient controller(listenPort);
    // The controller answers the status and timeouts queries. Once the link is polled, the panel's
    // accessible name has to follow its text, first the poll status and then the outcome of
    // sBitBtn15.
    controller.onLine = [&](const QByteArray& line) {
        if (line == "ZVK+TS?")
            controller.send(BlockBuilder().version(20, 20, 1).reply() + "\r\n");
        else if (line == "ZVK+VT?")
            controller.send(AddCRC("VT=1E3C78") + "\r\n");
    };
    ASSERT_TRUE(pumpUntil([&] { return w.window().statusPanelText(1) == Connection::TcpPolled; }));
    EXPECT_EQ(spoken(), Connection::TcpPolled);

    // The outcome of an operation replaces it, for the ear as for the eye.
    child<QPushButton>("sBitBtn15")->click();
    EXPECT_EQ(w.window().statusPanelText(1), QStringLiteral(" Значения таймаутов успешно считаны."));
    EXPECT_EQ(spoken(), w.window().statusPanelText(1));
    EXPECT_EQ(child<QLineEdit>("Edit25")->text(), QStringLiteral("30"));
}

// --- Allowed controller addresses ---------------------------------------------------------------

namespace {

// The start of the log entry for a refused connection. The address follows it, so counting this
// text plus an address counts the refusals of that host.
const QString Refused = QStringLiteral("Отклонено подключение с адреса не из списка разрешённых: IP=");

} // namespace

TEST_F(MainWindowTest, SettingsDialogRefusesABadAllowListAndSavesAGoodOne) {
    writeSettings(portSection());
    Tool& w = open();
    TForm4* dialog = w.window().form4();
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("EditAllow"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->accessibleName(), QStringLiteral("Разрешённые адреса:"));
    // Counts both acceptance signals, so a refused dialog must emit neither the list nor the port.
    int applied = 0;
    QObject::connect(dialog, &TForm4::allowListAccepted, dialog, [&] { ++applied; });
    QObject::connect(dialog, &TForm4::listeningPortAccepted, dialog, [&] { ++applied; });
    dialog->show();

    // Each bad list pairs the typed text with the entry the box must name: an octet over 255, a
    // host name, and a prefix longer than the 32 bits of an IPv4 address.
    const std::pair<const char*, const char*> bad[] = {
        {"10.0.0.0/8, 10.0.0.300", "10.0.0.300"},
        {"192.168.5.17 controller-7", "controller-7"},
        {"10.0.0.0/40", "10.0.0.0/40"},
    };
    for (const auto& [text, entry] : bad) {
        shownBoxes.clear();
        dialog->pages()->setCurrentIndex(0);
        field->setText(QString::fromLatin1(text));
        EXPECT_FALSE(dialog->closeRequest()) << text;
        EXPECT_EQ(shownBoxes, QStringList{TForm4::AllowListError + QString::fromLatin1(entry)});
        EXPECT_EQ(dialog->pages()->currentIndex(), 1) << "the Server tab comes to the front";
        EXPECT_TRUE(dialog->isVisible());
    }
    EXPECT_EQ(applied, 0) << "neither the list nor the port reaches the link";
    EXPECT_TRUE(w.core.tcp.allowList().isEmpty());

    const QString good = QStringLiteral("10.0.0.0/255.0.0.0; 127.0.0.1");
    field->setText(good);
    EXPECT_TRUE(dialog->closeRequest());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(w.core.tcp.allowList().text(), QStringLiteral("10.0.0.0/8, 127.0.0.1"));
    EXPECT_TRUE(w.core.tcp.isListening());

    w.window().close();
    const IniFile saved = IniFile::load(appDir.filePath(QStringLiteral("INI/5099.ini")));
    EXPECT_EQ(saved.readString(QStringLiteral("Form4"), QStringLiteral("AllowedPeers"), {}), good)
        << "the engineer's own text is kept, not its normal form";
}

TEST_F(MainWindowTest, StoredAllowListKeepsStrangersOffTheControllersLink) {
    writeSettings(portSection() + "AllowedPeers=127.0.0.1\r\n");
    Tool& w = open();
    EXPECT_TRUE(shownBoxes.isEmpty());
    EXPECT_EQ(w.window().form4()->allowText(), QStringLiteral("127.0.0.1"));
    TcpClient controller(listenPort);
    controller.answerStatus(BlockBuilder().version(20, 20, 1).reply() + "\r\n");
    ASSERT_TRUE(pumpUntil([&] { return w.window().statusPanelText(1) == Connection::TcpPolled; }));

    // Let in, a host that connects and leaves would end the controller's link.
    for (int i = 0; i < 3; ++i) {
        // The stranger sends a status query as soon as it connects, to show that nothing is
        // answered before the tool closes it.
        TcpClient stranger(listenPort, "127.0.0.2", "ZVK+TS?\r\n");
        EXPECT_TRUE(stranger.waitClosedByTool());
        EXPECT_TRUE(stranger.received.isEmpty());
    }
    // Waits twice the client connect delay, so any late handling of the strangers would have had
    // time to show in the link state.
    pump(2 * Connection::ClientConnectDelayMs);
    EXPECT_TRUE(w.core.state.LinkUp());
    EXPECT_TRUE(w.core.state.TcpLinkUp());
    EXPECT_EQ(w.core.tcp.clientCount(), 1);
    EXPECT_EQ(w.window().statusPanelText(1), Connection::TcpPolled);
    auto* log = child<LogWidget>("RichEdit1");
    log->flushPending();
    EXPECT_EQ(log->toPlainText().count(Refused + QStringLiteral("127.0.0.2")), 1);
}

// An engineer connected to remote controllers opens the settings: the password, an unchanged port
// and the same list keep every link; a narrower list ends only the clients it refuses; another port
// starts listening there, which ends them all.
TEST_F(MainWindowTest, SettingsDialogKeepsTheClientsUnlessThePortOrTheListSaysOtherwise) {
    writeSettings(portSection());
    Tool& w = open();
    TForm4* dialog = w.window().form4();
    // The two clients come from different loopback addresses, so a narrower list can refuse one
    // and keep the other.
    TcpClient first(listenPort, "127.0.0.1");
    first.answerStatus(BlockBuilder().version(20, 20, 1).reply() + "\r\n");
    TcpClient second(listenPort, "127.0.0.2");
    second.answerStatus(BlockBuilder().version(20, 20, 1).reply() + "\r\n");
    ASSERT_TRUE(pumpUntil([&] { return w.core.tcp.clientCount() == 2; }));
    ASSERT_TRUE(pumpUntil([&] { return w.window().statusPanelText(1) == Connection::TcpPolled; }));
    auto* log = child<LogWidget>("RichEdit1");
    const auto logCount = [&](const QString& text) {
        log->flushPending();
        return log->toPlainText().count(text);
    };
    const QString listening = u"Прослушивание порта %1"_s.arg(listenPort);
    EXPECT_EQ(logCount(listening), 1);

    // The firmware password closes the dialog with the port unchanged.
    auto* password = dialog->findChild<QLineEdit*>(u"Edit2"_s);
    password->setText(TForm4::FirmwarePassword);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(password, &enter);
    EXPECT_TRUE(w.window().firmwareTabShown());
    // The pump gives any restart of listening time to happen. Both clients and the link must still
    // be there, and the listening entry must still appear only once.
    pump(200);
    EXPECT_EQ(w.core.tcp.clientCount(), 2);
    EXPECT_TRUE(w.core.state.LinkUp());
    EXPECT_TRUE(w.core.state.TcpLinkUp());
    EXPECT_EQ(first.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(logCount(listening), 1) << "listening was not restarted";

    // A list without the first client's address ends that client only, noted once.
    dialog->setAllowText(u"127.0.0.2"_s);
    ASSERT_TRUE(dialog->closeRequest());
    EXPECT_TRUE(first.waitClosedByTool());
    pump(200);
    EXPECT_EQ(second.socket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(w.core.tcp.clientCount(), 1);
    EXPECT_EQ(logCount(u"Отключён клиент не из списка разрешённых: IP=127.0.0.1"_s), 1);
    // The shorter text is counted as well, so a disconnect notice for any other address would also
    // break the check.
    EXPECT_EQ(logCount(u"Отключён клиент не из списка разрешённых"_s), 1);
    EXPECT_EQ(logCount(listening), 1);

    // Another port: listening moves there, and the clients of the old one are dropped.
    ListeningSocket next;
    ASSERT_TRUE(next.isValid());
    const quint16 nextPort = next.port();
    // The test binds the new port itself and hands the socket over, so the port is held from the
    // moment it is chosen until the dialog asks for it.
    w.core.tcp.handOverListeningSocket(nextPort, next.release());
    dialog->setPortText(QString::number(nextPort));
    ASSERT_TRUE(dialog->closeRequest());
    EXPECT_TRUE(second.waitClosedByTool());
    EXPECT_EQ(w.core.tcp.boundPort(), nextPort);
    EXPECT_EQ(logCount(u"Прослушивание порта %1"_s.arg(nextPort)), 1);
    TcpClient third(nextPort, "127.0.0.2");
    EXPECT_TRUE(third.waitConnected());
    EXPECT_TRUE(pumpUntil([&] { return w.core.tcp.clientCount() == 1; }));
}

TEST_F(MainWindowTest, UnreadableStoredAllowListLetsNobodyInUntilCorrected) {
    writeSettings(portSection() + "AllowedPeers=127.0.0.1, 127.0.0.300\r\n");
    Tool& w = open();
    EXPECT_EQ(shownBoxes, QStringList{TForm4::AllowListError + QStringLiteral("127.0.0.300")});
    EXPECT_TRUE(w.core.tcp.isListening());
    {
        TcpClient listed(listenPort, "127.0.0.1", "ZVK+TS?\r\n");
        EXPECT_TRUE(listed.waitClosedByTool()) << "the readable entry does not let it in either";
        EXPECT_TRUE(listed.received.isEmpty());
    }
    pump(2 * Connection::ClientConnectDelayMs);
    EXPECT_FALSE(w.core.state.TcpLinkUp());

    w.window().form4()->setAllowText(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(w.window().form4()->closeRequest());
    TcpClient controller(listenPort);
    controller.answerStatus(BlockBuilder().version(20, 20, 1).reply() + "\r\n");
    EXPECT_TRUE(pumpUntil([&] { return w.window().statusPanelText(1) == Connection::TcpPolled; }));
}

// A FIFO chosen in "Открыть снимок" is refused at once with the reason, where a read would freeze
// the window until something wrote to it.
TEST_F(MainWindowTest, FifoChosenAsSnapshotIsRefusedAtOnce) {
    writeSettings(portSection());
    open();
    const QString fifo = appDir.filePath(u"SAVE/fifo.zvkcfg"_s);
    // mkfifo creates a named pipe in SAVE. The hook returns it as the chosen file, and the click
    // must come back within 2000 ms with a box naming the file and the NotRegularFileText reason.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FileDialog::setHook([&](const FileDialog::Request&) { return fifo; });
    QElapsedTimer clock;
    clock.start();
    child<QPushButton>("BtnOpenSnapshot")->click();
    // The hook is cleared right after the click, so no later file dialog is answered with the
    // pipe.
    FileDialog::setHook({});
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(shownBoxes, QStringList{u"Снимок fifo.zvkcfg не открыт: "_s + NotRegularFileText()});
}
