#include "app/ConfigTab.h"

#include "app/Controls.h"
#include "session/Connection.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace zvk {

ConfigTab::ConfigTab(QWidget* page, Connection& connection, QObject* parent)
    : QObject(parent), m_connection(connection) {
    auto* layout = new QVBoxLayout(page);
    sBitBtn25 = makeButton(page, QStringLiteral("sBitBtn25"),
                           QStringLiteral("Запрос на подключение к Серверу-конфигуратору"));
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
