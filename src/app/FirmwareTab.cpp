#include "app/FirmwareTab.h"

#include "app/SettingsTable.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zvk {

FirmwareTab::FirmwareTab(QWidget* page, QObject* parent) : QObject(parent) {
    auto* layout = new QVBoxLayout(page);
    CheckBox60 = new QCheckBox(QStringLiteral("Сигнал об окончании. Проба :"), page);
    CheckBox60->setObjectName(QStringLiteral("CheckBox60"));
    Label85 = new QLabel(QStringLiteral("файл не выбран"), page);
    Label85->setObjectName(QStringLiteral("Label85"));
    auto* soundRow = new QHBoxLayout;
    soundRow->addWidget(CheckBox60);
    soundRow->addWidget(Label85);
    soundRow->addStretch();
    layout->addLayout(soundRow);
    layout->addStretch();
}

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

void FirmwareTab::updateSoundLabel() {
    if (!SoundFile.isEmpty() && QFileInfo::exists(SoundFile))
        Label85->setText(QFileInfo(SoundFile).fileName());
}

} // namespace zvk
