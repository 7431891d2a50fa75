#pragma once
// Small builders of the controls every part of the window makes: a named push button that never
// becomes a dialog's default button (Return belongs to the field being edited).

#include <QPushButton>

namespace zvk {

inline QPushButton* makeButton(QWidget* parent, const QString& name, const QString& caption) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace zvk
