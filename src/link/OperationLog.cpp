#include "link/OperationLog.h"

#include "link/Frames.h"
#include "link/OperationLogFile.h"

namespace zvk {

OperationLog::OperationLog(QObject* parent) : QObject(parent) {
    m_clock.start();
    m_hiddenReport.setSingleShot(true);
    m_hiddenReport.setInterval(1000);
    connect(&m_hiddenReport, &QTimer::timeout, this, &OperationLog::reportHiddenLines);
}

Rgb OperationLog::colour(LogKind kind) {
    switch (kind) {
    case LogKind::SerialSent:
        return rgb(255, 0, 0);
    case LogKind::SerialReceived:
        return rgb(0, 0, 255);
    case LogKind::Info:
        return rgb(0, 128, 0);
    case LogKind::TcpSent:
        return rgb(255, 0, 255);
    case LogKind::TcpReceived:
        return rgb(128, 0, 128);
    case LogKind::None:
        break;
    }
    return rgb(0, 0, 0);
}

QString OperationLog::TimeMark(const QTime& time) {
    return QStringLiteral("%1:%2:%3.%4 >")
        .arg(time.hour())
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(time.msec(), 3, 10, QLatin1Char('0'));
}

QString OperationLog::fromWireText(const QByteArray& line) {
    return fromWire(line);
}

QString OperationLog::hiddenLinesText(qint64 count) {
    return QStringLiteral("Поток принятых строк: %1 строк не показано").arg(count);
}

QString OperationLog::shownReceivedText(const QByteArray& line) {
    if (line.size() <= ShownLineBytes)
        return fromWireText(line);
    // Cut between bytes: every byte is one character of the wire's code page.
    return fromWireText(line.left(ShownLineBytes)) + QStringLiteral("… (%1 байт)").arg(line.size());
}

bool OperationLog::admitReceived(qsizetype bytes) {
    const qint64 now = m_clock.elapsed();
    const auto over = [this] {
        return m_windowLines > FloodLinesPerSecond || m_windowBytes > FloodBytesPerSecond;
    };
    if (now - m_windowStart >= 1000) {
        // A flood goes on as long as the second just ended was one; a quiet second ends it.
        m_flooding = now - m_windowStart < 2000 && over();
        m_windowStart = now;
        m_windowLines = 0;
        m_windowBytes = 0;
    }
    ++m_windowLines;
    m_windowBytes += bytes;
    if (over())
        m_flooding = true;
    return !m_flooding;
}

bool OperationLog::hideInFlood(qsizetype bytes) {
    if (admitReceived(bytes))
        return false;
    ++m_hidden;
    if (!m_hiddenReport.isActive())
        m_hiddenReport.start();
    return true;
}

void OperationLog::received(LogKind kind, const QByteArray& line) {
    // Checked before the line is decoded: a flood must cost as little as possible per line.
    if (!hideInFlood(line.size()))
        write(kind, shownReceivedText(line));
}

void OperationLog::droppedLine(qsizetype limit, qsizetype dropped) {
    if (hideInFlood(dropped))
        return;
    write(LogKind::Info, QStringLiteral("Строка без конца строки длиннее %1 байт отброшена (%2 байт)")
                             .arg(limit)
                             .arg(dropped));
}

void OperationLog::reportHiddenLines() {
    m_hiddenReport.stop();
    if (m_hidden == 0)
        return;
    const qint64 count = m_hidden;
    m_hidden = 0;
    write(LogKind::Info, hiddenLinesText(count));
}

void OperationLog::append(const QString& text, const QString& shown, Rgb colour) {
    ++m_lines;
    // The file first: it keeps the line even when the view fails on it.
    if (m_file)
        m_file->append(text);
    if (m_view)
        m_view->appendLogLine(shown, colour);
}

void OperationLog::separate(Rgb colour) {
    ++m_lines;
    if (m_file)
        m_file->append(QString());
    if (m_view)
        m_view->appendSeparator(colour);
}

bool OperationLog::blankBefore(LogKind kind) const {
    switch (kind) {
    case LogKind::SerialSent:
    case LogKind::TcpSent:
        return m_lastKind != kind && !isEmpty();
    case LogKind::SerialReceived:
    case LogKind::TcpReceived:
        return m_lastKind != kind;
    case LogKind::Info:
        return !isEmpty();
    case LogKind::None:
        break;
    }
    return false;
}

void OperationLog::write(LogKind kind, const QString& text) {
    if (kind == LogKind::None)
        return;
    // The count of hidden lines belongs before this entry, where those lines were.
    if (m_hidden > 0 && kind != LogKind::SerialReceived && kind != LogKind::TcpReceived)
        reportHiddenLines();
    const Rgb c = colour(kind);
    const bool blank = blankBefore(kind);
    // A failing view loses the entry but never the operation that writes it; a failing file is
    // reported by the file itself and loses nothing else.
    try {
        if (blank)
            separate(c);
        append(text, m_timeMarks ? TimeMark(QTime::currentTime()) + text : text, c);
    } catch (...) {
    }
    m_lastKind = kind;
}

void OperationLog::clear() {
    m_lines = 0;
    if (m_view)
        m_view->clearLog();
}

} // namespace zvk
