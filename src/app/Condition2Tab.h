#pragma once
// The tab "Condition-2": the air conditioner adapter's settings, each group with its write button,
// the RTO modes, and the controller's alarm formation group "CONDISH". The adapter poll fills the
// fields; the buttons hand their fields' texts to the core.

#include "adapters/AdapterViews.h"
#include "adapters/ConditionerSettings.h"

#include <QHash>
#include <QObject>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

namespace zvk {

class Conditioner;

class Condition2Tab : public QObject {
    Q_OBJECT
public:
    Condition2Tab(QWidget* page, Conditioner& conditioner, QObject* parent = nullptr);

    // The settings the adapter's block carries.
    void render(const ConditionView& view);
    FieldValues values() const;
    QLineEdit* edit(const QString& name) const { return m_edits.value(name); }

    void writeClick(const QString& button);
    void sBitBtn61Click(); // RTO-2 read
    void sBitBtn56Click(); // "CONDISH" read
    void sBitBtn57Click(); // "CONDISH" write

Q_SIGNALS:
    void pollRequested(); // sBitBtn53 "   Опросить"

private:
    struct FieldDef;
    QGroupBox* group(QWidget* parent, const char* name, const QString& caption, const QList<FieldDef>& fields,
                     int columns);
    QLineEdit* addField(QGroupBox* box, QGridLayout* grid, const FieldDef& f, int row, int column);
    // The group's glyph buttons: a read button with its handler, if any, then the write buttons.
    void addButtons(QGroupBox* box, const QList<const char*>& writeButtons, const char* readButton = nullptr,
                    void (Condition2Tab::*readClick)() = nullptr);

    Conditioner& m_conditioner;
    QHash<QString, QLineEdit*> m_edits;
    QLabel* Label81 = nullptr;
    QList<QCheckBox*> m_td;
};

} // namespace zvk
