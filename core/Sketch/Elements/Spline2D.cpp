/*
 * Evaluates, draws and converts a piecewise cubic curve. Control points hold shared positions and
 * optional handles; updateAutoTangents derives automatic handles from neighbouring positions,
 * buildSegments turns points and handles into Bézier pieces, and point, bounds and path read those
 * pieces from a cache filled on first use. Changes to the control points must drop that cache.
 */
#include "Sketch/Elements/Spline2D.hpp"

#include <algorithm>
#include <cmath>

#include "Design/Design.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

namespace {
constexpr double kDegenerate = 1e-10;
constexpr double kHandleFactor = 0.3;
}  // namespace

SplineControlPoint3D::TangentMode SplineControlPoint2D::to3D(TangentMode mode) {
    switch (mode) {
        case TangentMode::smooth: return SplineControlPoint3D::TangentMode::smooth;
        case TangentMode::broken: return SplineControlPoint3D::TangentMode::broken;
        case TangentMode::auto_: return SplineControlPoint3D::TangentMode::auto_;
        case TangentMode::corner: return SplineControlPoint3D::TangentMode::corner;
    }
    return SplineControlPoint3D::TangentMode::auto_;
}

SplineControlPoint2D::TangentMode SplineControlPoint2D::from3D(SplineControlPoint3D::TangentMode mode) {
    switch (mode) {
        case SplineControlPoint3D::TangentMode::smooth: return TangentMode::smooth;
        case SplineControlPoint3D::TangentMode::broken: return TangentMode::broken;
        case SplineControlPoint3D::TangentMode::auto_: return TangentMode::auto_;
        case SplineControlPoint3D::TangentMode::corner: return TangentMode::corner;
    }
    return TangentMode::auto_;
}

Point2 CubicSegment2D::point(double u) const {
    double v = 1 - u;
    return v * v * v * p0 + 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u * p3;
}

// The derivative by the piece's own u, not by the spline's global parameter: with m equal pieces
// the global one is m times as long. It is zero at u = 0 when the out handle is absent, because p1
// then equals p0.
Point2 CubicSegment2D::tangent(double u) const {
    double v = 1 - u;
    return 3 * v * v * (p1 - p0) + 6 * v * u * (p2 - p1) + 3 * u * u * (p3 - p2);
}

Point2 CubicSegment2D::secondDerivative(double u) const {
    double v = 1 - u;
    return 6 * v * (p2 - 2 * p1 + p0) + 6 * u * (p3 - 2 * p2 + p1);
}

// A Bézier curve stays inside the hull of its control points. For (0, 0), (0, 4), (4, 4), (4, 0)
// the box is 4 high, while the curve itself peaks at y = 3.
Rect2 CubicSegment2D::boundingRect() const {
    double x0 = std::min({p0.x(), p1.x(), p2.x(), p3.x()});
    double x1 = std::max({p0.x(), p1.x(), p2.x(), p3.x()});
    double y0 = std::min({p0.y(), p1.y(), p2.y(), p3.y()});
    double y1 = std::max({p0.y(), p1.y(), p2.y(), p3.y()});
    return {x0, y0, x1 - x0, y1 - y0};
}

std::shared_ptr<Spline2D> Spline2D::create(const std::vector<std::shared_ptr<Point2D>>& points, bool closed) {
    return makeSharedInPlace([&] { return Spline2D(points, closed); });
}

Spline2D::Spline2D(const std::vector<std::shared_ptr<Point2D>>& points, bool closed) : isClosed_(closed) {
    controlPoints_.reserve(points.size());
    for (const auto& point : points) controlPoints_.push_back({point, std::nullopt, std::nullopt});
    updateAutoTangents();
}

// Handles are stored as given; automatic ones are not refreshed until updateAutoTangents runs.
void Spline2D::setControlPoints(std::vector<SplineControlPoint2D> points) {
    controlPoints_ = std::move(points);
    invalidateSegments();
}

void Spline2D::setControlPoint(std::size_t index, SplineControlPoint2D point) {
    if (index >= controlPoints_.size()) return;
    controlPoints_[index] = std::move(point);
    invalidateSegments();
}

std::vector<CubicSegment2D> Spline2D::buildSegments() const {
    std::size_t n = controlPoints_.size();
    if (n < 2) return {};
    // A closed spline has one more piece, from the last point back to the first, which the modulo
    // below reaches.
    std::size_t m = isClosed_ ? n : n - 1;
    std::vector<CubicSegment2D> result;
    result.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
        const auto& start = controlPoints_[i];
        const auto& end = controlPoints_[(i + 1) % n];
        CubicSegment2D segment;
        segment.p0 = start.position->p;
        segment.p1 = segment.p0 + start.outTangentVector();
        segment.p3 = end.position->p;
        segment.p2 = segment.p3 + end.inTangentVector();
        segment.parameterStart = static_cast<double>(i) / static_cast<double>(m);
        segment.parameterEnd = static_cast<double>(i + 1) / static_cast<double>(m);
        result.push_back(segment);
    }
    return result;
}

// The reference points into the cache, so it must not be held across a change of the control
// points.
const std::vector<CubicSegment2D>& Spline2D::segments() const {
    if (!cachedSegments_) cachedSegments_ = buildSegments();
    return *cachedSegments_;
}

