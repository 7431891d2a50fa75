#pragma once
// The tab "  ПО" (firmware service), hidden until the settings password or the schematic gesture
// reveals it: the FLASH and EEPROM images with their descriptions and the EEPROM tools, the
// controller's DataFlash and its loader, the frame key, the adapter's firmware update, and the sound
// that marks the end of a DataFlash write.

#include "firmware/FirmwareImages.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QWidget;

namespace zvk {

struct FirmwareService;
class SoundPlayer;
class SettingsTable;
class TForm8;

class FirmwareTab : public QObject {
    Q_OBJECT
public:
    // dialogParent owns the dialogs and the window "Read EEPROM".
    FirmwareTab(QWidget* page, FirmwareService& service, QWidget* dialogParent, QObject* parent = nullptr);
    ~FirmwareTab() override;

    // The folder the image dialogs open in (AppDir until the settings say otherwise), and the sound
    // played at the end of a DataFlash write.
    QString FirmwareFolder;
    QString SoundFile;
    // Where the sound module is looked for; empty: where every module is (app/Modules.h).
    QString SoundModuleFolder;

    void setAppDir(const QString& appDir);
    // Rows of INI/5099.ini: the folder, the sound file and its switch.
    void addSettings(SettingsTable& table);
    // The left panel's call groups, off while a DataFlash write runs.
    void setLinkGroupsSwitch(std::function<void(bool)> enable);

    void BitBtn52Click();     // open the FLASH image
    void BitBtn54Click();     // open the EEPROM image
    void SpeedButton1Click(); // choose the sound
    void SpeedButton6Click(); // play it
    void BitBtn56Click();
    void BitBtn57Click();
    void BitBtn39Click();
    void BitBtn53Click();
    void BitBtn55Click();
    void sBitBtn21Click();
    void BitBtn60Click();
    void BitBtn69Click();
    void sBitBtn41Click();
    void sBitBtn42Click();
    void sBitBtn43Click();
    void sBitBtn44Click();
    // The adapter commands, in the order of their buttons (BitBtn4, BitBtn5, BitBtn7, BitBtn8, sBitBtn73).
    void adapterCommandClick(int index);
    void BitBtn4Click() { adapterCommandClick(0); }

    // Shows whether INI/FrameKey.bin holds a key; done whenever the tab is shown and before a write.
    void refreshFrameKey();

    QTextEdit* richEdit2() const { return RichEdit2; }
    QTextEdit* richEdit3() const { return RichEdit3; }
    QProgressBar* progressBar() const { return ProgressBar1; }
    QLabel* frameKeyLabel() const { return LabelFrameKey; }
    // The EEPROM listing window, made when first needed.
    TForm8* form8();
    // The player, made at the first sound; null until then, and while the sound module is missing.
    const SoundPlayer* sound() const { return m_sound.get(); }

Q_SIGNALS:
    // What the DataFlash presence check found (empty when it no longer holds), for whoever shows it
    // besides this tab.
    void dataFlashPresenceShown(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shown here and announced to the status tab.
    void showPresence(const QString& text);
    static void describe(QTextEdit* edit, const Description& lines);
    // The chosen file of an open dialog in FirmwareFolder, or empty.
    QString chooseImage();
    void loadImage(FirmwareImage& image, int capacity, QTextEdit* edit,
                   const std::function<Description(const QString& path)>& description);
    void play();
    void updateSoundLabel();

    FirmwareService& m_service;
    QWidget* m_dialogParent;
    QWidget* m_page;
    QTextEdit* RichEdit2;
    QTextEdit* RichEdit3;
    QLineEdit* sEdit4;
    QCheckBox* CheckBox60;
    QLabel* Label85;
    QLabel* Label2;
    QLabel* Label69;
    QLabel* Label86;
    QLabel* Label68;
    QLabel* LabelFrameKey;
    QPushButton* BitBtn69;
    QProgressBar* ProgressBar1;
    QComboBox* sComboBox1;
    // The controls that change an image, off while a DataFlash write runs.
    QList<QPushButton*> m_imageControls;
    TForm8* m_form8 = nullptr;
    std::unique_ptr<SoundPlayer> m_sound;
    bool m_soundMissing = false;
    std::function<void(bool)> m_linkGroups;
};

} // namespace zvk
