/*
 * Builds the modal settings dialog of five tabs: modem, server, look, firmware password and
 * screenshot tabs. Each value gets a getter and setter pair, which addSettings binds to rows of
 * section Form4. Look changes go out at once through skinChanged. The port and the allowed-address
 * list are handed out only by closeRequest, after both parse. OK, Escape through reject, the close
 * box through closeEvent and Enter on the right password all funnel into closeRequest. m_closing
 * lets a close event that arrives during that accept pass straight through.
 */
#include "app/TForm4.h"

#include "app/Accessibility.h"
#include "app/Controls.h"
#include "app/MessageBoxes.h"
#include "app/SettingsTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zvk {

namespace {
// Makes a group box of vertical radio buttons named name_0, name_1 and so on. Their QButtonGroup,
// created inside the box and returned through group, gives each button its item index as id. The
// getters rely on this: checkedId is the item's position.
QGroupBox* radioGroup(QWidget* parent, const QString& name, const QString& title, const QStringList& items,
                      QButtonGroup** group) {
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(name);
    auto* layout = new QVBoxLayout(box);
    *group = new QButtonGroup(box);
    // The item order fixes the ids. Reordering items changes the meaning of values already stored
    // in the settings file.
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], box);
        b->setObjectName(name + QStringLiteral("_%1").arg(i));
        layout->addWidget(b);
        (*group)->addButton(b, i);
    }
    // The stretch keeps the buttons packed at the top of the box.
    layout->addStretch();
    return box;
}
} // namespace

