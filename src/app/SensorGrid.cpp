/*
 * Draws and drives the sensor grid: nine fixed-size rows of four columns with no scroll bars. A
 * delegate paints the cells and reads the grid's current slot while painting, so moving the
 * current row recolours the grid. A handler keeps the current row off the header row, and slot()
 * and setSlot() clamp to 1..8. render() fills the code, value and ROM columns from a view. Two
 * free helpers build the masked ROM code field and paste into it.
 */
#include "app/SensorGrid.h"

#include "adapters/AdapterDecoders.h"
#include "app/TableCopy.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

namespace zvk {

namespace {

// Column widths before the one-pixel grid line each column gets: 131+116+154+216 plus 4 gives 621
// pixels, plus the frame on both sides.
constexpr int Widths[4] = {131, 116, 154, 216};
const QColor HeaderColour(192, 220, 192);
const QColor LowerRowsColour(200, 255, 200);
const QColor SelectedColour(Qt::yellow);
// Rows 5..8 (T5..T8) take LowerRowsColour; rows 1..4 stay white.
constexpr int LowerRowsFrom = 5;

// Fill, then the text one pixel below the top, centred (from the left edge when wider than the cell);
// the focus is a dotted frame, so the colours always say which slot is chosen and nothing else.
class SensorCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The constructor creates the delegate with the grid as its parent, which is what makes
        // this cast hold.
        const auto* grid = static_cast<const SensorGrid*>(parent());
        const int row = index.row();
        QColor background = Qt::white;
        if (row == 0)
            background = HeaderColour;
        else if (row >= LowerRowsFrom)
            background = LowerRowsColour;
        // Yellow overrides the row colours but never the header, since slot() never returns 0.
        if (row > 0 && row == grid->slot())
            background = SelectedColour;
        painter->fillRect(option.rect, background);
        const QString text = index.data().toString();
        painter->save();
        painter->setClipRect(option.rect);
        painter->setPen(Qt::black);
        painter->setFont(option.font);
        const int width = option.fontMetrics.horizontalAdvance(text);
        // Centring example: a 132-pixel cell and 100-pixel text give x = 16. A 150-pixel text
        // gives -9, which is clamped to 0, and the clip rect cuts the overflow on the right.
        int x = qRound((option.rect.width() - width) / 2.0);
        if (x <= 0)
            x = 0;
        painter->drawText(option.rect.left() + x, option.rect.top() + 1 + option.fontMetrics.ascent(), text);
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(Qt::black, 1, Qt::DotLine));
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }
};

} // namespace

void SensorGrid::keyPressEvent(QKeyEvent* event) {
    // copyTableOnKey returns true when it handled the key; every other key, arrows included, gets
    // the table's own handling.
    if (!copyTableOnKey(this, event))
        QTableWidget::keyPressEvent(event);
}

SensorGrid::SensorGrid(const QString& name, QWidget* parent) : QTableWidget(Rows, 4, parent) {
    setObjectName(name);
    QFont font = this->font();
    font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("DejaVu Sans Mono")});
    font.setPixelSize(13);
    setFont(font);
    setItemDelegate(new SensorCellDelegate(this));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the next control; the arrow keys choose the slot.
    setTabKeyNavigation(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    horizontalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is RowHeight plus one pixel for the grid line, 19 pixels, so the nine rows fill 171
    // pixels inside the frame.
    verticalHeader()->setDefaultSectionSize(RowHeight + 1);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    int width = 0;
    for (int c = 0; c < 4; ++c) {
        setColumnWidth(c, Widths[c] + 1);
        width += Widths[c] + 1;
    }
    // The fixed size equals the column and row sums exactly, which is why both scroll bars can
    // stay off.
    setFixedSize(width + 2 * frameWidth(), Rows * (RowHeight + 1) + 2 * frameWidth());

    const QStringList header{QStringLiteral("№ термодатчика"), QStringLiteral("Значение (код)"),
                             QStringLiteral("Значение (°С)"), QStringLiteral("ROM - коды")};
    // The column headers are hidden; row 0's items carry the same texts where the user sees them.
    setHorizontalHeaderLabels(header); // names the columns for a screen reader
    for (int r = 0; r < Rows; ++r) {
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(r == 0 ? header[c]
                                                     : (c == 0 ? QStringLiteral("T%1").arg(r) : QString()));
            // The header row is never a slot to choose.
            item->setFlags(r == 0 ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            setItem(r, c, item);
        }
    }
    setSlot(1);
    // The highlight follows the selection: the whole grid repaints with the new yellow row.
    connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        // Moving up from T1 can make the header row current. It is sent back to row 1 in the same
        // column, with -1 (no column) turned into 0.
        if (row == 0)
            setCurrentCell(1, std::max(column, 0));
        // The previous yellow row must be repainted too, and the delegate only learns the slot
        // while painting, so the whole viewport is updated.
        viewport()->update();
    });
}

void SensorGrid::render(const SensorGridView& view) {
    for (int i = 0; i < 8; ++i) {
        if (!view.rows[i])
            continue;
        // View row i goes to grid row i+1, under the header; unset rows are skipped and keep their
        // text.
        item(i + 1, 1)->setText(view.rows[i]->code);
        item(i + 1, 2)->setText(view.rows[i]->value);
        item(i + 1, 3)->setText(view.rows[i]->rom);
    }
}

int SensorGrid::slot() const {
    // No current row (-1) and the header row (0) both read as slot 1; values above 8 read as 8.
    return std::clamp(currentRow(), 1, 8);
}

void SensorGrid::setSlot(int slot) {
    setCurrentCell(std::clamp(slot, 1, 8), 0);
}

QString SensorGrid::cellText(int row, int column) const {
    const QTableWidgetItem* i = item(row, column);
    // A cell outside the grid has no item and yields an empty string.
    return i ? i->text() : QString();
}

QLineEdit* makeRomField(QWidget* parent, const QString& name) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    // '>' upper-cases what follows, each N takes a letter or digit, and '_' shows in every
    // unfilled position.
    field->setInputMask(QStringLiteral(">NN-NN-NN-NN-NN-NN-NN-NN;_"));
    field->setText(RomText::InitialField);
    // The width fits the initial text plus 16 pixels of margin.
    field->setFixedWidth(field->fontMetrics().horizontalAdvance(RomText::InitialField) + 16);
    return field;
}

void pasteRom(QLineEdit* field) {
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // Trimming drops spaces or line breaks copied along with the code before the mask takes the
    // text.
    field->setText(text.trimmed());
}

} // namespace zvk
