#pragma once
// The coloured cells and panels of the status tabs as a flat list of indicators: what a fleet of
// controllers reports as alarms and state changes. An indicator is a row of a coloured grid, a cell
// of the phase-voltage grid or an indicator panel; its state is what the tab shows there (the text
// and the colour, or whether a panel is lit).

#include "link/Rgb.h"

#include <QList>
#include <QString>
#include <array>

namespace zvk {

struct StatusView;

// The groups of the status tabs, by grid number, with the captions the tabs give them.
struct StatusGroup {
    int grid; // SG1..SG11
    QString caption;
};
const std::array<StatusGroup, 11>& statusGroups();
QString statusGroupCaption(int grid);

enum class IndicatorLevel { Off, Normal, Warning, Alarm };

struct StatusIndicator {
    QString key;     // stable: "SG1.3" (grid and row), "SG5.2.1" (cell), "panel.4"
    QString group;   // the caption of the group it is shown in
    QString name;    // what it is: the row's caption ("D3", "OUT 1", "U-A НАП"), a panel's caption
    QString text;    // what the tab shows now ("Датчик дыма 1 - СРАБОТКА"; "вкл"/"выкл" for a panel)
    Rgb colour = 0;  // the background the tab draws (alpha 0: the window's own colour)
    IndicatorLevel level = IndicatorLevel::Off;
    // A compact form of the state, for comparing two blocks without keeping either view.
    quint32 state = 0;
};

// Every indicator of the view, in the tabs' order.
QList<StatusIndicator> statusIndicators(const StatusView& view);
// Just the states, in the same order: what a session keeps between two blocks.
QList<quint32> statusIndicatorStates(const StatusView& view);

QString indicatorLevelName(IndicatorLevel level); // "off", "normal", "warning", "alarm"
// "#rrggbb", or "" for the window's own colour.
QString colourName(Rgb colour);

} // namespace zvk
