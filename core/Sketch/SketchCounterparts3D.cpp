/*
 * Gives sketch elements of the active plane their 3D twins and ties their defining points to that
 * plane. ensure3DExists picks the steps by element kind: curves are converted first, then their
 * points go one by one through ensurePointPinnedToActivePlane into pinPointToPlane, which does the
 * binding. Without a design these calls do nothing.
 */
#include "Sketch/SketchCounterparts3D.hpp"

#include <initializer_list>

#include "Design/Design.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Element2D.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

void SketchCounterparts3D::pinPointToPlane(const std::shared_ptr<Point2D>& point,
                                           const std::shared_ptr<Plane3D>& onPlane,
                                           const Eigen::Matrix4d& sketch2world) {
    auto owner = model_.design();
    if (!owner) return;
    // Converts only when the twin is gone; a living Point3D keeps its values here, so a changed 2D
    // position is not carried over. The twin is locked again below because the conversion may just
    // have made it.
    if (point->point3D.expired()) point->convert2Dto3D(owner, onPlane, sketch2world);
    if (auto twin = point->point3D.lock()) owner->ensurePointOnPlane(twin, onPlane);
}

void SketchCounterparts3D::ensurePointPinnedToActivePlane(const std::shared_ptr<Point2D>& point) {
    pinPointToPlane(point, model_.plane(), model_.frame().sketch2world);
}

// A null element is ignored. The pins follow the conversion, so a point that has a twin by then is
// only bound to the plane.
void SketchCounterparts3D::ensure3DExists(const std::shared_ptr<Element2D>& element) {
    auto owner = model_.design();
    if (!owner || !element) return;
    auto convert = [&] { element->convert2Dto3D(owner, model_.plane(), model_.frame().sketch2world); };
    auto pin = [&](std::initializer_list<std::shared_ptr<Point2D>> defining) {
        for (const auto& point : defining) ensurePointPinnedToActivePlane(point);
    };
    // A lone point is pinned without a forced conversion; an arc pins three points, its center and
    // both ends.
    visitElement(element, Overloaded{
                              [&](const std::shared_ptr<Point2D>& point) { pin({point}); },
                              [&](const std::shared_ptr<Line2D>& line) {
                                  convert();
                                  pin({line->point1, line->point2});
                              },
                              [&](const std::shared_ptr<Circle2D>& circle) {
                                  convert();
                                  pin({circle->center});
                              },
                              [&](const std::shared_ptr<Ellipse2D>& ellipse) {
                                  convert();
                                  pin({ellipse->focus1, ellipse->focus2, ellipse->point});
                              },
                              [&](const std::shared_ptr<Arc2D>& arc) {
                                  convert();
                                  pin({arc->center, arc->startPoint, arc->endPoint});
                              },
                              [](const std::shared_ptr<Spline2D>&) {},
                              [](const std::shared_ptr<Area2DAdapter>&) {},
                          });
}

}  // namespace brenmoor
