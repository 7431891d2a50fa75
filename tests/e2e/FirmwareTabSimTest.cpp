// The tab "  ПО" against the controller simulator, driven as UI automation drives it: the images
// loaded through the open dialog, the DataFlash written frame by frame and checked by the controller,
// which unmasks the header with the same loader key; the EEPROM read and generated; the presence
// check of the status tab and the adapter's DataFlash check of "Condition-1"; a link dropped mid-write.

#include "SimulatorFixture.h"
#include "app/FileDialog.h"
#include "app/FirmwareTab.h"
#include "app/LeftPanel.h"
#include "app/TForm2.h"
#include "app/TForm8.h"
#include "app/sound/SoundPlayer.h"
#include "firmware/FirmwareService.h"
#include "session/Connection.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>

using namespace zvk;
using namespace zvk::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray loaderKey() {
    QByteArray k(FrameKey::Size, '\0');
    for (int i = 0; i < k.size(); ++i)
        k[i] = char(0x3C + i * 5);
    return k;
}

struct FirmwareTabSimTest : SimulatorTest {
    Tool& connectOverTcp(QStringList simArgs = {}) {
        writeSettings(portSection());
        QDir(appDir.path()).mkpath(u"INI"_s);
        QFile key(appDir.filePath(u"INI/FrameKey.bin"_s));
        EXPECT_TRUE(key.open(QIODevice::WriteOnly));
        key.write(loaderKey());
        key.close();
        Tool& w = open();
        startSim(QStringList{u"--tcp"_s, u"127.0.0.1:%1"_s.arg(listenPort), u"--frame-key"_s,
                             QString::fromLatin1(loaderKey().toHex())} +
                 simArgs);
        EXPECT_TRUE(pumpUntil([&] { return panel1() == Connection::TcpPolled; }, 10000))
            << panel1().toStdString();
        return w;
    }
    QString panel1() const { return tool->window().statusPanelText(1); }
    QWidget* firmwarePage() const { return tool->window().page(TForm1::Firmware); }
    QPushButton* button(const QString& caption) const {
        return named<QPushButton>(firmwarePage(), caption.simplified());
    }
    QString run(QPushButton* button, int timeoutMs = 30000) {
        EXPECT_TRUE(button && button->isEnabled());
        tool->window().setStatusPanel(1, QString());
        if (button)
            button->click();
        pumpUntil([&] { return !panel1().isEmpty() && !tool->core.state.Busy(); }, timeoutMs);
        return panel1();
    }
    QString imageFile(const char* name, int size) {
        const QString path = appDir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 31 + 7);
        f.write(bytes);
        return path;
    }
    // A valid, silent WAVE file (8 kHz, 16-bit mono, no samples).
    QString writeWav() {
        QFile wav(appDir.filePath(u"end.wav"_s));
        EXPECT_TRUE(wav.open(QIODevice::WriteOnly));
        wav.write(QByteArray::fromHex("52494646240000005741564566"
                                      "6d74201000000001000100401f0000803e00000200100064617461"
                                      "00000000"));
        return wav.fileName();
    }
    // The "Open" button of the panel (Panel3 FLASH, Panel4 EEPROM).
    void openImage(const char* panel, const QString& path) {
        FileDialog::setHook([&](const FileDialog::Request& r) {
            EXPECT_TRUE(r.open);
            EXPECT_EQ(r.filter, u"Файлы бинарных прошивок(*.bin)"_s);
            return path;
        });
        named<QPushButton>(child<QWidget>(panel), u"Open"_s)->click();
        FileDialog::setHook({});
    }
};

