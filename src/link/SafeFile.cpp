#include "link/SafeFile.h"

#include <QFile>
#include <QSaveFile>

namespace zvk {

bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error) {
    QSaveFile file(path);
    const auto fail = [&] {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    // QSaveFile buffers: a failure may only show at the flush, and commit() does not look at the
    // flush's result, so both are checked here before the file may replace the old one.
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail();
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace zvk

namespace zvk {

bool AppendRecord(const QString& path, const QByteArray& bytes, QString* error) {
    QFile file(path);
    // Unbuffered: every byte the call accepts is in the file, so a short write shows here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const qint64 before = file.size();
    if (file.write(bytes) == bytes.size())
        return true;
    if (error)
        *error = file.errorString();
    file.resize(before);
    return false;
}

} // namespace zvk
