/*
 * Formats the day and time texts that log lines begin with, and appends lines to a CSV file
 * resolved against the application folder. Each append first hands the line to the listener and
 * then writes it. The outcome goes to the health object, and the status panel message appears only
 * on the first failure after a success.
 */
#include "link/RecordLog.h"

#include "link/LogHealth.h"
#include "link/OperationUi.h"
#include "link/SafeFile.h"

#include <QDir>

namespace zvk {

QString DateText(const QDate& date) {
    return QString::asprintf("%02d.%02d.%d", date.day(), date.month(), date.year());
}

QString TimeText(const QTime& time) {
    return QString::asprintf("%02d:%02d:%02d", time.hour(), time.minute(), time.second());
}

// The relative path is kept so setAppDir can rebuild m_path when the folder changes.
RecordLog::RecordLog(QString relativePath, const QString& appDir) : m_relative(std::move(relativePath)) {
    setAppDir(appDir);
}

void RecordLog::setAppDir(const QString& appDir) {
    const QString base = appDir.isEmpty() ? QDir::currentPath() : appDir;
    m_path = base + u'/' + m_relative;
}

QString RecordLog::failureText() const {
    return QStringLiteral(" Ошибка записи в файл ") + QDir::toNativeSeparators(m_path);
}

RecordLog::Result RecordLog::append(const QByteArray& line, OperationUi* ui) {
    if (m_listener)
        m_listener(line);
    if (AppendRecord(m_path, line + "\r\n", nullptr)) {
        // Clearing the flag here makes the next failure after this success show in the status
        // panel again.
        m_failureReported = false;
        if (m_health)
            m_health->setWorking(m_relative);
        return Result::Written;
    }
    if (m_health)
        m_health->setFailing(m_relative, failureText());
    // Later failures in a row still update the health object but return Failed without touching
    // the status panel.
    if (m_failureReported)
        return Result::Failed;
    m_failureReported = true;
    if (ui)
        ui->setStatusPanel(1, failureText());
    return Result::FailedAndReported;
}

} // namespace zvk
