#include "app/TForm8.h"

#include "app/Controls.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace zvk {

TForm8::TForm8(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("Read EEPROM"));
    setModal(false);
    resize(592, 566);
    Memo1 = new QPlainTextEdit(QStringLiteral("2222 0xFD"), this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setUndoRedoEnabled(false);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(24);
    font.setBold(true);
    Memo1->setFont(font);
    Memo1->setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
}

void TForm8::showListing(const QStringList& lines) {
    Memo1->setPlainText(lines.join(QLatin1Char('\n')));
    showCentred(this);
}

} // namespace zvk
