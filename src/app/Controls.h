#pragma once
// Small builders of the controls every part of the window makes: a named push button that never
// becomes a dialog's default button (Return belongs to the field being edited).

#include <QPushButton>
#include <QStyle>

namespace zvk {

inline QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// A button that shows a glyph instead of a caption; its hint is what a reader or automation names it.
inline QPushButton* makeGlyphButton(QWidget* parent, const QString& name, QStyle::StandardPixmap glyph,
                                    const QString& hint) {
    QPushButton* b = makeButton(parent, name, QString());
    b->setIcon(parent->style()->standardIcon(glyph));
    b->setToolTip(hint);
    b->setAccessibleName(hint);
    return b;
}

} // namespace zvk
