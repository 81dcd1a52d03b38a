#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Platform/Path2D.hpp"

namespace brenmoor {

// Where dimension labels without a stored offset go on screen: beside what
// they measure, clear of it, and clear of each other. All in the canvas's
// screen points.
namespace DimensionLabelPlacement {

// The size of a label's text in the font it is drawn with.
using TextSize = std::function<Size2(const std::string&)>;

// Between the dimension and the near edge of its label.
constexpr double clearance = 18;
// Around a label's text: its box, which takes the pointer and is drawn.
constexpr double boxPaddingX = 4;
constexpr double boxPaddingY = 1;
// Left between two labels moved apart.
constexpr double separation = 4;

// About the 11-point monospaced label font, where no real font is at hand.
Size2 estimatedTextSize(const std::string& text);
Size2 boxSize(const Size2& textSize);
Rect2 box(const Point2& center, const Size2& boxSize);
// How far a box reaches from its centre in a unit direction.
double reach(const Point2& direction, const Size2& boxSize);

// One label to lay out. A label that the user has placed stays where it is;
// the others start at anchor + outward · (gap + the box's reach when it
// clears the box) and move further outward while they overlap a label
// placed before them.
struct Label {
    Point2 anchor{0, 0};
    Point2 outward{0.0, 1.0};  // unit
    double gap = 0;
    bool clearsBox = false;
    Size2 boxSize;
    bool placedByUser = false;
    Point2 center{0, 0};  // the user's point in, the result out
};

// Places the user's labels first, then the others in order.
void arrange(std::vector<Label>& labels);

}  // namespace DimensionLabelPlacement

}  // namespace brenmoor
