#pragma once
// The tab "Конфигурирование". Today it holds the request that sends a controller on a Modbus cable
// off to the configurator server; the parameter groups come here.

#include <QObject>

class QPushButton;
class QWidget;

namespace zvk {

class Connection;

class ConfigTab : public QObject {
    Q_OBJECT
public:
    ConfigTab(QWidget* page, Connection& connection, QObject* parent = nullptr);

    void sBitBtn25Click(); // "Запрос на подключение к Серверу-конфигуратору"

private:
    Connection& m_connection;
    QPushButton* sBitBtn25;
};

} // namespace zvk
