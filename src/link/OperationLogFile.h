#pragma once
// The operation log on disk: every line of the log box also goes, with its time, into a file of the
// day "LOG/oplog-YYYY-MM-DD.txt" below the application folder, so what the engineer saw survives a
// crash or a "CLEAR". The file stays open for appending and each line reaches the system as it is
// written (one write call, no fsync): a crash loses nothing already shown, and a line costs a system
// call, not an open and a close. A session past midnight goes on in the next day's file.
//
// A file that cannot be opened or written is reported once in status panel 1 and tried again at the
// next line; the log box and the operation that writes never wait for it.
//
// The files are capped, so a chatty peer cannot fill the disk: a day's file stops growing at
// DayCapBytes (until the next day), and all the day files together at TotalCapBytes, the oldest days
// removed first to make room for today's lines. Reaching a cap is reported once.

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

namespace zvk {

class LogHealth;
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
    // Told whether each line reached the file, so a failure stays in sight until one does.
    void setHealth(LogHealth* health) { m_health = health; }

    static constexpr qint64 DayCapBytes = 100LL * 1024 * 1024;
    static constexpr qint64 TotalCapBytes = 1024LL * 1024 * 1024;
    // Tests use small caps.
    void setCaps(qint64 dayBytes, qint64 totalBytes);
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
    // " Журнал операций за <date> достиг <n> МБ: до конца дня строки в файл не пишутся"
    QString dayCapText(const QDate& date) const;
    // " Журналы операций достигли <n> МБ: строки в файл не пишутся"
    QString totalCapText() const;
    // " Журналы операций достигли <n> МБ: удалён журнал <file>"
    QString removedText(const QString& fileName) const;

private:
    bool openFor(const QDate& date);
    void fail(const QDate& date);
    // Reports text once per kind of trouble (failure, a cap) until a line is written again.
    void stop(const QString& text);
    // The day files below the application folder, oldest first, with their sizes.
    QList<QPair<QString, qint64>> dayFiles() const;
    // Removes the oldest day files before today until bytes more fit under the total cap.
    bool makeRoom(qint64 bytes, const QDate& today);

    QString m_appDir;
    OperationUi* m_ui = nullptr;
    LogHealth* m_health = nullptr;
    Clock m_clock;
    QFile m_file;
    QDate m_fileDate;   // the day of the open file
    qint64 m_size = 0;  // where the last whole line of the open file ends
    qint64 m_total = 0; // the bytes of every day file, the open one included
    qint64 m_dayCap = DayCapBytes;
    qint64 m_totalCap = TotalCapBytes;
    bool m_totalFull = false; // nothing older is left to remove for the open day
    QDate m_cappedDay;        // the day a cap was reached: nothing more is written that day
    QString m_capText;
    bool m_removalReported = false;
    QString m_reported; // the trouble last reported; empty after a line was written
};

} // namespace zvk
