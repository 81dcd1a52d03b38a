#include "Sketch/SketchDimensionSelection.hpp"

#include "Sketch/ElementSelectionSet.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

namespace {
template <typename Kind>
void collect(const ElementSelectionSet& selection, std::vector<std::shared_ptr<Kind>>& into) {
    for (const auto& member : selection) {
        if (auto element = std::dynamic_pointer_cast<Kind>(member)) into.push_back(std::move(element));
    }
}
}  // namespace

SketchDimensionSelection::SketchDimensionSelection(const ElementSelectionSet& selectedElements) {
    collect(selectedElements, points);
    collect(selectedElements, lines);
    collect(selectedElements, circles);
    collect(selectedElements, arcs);
}

}  // namespace brenmoor
