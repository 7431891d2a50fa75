/*
 * Runs a find bar over a LogWidget's document. The field's text is searched forward or backward
 * from the log's current cursor, wrapping once to the other end, and a match becomes the log's
 * selection and is scrolled into view. An event filter takes Enter and Shift+Enter from the field,
 * the arrow buttons call findNext and findPrevious, and Esc or the close button hide the bar and
 * hand focus back to the log. The red status label holds either the not-found text or nothing;
 * notFoundShown reads that state back, and typing in the field clears it.
 */
#include "app/LogFindBar.h"

#include "app/Accessibility.h"
#include "app/Controls.h"
#include "app/LogWidget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace zvk {

LogFindBar::LogFindBar(LogWidget& log, QWidget* parent) : QWidget(parent), m_log(log) {
    setObjectName(QStringLiteral("LogFindBar"));
    auto* label = new QLabel(QStringLiteral("Найти:"), this);
    label->setObjectName(QStringLiteral("LogFindLabel"));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("LogFindText"));
    labelFor(label, m_field);
    m_previous = makeGlyphButton(this, QStringLiteral("LogFindPrevious"), QStyle::SP_ArrowUp,
                                 QStringLiteral("Найти предыдущее"));
    m_next = makeGlyphButton(this, QStringLiteral("LogFindNext"), QStyle::SP_ArrowDown,
                             QStringLiteral("Найти следующее"));
    m_close = makeGlyphButton(this, QStringLiteral("LogFindClose"), QStyle::SP_TitleBarCloseButton,
                              QStringLiteral("Закрыть поиск"));
    // A click on a button leaves the keyboard in the field, so Enter goes on searching.
    for (QPushButton* b : {m_previous, m_next, m_close})
        b->setFocusPolicy(Qt::TabFocus);
    // An empty status label means there is nothing to report, and notFoundShown relies on that.
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("LogFindStatus"));
    m_status->setStyleSheet(QStringLiteral("QLabel { color: rgb(192, 0, 0); }"));

    auto* fieldRow = new QHBoxLayout;
    fieldRow->addWidget(label);
    fieldRow->addWidget(m_field, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_previous);
    buttonRow->addWidget(m_next);
    buttonRow->addWidget(m_status, 1);
    buttonRow->addWidget(m_close);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addLayout(fieldRow);
    v->addLayout(buttonRow);

    connect(m_next, &QPushButton::clicked, this, [this] { findNext(); });
    connect(m_previous, &QPushButton::clicked, this, [this] { findPrevious(); });
    connect(m_close, &QPushButton::clicked, this, &LogFindBar::closeBar);
    // textEdited fires only for typing, not for setText, so the status clears as soon as the user
    // changes the query.
    connect(m_field, &QLineEdit::textEdited, this, [this] { showNotFound(false); });
    // The filter sees keys before the field does, which is how Shift+Enter is told apart;
    // returnPressed carries no modifiers.
    m_field->installEventFilter(this);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Esc counts only while focus is inside the bar, so elsewhere the window keeps it.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &LogFindBar::closeBar);
}

void LogFindBar::open() {
    show();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void LogFindBar::closeBar() {
    hide();
    showNotFound(false);
    m_log.setFocus(Qt::OtherFocusReason);
}

bool LogFindBar::notFoundShown() const {
    return !m_status->text().isEmpty();
}

void LogFindBar::showNotFound(bool on) {
    showText(m_status, on ? notFoundText() : QString());
}

bool LogFindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Consumed so the field does not also act on the key.
            find(key->modifiers().testFlag(Qt::ShiftModifier));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// QTextDocument::find without FindCaseSensitively ignores case. The previous match is the log
// cursor's selection, so the next search starts past it rather than finding the same text again.
bool LogFindBar::find(bool backward) {
    const QString text = m_field->text();
    if (text.isEmpty()) {
        showNotFound(false);
        return false;
    }
    // Lines still waiting for the next batch are part of what is searched.
    m_log.flushPending();
    QTextDocument* document = m_log.document();
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    // The document is searched, not the box: a miss must not move the box's cursor (and its view)
    // to the other end and back.
    QTextCursor match = document->find(text, m_log.textCursor(), flags);
    // Example: a text that occurs once and is already selected makes the first pass miss, and the
    // wrapped pass finds the same match, so it stays selected and "Не найдено" is not shown.
    if (match.isNull()) {
        QTextCursor end(document);
        end.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        match = document->find(text, end, flags);
    }
    // The label appears only after both passes have missed.
    showNotFound(match.isNull());
    if (match.isNull())
        return false;
    m_log.setTextCursor(match);
    m_log.ensureCursorVisible();
    return true;
}

} // namespace zvk
