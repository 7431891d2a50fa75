#pragma once
// What the adapter decoders produce: plain data the tabs render. A grid row, the texts drawn onto the
// air conditioner's schematic, the fields of the settings tab, the log line.

#include "link/Rgb.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <optional>

namespace zvk {

// Columns 1 to 3 of a sensor grid row (column 0 holds the fixed "T1".."T8").
struct SensorRow {
    QString code;  // "Значение (код)"
    QString value; // "Значение (°С)"
    QString rom;   // "ROM - коды", eight pairs joined by "-"
};

// A decoded block of a sensor adapter: the rows it sets (a row without a value is left as it was).
struct SensorGridView {
    std::array<std::optional<SensorRow>, 8> rows;
    QString count; // the number field (empty when the block has none)
};

// A text drawn onto the schematic: bold on yellow, its top-left corner at (x, y) of the 823 by 369
// picture.
struct SchematicText {
    int x = 0;
    int y = 0;
    QString text;
    Rgb colour = 0;
    int pointSize = 10;
};

inline constexpr int SchematicWidth = 823;
inline constexpr int SchematicHeight = 369;

struct ConditionView {
    int version = 0;
    QString sLabel9;
    SensorGridView grid;
    QList<SchematicText> schematic;
    // The fields of the tab "Condition-2" the block sets, by control name, in the block's order.
    QList<QPair<QString, QString>> fields;
    QByteArray logLine; // without its line end
};

} // namespace zvk
