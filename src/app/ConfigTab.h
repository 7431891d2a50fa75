#pragma once
// The tab "Конфигурирование": the controller's parameter groups, each a group box built from its
// catalogue row with a read and a write glyph button, and the request that sends a controller on a
// Modbus cable off to the configurator server. The tab only reads and fills controls by the names
// the catalogue gives; the operations run in the core.

#include "config/Catalogue.h"
#include "config/Snapshot.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace zvk {

class Connection;
class OperationUi;
class ParameterExchange;
class SnapshotDialog;
struct ConfigEcho;

class ConfigTab : public QObject {
    Q_OBJECT
public:
    static inline const QString ReadHint = QStringLiteral("Считать информацию из контроллера в компьютер");
    static inline const QString WriteHint = QStringLiteral("Записать информацию из компьютера в контроллер");

    ConfigTab(QWidget* page, Connection& connection, ParameterExchange& exchange, OperationUi& ui,
              QObject* parent = nullptr);

    // Snapshots go below AppDir/SAVE and are named after the controller shown on the status tabs.
    void setAppDir(const QString& appDir) { m_appDir = appDir; }
    void setControllerId(std::function<QString()> controllerId) { m_controllerId = std::move(controllerId); }

    void sBitBtn25Click(); // "Запрос на подключение к Серверу-конфигуратору"
    // The read and write buttons of a group.
    void readClick(Group group);
    void writeClick(Group group);

    // What the group's controls show, and filling them (only the controls values names).
    ParameterValues values(const ParameterGroup& group) const;
    void fill(const ParameterValues& values);
    // Where the values a group shows came from: a read, a snapshot, the engineer; none at start and
    // after a snapshot without the group cleared it.
    ValueSource source(Group group) const { return m_sources.value(group, ValueSource::None); }
    // The configuration a status block carried over the cable in Modbus mode.
    void applyEcho(const ConfigEcho& echo);

    // "Считать всё", "Сохранить снимок", "Открыть снимок", "Сравнить с блоком".
    void readAllClick();
    void saveSnapshotClick();
    void openSnapshotClick();
    void compareClick();
    // Opens a snapshot file into the tab; false (the reason shown in an error box) when it is none.
    bool openSnapshot(const QString& path);
    // The snapshot of what the tab shows now: the groups whose values came from somewhere.
    Snapshot currentSnapshot() const;
    // The comparison window of the last "Сравнить с блоком" (null before one).
    SnapshotDialog* snapshotDialog() const { return m_dialog; }

private:
    QWidget* buildSnapshotBar(QWidget* parent);
    // Every group read in one operation into the tab; nothing when nothing was sent.
    std::optional<QList<GroupRead>> readAllGroups();
    void restoreGroups(const QList<Group>& groups);
    QGroupBox* buildGroup(QWidget* parent, const ParameterGroup& group);
    void addEdit(QGroupBox* box, QGridLayout* grid, const ParameterGroup& group, const ParameterField& field);
    void fillGroup(Group group, const ParameterValues& values, ValueSource source);
    // Empty edits, no item chosen.
    void clearGroup(const ParameterGroup& group);
    QWidget* addChoice(QGroupBox* box, const ParameterGroup& group, const ParameterField& field);
    void setChecked(const QString& radioGroup, int item);
    void setMeterButtons(bool first, bool second);

    Connection& m_connection;
    ParameterExchange& m_exchange;
    OperationUi& m_ui;
    QString m_appDir;
    std::function<QString()> m_controllerId;
    Snapshot m_snapshot;
    QList<GroupRead> m_compared; // the reads of the last comparison
    QString m_connectedId;       // the controller it was made with
    QMap<Group, ValueSource> m_sources;
    QString m_snapshotPath;
    QLabel* m_snapshotLabel = nullptr;
    QPushButton* m_compare = nullptr;
    SnapshotDialog* m_dialog = nullptr;
    QPushButton* sBitBtn25;
    QHash<QString, QLineEdit*> m_edits;
    QHash<QString, QButtonGroup*> m_choices;
    QRadioButton* sRadioButton1 = nullptr;
    QRadioButton* sRadioButton2 = nullptr;
    QButtonGroup* m_meter = nullptr;
};

} // namespace zvk
