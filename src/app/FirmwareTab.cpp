/*
 * Builds the firmware tab. It holds the FLASH and EEPROM image panels with their descriptions, the
 * EEPROM byte tools, the end-of-write sound, the DataFlash chip group and the adapter firmware
 * buttons, all above one progress bar. Each button either forwards to a part of FirmwareService
 * (dataFlash, eepromTools, adapterFirmware) or runs the image loading here. The service reports
 * back through the hooks the constructor installs, and these write into this tab's labels,
 * progress bar and buttons. The frame key label is refreshed when the app folder is set, each time
 * the page is shown, and before each DataFlash write. Loading an image and EEPROM generate or
 * replace do nothing while dataFlash reports a write in progress.
 */
#include "app/FirmwareTab.h"

#include "app/Accessibility.h"
#include "app/Controls.h"
#include "app/FileDialog.h"
#include "app/MessageBoxes.h"
#include "app/Modules.h"
#include "app/SettingsTable.h"
#include "app/TForm8.h"
#include "app/sound/SoundPlayer.h"
#include "firmware/FirmwareService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace zvk {

namespace {
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// A description, named by the caption of its panel.
QTextEdit* makeRichEdit(QWidget* parent, const QString& name) {
    // Read-only and without undo, since it only shows text built by describe(). The scroll bar is
    // always present, so the text width stays the same whether or not a description overflows the
    // height.
    auto* e = new QTextEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setUndoRedoEnabled(false);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    e->setMinimumHeight(130);
    return e;
}

// Red and bold through the palette: a style sheet would take the button out of the window's skin.
void makeRedBold(QWidget* w) {
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
    QPalette p = w->palette();
    p.setColor(QPalette::ButtonText, Qt::red);
    w->setPalette(p);
}

// A player from the sound module, or null when the module is not there or not loadable: then there is
// no sound, as on a machine without audio.
std::unique_ptr<SoundPlayer> loadSoundPlayer(const QStringList& folders) {
    // qobject_cast gives null both when no module loads and when the loaded object is not a
    // SoundModule. Either way the result is a null player.
    auto* module = qobject_cast<SoundModule*>(loadModule(QStringLiteral("zvk35sound"), folders));
    return module ? module->createPlayer() : nullptr;
}
} // namespace

