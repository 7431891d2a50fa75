#pragma once
// Modules of the tool: parts built as Qt plugins (the end-of-write sound, the trends window) that the
// tool loads when first needed, so their libraries are not mapped into every start. In the build tree
// they lie beside the executable; installed, the executable is in bin/ and they are in lib/zvk35/.

#include <QObject>
#include <QString>
#include <QStringList>

namespace zvk {

// The folders a module is looked for in, in order: exeDir itself, then exeDir/../lib/zvk35.
QStringList moduleFolders(const QString& exeDir);
// The same for the running executable.
QStringList moduleFolders();

// The root object of the module named name (the target's name: "zvk35sound" for libzvk35sound.so)
// from the first folder that holds a loadable one, or null with *why (when given) saying what was
// missing or refused. A module once loaded stays loaded for the process, like every Qt plugin.
QObject* loadModule(const QString& name, const QStringList& folders = moduleFolders(),
                    QString* why = nullptr);

} // namespace zvk