TForm4::TForm4(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Настройка"));
    setModal(true);
    resize(470, 300);

    sPageControl1 = new QTabWidget(this);
    sPageControl1->setObjectName(QStringLiteral("sPageControl1"));

    // The tab pages are created without a parent; addTab reparents each one to the tab widget.
    auto* modem = new QWidget;
    modem->setObjectName(QStringLiteral("TabModem"));
    RadioGroup1 = radioGroup(modem, QStringLiteral("RadioGroup1"), QStringLiteral(" Тип модема "),
                             {QStringLiteral("Motorola G24"), QStringLiteral("Siemens")}, &m_modemType);
    RadioGroup2 =
        radioGroup(modem, QStringLiteral("RadioGroup2"), QStringLiteral(" Тип протокола "),
                   {QStringLiteral("32 протокол (AT+CBST=7)"), QStringLiteral("110 протокол (AT+CBST=71)")},
                   &m_protocol);
    auto* modemLayout = new QHBoxLayout(modem);
    modemLayout->addWidget(RadioGroup1);
    modemLayout->addWidget(RadioGroup2);
    sPageControl1->addTab(modem, QStringLiteral("Модем"));

    auto* server = new QWidget;
    server->setObjectName(QStringLiteral("TabServer"));
    auto* socketBox = new QGroupBox(QStringLiteral(" Сокет сервера "), server);
    auto* portLabel = new QLabel(QStringLiteral("Порт: "), socketBox);
    // 7778 is only the default text. Settings loading or setRunPort replace it.
    Edit1 = new QLineEdit(QStringLiteral("7778"), socketBox);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    setTypingLimit(Edit1, 4);
    Edit1->setMaximumWidth(90);
    labelFor(portLabel, Edit1);
    auto* allowLabel = new QLabel(QStringLiteral("Разрешённые адреса: "), socketBox);
    EditAllow = new QLineEdit(socketBox);
    EditAllow->setObjectName(QStringLiteral("EditAllow"));
    EditAllow->setToolTip(
        QStringLiteral("Адреса и сети контроллеров, например: 10.0.0.0/8, 192.168.5.17; пусто — любые"));
    labelFor(allowLabel, EditAllow);
    auto* socketLayout = new QGridLayout(socketBox);
    socketLayout->addWidget(portLabel, 0, 0);
    socketLayout->addWidget(Edit1, 0, 1);
    socketLayout->addWidget(allowLabel, 1, 0);
    // The address field spans columns 1 and 2, and only column 2 stretches, so the addresses take
    // the spare width while the port field stays narrow.
    socketLayout->addWidget(EditAllow, 1, 1, 1, 2);
    socketLayout->setColumnStretch(2, 1);
    auto* serverLayout = new QVBoxLayout(server);
    serverLayout->addWidget(socketBox);
    serverLayout->addStretch();
    sPageControl1->addTab(server, QStringLiteral("Сервер"));

    auto* look = new QWidget;
    look->setObjectName(QStringLiteral("TabLook"));
    auto* lookLayout = new QFormLayout(look);
    sSpinEdit1 = new QSpinBox(look);
    sSpinEdit1->setObjectName(QStringLiteral("sSpinEdit1"));
    // Hue runs 0..300 in steps of 5. skin() passes it on unchanged.
    sSpinEdit1->setRange(0, 300);
    sSpinEdit1->setSingleStep(5);
    sSpinEdit1->setValue(0);
    sSpinEdit2 = new QSpinBox(look);
    sSpinEdit2->setObjectName(QStringLiteral("sSpinEdit2"));
    // Intensity runs 0..200 and skin() subtracts 100, so the default 200 reaches the skin as 100
    // and 0 reaches it as -100.
    sSpinEdit2->setRange(0, 200);
    sSpinEdit2->setSingleStep(5);
    sSpinEdit2->setValue(200);
    sComboBox1 = new QComboBox(look);
    sComboBox1->setObjectName(QStringLiteral("sComboBox1"));
    sComboBox1->addItems({QStringLiteral("Topaz"), QStringLiteral("Android OS")});
    auto* hueLabel = new QLabel(QStringLiteral("Цветовой фон оформления интерфейса (0 - 300): "), look);
    auto* satLabel = new QLabel(QStringLiteral("Интенсивность цветового фона (0 - 200): "), look);
    auto* skinLabel = new QLabel(QStringLiteral("Тема оформления: "), look);
    labelFor(hueLabel, sSpinEdit1);
    labelFor(satLabel, sSpinEdit2);
    labelFor(skinLabel, sComboBox1);
    lookLayout->addRow(hueLabel, sSpinEdit1);
    lookLayout->addRow(satLabel, sSpinEdit2);
    lookLayout->addRow(skinLabel, sComboBox1);
    sPageControl1->addTab(look, QStringLiteral("Оформление"));
    // Any of the three look controls emits the whole SkinSettings. The spin boxes and combo box
    // signal on every change, including setHue, setIntensity and setSkinIndex from the settings
    // file, so loading the file applies the stored look without a separate call.
    auto emitSkin = [this] { Q_EMIT skinChanged(skin()); };
    connect(sSpinEdit1, &QSpinBox::valueChanged, this, emitSkin);
    connect(sSpinEdit2, &QSpinBox::valueChanged, this, emitSkin);
    connect(sComboBox1, &QComboBox::currentIndexChanged, this, emitSkin);

    auto* firmware = new QWidget;
    firmware->setObjectName(QStringLiteral("TabFirmware"));
    auto* passLabel = new QLabel(QStringLiteral("Пароль входа в режим обновления ПО:"), firmware);
    Edit2 = new QLineEdit(firmware);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setEchoMode(QLineEdit::Password);
    // The filter lets eventFilter see Edit2's key presses before the line edit or the dialog's
    // default-button handling does.
    Edit2->installEventFilter(this);
    labelFor(passLabel, Edit2);
    auto* fwLayout = new QVBoxLayout(firmware);
    fwLayout->addWidget(passLabel);
    fwLayout->addWidget(Edit2);
    fwLayout->addStretch();
    sPageControl1->addTab(firmware, QStringLiteral("Обновление ПО"));

    auto* shots = new QWidget;
    shots->setObjectName(QStringLiteral("TabPrintScreen"));
    auto* shotsLayout = new QVBoxLayout(shots);
    const QStringList tabNames{QStringLiteral("Текущее состояние"),
                               QStringLiteral("Текущее состояние - 2"),
                               QStringLiteral("Конфигурирование"),
                               QStringLiteral("7710-5M"),
                               QStringLiteral("Condition-1"),
                               QStringLiteral("Condition-2"),
                               QStringLiteral("ПО")};
    // tabNames must hold at least ScreenshotTabs entries; both are seven here. Box i is named
    // sCheckBox(i+1) and sits at m_shots[i], while the accessors take k = i + 1.
    for (int i = 0; i < ScreenshotTabs; ++i) {
        m_shots[i] = new QCheckBox(tabNames[i], shots);
        m_shots[i]->setObjectName(QStringLiteral("sCheckBox%1").arg(i + 1));
        shotsLayout->addWidget(m_shots[i]);
    }
    shotsLayout->addStretch();
    sPageControl1->addTab(shots, QStringLiteral("PrintScreen вкладок"));

    sBitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    sBitBtn1->setObjectName(QStringLiteral("sBitBtn1"));
    // Without auto-default, Enter in a field, including a wrong password, does not press OK.
    sBitBtn1->setAutoDefault(false);
    connect(sBitBtn1, &QPushButton::clicked, this, &TForm4::closeRequest);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(sBitBtn1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sPageControl1, 1);
    layout->addLayout(buttons);
    // All five tab titles are read in full, never behind scroll arrows: the tab bar sets the
    // dialog's least width.
    sPageControl1->tabBar()->setUsesScrollButtons(false);
    sPageControl1->tabBar()->setElideMode(Qt::ElideNone);
    // The window grows to at least the minimum size hint's width, which the unscrolled, unelided
    // tab bar sets, so all titles fit on first show.
    resize(std::max(width(), minimumSizeHint().width()), height());

    // The defaults before the settings load are the first modem type and the second protocol.
    setModemType(0);
    setCallProtocol(1);
    applyAccessibleNames(this);
}