FirmwareTab::FirmwareTab(QWidget* page, FirmwareService& service, QWidget* dialogParent, QObject* parent)
    : QObject(parent), m_service(service), m_dialogParent(dialogParent), m_page(page) {
    // All widgets below are placed on content, which sits in a scroll area filling the page.
    QWidget* content = scrollingContent(page, QStringLiteral("firmwareScroll"));
    auto* columns = new QHBoxLayout;

    // Left: the two images, the EEPROM tools and the sound.
    auto* left = new QVBoxLayout;
    auto* panel3 = new QFrame(content);
    panel3->setObjectName(QStringLiteral("Panel3"));
    panel3->setFrameShape(QFrame::StyledPanel);
    auto* label66 = makeLabel(panel3, QStringLiteral("Label66"), QStringLiteral("Файл прошивки FLASH: "));
    label66->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
    auto* bitBtn52 = makeButton(panel3, QStringLiteral("BitBtn52"), QStringLiteral("   Open"));
    // Two buttons read "Open"; the description tells which image each one loads.
    bitBtn52->setAccessibleDescription(label66->text().trimmed());
    auto* flashRow = new QHBoxLayout(panel3);
    flashRow->addWidget(label66);
    flashRow->addWidget(bitBtn52);
    flashRow->addStretch();
    left->addWidget(panel3);
    RichEdit2 = makeRichEdit(content, QStringLiteral("RichEdit2"));
    labelFor(label66, RichEdit2);
    left->addWidget(RichEdit2, 1);

    auto* panel4 = new QFrame(content);
    panel4->setObjectName(QStringLiteral("Panel4"));
    panel4->setFrameShape(QFrame::StyledPanel);
    auto* label65 = makeLabel(panel4, QStringLiteral("Label65"), QStringLiteral("Файл прошивки EEPROM:"));
    label65->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    auto* bitBtn54 = makeButton(panel4, QStringLiteral("BitBtn54"), QStringLiteral("   Open"));
    bitBtn54->setAccessibleDescription(label65->text().trimmed());
    auto* sBitBtn41 = makeButton(panel4, QStringLiteral("sBitBtn41"),
                                 QStringLiteral("Считать указанное число байт EEPROMA :"));
    // A byte count kept as text, 30 at start. The EEPROM read, generate and replace actions all
    // receive this text exactly as typed.
    sEdit4 = new QLineEdit(QStringLiteral("30"), panel4);
    sEdit4->setObjectName(QStringLiteral("sEdit4"));
    sEdit4->setMaximumWidth(60);
    sEdit4->setAccessibleName(QStringLiteral("Считать указанное число байт EEPROMA"));
    auto* sLabel23 = makeLabel(panel4, QStringLiteral("sLabel23"), QStringLiteral("байтов"));
    auto* sBitBtn42 = makeButton(panel4, QStringLiteral("sBitBtn42"), QStringLiteral("Сгенерить"));
    auto* sBitBtn43 = makeButton(panel4, QStringLiteral("sBitBtn43"), QStringLiteral("Заменить"));
    auto* sBitBtn44 = makeButton(panel4, QStringLiteral("sBitBtn44"), QStringLiteral("Help"));
    auto* eepromGrid = new QGridLayout(panel4);
    eepromGrid->addWidget(label65, 0, 0);
    eepromGrid->addWidget(bitBtn54, 0, 1);
    auto* readRow = new QHBoxLayout;
    readRow->addWidget(sBitBtn41);
    readRow->addWidget(sEdit4);
    readRow->addWidget(sLabel23);
    readRow->addStretch();
    eepromGrid->addLayout(readRow, 1, 0, 1, 3);
    auto* toolRow = new QHBoxLayout;
    toolRow->addWidget(sBitBtn42);
    toolRow->addWidget(sBitBtn43);
    toolRow->addWidget(sBitBtn44);
    toolRow->addStretch();
    eepromGrid->addLayout(toolRow, 2, 0, 1, 3);
    eepromGrid->setColumnStretch(2, 1);
    left->addWidget(panel4);
    RichEdit3 = makeRichEdit(content, QStringLiteral("RichEdit3"));
    labelFor(label65, RichEdit3);
    left->addWidget(RichEdit3, 1);

    // When checked, the writeEnded hook plays the sound file after a DataFlash write. Its state is
    // saved in the settings as ChBox60.
    CheckBox60 = new QCheckBox(QStringLiteral("Сигнал об окончании. Проба :"), content);
    CheckBox60->setObjectName(QStringLiteral("CheckBox60"));
    auto* speedButton6 = makeGlyphButton(content, QStringLiteral("SpeedButton6"), QStyle::SP_MediaPlay,
                                         QStringLiteral("Воспроизвести файл"));
    auto* speedButton1 = makeGlyphButton(content, QStringLiteral("SpeedButton1"), QStyle::SP_DialogOpenButton,
                                         QStringLiteral("Воспроизвести файл"));
    // Both buttons carry the same hint; the description tells a reader which one chooses the file.
    speedButton1->setAccessibleDescription(QStringLiteral("Выбор звукового файла"));
    // Shows the chosen sound file's name. The underscores stay until SpeedButton1Click or
    // updateSoundLabel finds an existing file.
    Label85 = makeLabel(content, QStringLiteral("Label85"), QStringLiteral("____"));
    auto* soundRow = new QHBoxLayout;
    soundRow->addWidget(CheckBox60);
    soundRow->addWidget(speedButton6);
    soundRow->addWidget(speedButton1);
    soundRow->addWidget(Label85);
    soundRow->addStretch();
    left->addLayout(soundRow);
    columns->addLayout(left, 3);

    // Right: the controller's DataFlash and loader, then the adapters' firmware.
    auto* right = new QVBoxLayout;
    auto* chip = new QGroupBox(QStringLiteral(" Чип DataFlash контроллера "), content);
    chip->setObjectName(QStringLiteral("groupDataFlash"));
    auto* chipGrid = new QGridLayout(chip);
    auto* bitBtn56 = makeButton(chip, QStringLiteral("BitBtn56"),
                                QStringLiteral("      Проверить наличие чипа DataFlash"));
    Label2 = makeLabel(chip, QStringLiteral("Label2"), QString());
    auto* bitBtn57 = makeButton(chip, QStringLiteral("BitBtn57"),
                                QStringLiteral("         Стереть данные в чипе DataFlash"));
    auto* bitBtn39 = makeButton(chip, QStringLiteral("BitBtn39"), QStringLiteral(" Стереть 0 страницу в DF"));
    auto* bitBtn53 = makeButton(chip, QStringLiteral("BitBtn53"),
                                QStringLiteral("         Записать данные в чип DataFlash"));
    // Kept as a member so the service's setAbortEnabled hook can switch it on and off.
    BitBtn69 = makeButton(chip, QStringLiteral("BitBtn69"), QStringLiteral("  Abort"));
    LabelFrameKey = makeLabel(chip, QStringLiteral("LabelFrameKey"), QString());
    auto* bitBtn55 =
        makeButton(chip, QStringLiteral("BitBtn55"), QStringLiteral(" Проверить  содержимое чипа DataFlash"));
    Label69 = makeLabel(chip, QStringLiteral("Label69"), QString());
    Label86 = makeLabel(chip, QStringLiteral("Label86"), QString());
    auto* sBitBtn21 = makeButton(chip, QStringLiteral("sBitBtn21"), QStringLiteral("  Перепрошить МК"));
    makeRedBold(sBitBtn21);
    auto* bitBtn60 = makeButton(chip, QStringLiteral("BitBtn60"), QStringLiteral("Считать код перезагрузки"));
    Label68 = makeLabel(chip, QStringLiteral("Label68"), QString());
    // row advances only after the last widget of a grid row, so each button shares a row with its
    // outcome label. Traced: bitBtn56 and Label2 at 0, bitBtn57 at 1, bitBtn39 at 2, bitBtn53 and
    // BitBtn69 at 3, and the frame key label at 4 across both columns. Then bitBtn55 and Label69
    // at 5, Label86 at 6, sBitBtn21 at 7, and bitBtn60 and Label68 at 8.
    int row = 0;
    chipGrid->addWidget(bitBtn56, row, 0);
    chipGrid->addWidget(Label2, row++, 1);
    chipGrid->addWidget(bitBtn57, row++, 0);
    chipGrid->addWidget(bitBtn39, row++, 0);
    chipGrid->addWidget(bitBtn53, row, 0);
    chipGrid->addWidget(BitBtn69, row++, 1, Qt::AlignLeft);
    chipGrid->addWidget(LabelFrameKey, row++, 0, 1, 2);
    chipGrid->addWidget(bitBtn55, row, 0);
    chipGrid->addWidget(Label69, row++, 1);
    chipGrid->addWidget(Label86, row++, 1);
    chipGrid->addWidget(sBitBtn21, row++, 0);
    chipGrid->addWidget(bitBtn60, row, 0);
    chipGrid->addWidget(Label68, row++, 1);
    chipGrid->setColumnStretch(1, 1);
    // Room for the longest outcome from the start, so the tab does not shift when a label fills.
    for (QLabel* l : {Label2, Label69, Label86, Label68}) {
        l->setMinimumWidth(250);
        l->setWordWrap(true);
    }
    right->addWidget(chip);

    auto* adapters = new QGroupBox(QStringLiteral(" Обновление ПО ModBus-адаптеров "), content);
    adapters->setObjectName(QStringLiteral("groupAdapterFirmware"));
    auto* adapterLayout = new QVBoxLayout(adapters);
    sComboBox1 = new QComboBox(adapters);
    sComboBox1->setObjectName(QStringLiteral("sComboBox1"));
    sComboBox1->addItem(QStringLiteral("  Адаптер кондиционера Klimora"));
    sComboBox1->setCurrentIndex(0);
    adapterLayout->addWidget(sComboBox1);
    // Makes one button per entry of AdapterFirmwareCommands(), named and captioned from that
    // entry. The captured index i is what adapterCommandClick hands to run(), so button i runs
    // command i. Only the last entry's button is drawn red and bold.
    const QList<AdapterFirmwareCommand>& commands = AdapterFirmwareCommands();
    for (int i = 0; i < commands.size(); ++i) {
        auto* b = makeButton(adapters, QString::fromLatin1(commands[i].button), commands[i].caption);
        if (i == commands.size() - 1)
            makeRedBold(b);
        adapterLayout->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, i] { adapterCommandClick(i); });
    }
    right->addWidget(adapters);
    right->addStretch();
    columns->addLayout(right, 2);

    // A range of 0 to 1 at value 0 shows an empty bar until the setProgressBar hook supplies a
    // real maximum.
    ProgressBar1 = new QProgressBar(content);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    ProgressBar1->setAccessibleName(QStringLiteral("Запись в чип DataFlash"));
    auto* layout = new QVBoxLayout(content);
    layout->addLayout(columns, 1);
    layout->addWidget(ProgressBar1);

    connect(bitBtn52, &QPushButton::clicked, this, &FirmwareTab::BitBtn52Click);
    connect(bitBtn54, &QPushButton::clicked, this, &FirmwareTab::BitBtn54Click);
    connect(speedButton1, &QPushButton::clicked, this, &FirmwareTab::SpeedButton1Click);
    connect(speedButton6, &QPushButton::clicked, this, &FirmwareTab::SpeedButton6Click);
    connect(bitBtn56, &QPushButton::clicked, this, &FirmwareTab::BitBtn56Click);
    connect(bitBtn57, &QPushButton::clicked, this, &FirmwareTab::BitBtn57Click);
    connect(bitBtn39, &QPushButton::clicked, this, &FirmwareTab::BitBtn39Click);
    connect(bitBtn53, &QPushButton::clicked, this, &FirmwareTab::BitBtn53Click);
    connect(BitBtn69, &QPushButton::clicked, this, &FirmwareTab::BitBtn69Click);
    connect(bitBtn55, &QPushButton::clicked, this, &FirmwareTab::BitBtn55Click);
    connect(sBitBtn21, &QPushButton::clicked, this, &FirmwareTab::sBitBtn21Click);
    connect(bitBtn60, &QPushButton::clicked, this, &FirmwareTab::BitBtn60Click);
    connect(sBitBtn41, &QPushButton::clicked, this, &FirmwareTab::sBitBtn41Click);
    connect(sBitBtn42, &QPushButton::clicked, this, &FirmwareTab::sBitBtn42Click);
    connect(sBitBtn43, &QPushButton::clicked, this, &FirmwareTab::sBitBtn43Click);
    connect(sBitBtn44, &QPushButton::clicked, this, &FirmwareTab::sBitBtn44Click);

    DataFlashHooks hooks;
    hooks.setPresence = [this](const QString& text) { showPresence(text); };
    hooks.setContents = [this](const QString& l69, const QString& l86) {
        showText(Label69, l69);
        showText(Label86, l86);
    };
    hooks.setRebootCode = [this](const QString& text) { showText(Label68, text); };
    hooks.setProgressBar = [this](int position, int maximum) {
        // A maximum below 1 is raised to 1, because a Qt bar with range 0 to 0 switches to its
        // busy indicator. For example, (0, 0) shows an empty bar at 0 of 1.
        ProgressBar1->setMaximum(std::max(maximum, 1));
        ProgressBar1->setValue(position);
    };
    hooks.setAbortEnabled = [this](bool on) { BitBtn69->setEnabled(on); };
    // These are the four buttons that change the loaded images: the two Open buttons, Сгенерить
    // and Заменить. The service switches them on or off together through setImageControlsEnabled.
    m_imageControls = {bitBtn52, bitBtn54, sBitBtn42, sBitBtn43};
    hooks.setImageControlsEnabled = [this](bool on) {
        for (QPushButton* b : std::as_const(m_imageControls))
            b->setEnabled(on);
    };
    // The switch comes from setLinkGroupsSwitch. While none is set, the service's request is
    // dropped.
    hooks.setLinkGroupsEnabled = [this](bool on) {
        if (m_linkGroups)
            m_linkGroups(on);
    };
    // The checkbox is read when the write ends, so ticking it during a write still gives the
    // sound.
    hooks.writeEnded = [this] {
        if (CheckBox60->isChecked())
            play();
    };
    // The hooks are moved into the service and capture this, so the service may only call them
    // while this tab exists.
    m_service.dataFlash.setHooks(std::move(hooks));
    // EEPROM listings go to the TForm8 window, which form8() creates at the first listing.
    m_service.eepromTools.setListing([this](const QStringList& lines) { form8()->showListing(lines); });
    // When the adapter firmware clears the presence, Label2 is emptied and dataFlashPresenceShown
    // is emitted with an empty text.
    m_service.adapterFirmware.setPresenceCleared([this] { showPresence(QString()); });

    // The page's Show events reach eventFilter, which refreshes the frame key each time the tab
    // appears.
    page->installEventFilter(this);
    applyAccessibleNames(content);
    // This runs after applyAccessibleNames(content) has gone over the whole content, so these five
    // outcome labels end up with empty accessible names.
    for (QLabel* l : {Label2, Label69, Label86, Label68, LabelFrameKey})
        l->setAccessibleName(QString());
    // Label85's starting text goes through showText, the same path its later changes take.
    showText(Label85, Label85->text());
}

