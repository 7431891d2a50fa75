#include "link/OperationLogFile.h"

#include "link/LogHealth.h"
#include "link/OperationUi.h"
#include "link/RecordLog.h"
#include "link/SafeFile.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace zvk {

namespace {
QDateTime localNow() {
    return QDateTime::currentDateTime();
}

// The key of the day files in the log health: one entry whatever the day.
const QString HealthKey = QStringLiteral("LOG/oplog");

QString sizeText(qint64 bytes) {
    constexpr qint64 MiB = 1024 * 1024;
    if (bytes % MiB == 0)
        return QStringLiteral("%1 МБ").arg(bytes / MiB);
    return QStringLiteral("%1 байт").arg(bytes);
}
} // namespace

OperationLogFile::OperationLogFile() : m_clock(localNow) {}

OperationLogFile::~OperationLogFile() = default;

void OperationLogFile::setAppDir(const QString& appDir) {
    if (appDir == m_appDir)
        return;
    m_file.close();
    m_fileDate = QDate();
    m_appDir = appDir;
}

void OperationLogFile::setCaps(qint64 dayBytes, qint64 totalBytes) {
    m_dayCap = dayBytes;
    m_totalCap = totalBytes;
    m_totalFull = false;
    m_cappedDay = QDate();
}

void OperationLogFile::setClock(Clock clock) {
    m_clock = clock ? std::move(clock) : Clock(localNow);
}

QString OperationLogFile::relativePath(const QDate& date) {
    return QStringLiteral("LOG/oplog-") + date.toString(Qt::ISODate) + QStringLiteral(".txt");
}

QString OperationLogFile::filePath(const QDate& date) const {
    return m_appDir + u'/' + relativePath(date);
}

QByteArray OperationLogFile::lineFor(const QTime& time, const QString& text) {
    QByteArray line;
    if (!text.isEmpty()) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03d ", time.hour(), time.minute(), time.second(),
                      time.msec());
        line = QByteArray(stamp) + text.toUtf8();
    }
    line += '\n';
    return line;
}

QString OperationLogFile::failureText(const QDate& date) const {
    // The same words as the other logs below the application folder.
    return RecordLog(relativePath(date), m_appDir).failureText();
}

QString OperationLogFile::dayCapText(const QDate& date) const {
    return QStringLiteral(" Журнал операций за %1 достиг %2: до конца дня строки в файл не пишутся")
        .arg(date.toString(Qt::ISODate), sizeText(m_dayCap));
}

QString OperationLogFile::totalCapText() const {
    return QStringLiteral(" Журналы операций достигли %1: строки в файл не пишутся")
        .arg(sizeText(m_totalCap));
}

QString OperationLogFile::removedText(const QString& fileName) const {
    return QStringLiteral(" Журналы операций достигли %1: удалён журнал %2")
        .arg(sizeText(m_totalCap), fileName);
}

QList<QPair<QString, qint64>> OperationLogFile::dayFiles() const {
    QList<QPair<QString, qint64>> files;
    const QDir dir(m_appDir + QStringLiteral("/LOG"));
    // Named by ISO dates, so the order of the names is the order of the days.
    const QFileInfoList infos = dir.entryInfoList({QStringLiteral("oplog-*.txt")}, QDir::Files, QDir::Name);
    for (const QFileInfo& info : infos) {
        const QDate date = QDate::fromString(info.fileName().mid(6, 10), Qt::ISODate);
        if (date.isValid() && info.fileName() == QFileInfo(relativePath(date)).fileName())
            files.append({info.absoluteFilePath(), info.size()});
    }
    return files;
}

bool OperationLogFile::makeRoom(qint64 bytes, const QDate& today) {
    if (m_totalFull)
        return false;
    const QList<QPair<QString, qint64>> files = dayFiles();
    // Counted afresh: the engineer may have removed files since the day's file was opened.
    m_total = 0;
    for (const auto& f : files)
        m_total += f.second;
    const QString todays = QFileInfo(filePath(today)).absoluteFilePath();
    for (const auto& [path, size] : files) {
        if (m_total + bytes <= m_totalCap)
            break;
        if (path == todays || !QFile::remove(path))
            continue;
        m_total -= size;
        if (!m_removalReported) {
            m_removalReported = true;
            if (m_ui)
                m_ui->setStatusPanel(1, removedText(QFileInfo(path).fileName()));
        }
    }
    if (m_total + bytes <= m_totalCap)
        return true;
    // Only today's file is left to grow: it waits for the next day.
    m_totalFull = true;
    return false;
}

bool OperationLogFile::openFor(const QDate& date) {
    if (m_file.isOpen() && m_fileDate == date)
        return true;
    m_file.close();
    const QString path = filePath(date);
    // The folder is made at start-up, but the engineer may have removed it since.
    QDir().mkpath(QFileInfo(path).path());
    m_file.setFileName(path);
    // Unbuffered: each line is one write call and in the system as soon as the call returns.
    if (!OpenRegularFile(m_file, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, nullptr))
        return false;
    m_fileDate = date;
    m_size = m_file.size();
    m_total = 0;
    for (const auto& f : dayFiles())
        m_total += f.second;
    m_totalFull = false;
    return true;
}

void OperationLogFile::stop(const QString& text) {
    if (m_health)
        m_health->setFailing(HealthKey, text);
    if (m_reported == text)
        return;
    m_reported = text;
    if (m_ui)
        m_ui->setStatusPanel(1, text);
}

void OperationLogFile::fail(const QDate& date) {
    stop(failureText(date));
}

bool OperationLogFile::append(const QString& text) {
    if (m_appDir.isEmpty())
        return false;
    const QDateTime now = m_clock();
    const QDate date = now.date();
    if (!openFor(date)) {
        fail(date);
        return false;
    }
    // A cap, once reached, holds for the rest of the day, blank lines included: the file ends where
    // the last whole entry did, and the report is not undone by a short line that still fits.
    if (m_cappedDay == date) {
        stop(m_capText);
        return false;
    }
    const QByteArray line = lineFor(now.time(), text);
    if (m_size + line.size() > m_dayCap ||
        (m_total + line.size() > m_totalCap && !makeRoom(line.size(), date))) {
        m_cappedDay = date;
        m_capText = m_size + line.size() > m_dayCap ? dayCapText(date) : totalCapText();
        stop(m_capText);
        return false;
    }
    if (m_file.write(line) != line.size()) {
        // A full disk took part of the line: cut it back so the next line starts on its own, and
        // open the file afresh for the next one.
        m_file.resize(m_size);
        m_file.close();
        fail(date);
        return false;
    }
    m_size += line.size();
    m_total += line.size();
    if (!m_reported.isEmpty()) {
        m_reported.clear();
        if (m_health)
            m_health->setWorking(HealthKey);
    }
    return true;
}

} // namespace zvk
