#pragma once
// Small builders of the controls every part of the window makes: a named push button that never
// becomes a dialog's default button (Return belongs to the field being edited), a glyph button, a
// label that shows its focus, and a tab page whose content scrolls when the window is smaller than it.

#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QVBoxLayout>
#include <QVariant>
#include <algorithm>

namespace zvk {

inline QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// The style's icon of a glyph, fetched once and shared by every button that shows it:
// standardIcon() loads the glyph's pictures anew at every call (up to 128 by 128 pixels each, some
// 3.7 MB for the window's buttons). The window has one style for its whole life. The cache is never
// freed, so no icon outlives the application's image handlers at exit.
inline QIcon glyphIcon(const QStyle* style, QStyle::StandardPixmap glyph) {
    static auto* icons = new QHash<int, QIcon>;
    auto found = icons->constFind(int(glyph));
    if (found == icons->cend())
        found = icons->insert(int(glyph), style->standardIcon(glyph));
    return *found;
}

// A button that shows a glyph instead of a caption; its hint is what a reader or automation names it.
inline QPushButton* makeGlyphButton(QWidget* parent, const QString& name, QStyle::StandardPixmap glyph,
                                    const QString& hint) {
    QPushButton* b = makeButton(parent, name, QString());
    b->setIcon(glyphIcon(parent->style(), glyph));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    return b;
}

// A label the Tab key stops at (so a screen reader reaches its text, as a status panel's), showing
// the focus with a focus frame as every other focus stop does.
class FocusFrameLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        if (!hasFocus())
            return;
        QStylePainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(2, 2, -2, -2);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
};

// A field's length limit applies to what the engineer types. A value the tool itself puts there (a
// read, a decoded block, the settings file) is shown whole through showWhole(): Qt would cut it to
// the limit, and a write would then send the cut value (-12 for -128). The field then takes no
// longer text than it holds, and the limit comes back as the engineer shortens it.
inline constexpr char TypingLimitProperty[] = "zvkTypingLimit";

inline void setTypingLimit(QLineEdit* edit, int limit) {
    edit->setMaxLength(limit);
    edit->setProperty(TypingLimitProperty, limit);
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, limit] {
        edit->setMaxLength(std::max(limit, int(edit->text().size())));
    });
}

inline void showWhole(QLineEdit* edit, const QString& text) {
    const QVariant limit = edit->property(TypingLimitProperty);
    if (limit.isValid())
        edit->setMaxLength(std::max(limit.toInt(), int(text.size())));
    edit->setText(text);
}

// Shows a tool window centred on its parent and raises it, without taking the keyboard from the
// main window.
inline void showCentred(QWidget* window) {
    if (QWidget* p = window->parentWidget()) {
        const QRect r = p->frameGeometry();
        window->move(r.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    window->raise();
}

// Fills page with a frameless scroll area and returns the widget the tab lays its content on.
inline QWidget* scrollingContent(QWidget* page, const QString& scrollName = {}) {
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(scrollName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    pageLayout->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    return content;
}

} // namespace zvk
