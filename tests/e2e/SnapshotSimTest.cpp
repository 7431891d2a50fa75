// Snapshots of the tab "Конфигурирование" against the controller simulator, driven by the names a
// screen reader gives the controls: every group read in one operation, a snapshot saved, the
// controller changed, the snapshot compared with it and written back.

#include "Files.h"
#include "SimulatorFixture.h"
#include "app/ConfigTab.h"
#include "app/FileDialog.h"
#include "app/SnapshotDialog.h"
#include "app/TForm2.h"
#include "session/Connection.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>

using namespace zvk;
using namespace zvk::test;
using namespace Qt::StringLiterals;

namespace {

// The group captions double as the accessible names of the group boxes on the page and of the tick
// boxes in the snapshot dialog, so one string finds a group in either place.
const QString Timeouts = u"Настройка времён и таймаутов"_s;
const QString Voltages = u"Напряжения: пороги и гистерезисы"_s;
const QString Rectifier = u"Тип ИВП"_s;
const QString ModbusTimeout = u"Настройка таймаута ModBus"_s;

// Drives the tab "Конфигурирование" only through accessible names; each helper below expects
// exactly one match, so an ambiguous or renamed caption fails the test at the helper rather than
// later.
struct SnapshotSimTest : SimulatorTest {
    // The settings must be written before open() so the tool listens on listenPort when the
    // simulator dials in; the wait is an EXPECT, so a slow connection is reported but the test
    // still runs on.
    Tool& connectOverTcp(QStringList simArgs = {}) {
        writeSettings(portSection());
        Tool& w = open();
        startSim(QStringList{u"--tcp"_s, u"127.0.0.1:%1"_s.arg(listenPort)} + simArgs);
        // Up to 10 s for panel 1 to show the TCP-polled text, which is the sign that the first
        // poll after the dial-in has finished.
        EXPECT_TRUE(pumpUntil([&] { return panel1() == Connection::TcpPolled; }, 10000));
        return w;
    }
    QString panel1() const { return tool->window().statusPanelText(1); }
    QWidget* page() const { return tool->window().page(TForm1::Configuration); }
    // When named finds no button, it records a failed expectation and returns nullptr, so the
    // click is skipped instead of crashing the run.
    void click(const QString& caption) const {
        if (QPushButton* b = named<QPushButton>(page(), caption))
            b->click();
    }
    QGroupBox* group(const QString& caption) const { return named<QGroupBox>(page(), caption); }
    // The search is limited to the group so that a label repeated in another group does not count
    // as a second match.
    QLineEdit* field(const QString& groupCaption, const QString& label) const {
        return named<QLineEdit>(group(groupCaption), label);
    }
    // Changes the controller through the group's own write button.
    void writeGroup(const QString& caption) const {
        // Each group has its own write button, and all of them share the accessible name
        // ConfigTab::WriteHint, so the search must be limited to one group.
        named<QPushButton>(group(caption), ConfigTab::WriteHint)->click();
    }
    QString progressText() const { return tool->ui().form2()->memo()->toPlainText(); }
    // Only *.zvkcfg files in SAVE are counted; before any save the list is empty.
    QStringList snapshotFiles() const {
        return QDir(appDir.filePath(u"SAVE"_s)).entryList({u"*.zvkcfg"_s}, QDir::Files);
    }
    // The hook answers the open dialog in place of the engineer and checks that the dialog starts
    // in SAVE; it is reset after the click so that no later dialog gets this path.
    void openSnapshot(const QString& path) {
        FileDialog::setHook([&](const FileDialog::Request& r) {
            EXPECT_TRUE(r.open);
            EXPECT_EQ(QDir(r.folder), QDir(appDir.filePath(u"SAVE"_s)));
            return path;
        });
        click(u"Открыть снимок"_s);
        FileDialog::setHook({});
    }
    // The result can be null; each caller asserts on it before use.
    SnapshotDialog* compare() {
        click(u"Сравнить с блоком"_s);
        SnapshotDialog* d = tool->configTab().snapshotDialog();
        EXPECT_TRUE(d && d->isVisible());
        return d;
    }
    QString header(SnapshotDialog* d) const {
        return accessibleName(d->findChild<QLabel*>(u"SnapshotHeader"_s));
    }
    QCheckBox* tick(SnapshotDialog* d, const QString& caption) const { return named<QCheckBox>(d, caption); }
    // After any read, write or cancel: the tool is not busy, the progress window is hidden and no
    // exchange holds the line.
    void expectConsistent() const {
        EXPECT_FALSE(tool->core.state.Busy());
        EXPECT_FALSE(tool->ui().form2()->isVisible());
        EXPECT_FALSE(tool->core.engine.lineInUse());
    }
};

} // namespace