// Lays both handles of an automatic point along the mean direction of its two neighbouring spans.
// For P = (10, 0) between (0, 0) and (10, 20), the directions (1, 0) and (0, 1) average to the
// diagonal, the handle length is 0.3 · 10 = 3, and the handles land near (12.12, 2.12) and (7.88,
// -2.12).
void Spline2D::updateAutoTangents() {
    std::size_t n = controlPoints_.size();
    if (n < 2) return;
    for (std::size_t i = 0; i < n; ++i) {
        auto& cp = controlPoints_[i];
        if (cp.tangentMode != SplineControlPoint2D::TangentMode::auto_) continue;
        std::size_t prev, next;
        if (isClosed_) {
            prev = (i + n - 1) % n;
            next = (i + 1) % n;
        } else {
            prev = i == 0 ? 0 : i - 1;
            next = i + 1 >= n ? n - 1 : i + 1;
        }
        Point2 P = cp.position->p;
        Point2 A = controlPoints_[prev].position->p;
        Point2 B = controlPoints_[next].position->p;
        double dPrev = (P - A).norm();
        double dNext = (B - P).norm();
        // Ends of an open spline and points on top of a neighbour keep their handles.
        if (dPrev <= kDegenerate || dNext <= kDegenerate) continue;
        // Each direction is normalised first, so a distant neighbour does not turn the tangent
        // more than a near one.
        Point2 d = 0.5 * ((B - P) / dNext + (P - A) / dPrev);
        double length = d.norm();
        // When both neighbours lie in the same direction from P, the two directions cancel and
        // leave no tangent to follow.
        if (length <= kDegenerate) continue;
        double h = kHandleFactor * std::min(dPrev, dNext);
        Point2 unit = d / length;
        cp.outTangent = P + h * unit;
        cp.inTangent = P - h * unit;
        invalidateSegments();
    }
}

Point2 Spline2D::point(double t) const {
    const auto& segs = segments();
    if (segs.empty()) return {0, 0};
    // No parameter, no point; it must not pick a segment either.
    if (std::isnan(t)) return {std::nan(""), std::nan("")};
    double m = static_cast<double>(segs.size());
    double s = std::clamp(t, 0.0, 1.0) * m;
    // With four pieces, t = 0.6 gives s = 2.4: piece 2 at its local 0.4. At t = 1, s is 4, and the
    // minimum selects piece 3 at its local 1, the end of the spline.
    auto k = std::min(segs.size() - 1, static_cast<std::size_t>(s));
    return segs[k].point(s - static_cast<double>(k));
}

Rect2 Spline2D::bounds() const {
    const auto& segs = segments();
    if (segs.empty()) return {};
    Rect2 result = segs.front().boundingRect();
    for (std::size_t i = 1; i < segs.size(); ++i) result = result.united(segs[i].boundingRect());
    return result;
}

Path2D Spline2D::path(const Transform& transform) const {
    Path2D path;
    const auto& segs = segments();
    if (segs.empty()) return path;
    path.moveTo(transform.applySketchToScreen(segs.front().p0));
    for (const auto& s : segs) {
        path.cubicTo(transform.applySketchToScreen(s.p1), transform.applySketchToScreen(s.p2),
                     transform.applySketchToScreen(s.p3));
    }
    if (isClosed_) path.closeSubpath();
    return path;
}

void Spline2D::convert2Dto3D(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                             const Eigen::Matrix4d& sketch2world) {
    std::vector<std::shared_ptr<Point3D>> twins;
    twins.reserve(controlPoints_.size());
    for (const auto& cp : controlPoints_) {
        // A spline may have hundreds of thousands of points: stoppable.
        WorkStop::check();
        // Makes or moves the point's twin, which must exist before it can be pinned to the plane.
        cp.position->convert2Dto3D(design, plane, sketch2world);
        if (auto twin = cp.position->point3D.lock()) {
            design->ensurePointOnPlane(twin, plane);
            twins.push_back(std::move(twin));
        }
    }
    if (!spline3D) {
        spline3D = Spline3D::create(design, twins, isClosed_);
        return;
    }
    for (std::size_t j = 0; j < twins.size(); ++j) {
        if (j >= spline3D->controlPoints.size()) continue;
        spline3D->controlPoints[j].position = twins[j];
        if (j < controlPoints_.size()) {
            spline3D->controlPoints[j].tangentMode = SplineControlPoint2D::to3D(controlPoints_[j].tangentMode);
        }
    }
    spline3D->updateAutoTangents();
}

void Spline2D::convert3Dto2D(const Eigen::Matrix4d& world2sketch) {
    if (!spline3D) return;
    std::size_t k = std::min(controlPoints_.size(), spline3D->controlPoints.size());
    auto handle = [&](const SplineControlPoint3D& cp3,
                      const std::shared_ptr<Vector3D>& offset) -> std::optional<Point2> {
        if (!offset) return std::nullopt;
        // A 3D handle is an offset from its point, a 2D handle an absolute position. The sum is
        // taken first, so that the matrix transforms a position, translation included.
        Eigen::Vector3d world = cp3.position->toVector() + offset->toVector();
        Eigen::Vector4d q = world2sketch * Eigen::Vector4d(world.x(), world.y(), world.z(), 1);
        return Point2(q.x(), q.y());
    };
    for (std::size_t i = 0; i < k; ++i) {
        auto& cp = controlPoints_[i];
        const auto& cp3 = spline3D->controlPoints[i];
        cp.position->convert3Dto2D(world2sketch);
        cp.tangentMode = SplineControlPoint2D::from3D(cp3.tangentMode);
        cp.outTangent = handle(cp3, cp3.outTangent);
        cp.inTangent = handle(cp3, cp3.inTangent);
    }
    // Runs after the loop because a point's handles depend on neighbours that must already have
    // moved. It replaces automatic handles just read from 3D.
    updateAutoTangents();
    // updateAutoTangents drops the cache only when it sets a handle; a spline of moved corner
    // points would otherwise keep its old segments.
    invalidateSegments();
}

}  // namespace brenmoor
