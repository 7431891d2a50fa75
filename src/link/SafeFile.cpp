#include "link/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvk {

bool WriteFileWhole(const QString& path, const QByteArray& bytes, QString* error) {
    return WriteFileWhole(
        path, [&bytes](QIODevice& out, QString*) { return out.write(bytes) == bytes.size(); }, error);
}

bool WriteFileWhole(const QString& path, const std::function<bool(QIODevice& out, QString* error)>& write,
                    QString* error) {
    QSaveFile file(path);
    const auto fail = [&] {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return fail();
    QString writeError;
    if (!write(file, &writeError)) {
        if (error)
            *error = writeError.isEmpty() ? file.errorString() : writeError;
        file.cancelWriting();
        return false;
    }
    // QSaveFile buffers: a failure may only show at the flush, and commit() does not look at the
    // flush's result, so both are checked here before the file may replace the old one.
    if (!file.flush())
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
    if (!OpenRegularFile(file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, error))
        return false;
    const qint64 before = file.size();
    if (file.write(bytes) == bytes.size())
        return true;
    if (error)
        *error = file.errorString();
    file.resize(before);
    return false;
}

} // namespace zvk

namespace zvk {

QString NotRegularFileText() {
    return QStringLiteral("это не обычный файл (канал, устройство или папка)");
}

bool OpenRegularFile(QFile& file, QIODevice::OpenMode mode, QString* error) {
    const auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return false;
    };
    const bool append = mode & QIODevice::WriteOnly;
    // Non-blocking, so opening a FIFO returns at once; a regular file ignores the flag.
    const int flags = (append ? O_WRONLY | O_APPEND | O_CREAT : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(QFile::encodeName(file.fileName()).constData(), flags, 0666);
    if (fd < 0) {
        // A FIFO without a reader refuses a writer with ENXIO: it is no file for a log either.
        const int e = errno;
        return fail(e == ENXIO ? NotRegularFileText() : qt_error_string(e));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(NotRegularFileText());
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
}

int RemoveStaleTemporaries(const QString& folder, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& ext : extensions)
        patterns << QStringLiteral("*.") + ext + QStringLiteral(".??????");
    int removed = 0;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System)) {
        // The six characters QSaveFile's temporary name ends in are letters and digits.
        const QStringView tail = QStringView(name).right(6);
        if (!std::all_of(tail.begin(), tail.end(),
                         [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; }))
            continue;
        if (QFile::remove(dir.filePath(name)))
            ++removed;
    }
    return removed;
}

} // namespace zvk