FirmwareTab::~FirmwareTab() = default;

// Label2 and the signal get the same text. Both the DataFlash presence hook and the adapter's
// presence clearing come through here.
void FirmwareTab::showPresence(const QString& text) {
    showText(Label2, text);
    Q_EMIT dataFlashPresenceShown(text);
}

// FirmwareFolder is where the image dialogs start, and the service's app folder is where
// FrameKey::load looks. The key label is therefore refreshed as soon as the folder changes.
void FirmwareTab::setAppDir(const QString& appDir) {
    FirmwareFolder = appDir;
    m_service.dataFlash.setAppDir(appDir);
    refreshFrameKey();
}

// Registers three values under Form1: the firmware folder, the sound file and the end-of-write
// checkbox. Setting the sound file also refreshes Label85, which only changes if the file exists.
void FirmwareTab::addSettings(SettingsTable& table) {
    const QString f1 = QStringLiteral("Form1");
    table.addString(
        f1, QStringLiteral("PathToFolder_proshivki"), [this] { return FirmwareFolder; },
        [this](const QString& v) { FirmwareFolder = v; });
    table.addString(
        f1, QStringLiteral("File_sound"), [this] { return SoundFile; },
        [this](const QString& v) {
            SoundFile = v;
            updateSoundLabel();
        });
    table.addBool(
        f1, QStringLiteral("ChBox60"), [this] { return CheckBox60->isChecked(); },
        [this](bool v) { CheckBox60->setChecked(v); });
}

