#include "link/OperationLogFile.h"

#include "link/OperationUi.h"
#include "link/RecordLog.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace zvk {

namespace {
QDateTime localNow() {
    return QDateTime::currentDateTime();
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

bool OperationLogFile::openFor(const QDate& date) {
    if (m_file.isOpen() && m_fileDate == date)
        return true;
    m_file.close();
    const QString path = filePath(date);
    // The folder is made at start-up, but the engineer may have removed it since.
    QDir().mkpath(QFileInfo(path).path());
    m_file.setFileName(path);
    // Unbuffered: each line is one write call and in the system as soon as the call returns.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    m_fileDate = date;
    m_size = m_file.size();
    return true;
}

void OperationLogFile::fail(const QDate& date) {
    if (m_failureReported)
        return;
    m_failureReported = true;
    if (m_ui)
        m_ui->setStatusPanel(1, failureText(date));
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
    const QByteArray line = lineFor(now.time(), text);
    if (m_file.write(line) != line.size()) {
        // A full disk took part of the line: cut it back so the next line starts on its own, and
        // open the file afresh for the next one.
        m_file.resize(m_size);
        m_file.close();
        fail(date);
        return false;
    }
    m_size += line.size();
    m_failureReported = false;
    return true;
}

} // namespace zvk
