#pragma once
// A CSV log below the application folder that grows by one line per decoded block (the status log
// "LOG/log_TS.csv", the air conditioner's "LOG/log_condey.csv"), and the date and time texts its
// lines begin with.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <functional>

namespace zvk {

class LogHealth;
class OperationUi;

// DD.MM.YYYY, the year as a plain decimal.
QString DateText(const QDate& date);
inline QString DateText(const QDateTime& moment) {
    return DateText(moment.date());
}
// HH:MM:SS.
QString TimeText(const QTime& time);
inline QString TimeText(const QDateTime& moment) {
    return TimeText(moment.time());
}

class RecordLog {
public:
    // relativePath below the application folder, for example "LOG/log_TS.csv".
    explicit RecordLog(QString relativePath, const QString& appDir = {});

    void setAppDir(const QString& appDir);
    QString filePath() const { return m_path; }
    // Told whether each append reached the file, so a failure stays in sight until one does.
    void setHealth(LogHealth* health) { m_health = health; }

    enum class Result { Written, Failed, FailedAndReported };

    // Appends line and CR LF, creating the file when it is missing. A failure (missing folder,
    // read-only or locked file) is reported in status panel 1 once, and again only after a write has
    // succeeded in between; it never stops the caller.
    Result append(const QByteArray& line, OperationUi* ui);

    // The message of a failed write.
    QString failureText() const;

    // Gets every line given to append(), whether or not the file takes it: what the log records is
    // also followed live (the trends), and a full disk must not blank that out.
    using LineListener = std::function<void(const QByteArray& line)>;
    void setLineListener(LineListener listener) { m_listener = std::move(listener); }

private:
    QString m_relative;
    QString m_path;
    bool m_failureReported = false;
    LogHealth* m_health = nullptr;
    LineListener m_listener;
};

} // namespace zvk
