// The captions of the port group and its open button.

#include "app/LeftPanel.h"

#include <gtest/gtest.h>

using namespace zvk;

// Captions are checked as plain functions, with no window. /dev/ttyS2 is shown as COM-3, one above
// the device number, while a path outside that form, such as /dev/ttyUSB0, appears as it stands.
TEST(LeftPanelCaptions, PortGroupNamesThePortItsOpenButtonTheAction) {
    EXPECT_EQ(LeftPanel::notSelectedCaption(), QStringLiteral(" COM-port : Not select "));
    const struct {
        const char* port;
        const char* caption;
    } cases[] = {
        {"", "COM-port : Not select "},
        {"/dev/ttyS2", " COM-port : COM-3 "},
        {"/dev/ttyUSB0", " COM-port : /dev/ttyUSB0 "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeftPanel::portCaption(QString::fromLatin1(c.port)), QString::fromLatin1(c.caption)) << c.port;
    // The button caption names the action a click would take, so an open port shows Close.
    EXPECT_EQ(LeftPanel::openButtonCaption(false), QStringLiteral("Open  COM-port"));
    EXPECT_EQ(LeftPanel::openButtonCaption(true), QStringLiteral("Close  COM-port"));
}