TEST_F(SnapshotSimTest, SavedChangedComparedRestoredAndComparedAgain) {
    Tool& w = connectOverTcp();

    // Every group in one operation, a line for each in the progress window.
    click(u"Считать всё"_s);
    // All 18 groups in the catalogue were read in one operation.
    EXPECT_EQ(panel1(), u" Считано групп: 18 из 18"_s);
    EXPECT_TRUE(
        progressText().contains(u" Настройка времён и таймаутов: Значения таймаутов успешно считаны."_s));
    EXPECT_TRUE(progressText().contains(u" IMEI GSM-модуля: Все параметры успешно считаны."_s));
    EXPECT_EQ(field(Timeouts, u"Время ожидания CONNECT (в CSD) :"_s)->text(), u"60"_s);
    expectConsistent();

    click(u"Сохранить снимок"_s);
    const QStringList files = snapshotFiles();
    ASSERT_EQ(files.size(), 1);
    // The file name begins with the connected controller's ID and a dash.
    EXPECT_TRUE(files[0].startsWith(w.core.statusView.ControllerId + u"-"_s)) << files[0].toStdString();
    const QString path = appDir.filePath(u"SAVE/"_s + files[0]);
    EXPECT_EQ(panel1(), u" Снимок сохранён: "_s + QDir::toNativeSeparators(path));

    // The controller is changed in two groups; the snapshot gets a third value that its group refuses.
    field(Timeouts, u"Время ожидания CONNECT (в CSD) :"_s)->setText(u"61"_s);
    // The controller now holds 61 in the timeouts group, while the snapshot still holds 60.
    writeGroup(Timeouts);
    named<QRadioButton>(group(Rectifier), u"Huawei"_s)->click();
    writeGroup(Rectifier);
    // Edit10 is raised from 250 to 310 in the file itself, past the 300 V limit, so the voltages
    // group will refuse this value when the snapshot is opened.
    QByteArray file = fileBytes(path);
    ASSERT_TRUE(file.contains("\nEdit10=250\n"));
    file.replace("\nEdit10=250\n", "\nEdit10=310\n");
    ASSERT_TRUE(writeFileBytes(path, file));

    // Cleared so that only the message boxes shown by opening the snapshot are counted.
    shownBoxes.clear();
    openSnapshot(path);
    ASSERT_EQ(shownBoxes.size(), 1);
    EXPECT_TRUE(shownBoxes[0].contains(
        u"группа \"Напряжения: пороги и гистерезисы\": Ошибка! Пороги AC не должны быть выше 300 В !"_s))
        << shownBoxes[0].toStdString();
    // Opening the snapshot loads its values into the page, so the field shows the saved 60 and not
    // the controller's 61.
    EXPECT_EQ(field(Timeouts, u"Время ожидания CONNECT (в CSD) :"_s)->text(), u"60"_s)
        << "the snapshot's value";
    EXPECT_EQ(accessibleName(page()->findChild<QLabel*>(u"LabelSnapshot"_s)), u"Снимок: "_s + files[0]);

    SnapshotDialog* d = compare();
    ASSERT_TRUE(d);
    // Three differences: the CONNECT time (60 against 61), the rectifier type (changed to Huawei)
    // and the refused voltage value (310 against 250).
    EXPECT_EQ(header(d), u"Различий: 3"_s);
    EXPECT_TRUE(tick(d, Timeouts)->isChecked());
    EXPECT_TRUE(tick(d, Voltages)->isChecked());
    EXPECT_TRUE(tick(d, Rectifier)->isChecked());
    EXPECT_FALSE(tick(d, ModbusTimeout)->isChecked()) << "no difference";
    EXPECT_FALSE(
        tick(d, u"Режим работы конфигурационного порта контроллера (связь прервётся, пишется последней)"_s)
            ->isChecked());
    // Comparing reads the controller back into the page, so the field now shows 61.
    EXPECT_EQ(field(Timeouts, u"Время ожидания CONNECT (в CSD) :"_s)->text(), u"61"_s)
        << "the controller's value";
    // With "Только различия" set, only the three differing rows stay visible.
    named<QCheckBox>(d, u"Только различия"_s)->click();
    int shownRows = 0;
    for (int r = 0; r < d->table()->rowCount(); ++r)
        shownRows += d->table()->isRowHidden(r) ? 0 : 1;
    EXPECT_EQ(shownRows, 3);
    named<QPushButton>(d, u"Копировать"_s)->click();
    const QString copied = QApplication::clipboard()->text();
    // The copied text is tab-separated and starts with the header line; a row marked "*" differs
    // and an unmarked row (120 against 120) is equal.
    EXPECT_TRUE(copied.startsWith(u"Различий: 3\n\tГруппа\tПоле\tСнимок\tБлок\n"_s));
    EXPECT_TRUE(
        copied.contains(u"\n*\tНастройка времён и таймаутов\tВремя ожидания CONNECT (в CSD) :\t60\t61\n"_s));
    EXPECT_TRUE(copied.contains(
        u"\n\tНастройка времён и таймаутов\tВремя безопросного поддержания CSD-соединения :\t120\t120\n"_s));

    // One confirmation lists the groups; the refused group is not sent, the others are written.
    shownBoxes.clear();
    // Restore asks once; the answer comes from the fixture's boxAnswer.
    named<QPushButton>(d, u"Восстановить"_s)->click();
    // The snapshot's other groups are marked as skipped, the identity among them.
    ASSERT_EQ(shownBoxes.size(), 1);
    EXPECT_TRUE(shownBoxes[0].startsWith(u"Записать в блок группы настроек из снимка?\n\n- Настройка времён и "
                                         u"таймаутов\n- Напряжения: пороги и гистерезисы\n- Тип ИВП\n\n"
                                         u"Не будут записаны:\n- Температура: аппаратный шкаф (не отмечена)\n"_s))
        << shownBoxes[0].toStdString();
    EXPECT_TRUE(shownBoxes[0].contains(u"\n- Настройка таймаута ModBus (не отмечена)\n"_s));
    EXPECT_TRUE(shownBoxes[0].contains(u"\n- ID блока (EEPROM) (не отмечена)"_s));
    EXPECT_FALSE(shownBoxes[0].contains(u"другого контроллера"_s));
    // The refused voltages group is counted among the ticked groups but is never sent, which is
    // why no "ZVK+PGU=" appears in the log.
    EXPECT_EQ(panel1(), u" Записано групп: 2 из 3; не записаны: Напряжения: пороги и гистерезисы"_s);
    EXPECT_TRUE(progressText().contains(
        u" Напряжения: пороги и гистерезисы: Ошибка! Пороги AC не должны быть выше 300 В !"_s));
    EXPECT_FALSE(logText().contains(u"ZVK+PGU="_s));
    // The page holds the value that was written, the snapshot's 60.
    EXPECT_EQ(field(Timeouts, u"Время ожидания CONNECT (в CSD) :"_s)->text(), u"60"_s) << "what was written";
    expectConsistent();

    // Only the refused value still differs.
    d = compare();
    ASSERT_TRUE(d);
    EXPECT_EQ(header(d), u"Различий: 1"_s);
    EXPECT_TRUE(w.core.state.LinkUp());
}

