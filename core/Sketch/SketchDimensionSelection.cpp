/*
 * Splits a selection into four lists, asking it once per kind; with two points and one ellipse
 * selected, points holds two entries and the other lists are empty.
 */
#include "Sketch/SketchDimensionSelection.hpp"

#include "Sketch/ElementSelectionSet.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

SketchDimensionSelection::SketchDimensionSelection(const ElementSelectionSet& selectedElements)
    : points(selectedElements.membersOfKind<Point2D>()), lines(selectedElements.membersOfKind<Line2D>()),
      circles(selectedElements.membersOfKind<Circle2D>()), arcs(selectedElements.membersOfKind<Arc2D>()) {}

}  // namespace brenmoor
