#include "Window/WindowCascade.hpp"

namespace brenmoor::WindowCascade {

namespace {

// One step along an axis, back to the area's start when the window's far
// edge would pass the area's.
int stepAlong(int newest, int length, int areaStart, int areaLength) {
    const int stepped = newest + step;
    return stepped + length > areaStart + areaLength ? areaStart : stepped;
}

}  // namespace

Point next(Point newest, int width, int height, const Area& area) {
    const Point stepped{newest.x + step, newest.y + step};
    const Point placed{
        stepAlong(newest.x, width, area.x, area.width), stepAlong(newest.y, height, area.y, area.height)};
    return placed == newest ? stepped : placed;
}

}  // namespace brenmoor::WindowCascade
