#pragma once
// Files written whole or not at all. Every file the tool writes (settings, pictures, the RF graph)
// goes through a temporary file beside the target that replaces it only once every byte has been
// written and flushed: a full disk or a crash leaves the old file as it was, never half a new one.
// Logs grow by records instead: a record is appended whole or, when the disk refuses part of it, the
// file is cut back to where it was, so the next record never starts in the middle of a line.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <functional>

class QFile;

namespace zvk {

// Writes bytes to path. False with *error set (the system's reason) when any write, the flush or the
// replacement fails; the target is then untouched.
bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error);
// The same with the bytes written by write into the temporary file: false from write (with *error
// set by it, or else the device's reason) leaves the target untouched too.
bool WriteFileWhole(const QString& path, const std::function<bool(QIODevice& out, QString* error)>& write,
                    QString* error);

} // namespace zvk

namespace zvk {

// Appends bytes to path, creating the file when missing. False with *error set when the file cannot
// be opened or the bytes cannot all be written; the file then ends where it ended before.
bool AppendRecord(const QString& path, const QByteArray& bytes, QString* error);

} // namespace zvk

namespace zvk {

// Opens the file named by file.fileName() for reading (ReadOnly) or appending (WriteOnly | Append,
// created when missing) only when it is a regular file: a FIFO, a device or a folder is refused at
// once instead of blocking the tool until a writer or reader comes, or feeding it without end.
// False with *error set (the system's reason, or that it is not a regular file).
bool OpenRegularFile(QFile& file, QIODevice::OpenMode mode, QString* error);
// The reason OpenRegularFile gives for a file that is not a regular one.
QString NotRegularFileText();

// Removes the temporary files that WriteFileWhole leaves beside a target when the process is killed
// while it writes: "<name>.<ext>.XXXXXX" in folder, for the targets' extensions given ("ini").
// Returns how many were removed.
int RemoveStaleTemporaries(const QString& folder, const QStringList& extensions);

} // namespace zvk
