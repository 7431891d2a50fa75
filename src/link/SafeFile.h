#pragma once
// Files written whole or not at all. Every file the tool writes (settings, pictures, the RF graph)
// goes through a temporary file beside the target that replaces it only once every byte has been
// written and flushed: a full disk or a crash leaves the old file as it was, never half a new one.

#include <QByteArray>
#include <QString>

namespace zvk {

// Writes bytes to path. False with *error set (the system's reason) when any write, the flush or the
// replacement fails; the target is then untouched.
bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error);

} // namespace zvk
