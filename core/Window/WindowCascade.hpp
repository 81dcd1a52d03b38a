#pragma once

namespace brenmoor {

// Where a new document window goes while others are open: one step right
// and down from the newest one, as desktop programs cascade their windows,
// so that a window opened over another never hides it. Positions are the
// top-left corners of the windows' frames, in screen coordinates.
namespace WindowCascade {

// About a title bar's height: enough to show the window behind.
constexpr int step = 28;

struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Area {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The position of a window of the given frame size opened after the window
// at `newest`, on a screen whose usable area is `area`. Along an axis on
// which the window would leave the area, it starts again at the area's
// edge; should that put it exactly where the newest one stands (a window
// as large as the area), it keeps the step.
Point next(Point newest, int width, int height, const Area& area);

}  // namespace WindowCascade

}  // namespace brenmoor
