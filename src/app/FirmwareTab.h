#pragma once
// The tab "  ПО" (firmware service), hidden until the settings password unlocks it. Today it holds
// the end-of-operation sound switch and the firmware and sound files the settings remember.

#include <QObject>
#include <QString>

class QCheckBox;
class QLabel;
class QWidget;

namespace zvk {

class SettingsTable;

class FirmwareTab : public QObject {
    Q_OBJECT
public:
    explicit FirmwareTab(QWidget* page, QObject* parent = nullptr);

    // The folder the image dialogs open in (AppDir until the settings say otherwise), and the sound
    // played at the end of a long operation.
    QString FirmwareFolder;
    QString SoundFile;

    void setAppDir(const QString& appDir) { FirmwareFolder = appDir; }
    // Rows of INI/5099.ini: the folder, the sound file and its switch.
    void addSettings(SettingsTable& table);

private:
    void updateSoundLabel();

    QCheckBox* CheckBox60;
    QLabel* Label85;
};

} // namespace zvk
