#pragma once
// The clipboard rule of the window's read-only grids: the selected cells (or the current one) copy as
// tab-separated rows, the block they span filled with empty cells where nothing is selected.

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QStringList>
#include <algorithm>

namespace zvk {

inline void copyTableSelection(const QAbstractItemView* view) {
    QModelIndexList cells = view->selectionModel()->selectedIndexes();
    if (cells.isEmpty() && view->currentIndex().isValid())
        cells.append(view->currentIndex());
    if (cells.isEmpty())
        return;
    std::sort(cells.begin(), cells.end());
    int top = cells.front().row(), bottom = top, left = cells.front().column(), right = left;
    for (const QModelIndex& cell : cells) {
        top = std::min(top, cell.row());
        bottom = std::max(bottom, cell.row());
        left = std::min(left, cell.column());
        right = std::max(right, cell.column());
    }
    QList<QStringList> table(bottom - top + 1, QStringList(right - left + 1));
    for (const QModelIndex& cell : cells)
        table[cell.row() - top][cell.column() - left] = cell.data().toString();
    QStringList lines;
    for (const QStringList& row : table)
        lines.append(row.join(u'\t'));
    QApplication::clipboard()->setText(lines.join(u'\n'));
}

// For a grid's keyPressEvent: true when the key was the copy shortcut and the cells were copied.
inline bool copyTableOnKey(const QAbstractItemView* view, QKeyEvent* event) {
    if (!event->matches(QKeySequence::Copy))
        return false;
    copyTableSelection(view);
    event->accept();
    return true;
}

} // namespace zvk
