#include "app/StatusGridView.h"

#include "app/TableCopy.h"

#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QtMath>
#include <algorithm>
#include <array>

namespace zvk {

namespace {

constexpr int Centred = -1;

// Geometry and text placement of one grid. Heights and widths are those of the cell itself; the grid
// line of 1 pixel comes on top, as in the original grids.
struct GridDesign {
    int number;
    int rowHeight;
    std::array<int, 4> widths; // 0 past the last column
    bool bold;
    int headerTop;                 // vertical text offset in the header row
    int dataTop;                   // and in the data rows
    std::array<int, 4> dataIndent; // per column: Centred, or the offset from the left edge
};

const std::array<GridDesign, 11>& gridDesigns() {
    static const std::array<GridDesign, 11> table{{
        {1, 13, {30, 182}, false, 0, 0, {Centred, Centred}},
        {2, 13, {30, 182}, false, 0, 0, {Centred, Centred}},
        {10, 13, {30, 182}, false, 0, 0, {Centred, Centred}},
        {3, 14, {72, 68}, false, 1, 1, {Centred, Centred}},
        {4, 14, {72, 68}, false, 1, 1, {Centred, Centred}},
        {11, 14, {72, 68}, false, 1, 1, {Centred, Centred}},
        {6, 14, {188, 93}, false, 0, 0, {10, Centred}},
        {7, 14, {51, 230}, false, 0, 0, {Centred, Centred}},
        {8, 22, {238, 183}, true, 1, 2, {5, 5}},
        {5, 22, {99, 107, 60, 55}, true, 1, 2, {Centred, Centred, Centred, Centred}},
        {9, 16, {201, 543}, false, 1, 2, {5, 5}},
    }};
    return table;
}

const GridDesign& gridDesign(int number) {
    const auto& table = gridDesigns();
    return *std::find_if(table.begin(), table.end(),
                         [number](const GridDesign& d) { return d.number == number; });
}

QFont gridFont(const QFont& base, bool bold) {
    return statusFont(base, bold ? 12 : 11, bold);
}

// The drawing rule of the status grids: background from the colour tables (the header row in the
// fixed-row colour), black text on table colours, centred or indented, at the grid's vertical offset; a text
// wider than its column starts at the left edge.
class StatusCellDelegate : public QStyledItemDelegate {
public:
    StatusCellDelegate(const GridDesign& design, QObject* parent)
        : QStyledItemDelegate(parent), m_design(design) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QRect rect = option.rect;
        const bool header = index.row() == 0;
        const QVariant background = index.data(Qt::BackgroundRole);
        const bool skinColoured = header || !background.isValid();
        painter->fillRect(rect,
                          skinColoured ? option.palette.color(QPalette::Button) : background.value<QColor>());
        // Cells in the skin's button colour take its text colour, so headers stay readable on the
        // dark skin; cells coloured by the tables keep black text.
        const QColor ink = skinColoured ? option.palette.color(QPalette::ButtonText) : QColor(Qt::black);

        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            const QStaticText& laidOut = layoutOf(text, option.font);
            const int width = qCeil(laidOut.size().width());
            const int indent = header ? Centred : m_design.dataIndent[std::clamp(index.column(), 0, 3)];
            int x = indent;
            if (indent == Centred) {
                x = qRound((rect.width() - width) / 2.0);
                if (x <= 0)
                    x = 0;
            }
            const int top = header ? m_design.headerTop : m_design.dataTop;
            const bool overflows = x + width > rect.width() || top + laidOut.size().height() > rect.height();
            if (overflows) {
                painter->save();
                painter->setClipRect(rect);
            }
            painter->setPen(ink);
            painter->setFont(option.font);
            painter->drawStaticText(rect.left() + x, rect.top() + top, laidOut);
            if (overflows)
                painter->restore();
        }

