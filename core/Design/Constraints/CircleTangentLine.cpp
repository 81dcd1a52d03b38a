/*
 * Drives the distance from a circle's centre to a line, measured in space, towards the radius. The
 * solver works on the residual from update, while hasConverged judges the result by a miss
 * recomputed from the current points, against thresholds of its own. For a given plane, the
 * candidate functions work in sketch coordinates and report a touching point, how far it misses
 * tangency and its position t along the line.
 */
#include "Design/Constraints/CircleTangentLine.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

#include "Design/Constraints/ConstraintGeometry.hpp"
#include "Design/Design.hpp"

namespace brenmoor {

using constraint_geometry::ref;

void CircleTangentLine::update() {
    Eigen::Vector3d p1 = line->p1->toVector();
    Eigen::Vector3d d = line->p2->toVector() - p1;
    const Point3D& centre = *circle->sphere->center;
    VarRef radius = circle->sphere->refRadius;
    Eigen::Vector3d w = centre.toVector() - p1;
    double r = value(radius);
    double l = d.dot(d);
    beginUpdate();
    // l is the squared length, so this stops lines shorter than 1e-12, which have no direction and
    // would make the divisions below blow up.
    if (l < 1e-24) {
        finalizeUpdate();
        return;
    }
    // The length of d × w is the line's length times the centre's distance from it, so n / l is
    // that distance squared. With p1 = (0, 0), p2 = (4, 0) and the centre at (1, 3), n = 144, l =
    // 16 and h = 3.
    Eigen::Vector3d c = d.cross(w);
    double n = c.dot(c);
    // The 1e-12 under the root keeps a line through the centre differentiable.
    double h = std::sqrt(n / l + 1e-12);
    auto& row = addResidual(h - r);
    row.reserve(10);
    Eigen::Vector3d g2 = (l * w.cross(c) - n * d) / (l * l * h);
    Eigen::Vector3d gc = c.cross(d) / (l * h);
    // Moving the centre and both end points together leaves h unchanged, so the three gradients
    // sum to zero and the one for p1 follows from the others.
    Eigen::Vector3d g1 = -(gc + g2);
    // Entries are written, not added: a repeated reference keeps the last value.
    for (int k = 0; k < 3; ++k) row.set(ref(*line->p1, k), g1[k]);
    for (int k = 0; k < 3; ++k) row.set(ref(*line->p2, k), g2[k]);
    for (int k = 0; k < 3; ++k) row.set(ref(centre, k), gc[k]);
    row.set(radius, -1);
    finalizeUpdate();
}

// The anchor point's variables are not gathered here, as update does not read them.
std::vector<VarRef> CircleTangentLine::allRefs() const {
    auto refs = circle->allRefs();
    auto lineRefs = line->allRefs();
    refs.insert(refs.end(), lineRefs.begin(), lineRefs.end());
    return refs;
}

std::vector<const Element3D*> CircleTangentLine::directElements() const {
    if (anchorPoint) return {circle.get(), line.get(), anchorPoint.get()};
    return {circle.get(), line.get()};
}

std::optional<double> CircleTangentLine::radiusValue() const {
    auto d = design();
    if (!d) return std::nullopt;
    return d->variables().variableValue(circle->sphere->refRadius);
}

double CircleTangentLine::tangencyDistanceMiss() const {
    Eigen::Vector3d p1 = line->p1->toVector();
    Eigen::Vector3d d = line->p2->toVector() - p1;
    Eigen::Vector3d w = circle->sphere->center->toVector() - p1;
    double r = value(circle->sphere->refRadius);
    double length = d.norm();
    // The negated test also catches a NaN length. A line without length counts as no miss, in
    // keeping with update, which gives it no residual.
    if (!(length > 1e-12)) return 0;
    return std::abs(d.cross(w).norm() / length - std::abs(r));
}

bool CircleTangentLine::hasConverged(double tolerance) const {
    // A negative or NaN tolerance becomes 0, which keeps the square root below defined.
    double t = tolerance > 0 ? tolerance : 0;
    auto r = radiusValue();
    double relative = r ? tangencyRelativeTolerance * std::max(1.0, std::abs(*r)) : 0.001;
    // The most generous limit wins. The square root turns a solver tolerance of 1e-6 into a
    // distance of 1e-3.
    double threshold = std::max({tangencyDistanceTolerance, std::sqrt(t), relative});
    return tangencyDistanceMiss() < threshold;
}

double CircleTangentLine::interactiveTangencyMissThreshold() const {
    auto r = radiusValue();
    if (!r || std::abs(*r) <= 1) return 3;
    // The tenth of the radius takes over above a radius of 30: 20 still gives 3, 50 gives 5.
    return std::max(3.0, 0.1 * std::abs(*r));
}

std::optional<CircleTangentLine::ProjectedTangencyCandidate> CircleTangentLine::anchorCandidate(
    const Plane3D& plane) const {
    if (!anchorPoint) return std::nullopt;
    PlaneFrame frame = plane.localFrame();
    Eigen::Vector2d p1 = frame.toSketch(line->p1->toVector());
    Eigen::Vector2d d = frame.toSketch(line->p2->toVector()) - p1;
    double dd = d.dot(d);
    if (dd <= 1e-12) return std::nullopt;
    Eigen::Vector2d a = frame.toSketch(anchorPoint->toVector());
    Eigen::Vector2d c = frame.toSketch(circle->sphere->center->toVector());
    double r = value(circle->sphere->refRadius);
    // t is 0 at p1 and 1 at p2. It is not clamped, so a point beyond either end gives a value
    // outside that range.
    double t = (a - p1).dot(d) / dd;
    Eigen::Vector2d foot = p1 + t * d;
    double lineGap = (a - foot).norm();
    double circleGap = std::abs((a - c).norm() - std::abs(r));
    // The anchor itself is reported as the touching point, and the larger of its distances to
    // circle and line is the miss.
    return ProjectedTangencyCandidate{{a.x(), a.y()}, std::max(circleGap, lineGap), t};
}

std::optional<CircleTangentLine::ProjectedTangencyCandidate> CircleTangentLine::projectedTangencyCandidate(
    const Circle3D& circle, const Line3D& line, const Plane3D& plane) {
    PlaneFrame frame = plane.localFrame();
    Eigen::Vector2d c = frame.toSketch(circle.sphere->center->toVector());
    Eigen::Vector2d p1 = frame.toSketch(line.p1->toVector());
    Eigen::Vector2d d = frame.toSketch(line.p2->toVector()) - p1;
    double r = std::abs(circle.radius());
    double dd = d.dot(d);
    if (dd <= 1e-12) return std::nullopt;
    double t = (c - p1).dot(d) / dd;
    Eigen::Vector2d foot = p1 + t * d;
    double h = (foot - c).norm();
    // Goes from the centre towards the foot by exactly r: centre (0, 0), foot (0, 4) and r = 3
    // give the point (0, 3) and a miss of 1. A line through the centre offers no such direction,
    // so the foot is used.
    Eigen::Vector2d point = h > 1e-12 ? Eigen::Vector2d(c + (foot - c) * (r / h)) : foot;
    return ProjectedTangencyCandidate{{point.x(), point.y()}, std::abs(h - r), t};
}

std::optional<CircleTangentLine::ProjectedTangencyCandidate> CircleTangentLine::projectedTangencyCandidate(
    const Plane3D& plane) const {
    // Without an anchor, the geometric candidate answers. It is also tried when the line collapses
    // in the plane, and then yields none as well.
    if (auto anchored = anchorCandidate(plane)) return anchored;
    return projectedTangencyCandidate(*circle, *line, plane);
}

}  // namespace brenmoor
