#pragma once
// The air conditioner picture of the tab "Condition-1": a schematic of the outdoor unit, the
// free-cooling unit and the indoor unit, and the yellow value texts each decoded block puts on it.

#include "adapters/AdapterViews.h"

#include <QImage>

namespace zvk {

// The clean copy of the schematic, SchematicWidth by SchematicHeight (823 by 369), no values on it.
QImage ConditionerSchematic();

// Draws each text bold on an opaque yellow background, top-left corner at (x, y), in its colour and
// point size, onto image.
void DrawSchematicTexts(QImage& image, const QList<SchematicText>& texts);

} // namespace zvk
