#pragma once
// Files written whole or not at all. Every file the tool writes (settings, pictures, the RF graph)
// goes through a temporary file beside the target that replaces it only once every byte has been
// written and flushed: a full disk or a crash leaves the old file as it was, never half a new one.
// Logs grow by records instead: a record is appended whole or, when the disk refuses part of it, the
// file is cut back to where it was, so the next record never starts in the middle of a line.

#include <QByteArray>
#include <QString>

namespace zvk {

// Writes bytes to path. False with *error set (the system's reason) when any write, the flush or the
// replacement fails; the target is then untouched.
bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error);

} // namespace zvk

namespace zvk {

// Appends bytes to path, creating the file when missing. False with *error set when the file cannot
// be opened or the bytes cannot all be written; the file then ends where it ended before.
bool AppendRecord(const QString& path, const QByteArray& bytes, QString* error);

} // namespace zvk
