#pragma once
// Qt's own texts (file dialogs, context menus, standard buttons) in Russian, like the rest of the
// window, whatever the desktop's language is.

class QCoreApplication;

namespace zvk {

// Installs Qt's Russian catalogue from Qt's translations folder. False when it is not installed;
// the tool then runs with Qt's English texts.
bool useRussianQtTexts(QCoreApplication& app);

} // namespace zvk
