/*
 * Shows a modal Qt file dialog built from a Request, or passes the Request to the installed hook
 * instead. The hook lives in a function-local static, so setHook affects every later choose call,
 * and an empty Hook brings the real dialog back.
 */
#include "app/FileDialog.h"

#include <QFileDialog>

namespace zvk::FileDialog {

namespace {
Hook& hook() {
    static Hook h;
    return h;
}
} // namespace

void setHook(Hook h) {
    hook() = std::move(h);
}

QString choose(QWidget* parent, const Request& request) {
    if (hook())
        return hook()(request);
    QFileDialog dialog(parent, QString(), request.folder, request.filter);
    dialog.setDefaultSuffix(request.defaultSuffix);
    if (request.open) {
        dialog.setObjectName(QStringLiteral("OpenDialog1"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setObjectName(QStringLiteral("SaveDialog1"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    // Cancelling, or accepting with nothing selected, both give the empty string that callers read
    // as cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace zvk::FileDialog
