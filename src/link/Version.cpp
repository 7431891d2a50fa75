/*
 * Returns the tool's version as text, taken from the ZVK_VERSION build macro, which QStringLiteral
 * needs to be a string literal.
 */
#include "link/Version.h"

namespace zvk {

QString ToolVersion() {
    return QStringLiteral(ZVK_VERSION);
}

} // namespace zvk