void FirmwareTab::setLinkGroupsSwitch(std::function<void(bool)> enable) {
    m_linkGroups = std::move(enable);
}

// Only the page's Show event is acted on, and nothing is swallowed: the base handler's answer is
// returned for every event.
bool FirmwareTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_page && event->type() == QEvent::Show)
        refreshFrameKey();
    return QObject::eventFilter(watched, event);
}

// Shows whatever FrameKey::load finds in the service's folder at the moment of the call. A valid
// key gives the relative path and its SHA-256 fingerprint in the default style; otherwise the
// label shows the path in red.
void FirmwareTab::refreshFrameKey() {
    const FrameKey::Loaded key = FrameKey::load(m_service.dataFlash.appDir());
    if (key.valid()) {
        showText(LabelFrameKey, QStringLiteral("Ключ фрэймов загрузчика: загружен (%1), SHA-256: %2")
                                    .arg(FrameKey::RelativePath, FrameKey::fingerprint(key.key)));
        LabelFrameKey->setStyleSheet(QString());
    } else {
        showText(LabelFrameKey,
                 QStringLiteral("Ключ фрэймов загрузчика: нет (%1)").arg(FrameKey::RelativePath));
        LabelFrameKey->setStyleSheet(QStringLiteral("color: red;"));
    }
}

