/*
 * Builds the main window caption from the base text and the current link flags.
 */
#include "link/LinkState.h"

#include "link/Version.h"

namespace zvk {

QString LinkState::BaseCaption() {
    return QStringLiteral("Tarvane v") + ToolVersion();
}

QString LinkState::RefreshConnecta() const {
    QString caption = BaseCaption();
    if (m_linkUp)
        caption += QStringLiteral("     CONNECT");
    // With both flags up, the caption carries both marks, CONNECT first.
    if (m_tcpLinkUp)
        caption += QStringLiteral("     TCP-CONNECT");
    return caption;
}

} // namespace zvk