TEST_F(FirmwareTabSimTest, ImagesWrittenAndCheckedByTheController) {
    Tool& w = connectOverTcp({u"--dfv"_s, u"long"_s});
    QTabWidget* tabs = w.window().pages();
    EXPECT_EQ(tabs->indexOf(firmwarePage()), -1);
    w.window().showFirmwareTab();
    EXPECT_EQ(tabs->currentWidget(), firmwarePage());
    // With the start of the key's SHA-256 (sha256sum INI/FrameKey.bin), to compare with the loader's papers.
    EXPECT_EQ(w.firmwareTab().frameKeyLabel()->text(),
              u"Ключ фрэймов загрузчика: загружен (INI/FrameKey.bin), SHA-256: c0fa94ad"_s);

    openImage("Panel3", imageFile("main.bin", 2000));
    openImage("Panel4", imageFile("ee.bin", 100));
    EXPECT_TRUE(w.firmwareTab().richEdit2()->toPlainText().contains(
        u"Объём, страниц чипа DataFlash ( x 512 byte): 4"_s));
    EXPECT_TRUE(w.firmwareTab().richEdit3()->toPlainText().contains(u"Имя файла: ee.bin"_s));
    EXPECT_EQ(w.firmwareTab().FirmwareFolder, appDir.path());
    EXPECT_EQ(accessibleName(w.firmwareTab().richEdit2()), u"Файл прошивки FLASH:"_s) << "named by its panel";

    // 1 + 8 × (4 + 1) frames.
    EXPECT_EQ(run(button(u"Записать данные в чип DataFlash"_s)), u" Запись прошла успешно."_s);
    EXPECT_EQ(shownBoxes.last(), DataFlashText::WriteConfirm);
    EXPECT_EQ(w.firmwareTab().progressBar()->maximum(), 41);
    EXPECT_EQ(w.firmwareTab().progressBar()->value(), 0);
    EXPECT_TRUE(named<QGroupBox>(&w.leftPanel(), u"CSD-соединение с модулем"_s)->isEnabled());

    EXPECT_EQ(run(button(u"Проверить содержимое чипа DataFlash"_s)),
              u" Байт EEPROM: 100, фрэймов EEPROM: 2"_s);
    EXPECT_EQ(child<QLabel>("Label69")->text(), u" Байт FLASH: 2000, страниц FLASH: 4"_s);

    // The status tab's own presence button and the adapter's check on "Condition-1".
    EXPECT_EQ(run(w.statusTabs().BitBtn3()), u" Чип DataFlash 2 Mbit - OK !!!"_s);
    EXPECT_EQ(accessibleName(w.statusTabs().Label74()), u" Чип DataFlash 2 Mbit - OK !!!"_s);
    EXPECT_EQ(run(named<QPushButton>(w.window().page(TForm1::Condition1), u"Проверить наличие DF"_s)),
              u" Команда выполнена."_s);
    EXPECT_TRUE(w.statusTabs().Label74()->text().isEmpty());
}

TEST_F(FirmwareTabSimTest, EepromReadListedAndGenerated) {
    Tool& w = connectOverTcp();
    w.window().showFirmwareTab();
    QLineEdit* count = named<QLineEdit>(firmwarePage(), u"Считать указанное число байт EEPROMA"_s);
    ASSERT_TRUE(count);
    count->setText(u"40"_s);
    EXPECT_EQ(run(button(u"Считать указанное число байт EEPROMA :"_s)), u" EEPROM успешно считано."_s);
    TForm8* form8 = w.firmwareTab().form8();
    EXPECT_TRUE(form8->isVisible());
    EXPECT_EQ(form8->windowTitle(), u"Read EEPROM"_s);
    const QStringList lines = form8->memo()->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 40);
    EXPECT_TRUE(lines[39].startsWith(u"0039   0x"_s)) << lines[39].toStdString();

    button(u"Сгенерить"_s)->click();
    EXPECT_TRUE(w.firmwareTab().richEdit3()->toPlainText().startsWith(
        u"Полное имя файла: Данные, считанные с EEPROM контроллера\nИмя файла: Данные, считанные с EEPROM "
        u"контроллера\nОбъём, байт: 40"_s))
        << w.firmwareTab().richEdit3()->toPlainText().toStdString();
    EXPECT_EQ(w.firmware().eeprom.bytes().left(40), w.firmware().eepromTools.readout().bytes().left(40));

    count->setText(u"3O"_s);
    button(u"Заменить"_s)->click();
    EXPECT_EQ(shownBoxes.last(), EepromText::BadDigits);
    button(u"Help"_s)->click();
    EXPECT_EQ(w.firmwareTab().richEdit3()->toPlainText().split(u'\n').size(), 12);
}

TEST_F(FirmwareTabSimTest, ALinkDroppedMidWriteEndsItAndFreesTheWindow) {
    Tool& w = connectOverTcp({u"--fault"_s, u"drop:DFP@1"_s});
    w.window().showFirmwareTab();
    openImage("Panel3", imageFile("main.bin", 5000));
    // The link went with the header frame.
    EXPECT_EQ(run(button(u"Записать данные в чип DataFlash"_s)), DataFlashText::Interrupted(1, 81));
    EXPECT_TRUE(w.ui().form2()->memo()->toPlainText().contains(DataFlashText::LinkLost));
    EXPECT_FALSE(w.core.state.Busy());
    EXPECT_FALSE(w.ui().form2()->isVisible());
    EXPECT_TRUE(named<QGroupBox>(&w.leftPanel(), u"Номер SIM-карты модуля"_s)->isEnabled());
    EXPECT_TRUE(button(u"Abort"_s)->isEnabled());
}

