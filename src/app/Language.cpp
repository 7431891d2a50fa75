#include "app/Language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace zvk {

bool useRussianQtTexts(QCoreApplication& app) {
    // "qt_ru" is the catalogue that takes in the modules' own ones (qtbase, qtmultimedia, ...).
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qt_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace zvk
