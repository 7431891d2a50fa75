#pragma once
// The settings dialog "Настройка": modem type and data-call protocol, the listening port, the look,
// the firmware-service password and the tabs a screenshot includes. It holds values; the main
// window applies them through the signals.

#include "app/Skin.h"
#include "link/AllowList.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QButtonGroup;
class QGroupBox;

namespace zvk {

class SettingsTable;

class TForm4 : public QDialog {
    Q_OBJECT
public:
    static inline const QString FirmwarePassword = QStringLiteral("quelbrastifon");
    static inline const QString PortError = QStringLiteral("Ошибка в номере порта сокета (от 1 до 65535) ! ");
    // Followed by the entry that is wrong.
    static inline const QString AllowListError = QStringLiteral("Ошибка в списке разрешённых адресов: ");
    static constexpr int ScreenshotTabs = 7;

    explicit TForm4(QWidget* parent = nullptr);

    // Modem tab.
    int modemType() const; // RadioGroup1: 0 Motorola G24, 1 Siemens
    void setModemType(int index);
    int callProtocol() const; // RadioGroup2: 0 "AT+CBST=7", 1 "AT+CBST=71"
    void setCallProtocol(int index);
    // Server tab: the text of Edit1, and the port it names when valid.
    QString portText() const;
    void setPortText(const QString& text);
    static bool parsePort(const QString& text, quint16* port);
    // The listening port the command line chose for this run: shown in the field, and kept out of
    // the settings file unless the engineer changes it there.
    void setRunPort(quint16 port);
    // The port text the settings file keeps.
    QString storedPortText() const;
    // Server tab: the text of EditAllow, the addresses controllers may connect from (empty: any).
    QString allowText() const;
    void setAllowText(const QString& text);
    // The list EditAllow names; none when an entry is wrong, with *error the text of its error box.
    std::optional<AllowList> allowList(QString* error) const;
    // Look tab.
    int hue() const;
    void setHue(int value);
    int intensity() const;
    void setIntensity(int value);
    int skinIndex() const;
    void setSkinIndex(int index);
    SkinSettings skin() const;
    // Screenshot tab: sCheckBox1..7, k = 1..7.
    bool screenshotTab(int k) const;
    void setScreenshotTab(int k, bool on);

    QTabWidget* pages() const { return sPageControl1; }
    // Rows of INI/5099.ini, section Form4: every value of the dialog.
    void addSettings(SettingsTable& table);

    // The close request of "OK", the close box and a correct password: validates the port and the
    // allowed addresses, and when both are valid emits allowListAccepted, then listeningPortAccepted,
    // and closes. False keeps the dialog open.
    bool closeRequest();

Q_SIGNALS:
    void allowListAccepted(const zvk::AllowList& list);
    void listeningPortAccepted(quint16 port);
    void skinChanged(const zvk::SkinSettings& skin);
    void firmwareUnlocked();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public Q_SLOTS:
    void reject() override;

private:
    QTabWidget* sPageControl1;
    QGroupBox* RadioGroup1;
    QGroupBox* RadioGroup2;
    QButtonGroup* m_modemType;
    QButtonGroup* m_protocol;
    QLineEdit* Edit1;
    QLineEdit* EditAllow;
    QSpinBox* sSpinEdit1;
    QSpinBox* sSpinEdit2;
    QComboBox* sComboBox1;
    QLineEdit* Edit2;
    QCheckBox* m_shots[ScreenshotTabs];
    QPushButton* sBitBtn1;
    bool m_closing = false;
    QString m_runPort;        // empty: the port comes from the settings
    QString m_storedPortText; // the settings' port while m_runPort is shown
};

} // namespace zvk
