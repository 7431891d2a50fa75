#pragma once
// The window's buttons that a status poll tick locks while it holds the line, by control name.
// Left free: the progress window's sBitBtn22, the EEPROM buttons sBitBtn41..44 and sBitBtn51, the
// "Paste" buttons sBitBtn58..60, the screenshot buttons sBitBtn78 and sBitBtn79, and the port, log and
// Abort buttons.

#include <QString>
#include <QStringList>

namespace zvk {

inline const QStringList& pollLockedButtons() {
    struct Range {
        const char* prefix;
        int first;
        int last;
    };
    static constexpr Range Locked[] = {
        {"BitBtn", 3, 5},    {"BitBtn", 7, 8},    {"BitBtn", 39, 39},  {"BitBtn", 53, 53},
        {"BitBtn", 55, 57},  {"BitBtn", 60, 60},  {"sBitBtn", 1, 21},  {"sBitBtn", 23, 40},
        {"sBitBtn", 45, 50}, {"sBitBtn", 52, 57}, {"sBitBtn", 61, 77},
    };
    static const QStringList names = [] {
        QStringList out;
        for (const Range& r : Locked)
            for (int n = r.first; n <= r.last; ++n)
                out << QString::fromLatin1(r.prefix) + QString::number(n);
        return out;
    }();
    return names;
}

} // namespace zvk