int TForm4::modemType() const {
    // checkedId is -1 while no button is checked; max turns that into 0.
    return std::max(0, m_modemType->checkedId());
}
void TForm4::setModemType(int index) {
    // Out-of-range input is clamped to 0..1, so a stored 5 selects the second button and -2 the
    // first. button() yields null for a missing id, and then nothing changes.
    if (QAbstractButton* b = m_modemType->button(std::clamp(index, 0, 1)))
        b->setChecked(true);
}
int TForm4::callProtocol() const {
    return std::max(0, m_protocol->checkedId());
}
void TForm4::setCallProtocol(int index) {
    if (QAbstractButton* b = m_protocol->button(std::clamp(index, 0, 1)))
        b->setChecked(true);
}
QString TForm4::portText() const {
    return Edit1->text();
}
void TForm4::setPortText(const QString& text) {
    // The field takes four characters when typed; a longer port comes from the file or the command
    // line.
    showWhole(Edit1, text);
}
void TForm4::setRunPort(quint16 port) {
    // Keeps the text the field held before, so the settings file can go on storing it. For
    // example, with "7778" from the file and port 8000 from the command line, the field shows
    // "8000" while storedPortText still returns "7778".
    m_storedPortText = Edit1->text();
    m_runPort = QString::number(port);
    showWhole(Edit1, m_runPort);
}
QString TForm4::storedPortText() const {
    // The stored text is returned only while the field still shows exactly the run port. Once the
    // engineer types another value, say "9000", that value is what gets saved.
    return !m_runPort.isEmpty() && Edit1->text() == m_runPort ? m_storedPortText : Edit1->text();
}
// Surrounding spaces are trimmed and the rest must be a decimal integer from 1 to 65535. " 80 "
// gives 80, while "0", "70000", "" and "80a" fail. A null port only validates.
bool TForm4::parsePort(const QString& text, quint16* port) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    // A failed parse leaves *port unchanged.
    if (!ok || n < 1 || n > 65535)
        return false;
    if (port)
        *port = quint16(n);
    return true;
}
QString TForm4::allowText() const {
    return EditAllow->text();
}
void TForm4::setAllowText(const QString& text) {
    EditAllow->setText(text);
}
std::optional<AllowList> TForm4::allowList(QString* error) const {
    QString badEntry;
    // The parser reports the first entry it rejects through badEntry. The error text is the fixed
    // prefix followed by that entry.
    std::optional<AllowList> list = AllowList::parse(EditAllow->text(), &badEntry);
    if (!list && error)
        *error = AllowListError + badEntry;
    return list;
}
int TForm4::hue() const {
    return sSpinEdit1->value();
}
void TForm4::setHue(int value) {
    sSpinEdit1->setValue(value);
}
int TForm4::intensity() const {
    return sSpinEdit2->value();
}
void TForm4::setIntensity(int value) {
    sSpinEdit2->setValue(value);
}
int TForm4::skinIndex() const {
    return sComboBox1->currentIndex();
}
void TForm4::setSkinIndex(int index) {
    // The index is clamped to the combo's items, so with two items a stored 5 selects the second
    // one.
    sComboBox1->setCurrentIndex(std::clamp(index, 0, sComboBox1->count() - 1));
}
SkinSettings TForm4::skin() const {
    // The skin name is the combo's text with " (internal)" appended, and the intensity is shifted
    // down by 100.
    return {sComboBox1->currentText() + QStringLiteral(" (internal)"), hue(), intensity() - 100};
}
bool TForm4::screenshotTab(int k) const {
    // k outside 1..ScreenshotTabs reads as unchecked instead of indexing past m_shots.
    return k >= 1 && k <= ScreenshotTabs && m_shots[k - 1]->isChecked();
}
void TForm4::setScreenshotTab(int k, bool on) {
    // k out of range is ignored.
    if (k >= 1 && k <= ScreenshotTabs)
        m_shots[k - 1]->setChecked(on);
}

