#pragma once
// The file dialogs of the tool: save (overwriting is not confirmed here: the callers ask the system's
// own question) and open (an existing file only). Tests answer through a hook instead of a modal loop.

#include <QString>
#include <functional>

class QWidget;

namespace zvk::FileDialog {

struct Request {
    QString folder;        // initial folder
    QString filter;        // "Файл графика RF (*.grf)"
    QString defaultSuffix; // "grf", added when the typed name has none
    bool open = false;     // choose an existing file to read
};

// The chosen path, or an empty string when the dialog was cancelled.
QString choose(QWidget* parent, const Request& request);

using Hook = std::function<QString(const Request& request)>;
void setHook(Hook hook);

} // namespace zvk::FileDialog