        // The fill is the status and nothing else: selection and focus are frames over it.
        if (option.state & QStyle::State_Selected)
            drawSelectionEdges(painter, option, index);
        if (option.state & QStyle::State_HasFocus) {
            painter->save();
            painter->setPen(QPen(ink, 1, Qt::DotLine));
            painter->drawRect(rect.adjusted(0, 0, -1, -1));
            painter->restore();
        }
    }

private:
    // A selected block of cells is outlined as one: each cell draws the edges it shares with cells
    // outside the selection.
    static void drawSelectionEdges(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        const QItemSelectionModel* selection = view ? view->selectionModel() : nullptr;
        const auto selected = [&](int rows, int columns) {
            const QModelIndex next = index.sibling(index.row() + rows, index.column() + columns);
            return selection && next.isValid() && selection->isSelected(next);
        };
        constexpr int Edge = 2;
        const QRect r = option.rect;
        const QColor colour = option.palette.color(QPalette::Highlight);
        if (!selected(-1, 0))
            painter->fillRect(QRect(r.left(), r.top(), r.width(), Edge), colour);
        if (!selected(1, 0))
            painter->fillRect(QRect(r.left(), r.bottom() - Edge + 1, r.width(), Edge), colour);
        if (!selected(0, -1))
            painter->fillRect(QRect(r.left(), r.top(), Edge, r.height()), colour);
        if (!selected(0, 1))
            painter->fillRect(QRect(r.right() - Edge + 1, r.top(), Edge, r.height()), colour);
    }

    // Cell texts repeat from block to block, so their layout is kept rather than redone per paint.
    const QStaticText& layoutOf(const QString& text, const QFont& font) const {
        if (font != m_layoutFont) {
            m_layouts.clear();
            m_layoutFont = font;
        }
        auto it = m_layouts.find(text);
        if (it != m_layouts.end())
            return *it;
        if (m_layouts.size() > 4096)
            m_layouts.clear();
        QStaticText laidOut(text);
        laidOut.setTextFormat(Qt::PlainText);
        laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
        laidOut.prepare(QTransform(), font);
        return *m_layouts.insert(text, laidOut);
    }

    const GridDesign& m_design;
    mutable QHash<QString, QStaticText> m_layouts;
    mutable QFont m_layoutFont;
};

// A read-only grid whose selected cells copy as tab-separated text.
class StatusGridView : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (!copyTableOnKey(this, event))
            QTableView::keyPressEvent(event);
    }
};

} // namespace

// The grids keep the pixel geometry of the original form, and the page holds them only with a
// small sans face of fixed pixel size, as the original did.
QFont statusFont(const QFont& base, int pixels, bool bold) {
    QFont font = base;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}


QTableView* makeStatusGrid(QWidget* parent, int number, const QString& accessibleName, StatusGridModel** modelOut) {
    const GridDesign& design = gridDesign(number);
    auto* view = new StatusGridView(parent);
    view->setObjectName(QStringLiteral("SG") + QString::number(number));
    view->setAccessibleName(accessibleName.trimmed());
    view->setFont(gridFont(parent->font(), design.bold));

    auto* model = new StatusGridModel(number, StatusView(), view);
    *modelOut = model;
    view->setModel(model);
    view->setItemDelegate(new StatusCellDelegate(design, view));
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab goes on to the next control; the arrow keys move within the grid.
    view->setTabKeyNavigation(false);
    view->setSelectionMode(QAbstractItemView::ContiguousSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectItems);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setWordWrap(false);
    view->setCornerButtonEnabled(false);

    QHeaderView* rows = view->verticalHeader();
    rows->hide();
    rows->setMinimumSectionSize(1);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(design.rowHeight + 1);
    QHeaderView* columns = view->horizontalHeader();
    columns->hide();
    columns->setMinimumSectionSize(1);
    columns->setSectionResizeMode(QHeaderView::Fixed);
    int width = 0;
    for (int column = 0; column < model->columnCount(); ++column) {
        view->setColumnWidth(column, design.widths[column] + 1);
        width += design.widths[column] + 1;
    }
    const int frame = 2 * view->frameWidth();
    view->setFixedSize(width + frame, model->rowCount() * (design.rowHeight + 1) + frame);
    return view;
}

} // namespace zvk