// The port is checked first, then the address list. On either error the dialog switches to tab 1,
// the server tab, shows the error and stays open with the entered values.
bool TForm4::closeRequest() {
    quint16 port = 0;
    if (!parsePort(Edit1->text(), &port)) {
        sPageControl1->setCurrentIndex(1);
        boxes::error(this, PortError);
        return false;
    }
    QString allowError;
    const std::optional<AllowList> allowed = allowList(&allowError);
    if (!allowed) {
        sPageControl1->setCurrentIndex(1);
        boxes::error(this, allowError);
        return false;
    }
    // The list first: restarting on the port drops the clients, and the next ones meet the new list.
    Q_EMIT allowListAccepted(*allowed);
    // Both signals are emitted synchronously before the dialog closes, so a listener can still
    // read the dialog's other values.
    Q_EMIT listeningPortAccepted(port);
    // The flag is raised only around accept, so a close event arriving during it is let through by
    // closeEvent instead of starting another validation.
    m_closing = true;
    QDialog::accept();
    m_closing = false;
    return true;
}

// Escape and any other reject route through the same validation, so the dialog cannot be dismissed
// with an invalid port or list.
void TForm4::reject() {
    closeRequest();
}

void TForm4::closeEvent(QCloseEvent* event) {
    // A close while accepting, or while already hidden, goes through unchecked.
    if (m_closing || !isVisible()) {
        event->accept();
        return;
    }
    // Otherwise the event is refused and closeRequest decides: when both values are valid it
    // closes the dialog itself through accept.
    event->ignore();
    closeRequest();
}

bool TForm4::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit2 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only Return or Enter with exactly the firmware password counts. Any other key, or a
        // wrong password, falls through to normal handling.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            Edit2->text() == FirmwarePassword) {
            // firmwareUnlocked is emitted before validation, so it fires even when closeRequest
            // then keeps the dialog open over a bad port.
            Q_EMIT firmwareUnlocked();
            closeRequest();
            // Consuming the key keeps it from also reaching the line edit or the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Binds every dialog value to a key of section Form4. The port is written through storedPortText,
// so a port given on the command line does not overwrite the file's. The screenshot boxes use keys
// sChBox1 to sChBox7.
void TForm4::addSettings(SettingsTable& table) {
    const QString f4 = QStringLiteral("Form4");
    table.addInteger(
        f4, QStringLiteral("F4RG1"), [this] { return modemType(); }, [this](int v) { setModemType(v); });
    table.addInteger(
        f4, QStringLiteral("F4RG2"), [this] { return callProtocol(); },
        [this](int v) { setCallProtocol(v); });
    table.addInteger(
        f4, QStringLiteral("SpEd1"), [this] { return hue(); }, [this](int v) { setHue(v); });
    table.addInteger(
        f4, QStringLiteral("SpEd2"), [this] { return intensity(); }, [this](int v) { setIntensity(v); });
    table.addString(
        f4, QStringLiteral("Edit1Text"), [this] { return storedPortText(); },
        [this](const QString& v) { setPortText(v); });
    table.addString(
        f4, QStringLiteral("AllowedPeers"), [this] { return allowText(); },
        [this](const QString& v) { setAllowText(v); });
    table.addInteger(
        f4, QStringLiteral("sCB1ItIn"), [this] { return skinIndex(); }, [this](int v) { setSkinIndex(v); });
    for (int k = 1; k <= ScreenshotTabs; ++k)
        table.addBool(
            f4, QStringLiteral("sChBox%1").arg(k), [this, k] { return screenshotTab(k); },
            [this, k](bool v) { setScreenshotTab(k, v); });
}

} // namespace zvk
