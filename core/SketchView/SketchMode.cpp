/*
 * Holds the fixed table of tool traits and looks rows up by the enum's number. The order of the
 * rows is checked while compiling, so a lookup needs no search.
 */
#include "SketchView/SketchMode.hpp"

namespace brenmoor {

namespace {

constexpr std::array<SketchModeTraits, 10> kSketchModes{{
    {SketchMode::select, "cursorarrow", std::nullopt, "Select", 1},
    {SketchMode::drawLine, "pencil.line", "toolbar_line", "Line", 1},
    {SketchMode::drawCircle, "circle", std::nullopt, "Circle", 3},
    {SketchMode::drawEllipse, "capsule", std::nullopt, "Ellipse", 2},
    {SketchMode::drawRect, "rectangle", std::nullopt, "Rectangle", 2},
    {SketchMode::drawSpline, "scribble.variable", "toolbar_spline", "Spline", 1},
    {SketchMode::drawArc, "circle.lefthalf.filled", "toolbar_arc", "Arc", 1},
    {SketchMode::trim, "scissors", std::nullopt, "Trim (T)", 1},
    {SketchMode::pan, "arrow.up.and.down.and.arrow.left.and.right", std::nullopt, "Pan", 1},
    {SketchMode::zoom, "magnifyingglass", std::nullopt, "Zoom", 1},
}};

// The table is indexed by the case's number.
constexpr bool isInDeclarationOrder() {
    for (std::size_t i = 0; i < kSketchModes.size(); ++i) {
        if (static_cast<std::size_t>(kSketchModes[i].mode) != i) return false;
    }
    // zoom has number 9, so ten rows are expected. This takes zoom as the last case; a new tool
    // goes before it, with its row at the same position.
    return static_cast<std::size_t>(SketchMode::zoom) + 1 == kSketchModes.size();
}
static_assert(isInDeclarationOrder(), "one row per tool, in declaration order");

}  // namespace

const std::array<SketchModeTraits, 10>& allSketchModes() { return kSketchModes; }

// The index is not range checked, so mode must be one of the declared cases.
const SketchModeTraits& traits(SketchMode mode) { return kSketchModes[static_cast<std::size_t>(mode)]; }

}  // namespace brenmoor