TEST_F(SnapshotSimTest, CancelStopsReadingAndAGroupNotReadIsNeverWritten) {
    // The simulator leaves the Modbus timeout unanswered: its read waits until Cancel.
    connectOverTcp({u"--fault"_s, u"no-reply:MB"_s});
    const QString path = appDir.filePath(u"mine.zvkcfg"_s);
    // The file's controller ID, 12345678, is the ID the connected simulator reports in the
    // other-controller test, so no other-controller warning is expected here; the snapshot holds
    // the VT and MB groups only.
    ASSERT_TRUE(writeFileBytes(path, "[zvkcfg]\nformat=1\ncontroller=12345678\n"
                                     "[VT]\nEdit25=40\nEdit27=60\nEdit28=120\n"
                                     "[MB]\nEdit2=1389\n"));
    openSnapshot(path);
    // No group refuses these values, so opening shows no message box.
    EXPECT_TRUE(shownBoxes.isEmpty()) << shownBoxes.value(0).toStdString();

    bool pressed = false;
    QTimer cancel;
    // Presses Cancel once, at the moment the MB query is in the log and still waiting for its
    // reply; the pressed flag stops a second click on a later tick.
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (!pressed && tool->core.engine.requestOutstanding() && logText().contains(u"ZVK+MB?"_s)) {
            pressed = true;
            tool->ui().form2()->cancelButton()->click();
        }
    });
    cancel.start(20);
    // The timer fires while compare's read is still running, so that read must process events
    // while it waits.
    SnapshotDialog* d = compare();
    cancel.stop();
    ASSERT_TRUE(pressed);
    // Seven groups were read before the unanswered MB query; the read stopped there and marked
    // itself as interrupted.
    EXPECT_EQ(panel1(), u" Считано групп: 7 из 18 (прервано)"_s);
    EXPECT_TRUE(progressText().contains(u" Настройка таймаута ModBus: Прервано"_s));
    // No query for a later group appears, so nothing more was sent after Cancel.
    EXPECT_FALSE(logText().contains(u"ZVK+SRVAPN?"_s)) << "nothing read after Cancel";
    expectConsistent();

    ASSERT_TRUE(d);
    // The header also counts the unread group apart from the differences.
    EXPECT_EQ(header(d), u"Различий: 1; групп не считано: 1"_s);
    EXPECT_TRUE(tick(d, Timeouts)->isChecked());
    // The tick of an unread group is disabled; setting it from code checks that restore still
    // leaves the group out.
    EXPECT_FALSE(tick(d, ModbusTimeout)->isEnabled());
    tick(d, ModbusTimeout)->setChecked(true); // even forced, it is not written
    shownBoxes.clear();
    named<QPushButton>(d, u"Восстановить"_s)->click();
    // The MB group is listed as not read from the controller, not as unticked.
    EXPECT_EQ(shownBoxes, QStringList{u"Записать в блок группы настроек из снимка?\n\n- Настройка времён и "
                                      u"таймаутов\n\nНе будут записаны:\n- Настройка таймаута ModBus (не "
                                      u"считана из блока)"_s});
    EXPECT_EQ(panel1(), u" Записано групп: 1 из 1"_s);
    EXPECT_FALSE(logText().contains(u"ZVK+MB="_s));
    expectConsistent();
}

