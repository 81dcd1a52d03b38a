/*
 * Evaluates a smooth curve through control points as a chain of cubic pieces and works out the
 * handles that shape it. Handles are stored as offsets from their control point; segments() turns
 * them into absolute cubic pieces, and the point, tangent and length queries build those pieces
 * anew on each call. A moved control point thus shows at once, but automatic handles keep their
 * old values until updateAutoTangents runs again.
 */
#include "Design/Elements/Spline3D.hpp"

#include <algorithm>
#include <cmath>

#include "Design/Design.hpp"

namespace brenmoor {

// MARK: Cubic pieces

Eigen::Vector3d CubicSegment3D::point(double t) const {
    // Bernstein weights, which sum to 1: t = 0.5 gives 1/8, 3/8, 3/8 and 1/8. The curve meets p0
    // at t = 0 and p3 at t = 1.
    double u = 1 - t;
    return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p3;
}

// The derivative by t, not a unit vector: at t = 0 it is 3 (c1 - p0), so it vanishes there when
// the handle is zero.
Eigen::Vector3d CubicSegment3D::tangent(double t) const {
    double u = 1 - t;
    return 3 * u * u * (c1 - p0) + 6 * u * t * (c2 - c1) + 3 * t * t * (p3 - c2);
}

Eigen::Vector3d CubicSegment3D::secondDerivative(double t) const {
    return 6 * (1 - t) * (c2 - 2 * c1 + p0) + 6 * t * (p3 - 2 * c2 + c1);
}

double CubicSegment3D::arcLength(int subdivisions) const {
    // At least one chord, which also keeps the division below away from zero. The sum of chords
    // approaches the arc length from below as n grows.
    int n = std::max(subdivisions, 1);
    double length = 0;
    Eigen::Vector3d previous = p0;
    for (int i = 1; i <= n; ++i) {
        Eigen::Vector3d next = point(static_cast<double>(i) / n);
        length += (next - previous).norm();
        previous = next;
    }
    return length;
}

// MARK: Spline

Spline3D::Spline3D(const std::shared_ptr<Design>& design, const std::vector<std::shared_ptr<Point3D>>& points,
                   bool closed)
    : Element3D(design), isClosed(closed) {
    controlPoints.reserve(points.size());
    for (const auto& p : points) {
        // Handles start out null; create fills them in through updateAutoTangents once the spline
        // exists.
        controlPoints.push_back({p, nullptr, nullptr, SplineControlPoint3D::TangentMode::auto_});
    }
}

std::shared_ptr<Spline3D> Spline3D::create(const std::shared_ptr<Design>& design,
                                           const std::vector<std::shared_ptr<Point3D>>& points, bool closed) {
    auto spline = registered([&] { return Spline3D(design, points, closed); });
    spline->updateAutoTangents();
    return spline;
}

// Positions only. The handles' references are not included, so code that needs them has to go
// through allSubElements.
std::vector<VarRef> Spline3D::allRefs() const {
    std::vector<VarRef> refs;
    refs.reserve(controlPoints.size() * 3);
    for (const auto& cp : controlPoints) {
        refs.push_back(cp.position->refX);
        refs.push_back(cp.position->refY);
        refs.push_back(cp.position->refZ);
    }
    return refs;
}

std::vector<std::shared_ptr<Element3D>> Spline3D::allSubElements() const {
    std::vector<std::shared_ptr<Element3D>> out;
    for (const auto& cp : controlPoints) {
        out.push_back(cp.position);
        if (cp.inTangent) out.push_back(cp.inTangent);
        if (cp.outTangent) out.push_back(cp.outTangent);
    }
    return out;
}

std::vector<CubicSegment3D> Spline3D::segments() const {
    std::vector<CubicSegment3D> out;
    std::size_t n = controlPoints.size();
    if (n < 2) return out;
    auto offset = [](const std::shared_ptr<Vector3D>& v) { return v ? v->toVector() : Eigen::Vector3d(0, 0, 0); };
    // Four points make three pieces when open and four when closed, the last one running from
    // point 3 back to point 0.
    std::size_t count = isClosed ? n : n - 1;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& a = controlPoints[i];
        const auto& b = controlPoints[(i + 1) % n];
        Eigen::Vector3d pa = a.position->toVector();
        Eigen::Vector3d pb = b.position->toVector();
        // Adding the offsets here makes handles travel with their point. A null handle counts as
        // zero, putting the inner control on the end point.
        out.push_back({pa, pa + offset(a.outTangent), pb + offset(b.inTangent), pb});
    }
    return out;
}

double Spline3D::totalLength() const {
    double length = 0;
    for (const auto& segment : segments()) length += segment.arcLength();
    return length;
}

