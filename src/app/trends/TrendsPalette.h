#pragma once
// The look of the chart "Тренды", in one place: the window draws with it and the contrast benchmark
// checks it. Temperatures and on/off states have palettes of their own, so a state is never taken for
// a temperature. A temperature's colour names its cabinet and its line the sensor (the cabinet's
// average solid, its sensors dashed or dotted), so the legend reads as a system rather than twelve
// colours to remember. Every colour stands at least 4.5:1 against the chart's white, as text would.

#include "link/Rgb.h"
#include "status/TrendLog.h"

#include <QByteArrayView>
#include <Qt>
#include <algorithm>

namespace zvk::trends {

inline constexpr Rgb ChartBackground = rgb(255, 255, 255);
inline constexpr Rgb ChartText = rgb(33, 33, 33); // title, axis labels, legend
inline constexpr Rgb GridLine = rgb(214, 214, 214);
inline constexpr Rgb AxisLine = rgb(110, 110, 110);
inline constexpr Rgb Cursor = rgb(33, 33, 33);

// Cabinets 1, 2, 3.
inline constexpr Rgb CabinetColours[3] = {rgb(0, 82, 204), rgb(176, 0, 128), rgb(0, 120, 0)};

inline constexpr Rgb HeaterColour = rgb(200, 60, 0);
inline constexpr Rgb CoolerColour = rgb(0, 110, 150);
inline constexpr Rgb FreeCoolingColour = rgb(120, 96, 0);
inline constexpr Rgb MixerColour = rgb(96, 96, 96);

struct SeriesLook {
    Rgb colour;
    Qt::PenStyle style;
    int width;
};

// The line of a series of TrendSeries, by its field name: "T2sr=" is cabinet 2's average, "T1-3="
// its third sensor, "Heater-3=" the heater of cabinet 3.
inline SeriesLook seriesLook(int series) {
    const QByteArrayView key(TrendSeries[std::size_t(series)].key);
    if (TrendSeries[std::size_t(series)].state) {
        if (key.startsWith("Heater"))
            return {HeaterColour, Qt::SolidLine, 3};
        if (key.startsWith("Freezer"))
            return {CoolerColour, Qt::SolidLine, 3};
        if (key.startsWith("FC"))
            return {FreeCoolingColour, Qt::SolidLine, 3};
        return {MixerColour, Qt::SolidLine, 3};
    }
    const int cabinet = std::clamp(key.size() > 1 ? key[1] - '1' : 0, 0, 2);
    if (key.sliced(2).startsWith("sr"))
        return {CabinetColours[cabinet], Qt::SolidLine, 2};
    const int sensor = key.size() > 3 ? key[3] - '1' : 0;
    static constexpr Qt::PenStyle Styles[] = {Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine};
    return {CabinetColours[cabinet], Styles[std::clamp(sensor, 0, 3)], 2};
}

} // namespace zvk::trends