// A snapshot holds only the groups whose values came from the controller, a snapshot or the
// engineer: saved before any read it is refused; saved after reading four groups it holds those four,
// and written back it writes those four only. Opened, it empties the groups it does not hold.
TEST_F(SnapshotSimTest, ASnapshotHoldsAndRestoresOnlyWhatWasRead) {
    // Saving with nothing read, opened or typed in is refused with one message box, and no file is
    // written.
    connectOverTcp();
    const QString connectTime = u"Время ожидания CONNECT (в CSD) :"_s;
    shownBoxes.clear();
    click(u"Сохранить снимок"_s);
    EXPECT_EQ(shownBoxes, QStringList{u"Нет значений для снимка: считайте группы из блока."_s});
    EXPECT_TRUE(snapshotFiles().isEmpty());

    const QString modes = u"Настройки"_s;
    // Each group is read with its own read button, which carries the shared accessible name
    // ConfigTab::ReadHint.
    for (const QString& caption : {Timeouts, ModbusTimeout, Rectifier, modes})
        named<QPushButton>(group(caption), ConfigTab::ReadHint)->click();
    EXPECT_EQ(tool->configTab().source(Group::VT), ValueSource::Read);
    // A radio button that is checked at start does not count as a value, so KOLAKB has no source
    // and is left out of the snapshot.
    EXPECT_EQ(tool->configTab().source(Group::KOLAKB), ValueSource::None) << "a starting choice is no value";
    click(u"Сохранить снимок"_s);
    ASSERT_EQ(snapshotFiles().size(), 1);
    const QString path = appDir.filePath(u"SAVE/"_s + snapshotFiles()[0]);
    const QByteArray file = fileBytes(path);
    QStringList sections;
    // The section headers are collected in file order: the file header, then the four read groups
    // in the order they were read.
    for (const QByteArray& line : file.split('\n')) {
        if (line.startsWith('['))
            sections << QString::fromLatin1(line);
    }
    EXPECT_EQ(sections, (QStringList{u"[zvkcfg]"_s, u"[VT]"_s, u"[MB]"_s, u"[TIPIVP]"_s, u"[MODES]"_s}));
    // Each section opens with comments giving the group caption and where its values came from.
    EXPECT_TRUE(file.contains("[VT]\n# Настройка времён и таймаутов\n# значения считаны из блока\n"));

    // The controller changes in those four groups, and a fifth group is filled by hand.
    field(Timeouts, connectTime)->setText(u"61"_s);
    writeGroup(Timeouts);
    // The field's label is taken from the group's only line edit, and named then confirms that
    // this name matches just one field.
    named<QLineEdit>(group(ModbusTimeout), accessibleName(group(ModbusTimeout)->findChild<QLineEdit*>()))
        ->setText(u"1389"_s);
    writeGroup(ModbusTimeout);
    named<QRadioButton>(group(Rectifier), u"Huawei"_s)->click();
    writeGroup(Rectifier);
    named<QRadioButton>(group(modes), u"инверсный"_s)->click();
    writeGroup(modes);
    // A choice made by hand marks the group as Edited, which would let it into a snapshot.
    named<QRadioButton>(group(u"Конфигурация аккумуляторных шкафов"_s), u"4 аккумуляторных шкафа"_s)->click();
    EXPECT_EQ(tool->configTab().source(Group::KOLAKB), ValueSource::Edited);

    openSnapshot(path);
    EXPECT_EQ(field(Timeouts, connectTime)->text(), u"60"_s);
    // The snapshot does not hold KOLAKB, so opening it clears the group's radio buttons and the
    // voltages fields.
    EXPECT_EQ(tool->configTab().source(Group::KOLAKB), ValueSource::None) << "not in the snapshot: emptied";
    for (QRadioButton* r : group(u"Конфигурация аккумуляторных шкафов"_s)->findChildren<QRadioButton*>())
        EXPECT_FALSE(r->isChecked()) << r->text().toStdString();
    EXPECT_TRUE(field(Voltages, u"Верхний аварийный порог AC, В:"_s)->text().isEmpty());

    SnapshotDialog* d = compare();
    ASSERT_TRUE(d);
    // Each of the four groups differs once, and the dialog has one Tick_ box for each group the
    // snapshot holds.
    EXPECT_EQ(header(d), u"Различий: 4"_s);
    EXPECT_EQ(d->findChildren<QCheckBox*>(QRegularExpression(u"^Tick_"_s)).size(), 4);
    // Only log text added after this point is checked, so the earlier writes are not counted.
    const qsizetype logBefore = logText().size();
    shownBoxes.clear();
    named<QPushButton>(d, u"Восстановить"_s)->click();
    ASSERT_EQ(shownBoxes.size(), 1);
    EXPECT_EQ(panel1(), u" Записано групп: 4 из 4"_s);
    const QString written = logText().mid(logBefore);
    // Across the whole catalogue, a "ZVK+<name>=" write appears only for the four groups in the
    // snapshot.
    for (const ParameterGroup& g : ParameterCatalogue()) {
        const bool inSnapshot = g.id == Group::VT || g.id == Group::MB || g.id == Group::TIPIVP ||
                                g.id == Group::MODES;
        EXPECT_EQ(written.contains(u"ZVK+"_s + QString::fromLatin1(g.name) + u"="_s), inSnapshot)
            << g.name.toStdString();
    }
    expectConsistent();
}