// Rebuilds the text from scratch with one block per line, no break before the first, and each line
// black or red by its flag. An empty Description leaves the edit empty.
void FirmwareTab::describe(QTextEdit* edit, const Description& lines) {
    edit->clear();
    QTextCursor cursor(edit->document());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock();
        QTextCharFormat format;
        format.setForeground(lines[i].red ? Qt::red : Qt::black);
        cursor.insertText(lines[i].text, format);
    }
}

// Offers only existing .bin files, starting in FirmwareFolder. Cancelling gives an empty path.
QString FirmwareTab::chooseImage() {
    FileDialog::Request request;
    request.folder = FirmwareFolder;
    request.filter = QStringLiteral("Файлы бинарных прошивок(*.bin)");
    request.open = true;
    return FileDialog::choose(m_dialogParent, request);
}

void FirmwareTab::loadImage(FirmwareImage& image, int capacity, QTextEdit* edit,
                            const std::function<Description(const QString& path)>& description) {
    // A cancelled dialog, or a file that has gone since it was chosen, is ignored.
    const QString path = chooseImage();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    // A file that cannot be used changes nothing: the earlier image, its description and the folder stay.
    const ImageFile file = ReadImageFile(path, capacity);
    if (!file.error.isEmpty()) {
        boxes::error(m_dialogParent, file.error);
        return;
    }
    // FirmwareFolder moves only after a usable file, so the next dialog opens where this image
    // came from.
    FirmwareFolder = QFileInfo(path).absolutePath();
    image.load(file.content);
    // The description is built after image.load from the absolute path, so it sees the image just
    // loaded.
    describe(edit, description(QFileInfo(path).absoluteFilePath()));
}

