#pragma once
// The operation log box RichEdit1: read-only, one coloured entry per line, wrapped at the box's width
// so a long reply (a status block of some 290 characters) is read whole without scrolling sideways.
// The blank line the log's rules put between entries of different kinds is not spent on screen: the
// entry after it is marked instead, and a thin rule above it shows where a new group begins (the day
// file keeps the blank lines). Entries are collected and added to the end of the document in batches,
// 20 ms after the first of a batch, with one scroll to the last line per batch, so a burst of traffic
// does not make the window crawl. The box keeps the last MaxLines lines and at most MaxChars
// characters; older lines leave from the top, so a long session or a peer of long lines cannot
// exhaust memory.
//
// The box follows the newest line unless the engineer has scrolled away from the end to read; it
// follows again once the end is back in view. A new size of the box keeps it following.

#include "link/OperationLog.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>

namespace zvk {

class LogWidget : public QPlainTextEdit, public LogView {
    Q_OBJECT
public:
    static constexpr int MaxLines = 20000;
    // MaxLines of a hundred characters, the usual log; far fewer of the longest lines shown.
    static constexpr int MaxChars = 2000000;

    explicit LogWidget(QWidget* parent = nullptr);

    void appendLogLine(const QString& text, Rgb colour) override;
    void appendSeparator(Rgb colour) override;
    void clearLog() override;
    // Whether the line of this block begins a group (had a blank line before it in the file).
    static bool startsGroup(const QTextBlock& block);
    // RichEdit1ScrolDown: scrolls to the last line now and follows the newest line again.
    void RichEdit1ScrolDown();
    // True while new lines scroll the box to the end.
    bool following() const { return m_follow; }
    // Adds the waiting entries now (the batch timer does it otherwise).
    void flushPending();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Pending {
        QString text;
        Rgb colour;
        bool groupStart;
    };
    bool m_groupNext = false; // a separator came: the next line begins a group
    QList<Pending> m_pending;
    qsizetype m_pendingChars = 0;
    QTimer m_flush;
    bool m_hasLines = false;
    bool m_follow = true;
    // Set while a batch goes in: the box moves its scroll bar itself then (lines leaving the top),
    // which is no sign of the engineer scrolling.
    bool m_adding = false;
};

} // namespace zvk
