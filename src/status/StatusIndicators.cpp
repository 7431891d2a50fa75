/*
 * Flattens the status view into an ordered list of indicators for fleet reporting. walk visits
 * grid rows and the phase-voltage cells in the tabs' order, and walkPanels then visits each
 * climate box's panels. statusIndicators and statusIndicatorStates both use these two walkers in
 * the same sequence and build states with the same packState arguments, so element i of the states
 * list always equals the state of element i of the full list. packState folds a colour and a lit
 * flag into one 32-bit value, so two blocks can be compared without keeping either view.
 */
#include "status/StatusIndicators.h"

#include "status/StatusTables.h"
#include "status/StatusView.h"

namespace zvk {

using namespace StatusColour;

// The entries follow the tabs' order, not grid number order: grid 10 comes right after grid 2, and
// grid 5 comes after grid 8.
const std::array<StatusGroup, 11>& statusGroups() {
    static const std::array<StatusGroup, 11> table{{
        {1, QStringLiteral("Состояние дискретных входов бокса № 1")},
        {2, QStringLiteral("Состояние дискретных входов бокса № 2")},
        {10, QStringLiteral("Состояние дискретных входов бокса № 3")},
        {3, QStringLiteral(" Температура в боксе № 1 ")},
        {4, QStringLiteral(" Температура в боксе № 2 ")},
        {11, QStringLiteral(" Температура в боксе № 3 ")},
        {6, QStringLiteral(" Связь с оборудованием ")},
        {7, QStringLiteral(" Состояние релейных выходов ")},
        {8, QStringLiteral(" Счётчик электроэнергии  ")},
        {5, QStringLiteral("Фазные напряжения 220 В")},
        {9, QStringLiteral(" Выпрямитель ")},
    }};
    return table;
}

// Linear search of the table; an unknown grid number gives an empty caption.
QString statusGroupCaption(int grid) {
    for (const StatusGroup& g : statusGroups()) {
        if (g.grid == grid)
            return g.caption;
    }
    return {};
}

namespace {

// Only Red, Yellow and Green map to a level; White and every other colour count as Off.
IndicatorLevel levelOf(Rgb colour) {
    switch (colour) {
    case Red:
        return IndicatorLevel::Alarm;
    case Yellow:
        return IndicatorLevel::Warning;
    case Green:
        return IndicatorLevel::Normal;
    default:
        return IndicatorLevel::Off;
    }
}

// Walks the indicators in the tabs' order; each visitor call gets what the list needs.
template <typename Visit>
void walk(const StatusView& view, Visit&& visit) {
    // Each row yields one indicator whose column is -1, which marks a whole row rather than a
    // cell; whiteIsNormal turns a White row into Normal instead of Off.
    const auto rowsOf = [&](int number, int first, int last, bool whiteIsNormal) {
        const StatusGrid& g = *view.grid(number);
        for (int row = first; row <= last; ++row) {
            const Rgb colour = g.rowColour(row);
            IndicatorLevel level = levelOf(colour);
            if (whiteIsNormal && colour == White)
                level = IndicatorLevel::Normal;
            visit(number, row, -1, g, colour, level);
        }
    };
    // Row counts per grid: 12 each for grids 1, 2 and 10, then 15 for grid 6, 16 for grid 7 and 1
    // for grid 8. Together with the 6 phase-voltage cells and the 13 rows of grid 9, this gives 87
    // grid indicators.
    rowsOf(1, 1, 12, false);
    rowsOf(2, 1, 12, false);
    rowsOf(10, 1, 12, false);
    rowsOf(6, 1, 15, false);
    rowsOf(7, 1, 16, false);
    rowsOf(8, 1, 1, true);
    // The thresholds of the phase voltages: columns "НАП" and "ВАП".
    for (int row = 1; row <= 3; ++row) {
        for (int column = 2; column <= 3; ++column) {
            // Grid 5 is coloured per cell, not per row, so each threshold cell becomes its own
            // indicator; White is read as Normal.
            const Rgb colour = view.sg5CellColour(column, row);
            const IndicatorLevel level = colour == White ? IndicatorLevel::Normal : levelOf(colour);
            visit(5, row, column, view.SG5, colour, level);
        }
    }
    rowsOf(9, 1, 13, true);
}

// Panels: the lit ones (heater, cooler, free cooling, mixer) and the coloured ones (thresholds).
template <typename Visit>
void walkPanels(const StatusView& view, Visit&& visit) {
    for (const auto& box : statustables::climateBoxes()) {
        // A lit-panel number of 0 means the box has no such panel, so it is skipped. The low and
        // high threshold panels are always visited.
        const int lit[] = {box.heaterPanel, box.coolerPanel, box.fcPanel, box.mixPanel};
        for (int number : lit) {
            if (number != 0)
                visit(box.grid, number, true, view.panel(number));
        }
        for (int number : {box.lowPanel, box.highPanel})
            visit(box.grid, number, false, view.panel(number));
    }
}

// Any non-zero alpha collapses to bit 24, and the lit flag sets bit 25. For example, 0x80112233
// unlit gives 0x01112233, and 0x00112233 lit gives 0x02112233.
quint32 packState(Rgb colour, bool lit) {
    // The colour's alpha byte carries nothing here but "the window's own colour" (0): keep one bit
    // of it and use the rest for the lit flag.
    return (colour & 0x00FFFFFFu) | (colour & 0xFF000000u ? 0x01000000u : 0u) | (lit ? 0x02000000u : 0u);
}

} // namespace

QList<StatusIndicator> statusIndicators(const StatusView& view) {
    QList<StatusIndicator> out;
    out.reserve(120);
    walk(view, [&](int number, int row, int column, const StatusGrid& g, Rgb colour, IndicatorLevel level) {
        StatusIndicator i;
        // Grid 9's group caption comes from the view's GroupBox10Caption rather than from the
        // static table.
        QString group = number == 9 ? view.GroupBox10Caption : statusGroupCaption(number);
        i.group = group.trimmed();
        // For a phase-voltage cell, the name joins the row caption and the column header from row
        // 0, while the text still comes from column 1 of that row.
        if (column < 0) {
            i.key = QStringLiteral("SG%1.%2").arg(number).arg(row);
            i.name = g.text(0, row);
            i.text = g.text(1, row);
        } else {
            i.key = QStringLiteral("SG%1.%2.%3").arg(number).arg(row).arg(column);
            i.name = g.text(0, row) + QLatin1Char(' ') + g.text(column, 0);
            i.text = g.text(1, row);
        }
        i.name = i.name.trimmed();
        i.text = i.text.trimmed();
        i.colour = colour;
        i.level = level;
        i.state = packState(colour, false);
        out.append(std::move(i));
    });
    walkPanels(view, [&](int grid, int number, bool litKind, const IndicatorPanel& panel) {
        const auto& designs = panelDesigns();
        QString caption;
        // If no design matches, the caption stays empty; if several match, the last one wins.
        for (const PanelDesign& d : designs) {
            if (d.number == number)
                caption = d.caption;
        }
        StatusIndicator i;
        i.key = QStringLiteral("panel.%1").arg(number);
        i.group = statusGroupCaption(grid).trimmed();
        i.name = caption;
        // An unlit panel is shown in ButtonFace with level Off. For threshold panels, only Red
        // counts as an alarm and any other colour is normal.
        if (litKind) {
            i.text = panel.visible ? QStringLiteral("вкл") : QStringLiteral("выкл");
            i.colour = panel.visible ? panel.colour : ButtonFace;
            i.level = panel.visible ? IndicatorLevel::Normal : IndicatorLevel::Off;
            i.state = packState(i.colour, panel.visible);
        } else {
            const bool alarm = panel.colour == Red;
            i.text = alarm ? QStringLiteral("авария") : QStringLiteral("норма");
            i.colour = panel.colour;
            i.level = alarm ? IndicatorLevel::Alarm : IndicatorLevel::Normal;
            i.state = packState(i.colour, false);
        }
        out.append(std::move(i));
    });
    return out;
}

// The states must stay in step with statusIndicators; any change to the panel state logic there
// has to be mirrored here.
QList<quint32> statusIndicatorStates(const StatusView& view) {
    QList<quint32> out;
    out.reserve(120);
    walk(view, [&](int, int, int, const StatusGrid&, Rgb colour, IndicatorLevel) {
        out.append(packState(colour, false));
    });
    walkPanels(view, [&](int, int, bool litKind, const IndicatorPanel& panel) {
        if (litKind)
            out.append(packState(panel.visible ? panel.colour : ButtonFace, panel.visible));
        else
            out.append(packState(panel.colour, false));
    });
    return out;
}

QString indicatorLevelName(IndicatorLevel level) {
    switch (level) {
    case IndicatorLevel::Off:
        return QStringLiteral("off");
    case IndicatorLevel::Normal:
        return QStringLiteral("normal");
    case IndicatorLevel::Warning:
        return QStringLiteral("warning");
    case IndicatorLevel::Alarm:
        return QStringLiteral("alarm");
    }
    return {};
}

// An alpha of 0 gives an empty string; otherwise the low 24 bits become six lowercase hex digits,
// so 0xFF00A0FF gives "#00a0ff".
QString colourName(Rgb colour) {
    if ((colour & 0xFF000000u) == 0)
        return {};
    return QStringLiteral("#%1").arg(colour & 0x00FFFFFFu, 6, 16, QLatin1Char('0'));
}

} // namespace zvk
