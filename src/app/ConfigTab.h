#pragma once
// The tab "Конфигурирование": the controller's parameter groups, each a group box built from its
// catalogue row with a read and a write glyph button, and the request that sends a controller on a
// Modbus cable off to the configurator server. The tab only reads and fills controls by the names
// the catalogue gives; the operations run in the core.

#include "config/Catalogue.h"

#include <QHash>
#include <QObject>

class QButtonGroup;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace zvk {

class Connection;
class ParameterExchange;
struct ConfigEcho;

class ConfigTab : public QObject {
    Q_OBJECT
public:
    static inline const QString ReadHint = QStringLiteral("Считать информацию из контроллера в компьютер");
    static inline const QString WriteHint = QStringLiteral("Записать информацию из компьютера в контроллер");

    ConfigTab(QWidget* page, Connection& connection, ParameterExchange& exchange, QObject* parent = nullptr);

    void sBitBtn25Click(); // "Запрос на подключение к Серверу-конфигуратору"
    // The read and write buttons of a group.
    void readClick(Group group);
    void writeClick(Group group);

    // What the group's controls show, and filling them (only the controls values names).
    ParameterValues values(const ParameterGroup& group) const;
    void fill(const ParameterValues& values);
    // The configuration a status block carried over the cable in Modbus mode.
    void applyEcho(const ConfigEcho& echo);

private:
    QGroupBox* buildGroup(QWidget* parent, const ParameterGroup& group);
    void addEdit(QGroupBox* box, QGridLayout* grid, const ParameterField& field);
    QWidget* addChoice(QGroupBox* box, const ParameterGroup& group, const ParameterField& field);
    void setChecked(const QString& radioGroup, int item);
    void setMeterButtons(bool first, bool second);

    Connection& m_connection;
    ParameterExchange& m_exchange;
    QPushButton* sBitBtn25;
    QHash<QString, QLineEdit*> m_edits;
    QHash<QString, QButtonGroup*> m_choices;
    QRadioButton* sRadioButton1 = nullptr;
    QRadioButton* sRadioButton2 = nullptr;
    QButtonGroup* m_meter = nullptr;
};

} // namespace zvk
