#include "app/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>

namespace zvk::boxes {

namespace {
Hook& hook() {
    static Hook h;
    return h;
}
} // namespace

void setHook(Hook h) {
    hook() = std::move(h);
}

QMessageBox::StandardButton show(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                 QMessageBox::StandardButtons buttons) {
    if (hook())
        return hook()(icon, text, buttons);
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, buttons, parent);
    box.setAccessibleName(text);
    // The tool's own boxes keep their "OK" and "Cancel" also where Qt's texts are translated.
    if (QAbstractButton* ok = box.button(QMessageBox::Ok))
        ok->setText(QStringLiteral("OK"));
    if (QAbstractButton* cancel = box.button(QMessageBox::Cancel))
        cancel->setText(QStringLiteral("Cancel"));
    return QMessageBox::StandardButton(box.exec());
}

} // namespace zvk::boxes
