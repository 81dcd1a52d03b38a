#pragma once

#include "Platform/Path2D.hpp"
#include "SketchView/SketchCanvasDrawList.hpp"

namespace brenmoor {

// The lines and arrowheads of one dimension, in canvas points (no zoom
// applies), appended to the canvas's draw list: each operation strokes its
// lines once with width 1 and fills each arrowhead after them. No text.
// Degenerate input draws nothing.
namespace SketchDimensionGraphics {

// Extension lines (beyond 5 points from the measured line) and a dimension
// line through the label point; arrowheads inside above 27 points of
// length, outside pointing in at or below it.
void drawLinear(SketchCanvasDrawList& list, const Point2& from, const Point2& to, const Point2& through,
                SketchCanvasColor color);
// The arc through the label (at least 14 points out) over the one of the
// four angles between the two lines that holds the label.
void drawAngular(SketchCanvasDrawList& list, const Point2& vertex, const Point2& directionA, const Point2& directionB,
                 const Point2& label, SketchCanvasColor color);
// A leader from the label to the rim (from the centre when the label is
// inside) with one arrowhead on the rim.
void drawRadius(SketchCanvasDrawList& list, const Point2& center, double screenRadius, const Point2& label,
                SketchCanvasColor color);
// A triangle 9 points long and 6.4 wide, its tip on tip, pointing along the
// unit direction.
void fillArrowhead(SketchCanvasDrawList& list, const Point2& tip, const Point2& direction, SketchCanvasColor color);

}  // namespace SketchDimensionGraphics

}  // namespace brenmoor