// An engineer (or a script) tries to change both images while a write runs: the controls that would
// are off, and whatever happens to the loaded images, every frame goes out of the images as they were
// when the write started, so the controller's loader finds one whole image.
TEST_F(FirmwareTabSimTest, ImagesChangedDuringAWriteDoNotReachTheChip) {
    Tool& w = connectOverTcp({u"--dfv"_s, u"long"_s, u"--fault"_s, u"delay=20:DFP"_s, u"--reconnect-ms"_s,
                              u"100"_s});
    w.window().showFirmwareTab();
    const QString mainPath = imageFile("main.bin", 2048);
    openImage("Panel3", mainPath);
    openImage("Panel4", imageFile("ee.bin", 100));
    const QByteArray flash = fileBytes(mainPath);
    const QByteArray eeprom = fileBytes(appDir.filePath(u"ee.bin"_s));
    const QString smaller = imageFile("small.bin", 700);
    QList<QPushButton*> imageControls;
    for (const char* panel : {"Panel3", "Panel4"})
        imageControls << named<QPushButton>(child<QWidget>(panel), u"Open"_s);
    imageControls << button(u"Сгенерить"_s) << button(u"Заменить"_s);

    bool tried = false;
    int dialogs = 0;
    QTimer meddler;
    QObject::connect(&meddler, &QTimer::timeout, [&] {
        if (tried || w.firmwareTab().progressBar()->value() < 10)
            return; // on page 2 of the FLASH image
        tried = true;
        for (QPushButton* b : imageControls)
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        FileDialog::setHook([&](const FileDialog::Request&) {
            ++dialogs;
            return smaller;
        });
        w.firmwareTab().BitBtn52Click();
        w.firmwareTab().sBitBtn42Click();
        FileDialog::setHook({});
        // What no control can do any more: the images replaced behind the tab's back.
        w.firmware().flash.load(fileBytes(smaller));
        w.firmware().eeprom.load(QByteArray(30, '\x11'));
    });
    meddler.start(5);
    EXPECT_EQ(run(button(u"Записать данные в чип DataFlash"_s)), DataFlashText::Written);
    meddler.stop();
    ASSERT_TRUE(tried);
    EXPECT_EQ(dialogs, 0) << "no image was opened during the write";
    for (QPushButton* b : imageControls)
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();

    // Every frame sent, unmasked with the key, against the images loaded at the start.
    const QByteArray key = loaderKey();
    QList<QByteArray> frames;
    const QRegularExpression request(u"ZVK\\+DFP=([0-7])([0-9A-F]{3})([0-9A-F]{128})"_s);
    for (auto it = request.globalMatch(logText()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        frames << m.captured(0).toLatin1();
    }
    ASSERT_EQ(frames.size(), 1 + 8 * (4 + 1));
    const QByteArray header = QByteArray::fromHex(frames[0].mid(12, 128));
    EXPECT_EQ(quint8(header[22] ^ key[22]), 0x08) << "2 048 bytes in the header";
    EXPECT_EQ(quint8(header[23] ^ key[23]), 0x00);
    EXPECT_EQ(quint8(header[46] ^ key[46]), 100);
    for (int i = 1; i < frames.size(); ++i) {
        const bool isFlash = i <= 32;
        const QByteArray& image = isFlash ? flash : eeprom;
        const int g = isFlash ? i - 1 : i - 33;
        const QByteArray data = QByteArray::fromHex(frames[i].mid(12, 128));
        QByteArray expected(64, '\xFF');
        if (64 * g < image.size()) {
            for (int b = 0; b < 64; ++b)
                expected[b] = char((64 * g + b < image.size() ? image[64 * g + b] : '\xFF') ^ key[b]);
        }
        EXPECT_EQ(data, expected) << "frame " << i;
    }

    // The controller agrees: the sizes and pages of one image, and its loader takes it.
    EXPECT_EQ(run(button(u"Проверить содержимое чипа DataFlash"_s)), u" Байт EEPROM: 100, фрэймов EEPROM: 2"_s);
    EXPECT_EQ(child<QLabel>("Label69")->text(), u" Байт FLASH: 2048, страниц FLASH: 4"_s);
    EXPECT_EQ(run(button(u"Перепрошить МК"_s)), u" Команда выполнена успешно."_s);
    ASSERT_TRUE(pumpUntil([&] { return panel1() == Connection::TcpPolled; }, 10000)) << "back after the reboot";
    EXPECT_EQ(run(button(u"Считать код перезагрузки"_s)), u" Код перезагрузки Morvexa: 00"_s);
}

// Cancel in the progress window during a write asks first; declined, the write goes on; confirmed, it
// stops, and the last line says where and what the chip now holds.
TEST_F(FirmwareTabSimTest, CancelDuringAWriteAsksAndStopsIt) {
    Tool& w = connectOverTcp({u"--fault"_s, u"delay=50:DFP"_s});
    w.window().showFirmwareTab();
    openImage("Panel3", imageFile("main.bin", 2048));
    int step = 0;
    QTimer canceller;
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        const int at = w.firmwareTab().progressBar()->value();
        if ((step == 0 && at >= 5) || (step == 1 && at >= 10)) {
            boxAnswer = step == 0 ? QMessageBox::Cancel : QMessageBox::Ok;
            ++step;
            w.ui().form2()->cancelButton()->click();
        }
    });
    canceller.start(5);
    const QString outcome = run(button(u"Записать данные в чип DataFlash"_s));
    canceller.stop();
    ASSERT_EQ(step, 2);
    EXPECT_EQ(shownBoxes.count(DataFlashText::CancelConfirm), 2);
    EXPECT_TRUE(outcome.startsWith(u" Запись прервана на фрэйме 1"_s)) << outcome.toStdString();
    EXPECT_TRUE(outcome.endsWith(u" из 33: в DataFlash неполный образ, не выполняйте «Перепрошить МК»"_s))
        << outcome.toStdString();
    EXPECT_EQ(w.ui().form2()->memo()->toPlainText().split(u'\n').last(), outcome);
    EXPECT_FALSE(w.core.state.Busy());
    EXPECT_TRUE(button(u"Abort"_s)->isEnabled());
    EXPECT_TRUE(named<QPushButton>(child<QWidget>("Panel3"), u"Open"_s)->isEnabled());
}

