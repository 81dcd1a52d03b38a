#pragma once

#include <string>

// One connected, fully constrained strip of `squares` squares on XY, as
// command text: its corners are drawn 10 mm apart, but every side is held
// at the driving width w (10.5 unless given), so each constraint leaves work
// for a solve.
// The bottom left corner is the plane's origin; bottom corners b1… and top
// corners t0… are joined by bottom sides bl1…, top sides tl1… and rungs
// r0…, each rung vertical, each side horizontal and each bottom side and
// the first rung w long: 4 × squares + 2 constraints.
namespace ConnectedStripSketch {

inline std::string bottom(int i) { return i == 0 ? "origin_xy" : "b" + std::to_string(i); }

inline std::string commandText(int squares, const std::string& width = "10.5") {
    std::string out = "with_sketch(xy)\nw = variable(" + width +
                      ", driving=true)\n"
                      "t0 = point2d(0, 10)\nr0 = line2d(origin_xy, t0)\n"
                      "vertical(line=r0)\ndistance(origin_xy, t0, w)\n";
    for (int i = 1; i <= squares; ++i) {
        const std::string n = std::to_string(i), x = std::to_string(10 * i), previous = std::to_string(i - 1);
        out += "b" + n + " = point2d(" + x + ", 0)\nt" + n + " = point2d(" + x + ", 10)\n";
        out += "bl" + n + " = line2d(" + bottom(i - 1) + ", b" + n + ")\n";
        out += "tl" + n + " = line2d(t" + previous + ", t" + n + ")\n";
        out += "r" + n + " = line2d(b" + n + ", t" + n + ")\n";
        out += "horizontal(line=bl" + n + ")\nhorizontal(line=tl" + n + ")\nvertical(line=r" + n + ")\n";
        out += "distance(" + bottom(i - 1) + ", b" + n + ", w)\n";
    }
    return out;
}

inline int constraintCount(int squares) { return 4 * squares + 2; }

}  // namespace ConnectedStripSketch
