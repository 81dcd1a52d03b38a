/*
 * Takes a gesture's geometry back out of the sketch and the design. For a point, the sketch's
 * storage decides first, and the 3D point goes only if the 2D one went.
 */
#include "Sketch/Tools/SketchToolRollback.hpp"

#include <algorithm>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Sphere3D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/SketchModel.hpp"

namespace brenmoor::SketchToolRollback {

bool isUnnamed(SketchModel& model, const std::shared_ptr<Point2D>& point) {
    return !model.commandLogger()->existingVariableName(point).has_value();
}

void removeTwin(Design& design, const std::shared_ptr<Element3D>& element) {
    if (element) design.removeElementWithDirectConstraints(element);
}

void removeCircleTwin(Design& design, Circle2D& circle) {
    // Holds the 3D circle after the link is cleared, since its sphere is still read once the
    // circle has left the design.
    const auto twin = std::move(circle.circle3D);
    circle.circle3D.reset();
    if (!twin) return;
    removeTwin(design, twin);
    removeTwin(design, twin->sphere);
}

void dropMadePoint(SketchModel& model, const std::shared_ptr<Point2D>& point) {
    model.sketchStore().removePointIfUnreferenced(point);
    const auto& points = model.points();
    // A point still listed is in use, so its 3D point has to stay.
    if (std::find(points.begin(), points.end(), point) != points.end()) return;
    const auto design = model.design();
    if (auto twin = point->point3D.lock(); twin && design) removeTwin(*design, twin);
}

}  // namespace brenmoor::SketchToolRollback
