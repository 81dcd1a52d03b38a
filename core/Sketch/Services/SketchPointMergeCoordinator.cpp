/*
 * Replaces one point object by another in the elements of all planes by swapping the shared
 * pointers they hold. Most slots are overwritten directly, while splines go through their setter.
 * The store is const, but its lists hold pointers, so the elements themselves are changed in
 * place.
 */
#include "Sketch/Services/SketchPointMergeCoordinator.hpp"

#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"

namespace brenmoor::SketchPointMergeCoordinator {

namespace {

// Compares pointers, not coordinates. The removed point must not be passed as a reference to one
// of the slots: the first swap would turn it into the kept one, and later slots would no longer
// match.
void repoint(std::shared_ptr<Point2D>& slot, const std::shared_ptr<Point2D>& removed,
             const std::shared_ptr<Point2D>& kept) {
    if (slot == removed) slot = kept;
}

void repointSpline(Spline2D& spline, const std::shared_ptr<Point2D>& removed, const std::shared_ptr<Point2D>& kept) {
    // Works on a copy and hands it back only after a change, so splines that do not use the point
    // keep their segments.
    auto controlPoints = spline.controlPoints();
    bool changed = false;
    for (auto& controlPoint : controlPoints) {
        if (controlPoint.position != removed) continue;
        controlPoint.position = kept;
        changed = true;
    }
    if (changed) spline.setControlPoints(std::move(controlPoints));
}

}  // namespace

void updateGeometryReferences(const std::shared_ptr<Point2D>& removed, const std::shared_ptr<Point2D>& kept,
                              const std::vector<SketchModel::SketchStorage>& store) {
    for (const auto& storage : store) {
        for (const auto& line : storage.lines) {
            // Both ends are checked on their own, so a line from the removed point to the kept one
            // ends up with the kept one at both ends and stays in its list.
            repoint(line->point1, removed, kept);
            repoint(line->point2, removed, kept);
        }
        for (const auto& circle : storage.circles) repoint(circle->center, removed, kept);
        for (const auto& ellipse : storage.ellipses) {
            repoint(ellipse->focus1, removed, kept);
            repoint(ellipse->focus2, removed, kept);
            repoint(ellipse->point, removed, kept);
        }
        for (const auto& spline : storage.splines) repointSpline(*spline, removed, kept);
        for (const auto& arc : storage.arcs) {
            repoint(arc->center, removed, kept);
            repoint(arc->startPoint, removed, kept);
            repoint(arc->endPoint, removed, kept);
        }
    }
}

}  // namespace brenmoor::SketchPointMergeCoordinator
