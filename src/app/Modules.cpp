/*
 * Loads a module's library by name from a list of folders as a Qt plugin and hands back its root
 * object. moduleFolders gives the default order to search: the executable's folder, then
 * ../lib/zvk35 beside it. loadModule walks the folders in that order and stops at the first
 * library that loads.
 */
#include "app/Modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace zvk {

QStringList moduleFolders(const QString& exeDir) {
    const QDir dir(exeDir);
    return {dir.absolutePath(), QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../lib/zvk35")))};
}

QStringList moduleFolders() {
    return moduleFolders(QCoreApplication::applicationDirPath());
}

QObject* loadModule(const QString& name, const QStringList& folders, QString* why) {
    const QString file = QStringLiteral("lib%1.so").arg(name);
    QStringList reasons;
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(file);
        // A folder without the file adds no reason, so *why says the file is missing only if no
        // folder held it; a file that fails to load adds the loader's error, and the search goes
        // on.
        if (!QFileInfo::exists(path))
            continue;
        QPluginLoader loader(path);
        if (QObject* root = loader.instance())
            return root;
        reasons << loader.errorString();
        qWarning("%s", qPrintable(loader.errorString()));
    }
    if (why) {
        if (reasons.isEmpty())
            *why = QStringLiteral("%1 нет в %2").arg(file, folders.join(QStringLiteral(", ")));
        else
            *why = reasons.join(QStringLiteral("; "));
    }
    return nullptr;
}

} // namespace zvk
