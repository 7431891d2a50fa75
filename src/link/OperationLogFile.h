#pragma once
// The operation log on disk: every line of the log box also goes, with its time, into a file of the
// day "LOG/oplog-YYYY-MM-DD.txt" below the application folder, so what the engineer saw survives a
// crash or a "CLEAR". The file stays open for appending and each line reaches the system as it is
// written (one write call, no fsync): a crash loses nothing already shown, and a line costs a system
// call, not an open and a close. A session past midnight goes on in the next day's file.
//
// A file that cannot be opened or written is reported once in status panel 1 and tried again at the
// next line; the log box and the operation that writes never wait for it.

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <functional>

namespace zvk {

class OperationUi;

class OperationLogFile {
public:
    using Clock = std::function<QDateTime()>;

    OperationLogFile();
    ~OperationLogFile();
    OperationLogFile(const OperationLogFile&) = delete;
    OperationLogFile& operator=(const OperationLogFile&) = delete;

    // Nothing is written until the application folder is known.
    void setAppDir(const QString& appDir);
    // Where a failure is reported (status panel 1); none: failures stay silent.
    void setUi(OperationUi* ui) { m_ui = ui; }
    // Tests move the clock across midnight; the default is the local time of the machine.
    void setClock(Clock clock);

    // "LOG/oplog-2024-03-01.txt".
    static QString relativePath(const QDate& date);
    // The file of the given day below the application folder.
    QString filePath(const QDate& date) const;
    // "HH:MM:SS.mmm text"; a blank separator stays an empty line.
    static QByteArray lineFor(const QTime& time, const QString& text);

    // Appends one log line, timed now. False when it did not reach the file.
    bool append(const QString& text);

    // The message of a failed write to the file of that day.
    QString failureText(const QDate& date) const;

private:
    bool openFor(const QDate& date);
    void fail(const QDate& date);

    QString m_appDir;
    OperationUi* m_ui = nullptr;
    Clock m_clock;
    QFile m_file;
    QDate m_fileDate;  // the day of the open file
    qint64 m_size = 0; // where the last whole line of the open file ends
    bool m_failureReported = false;
};

} // namespace zvk
