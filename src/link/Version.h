#pragma once
// The tool's version: the project version of the build, written nowhere else.

#include <QString>

namespace zvk {

QString ToolVersion(); // "2.64"

} // namespace zvk