// Ignored during a DataFlash write, as are EEPROM loading, generate and replace.
void FirmwareTab::BitBtn52Click() {
    if (m_service.dataFlash.writing())
        return;
    // ReadImageFile gets FlashImage::Capacity, and the description is built from m_service.flash
    // once it is loaded.
    loadImage(m_service.flash, FlashImage::Capacity, RichEdit2,
              [this](const QString& path) { return FlashDescription(path, m_service.flash); });
}

void FirmwareTab::BitBtn54Click() {
    if (m_service.dataFlash.writing())
        return;
    loadImage(m_service.eeprom, EepromImage::Capacity, RichEdit3, [this](const QString& path) {
        return EepromDescription(path, QFileInfo(path).fileName(), m_service.eeprom);
    });
}

// The dialog starts in the current sound file's folder only if that file still exists; otherwise
// no folder is given.
void FirmwareTab::SpeedButton1Click() {
    FileDialog::Request request;
    request.defaultSuffix = QStringLiteral("hex");
    if (QFileInfo(SoundFile).isFile())
        request.folder = QFileInfo(SoundFile).absolutePath();
    request.filter = QStringLiteral("Звуковые файлы (*.wav)");
    request.open = true;
    const QString path = FileDialog::choose(m_dialogParent, request);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // Stored as an absolute path, while the label shows only the file name.
    SoundFile = QFileInfo(path).absoluteFilePath();
    showText(Label85, QFileInfo(path).fileName());
}

void FirmwareTab::SpeedButton6Click() {
    play();
}

void FirmwareTab::play() {
    // Without a file, the sound module or an audio device there is simply no sound.
    if (SoundFile.isEmpty() || !QFileInfo(SoundFile).isFile())
        return;
    // The module is loaded at most once. A failed load sets m_soundMissing, so later plays neither
    // retry nor make a sound. A non-empty SoundModuleFolder replaces the default module folders.
    if (!m_sound && !m_soundMissing) {
        m_sound =
            loadSoundPlayer(SoundModuleFolder.isEmpty() ? moduleFolders() : QStringList{SoundModuleFolder});
        m_soundMissing = !m_sound;
    }
    if (m_sound)
        m_sound->play(QUrl::fromLocalFile(SoundFile));
}

TForm8* FirmwareTab::form8() {
    // Made at the first listing: its large bold fixed-pitch face costs memory from start otherwise.
    if (!m_form8)
        m_form8 = new TForm8(m_dialogParent);
    return m_form8;
}

// An empty or missing file leaves the label unchanged.
void FirmwareTab::updateSoundLabel() {
    if (!SoundFile.isEmpty() && QFileInfo::exists(SoundFile))
        showText(Label85, QFileInfo(SoundFile).fileName());
}

void FirmwareTab::BitBtn56Click() {
    m_service.dataFlash.checkPresence();
}
void FirmwareTab::BitBtn57Click() {
    m_service.dataFlash.eraseChip();
}
void FirmwareTab::BitBtn39Click() {
    m_service.dataFlash.erasePageZero();
}
// The key label is refreshed first so it shows the key file as it is when this write starts.
void FirmwareTab::BitBtn53Click() {
    refreshFrameKey();
    m_service.dataFlash.writeImages();
}
void FirmwareTab::BitBtn55Click() {
    m_service.dataFlash.checkContents();
}
void FirmwareTab::sBitBtn21Click() {
    m_service.dataFlash.enterLoader();
}
void FirmwareTab::BitBtn60Click() {
    m_service.dataFlash.readRebootCode();
}
void FirmwareTab::BitBtn69Click() {
    m_service.dataFlash.abortWrite();
}

// The count goes to eepromTools as typed, and the listing comes back through the listing callback
// set in the constructor.
void FirmwareTab::sBitBtn41Click() {
    m_service.eepromTools.read(sEdit4->text());
}

void FirmwareTab::sBitBtn42Click() {
    if (m_service.dataFlash.writing())
        return;
    // When generate returns nothing, RichEdit3 keeps its current description.
    if (const std::optional<Description> d = m_service.eepromTools.generate(sEdit4->text()))
        describe(RichEdit3, *d);
}

void FirmwareTab::sBitBtn43Click() {
    if (m_service.dataFlash.writing())
        return;
    m_service.eepromTools.replace(sEdit4->text());
}

// The help text replaces the EEPROM image description in RichEdit3.
void FirmwareTab::sBitBtn44Click() {
    describe(RichEdit3, EepromHelp());
}

// index is the button's position in AdapterFirmwareCommands(), captured when the buttons were
// built.
void FirmwareTab::adapterCommandClick(int index) {
    m_service.adapterFirmware.run(index);
}

} // namespace zvk
