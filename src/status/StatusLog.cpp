/*
 * Appends status lines to LOG/log_TS.csv below the application folder, or below the current
 * directory when the folder is empty. A write failure is shown on status panel 1 only once until a
 * write succeeds again.
 */
#include "status/StatusLog.h"

#include "link/OperationUi.h"
#include "link/SafeFile.h"

#include <QDir>

namespace zvk {

StatusLog::StatusLog(const QString& appDir) {
    setAppDir(appDir);
}

void StatusLog::setAppDir(const QString& appDir) {
    const QString base = appDir.isEmpty() ? QDir::currentPath() : appDir;
    m_path = base + QStringLiteral("/LOG/log_TS.csv");
}

QString StatusLog::failureText() const {
    return QStringLiteral(" Ошибка записи в файл ") + QDir::toNativeSeparators(m_path);
}

StatusLog::Result StatusLog::append(const QByteArray& line, OperationUi* ui) {
    // The CR LF is added here, so callers pass the line without it.
    if (AppendRecord(m_path, line + "\r\n", nullptr)) {
        m_failureReported = false;
        return Result::Written;
    }
    // A success resets the flag, so the next failure is reported again.
    if (m_failureReported)
        return Result::Failed;
    m_failureReported = true;
    if (ui)
        ui->setStatusPanel(1, failureText());
    return Result::FailedAndReported;
}

} // namespace zvk
