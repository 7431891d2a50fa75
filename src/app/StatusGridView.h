#pragma once
// The status grids of the tabs "Текущее состояние" and "Текущее состояние - 2" (SG1..SG11): each
// with the pixel geometry and small fixed-size face of the original form, a model that copies one
// grid's texts and cell backgrounds from the status view and signals one change for all that
// changed, a drawing rule that keeps the status colours under selection and focus, and copying of
// the selected cells to the clipboard.

#include "link/Rgb.h"
#include "status/StatusView.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QFont>
#include <QList>

class QTableView;
class QWidget;

namespace zvk {

// The face of the status tabs' grids and captions at a fixed pixel size.
QFont statusFont(const QFont& base, int pixels, bool bold);

inline QColor toColor(Rgb colour) {
    return QColor::fromRgb(colour);
}

// One grid's texts and cell backgrounds, copied from the status view.
class StatusGridModel : public QAbstractTableModel {
public:
    StatusGridModel(int number, const StatusView& view, QObject* parent)
        : QAbstractTableModel(parent), m_number(number), m_grid(*view.grid(number)) {
        m_backgrounds.resize(m_grid.columns() * m_grid.rows());
        fillBackgrounds(view, m_backgrounds);
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : m_grid.rows();
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : m_grid.columns();
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return m_grid.text(index.column(), index.row());
        case Qt::BackgroundRole:
            if (index.row() == 0)
                return {}; // the header row takes the grid's fixed-row colour
            return toColor(m_backgrounds[index.row() * m_grid.columns() + index.column()]);
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // The header row is row 0 of the grid; the hidden header only names columns for accessibility.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_grid.text(section, 0);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    // Takes the grid's state from view and signals one change covering every changed cell.
    void update(const StatusView& view) {
        const StatusGrid& grid = *view.grid(m_number);
        m_scratch.resize(m_backgrounds.size());
        fillBackgrounds(view, m_scratch);
        int top = m_grid.rows(), bottom = -1, left = m_grid.columns(), right = -1;
        for (int row = 0; row < m_grid.rows(); ++row) {
            for (int column = 0; column < m_grid.columns(); ++column) {
                const int i = row * m_grid.columns() + column;
                if (grid.text(column, row) == m_grid.text(column, row) && m_scratch[i] == m_backgrounds[i])
                    continue;
                top = std::min(top, row);
                bottom = std::max(bottom, row);
                left = std::min(left, column);
                right = std::max(right, column);
            }
        }
        if (bottom < 0)
            return;
        m_grid = grid;
        std::swap(m_backgrounds, m_scratch);
        Q_EMIT dataChanged(index(top, left), index(bottom, right), {Qt::DisplayRole, Qt::BackgroundRole});
    }

private:
    void fillBackgrounds(const StatusView& view, QList<Rgb>& out) const {
        for (int row = 0; row < m_grid.rows(); ++row)
            for (int column = 0; column < m_grid.columns(); ++column)
                out[row * m_grid.columns() + column] = view.background(m_number, column, row);
    }

    int m_number;
    StatusGrid m_grid;
    QList<Rgb> m_backgrounds;
    QList<Rgb> m_scratch;
};


// Grid number (1..11) named for accessibility, with its model (owned by the grid) in *model.
QTableView* makeStatusGrid(QWidget* parent, int number, const QString& accessibleName, StatusGridModel** model);

} // namespace zvk
