#include "Sketch/SketchCounterparts3D.hpp"

#include <initializer_list>

#include "Design/Design.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Element2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"

namespace brenmoor {

void SketchCounterparts3D::pinPointToPlane(const std::shared_ptr<Point2D>& point,
                                           const std::shared_ptr<Plane3D>& onPlane,
                                           const Eigen::Matrix4d& sketch2world) {
    auto owner = model_.design();
    if (!owner) return;
    if (point->point3D.expired()) point->convert2Dto3D(owner, onPlane, sketch2world);
    if (auto twin = point->point3D.lock()) owner->ensurePointOnPlane(twin, onPlane);
}

void SketchCounterparts3D::ensurePointPinnedToActivePlane(const std::shared_ptr<Point2D>& point) {
    pinPointToPlane(point, model_.plane(), model_.frame().sketch2world);
}

void SketchCounterparts3D::ensure3DExists(const std::shared_ptr<Element2D>& element) {
    auto owner = model_.design();
    if (!owner || !element) return;
    auto convert = [&] { element->convert2Dto3D(owner, model_.plane(), model_.frame().sketch2world); };
    auto pin = [&](std::initializer_list<std::shared_ptr<Point2D>> defining) {
        for (const auto& point : defining) ensurePointPinnedToActivePlane(point);
    };
    if (auto point = elementAs<Point2D>(element)) {
        pin({point});
    } else if (auto line = elementAs<Line2D>(element)) {
        convert();
        pin({line->point1, line->point2});
    } else if (auto circle = elementAs<Circle2D>(element)) {
        convert();
        pin({circle->center});
    } else if (auto ellipse = elementAs<Ellipse2D>(element)) {
        convert();
        pin({ellipse->focus1, ellipse->focus2, ellipse->point});
    } else if (auto arc = elementAs<Arc2D>(element)) {
        convert();
        pin({arc->center, arc->startPoint, arc->endPoint});
    }
}

}  // namespace brenmoor
