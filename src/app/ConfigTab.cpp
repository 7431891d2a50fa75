#include "app/ConfigTab.h"

#include "session/Connection.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zvk {

ConfigTab::ConfigTab(QWidget* page, Connection& connection, QObject* parent)
    : QObject(parent), m_connection(connection) {
    auto* layout = new QVBoxLayout(page);
    sBitBtn25 = new QPushButton(QStringLiteral("Запрос на подключение к Серверу-конфигуратору"), page);
    sBitBtn25->setObjectName(QStringLiteral("sBitBtn25"));
    sBitBtn25->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(sBitBtn25);
    row->addStretch();
    layout->addLayout(row);
    layout->addStretch();
    connect(sBitBtn25, &QPushButton::clicked, this, &ConfigTab::sBitBtn25Click);
}

void ConfigTab::sBitBtn25Click() {
    m_connection.RequestServer();
}

} // namespace zvk