// Site A's snapshot compared with site B: the header says so in red with both identifiers, the
// identity groups (unit ID, LAN) are never ticked for the engineer, and the restore's question names
// both again; the rest is written, the identity is not.
TEST_F(SnapshotSimTest, AnotherControllersSnapshotKeepsThisControllersIdentity) {
    connectOverTcp();
    const QString path = appDir.filePath(u"site-a.zvkcfg"_s);
    // The snapshot comes from controller 11111111 and holds the timeouts group plus both identity
    // groups, LAN and IMEI_EEPROM.
    ASSERT_TRUE(writeFileBytes(path, "[zvkcfg]\nformat=1\ncontroller=11111111\n"
                                     "[VT]\nEdit25=40\nEdit27=61\nEdit28=120\n"
                                     "[LAN]\nsMaskEdit6=00-1A-2B-3C-4D-99\nsMaskEdit7=255.255.255.000\n"
                                     "sMaskEdit8=192.168.001.001\nsMaskEdit9=192.168.001.051\nsEdit5=7778\n"
                                     "[IMEI_EEPROM]\nsEdit7=11111111\n"));
    openSnapshot(path);
    SnapshotDialog* d = compare();
    ASSERT_TRUE(d);
    const QString warning =
        u"Внимание: снимок другого контроллера! ID в снимке: 11111111, ID подключённого блока: 12345678"_s;
    auto* headerLabel = d->findChild<QLabel*>(u"SnapshotHeader"_s);
    // The warning names both IDs above the count of differences.
    EXPECT_EQ(header(d), warning + u"\nРазличий: 5"_s);
    // The header text is drawn in red, RGB 200, 0, 0.
    EXPECT_EQ(headerLabel->palette().color(headerLabel->foregroundRole()), QColor(200, 0, 0));
    EXPECT_TRUE(tick(d, Timeouts)->isChecked());
    // The captions of the identity groups carry SnapshotDialog::IdentityNote, so they are found
    // under the caption plus that note.
    QCheckBox* lan = tick(d, u"Настройки LAN-интерфейса блока"_s + SnapshotDialog::IdentityNote);
    QCheckBox* id = tick(d, u"ID блока (EEPROM)"_s + SnapshotDialog::IdentityNote);
    ASSERT_TRUE(lan && id);
    EXPECT_FALSE(lan->isChecked());
    EXPECT_FALSE(id->isChecked());
    EXPECT_TRUE(lan->isEnabled()) << "it can still be ticked by hand";

    const qsizetype logBefore = logText().size();
    shownBoxes.clear();
    named<QPushButton>(d, u"Восстановить"_s)->click();
    ASSERT_EQ(shownBoxes.size(), 1);
    // The restore question repeats the warning, and the identity groups are listed as not ticked.
    EXPECT_EQ(shownBoxes[0], warning + u"\n\nЗаписать в блок группы настроек из снимка?\n\n- Настройка времён и "
                                       u"таймаутов\n\nНе будут записаны:\n- Настройки LAN-интерфейса блока (не "
                                       u"отмечена)\n- ID блока (EEPROM) (не отмечена)"_s);
    EXPECT_EQ(panel1(), u" Записано групп: 1 из 1"_s);
    const QString written = logText().mid(logBefore);
    EXPECT_TRUE(written.contains(u"ZVK+VT="_s));
    // The LAN and ID groups from the other site are not written, so this controller keeps its own
    // identity.
    EXPECT_FALSE(written.contains(u"ZVK+LAN="_s));
    EXPECT_FALSE(written.contains(u"ZVK+IMEI_EEPROM="_s));
    expectConsistent();
}
