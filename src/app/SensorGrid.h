#pragma once
// The sensor grid of the adapter tabs (SG12, SG13, SG14): T1..T8 under a header row, each row with
// its code, its value and its ROM code. The selected row is the sensor slot a ROM registration
// writes, and it is painted yellow; the other rows keep their colours.

#include "adapters/AdapterViews.h"

#include <QTableWidget>

class QKeyEvent;
class QLineEdit;

namespace zvk {

class SensorGrid : public QTableWidget {
    Q_OBJECT
public:
    SensorGrid(const QString& name, QWidget* parent);

    // Fills the rows the view sets; the others keep what they show.
    void render(const SensorGridView& view);
    // The selected slot, 1..8.
    int slot() const;
    void setSlot(int slot);
    QString cellText(int row, int column) const;

    static constexpr int RowHeight = 18;
    static constexpr int Rows = 9;

protected:
    // The selected cells copy to the clipboard as the status grids' do.
    void keyPressEvent(QKeyEvent* event) override;
};

// The ROM code field of an adapter group: eight pairs joined by "-", upper case, "_" for a blank.
QLineEdit* makeRomField(QWidget* parent, const QString& name);
// "Paste": the clipboard's text put into the field through its mask; nothing without text.
void pasteRom(QLineEdit* field);

} // namespace zvk
