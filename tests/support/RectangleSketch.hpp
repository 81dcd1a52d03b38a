#pragma once

#include <string>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Utilities/NumericFormatting.hpp"

// Rectangles on XY, 40 mm apart in rows of `perRow`, each drawn askew and then
// held horizontal and vertical at 20 × 12 mm by six constraints, as a user
// writes them: corners a b c d, sides s e t w. A `top` other than 20 adds a
// seventh constraint that contradicts the others.
namespace RectangleSketch {

inline std::string name(const char* kind, int r) { return kind + std::to_string(r); }

inline const double corners[4][2] = {{0, 0}, {19, 1.5}, {21, 13}, {-1, 11}};
inline const char* const cornerNames[4] = {"a", "b", "c", "d"};
inline const char* const sideNames[4] = {"s", "e", "t", "w"};

inline void appendCommands(std::vector<brenmoor::CADCommand>& out, int r, int perRow, double top = 20) {
    using C = brenmoor::CADCommand;
    const double x = 40.0 * (r % perRow), y = 40.0 * (r / perRow);
    for (int k = 0; k < 4; ++k)
        out.emplace_back(C::Point2D{name(cornerNames[k], r), x + corners[k][0], y + corners[k][1]});
    for (int k = 0; k < 4; ++k) {
        out.emplace_back(C::Line2D{name(sideNames[k], r), name(cornerNames[k], r), name(cornerNames[(k + 1) % 4], r)});
    }
    out.emplace_back(C::Constraint{"horizontal", {{"line", name("s", r)}}});
    out.emplace_back(C::Constraint{"horizontal", {{"line", name("t", r)}}});
    out.emplace_back(C::Constraint{"vertical", {{"line", name("w", r)}}});
    out.emplace_back(C::Constraint{"vertical", {{"line", name("e", r)}}});
    out.emplace_back(C::Constraint{"length", {{"line", name("s", r)}, {"length", 20.0}}});
    out.emplace_back(C::Constraint{"length", {{"line", name("w", r)}, {"length", 12.0}}});
    if (top != 20) out.emplace_back(C::Constraint{"length", {{"line", name("t", r)}, {"length", top}}});
}

// The script of `count` such rectangles in rows of 50, the first extruded.
inline std::string pythonScript(int count) {
    std::string out = "from brenmoorcad import *\ncad = ZurizireVEZ()\n\ncad.with_sketch(\"xy\")\n";
    const auto number = [](double v) { return brenmoor::NumericFormatting::serialize(v); };
    for (int r = 0; r < count; ++r) {
        const double x = 40.0 * (r % 50), y = 40.0 * (r / 50);
        for (int k = 0; k < 4; ++k) {
            out += name(cornerNames[k], r) + " = cad.point2d(" + number(x + corners[k][0]) + ", " +
                   number(y + corners[k][1]) + ")\n";
        }
        for (int k = 0; k < 4; ++k) {
            out += name(sideNames[k], r) + " = cad.line2d(" + name(cornerNames[k], r) + ", " +
                   name(cornerNames[(k + 1) % 4], r) + ")\n";
        }
        out += "cad.horizontal(" + name("s", r) + ")\ncad.horizontal(" + name("t", r) + ")\n";
        out += "cad.vertical(" + name("w", r) + ")\ncad.vertical(" + name("e", r) + ")\n";
        out += "cad.length(" + name("s", r) + ", 20)\ncad.length(" + name("w", r) + ", 12)\n";
    }
    return out + "bar = cad.extrude(\"xy\", region(loop=[s0, e0, t0, w0]), 6)\n";
}

}  // namespace RectangleSketch
