#include "app/LogWidget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

namespace zvk {

LogWidget::LogWidget(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("RichEdit1"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Replies are long runs without spaces: they break where the width ends.
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_flush.setSingleShot(true);
    m_flush.setInterval(20);
    connect(&m_flush, &QTimer::timeout, this, &LogWidget::flushPending);
    QScrollBar* bar = verticalScrollBar();
    // Whether the box follows is read from where the engineer left the scroll bar: at the end it
    // follows, anywhere above it does not.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        if (!m_adding)
            m_follow = value >= bar->maximum();
    });
    // A new range (lines added or dropped, the box resized) keeps a following box at the end.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_follow)
            bar->setValue(maximum);
    });
}

bool LogWidget::startsGroup(const QTextBlock& block) {
    return block.userState() == 1;
}

void LogWidget::appendSeparator(Rgb) {
    m_groupNext = true;
}

void LogWidget::appendLogLine(const QString& text, Rgb colour) {
    m_pending.append({text, colour, m_groupNext});
    m_groupNext = false;
    m_pendingChars += text.size() + 1;
    // Lines that would leave the box at once need not wait for it either.
    while (m_pending.size() > 1 && (m_pending.size() > MaxLines || m_pendingChars > MaxChars)) {
        m_pendingChars -= m_pending.constFirst().text.size() + 1;
        m_pending.removeFirst();
    }
    if (!m_flush.isActive())
        m_flush.start();
}

void LogWidget::flushPending() {
    m_flush.stop();
    if (m_pending.isEmpty())
        return;
    // One edit block per batch: the document lays out and signals once, not once per line.
    m_adding = true;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    QTextCharFormat format;
    for (const Pending& p : std::as_const(m_pending)) {
        format.setForeground(QColor::fromRgb(p.colour));
        // The document always holds one block; the first line goes into it.
        if (m_hasLines)
            cursor.insertBlock(QTextBlockFormat(), format);
        cursor.insertText(p.text, format);
        cursor.block().setUserState(p.groupStart ? 1 : -1);
        m_hasLines = true;
    }
    // The lines beyond MaxLines and MaxChars leave from the top in one piece, not one by one as each
    // new line arrives: a full box then costs a batch no more than an empty one.
    int excess = std::max(document()->blockCount() - MaxLines, 0);
    int chars = document()->characterCount();
    QTextBlock block = document()->firstBlock();
    for (int i = 0; i < excess && block.isValid(); ++i, block = block.next())
        chars -= block.length();
    // The last line stays whatever its length.
    for (; chars > MaxChars && block.isValid() && block.next().isValid(); block = block.next()) {
        chars -= block.length();
        ++excess;
    }
    if (excess > 0) {
        QTextCursor top(document());
        top.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
        top.removeSelectedText();
    }
    cursor.endEditBlock();
    m_adding = false;
    m_pending.clear();
    m_pendingChars = 0;
    if (m_follow)
        RichEdit1ScrolDown();
}

void LogWidget::paintEvent(QPaintEvent* event) {
    QPlainTextEdit::paintEvent(event);
    // A thin rule above each group's first line, where the file has its blank line.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Mid));
    const QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF r = blockBoundingGeometry(block).translated(offset);
        if (r.top() > event->rect().bottom())
            break;
        if (startsGroup(block) && block != document()->firstBlock())
            painter.drawLine(QPointF(r.left() + 2, r.top() + 0.5),
                             QPointF(viewport()->width() - 2, r.top() + 0.5));
    }
}

void LogWidget::clearLog() {
    m_pending.clear();
    m_groupNext = false;
    m_pendingChars = 0;
    m_flush.stop();
    clear();
    m_hasLines = false;
}

void LogWidget::RichEdit1ScrolDown() {
    m_follow = true;
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

} // namespace zvk
