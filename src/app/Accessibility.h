#pragma once
// Accessible names for screen readers and UI automation: every control gets one, from its caption,
// from the label that stands before it (made its buddy), from its group, or from its hint.

class QLabel;
class QString;
class QWidget;

namespace zvk {

// Makes label the buddy of field and names field after the label's text.
void labelFor(QLabel* label, QWidget* field);
// Fills in the names still missing below root.
void applyAccessibleNames(QWidget* root);
// A label whose text changes (a status panel, an outcome) is announced by its current text.
void showText(QLabel* label, const QString& text);

} // namespace zvk
