#pragma once
// The operation log: every line sent to or received from the controller or the modem, and the
// information lines of the listening socket, each kind in its colour, with the blank-line rules and
// optional time marks. The rules live here; a LogView (the window's rich-text box, or a recorder in
// tests) only appends finished lines. An OperationLogFile, when set, gets the same lines as they are
// written, timed by itself (so without the box's optional time marks).
//
// A peer that floods the link must not flood the screen: past FloodLinesPerSecond received lines
// or FloodBytesPerSecond received bytes within one second, received lines are counted instead of
// shown until a second passes below both limits. The count goes into the log as one information
// line a second after the first hidden line, or before an entry of another kind. A received line
// longer than ShownLineBytes is shown (and written to the file) cut, with its length. The lines
// still reach the requests whole; only their display is cut or collapsed.

#include "link/Rgb.h"
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTime>
#include <QTimer>

namespace zvk {

class OperationLogFile;

enum class LogKind { None, SerialSent, SerialReceived, Info, TcpSent, TcpReceived };

class LogView {
public:
    virtual ~LogView() = default;
    virtual void appendLogLine(const QString& text, Rgb colour) = 0;
    // The blank line the rules put between entries of different kinds. A view may show it otherwise
    // (the window's box marks where the next entry's group begins instead of spending a line on it);
    // the file always gets the blank line.
    virtual void appendSeparator(Rgb colour) { appendLogLine(QString(), colour); }
    virtual void clearLog() = 0;
};

class OperationLog : public QObject {
    Q_OBJECT
public:
    // Far above what any exchange with a controller or a modem produces.
    static constexpr int FloodLinesPerSecond = 200;
    static constexpr qint64 FloodBytesPerSecond = 256 * 1024;
    // The longest legitimate reply (about 8 200 characters) is read in the requests, not on screen.
    static constexpr qsizetype ShownLineBytes = 1024;

    explicit OperationLog(QObject* parent = nullptr);

    void setView(LogView* view) { m_view = view; }
    void setFile(OperationLogFile* file) { m_file = file; }
    void setTimeMarks(bool on) { m_timeMarks = on; }
    bool timeMarks() const { return m_timeMarks; }

    void write(LogKind kind, const QString& text);
    // Wire lines are Windows-1251 bytes.
    void serialSent(const QByteArray& line) { write(LogKind::SerialSent, fromWireText(line)); }
    void serialReceived(const QByteArray& line) { received(LogKind::SerialReceived, line); }
    void tcpSent(const QByteArray& line) { write(LogKind::TcpSent, fromWireText(line)); }
    void tcpReceived(const QByteArray& line) { received(LogKind::TcpReceived, line); }
    void WriteInfToRich(const QString& text) { write(LogKind::Info, text); }
    // A line without its end that grew past limit bytes was dropped: an information line, counted
    // against the flood limits like the received line it stands for, so that a peer sending such
    // lines cannot fill the log with the notes of them.
    void droppedLine(qsizetype limit, qsizetype dropped);

    // "CLEAR": empties the log; LastLogKind survives, so the blank-line rules go on as before.
    void clear();

    LogKind LastLogKind() const { return m_lastKind; }
    bool isEmpty() const { return m_lines == 0; }

    static Rgb colour(LogKind kind);
    // "9:05:03.042 >": hours without a leading zero.
    static QString TimeMark(const QTime& time);
    // "Поток принятых строк: n строк не показано".
    static QString hiddenLinesText(qint64 count);
    // A received line as the log shows it: whole up to ShownLineBytes, otherwise its first
    // ShownLineBytes characters followed by "… (N байт)".
    static QString shownReceivedText(const QByteArray& line);

    // Received lines counted but not shown since the last count was written.
    qint64 hiddenLines() const { return m_hidden; }
    // Writes the count of hidden lines now (a timer does it a second after the last one otherwise).
    void reportHiddenLines();

private:
    static QString fromWireText(const QByteArray& line);
    // text goes to the file, shown (text with its time mark, if any) to the view.
    void append(const QString& text, const QString& shown, Rgb colour);
    // The blank line between entries: an empty line in the file, a separator in the view.
    void separate(Rgb colour);
    void received(LogKind kind, const QByteArray& line);
    // False when this received line of bytes is beyond the flood limits of the current second.
    bool admitReceived(qsizetype bytes);
    // Counts the line as hidden when it is beyond the flood limits; true then.
    bool hideInFlood(qsizetype bytes);
    bool blankBefore(LogKind kind) const;

    LogView* m_view = nullptr;
    OperationLogFile* m_file = nullptr;
    bool m_timeMarks = false;
    LogKind m_lastKind = LogKind::None;
    qint64 m_lines = 0;
    QElapsedTimer m_clock;
    qint64 m_windowStart = 0; // ms on m_clock where the current one-second window began
    int m_windowLines = 0;    // received lines in that window
    qint64 m_windowBytes = 0; // and their bytes
    bool m_flooding = false;
    qint64 m_hidden = 0;
    QTimer m_hiddenReport;
};

} // namespace zvk