// Closing the window while a slow controller takes its time ends the write at once: the tool does
// not stay behind without a window until every frame has had its wait.
TEST_F(FirmwareTabSimTest, ClosingTheWindowEndsAWrite) {
    Tool& w = connectOverTcp({u"--fault"_s, u"delay=3000:DFP"_s});
    w.window().showFirmwareTab();
    openImage("Panel3", imageFile("small.bin", 300));
    int highest = 0;
    QObject::connect(w.firmwareTab().progressBar(), &QProgressBar::valueChanged,
                     [&](int v) { highest = std::max(highest, v); });
    QTimer::singleShot(500, &w.window(), [&] { w.window().close(); });
    button(u"Записать данные в чип DataFlash"_s)->click();
    EXPECT_EQ(highest, 0) << "no frame after the close";
    EXPECT_FALSE(w.core.state.Busy());
}

// With no image loaded the write sends the header frame alone; the end-of-write sound plays only when
// "Сигнал об окончании" is ticked, and a machine without audio is no error.
TEST_F(FirmwareTabSimTest, EndOfWriteSoundFollowsItsSwitch) {
    Tool& w = connectOverTcp();
    w.window().showFirmwareTab();
    const QString wav = writeWav();
    w.firmwareTab().SoundFile = wav;
    w.firmwareTab().SoundModuleFolder = QStringLiteral(ZVK_SOUND_MODULE_DIR);

    EXPECT_EQ(run(button(u"Записать данные в чип DataFlash"_s)), u" Запись прошла успешно."_s);
    EXPECT_EQ(w.firmwareTab().sound(), nullptr);
    named<QCheckBox>(firmwarePage(), u"Сигнал об окончании. Проба :"_s)->setChecked(true);
    EXPECT_EQ(run(button(u"Записать данные в чип DataFlash"_s)), u" Запись прошла успешно."_s);
    ASSERT_NE(w.firmwareTab().sound(), nullptr) << "the sound module was not loaded";
    EXPECT_EQ(w.firmwareTab().sound()->source(), QUrl::fromLocalFile(wav));
}

// The sound module missing from its folder is no error either: the write ends as usual, in silence.
TEST_F(FirmwareTabSimTest, EndOfWriteWithoutTheSoundModule) {
    Tool& w = connectOverTcp();
    w.window().showFirmwareTab();
    w.firmwareTab().SoundFile = writeWav();
    w.firmwareTab().SoundModuleFolder = appDir.path();
    named<QCheckBox>(firmwarePage(), u"Сигнал об окончании. Проба :"_s)->setChecked(true);
    EXPECT_EQ(run(button(u"Записать данные в чип DataFlash"_s)), u" Запись прошла успешно."_s);
    EXPECT_EQ(w.firmwareTab().sound(), nullptr);
}

} // namespace