// Gives each piece an equal share of t, whatever its length. With three pieces, t = 0.5 scales to
// 1.5, hence piece 1 at 0.5; t = 1 scales to 3 and is held to piece 2 at 1. The count must not be
// zero, or count - 1 wraps around; callers return early when there are no pieces.
std::pair<std::size_t, double> Spline3D::locate(double t, std::size_t count) const {
    double clamped = std::clamp(t, 0.0, 1.0);
    double scaled = clamped * static_cast<double>(count);
    auto index = std::min(static_cast<std::size_t>(scaled), count - 1);
    return {index, scaled - static_cast<double>(index)};
}

Eigen::Vector3d Spline3D::point(double t) const {
    auto pieces = segments();
    if (pieces.empty()) {
        return controlPoints.empty() ? Eigen::Vector3d(0, 0, 0) : controlPoints.front().position->toVector();
    }
    auto [index, local] = locate(t, pieces.size());
    return pieces[index].point(local);
}

Eigen::Vector3d Spline3D::tangent(double t) const {
    auto pieces = segments();
    if (pieces.empty()) return {0, 0, 0};
    auto [index, local] = locate(t, pieces.size());
    // The derivative is by the piece's local parameter, which runs count times as fast as t.
    return pieces[index].tangent(local);
}

void Spline3D::updateAutoTangents() {
    const std::size_t n = controlPoints.size();
    if (n < 2) return;
    auto d = design();
    if (!d) return;
    constexpr double tiny = 1e-12;
    constexpr double handleFactor = 0.3;
    // Each position once: a read goes through the design's lock, and every
    // point is a neighbour of two others. New handles move no point.
    std::vector<Eigen::Vector3d> positions;
    positions.reserve(n);
    for (const auto& cp : controlPoints) positions.push_back(cp.position->toVector());

    for (std::size_t i = 0; i < n; ++i) {
        auto& cp = controlPoints[i];
        if (cp.tangentMode != SplineControlPoint3D::TangentMode::auto_) continue;

        // An open end is its own neighbour, which yields a zero chord and leaves the other chord
        // to set the direction. Adding n first keeps the unsigned index from wrapping below zero
        // at i = 0.
        std::size_t prev = isClosed ? (i + n - 1) % n : (i == 0 ? 0 : i - 1);
        std::size_t next = isClosed ? (i + 1) % n : std::min(i + 1, n - 1);
        const Eigen::Vector3d& pPrev = positions[prev];
        const Eigen::Vector3d& pHere = positions[i];
        const Eigen::Vector3d& pNext = positions[next];

        Eigen::Vector3d chord1 = pHere - pPrev;
        Eigen::Vector3d chord2 = pNext - pHere;
        double len1 = chord1.norm();
        double len2 = chord2.norm();
        // Unit directions give both neighbours equal say in the handle's direction, however far
        // away they are.
        Eigen::Vector3d dir1 = len1 > tiny ? Eigen::Vector3d(chord1 / len1) : Eigen::Vector3d::Zero();
        Eigen::Vector3d dir2 = len2 > tiny ? Eigen::Vector3d(chord2 / len2) : Eigen::Vector3d::Zero();
        Eigen::Vector3d sum = dir1 + dir2;
        double lenS = sum.norm();

        Eigen::Vector3d direction;
        double scale;
        // The point coincides with both neighbours, so there is no direction to take; a unit
        // handle along x stands in.
        if (len1 <= tiny && len2 <= tiny) {
            direction = {1, 0, 0};
            scale = 1;
        } else if (lenS > tiny) {
            direction = sum / lenS;
            // The shorter chord limits the handle. Chords (10, 0, 0) and (0, 4, 0) give the
            // diagonal direction and length 0.3 * 4 = 1.2, so about (0.85, 0.85, 0). A zero chord
            // is passed over in favour of the other.
            double shorter = len1 > tiny && len2 > tiny ? std::min(len1, len2) : (len1 > tiny ? len1 : len2);
            scale = handleFactor * shorter;
        } else {
            // The chords point exactly opposite ways: keep the incoming direction.
            direction = dir1;
            scale = handleFactor * std::min(len1, len2);
        }

        Eigen::Vector3d handle = scale * direction;
        // These copies keep the old handles alive after the assignments below, so they can still
        // be removed and their references read.
        auto replacedOut = cp.outTangent;
        auto replacedIn = cp.inTangent;
        cp.outTangent = Vector3D::create(d, handle.x(), handle.y(), handle.z());
        // The exact opposite of the outgoing handle, so the curve passes through the point without
        // a kink.
        cp.inTangent = Vector3D::create(d, -handle.x(), -handle.y(), -handle.z());

        // Retire the replaced handles: out of the element list, and their
        // references dropped unless something else still reads them.
        std::vector<VarRef> oldRefs;
        std::lock_guard lock(d->stateLock());
        for (const auto& old : {replacedOut, replacedIn}) {
            if (!old) continue;
            d->removeElementOnly(old);
            oldRefs.insert(oldRefs.end(), {old->refX, old->refY, old->refZ});
        }
        if (!oldRefs.empty()) d->variables().removeUnusedRefs(oldRefs);
    }
}

}  // namespace brenmoor
