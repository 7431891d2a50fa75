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

QObject* loadModule(const QString& name, const QStringList& folders) {
    const QString file = QStringLiteral("lib%1.so").arg(name);
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(file);
        if (!QFileInfo::exists(path))
            continue;
        QPluginLoader loader(path);
        if (QObject* root = loader.instance())
            return root;
        qWarning("%s", qPrintable(loader.errorString()));
    }
    return nullptr;
}

} // namespace zvk
