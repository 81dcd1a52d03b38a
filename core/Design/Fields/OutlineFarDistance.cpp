#include "Design/Fields/OutlineFarDistance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brenmoor {

namespace {

// Long enough that a run's box is worth its test, short enough that a far
// point skips most of the outline.
constexpr std::size_t edgesPerRun = 16;

// Every edge point lies in the outline's box, so only rounding can bring a
// measured distance below the box's: a few units in the last place of the
// coordinates taken apart and of the distance itself. A bound leaves a
// hundredfold of that, still nothing beside the distances it is asked to
// clear.
constexpr float boundRoom = 1e-5f;

float boxDistanceSq(const Eigen::Vector2f& p, const Eigen::Vector2f& min, const Eigen::Vector2f& max) {
    const Eigen::Vector2f outside = (min - p).cwiseMax(p - max).cwiseMax(0.0f);
    return outside.squaredNorm();
}

bool within(const Polygon2f& polygon, const Eigen::Vector2f& min, const Eigen::Vector2f& max) {
    return std::all_of(polygon.begin(), polygon.end(), [&](const Eigen::Vector2f& v) {
        return v.x() >= min.x() && v.x() <= max.x() && v.y() >= min.y() && v.y() <= max.y();
    });
}

}  // namespace

OutlineFarDistance::OutlineFarDistance(const ProfileOutline& profile, const Eigen::Vector2f& rectangleMin,
                                       const Eigen::Vector2f& rectangleMax)
    : outline_(profile.polygon) {
    measuresWhole_ = profile.segments || outline_.size() < 3 || !within(outline_, rectangleMin, rectangleMax);
    if (measuresWhole_) {
        segments_ = profile.segments;
        holePolygons_ = profile.holePolygons;
        holeSegments_ = profile.holeSegments;
        return;
    }
    const std::size_t n = outline_.size();
    for (std::size_t first = 0; first < n; first += edgesPerRun) {
        Run run{first, std::min(first + edgesPerRun, n), outline_[first], outline_[first]};
        for (std::size_t k = first + 1; k <= run.end; ++k) {
            run.min = run.min.cwiseMin(outline_[k % n]);
            run.max = run.max.cwiseMax(outline_[k % n]);
        }
        runs_.push_back(run);
        min_ = runs_.size() == 1 ? run.min : min_.cwiseMin(run.min);
        max_ = runs_.size() == 1 ? run.max : max_.cwiseMax(run.max);
    }
    // The runs' boxes eight at a time, the last eight filled with boxes no
    // point is near.
    const std::size_t padded = (runs_.size() + 7) / 8 * 8;
    const float inf = std::numeric_limits<float>::infinity();
    for (auto* side : {&runMinX_, &runMinY_}) side->assign(padded, inf);
    for (auto* side : {&runMaxX_, &runMaxY_}) side->assign(padded, -inf);
    for (std::size_t k = 0; k < runs_.size(); ++k) {
        runMinX_[k] = runs_[k].min.x(), runMinY_[k] = runs_[k].min.y();
        runMaxX_[k] = runs_[k].max.x(), runMaxY_[k] = runs_[k].max.y();
    }
    magnitude_ = std::max(min_.cwiseAbs().maxCoeff(), max_.cwiseAbs().maxCoeff());
    // The circle about the box's centre that holds every vertex, so every
    // edge: measured in double and rounded up, so that it holds them whatever
    // the rounding of the points measured from it.
    centre_ = (min_ + max_) / 2;
    double radiusSq = 0;
    for (const Eigen::Vector2f& v : outline_) radiusSq = std::max(radiusSq, (v - centre_).cast<double>().squaredNorm());
    radius_ = std::nextafter(static_cast<float>(std::sqrt(radiusSq)), std::numeric_limits<float>::infinity());
}

void OutlineFarDistance::scanRun(const Eigen::Vector2f& p, const Run& run, Nearest& best) const {
    const std::size_t n = outline_.size();
    for (std::size_t k = run.first; k < run.end; ++k) {
        const Eigen::Vector2f& a = outline_[k];
        const Eigen::Vector2f edge = outline_[(k + 1) % n] - a;
        const float lengthSq = edge.squaredNorm();
        const float t = lengthSq > 0 ? std::clamp((p - a).dot(edge) / lengthSq, 0.0f, 1.0f) : 0.0f;
        const Eigen::Vector2f point = a + t * edge;
        const float distanceSq = (p - point).squaredNorm();
        if (distanceSq < best.distanceSq) best = {distanceSq, point};
    }
}

std::size_t OutlineFarDistance::nearestRun(const Eigen::Vector2f& p) const {
    // Eight boxes' distances at once, the first nearest kept; the lanes take
    // the larger of 0 and the sides' gaps last, so that a NaN point is near
    // no box, as one box at a time finds it.
    const Float8 px(p.x()), py(p.y()), zero(0.0f);
    std::size_t nearest = 0;
    float nearestSq = std::numeric_limits<float>::infinity();
    alignas(32) float boxSq[8];
    for (std::size_t first = 0; first < runs_.size(); first += 8) {
        const Float8 dx = max(zero, max(Float8::load(&runMinX_[first]) - px, px - Float8::load(&runMaxX_[first])));
        const Float8 dy = max(zero, max(Float8::load(&runMinY_[first]) - py, py - Float8::load(&runMaxY_[first])));
        (dx * dx + dy * dy).store(boxSq);
        const std::size_t count = std::min<std::size_t>(8, runs_.size() - first);
        for (std::size_t i = 0; i < count; ++i) {
            if (boxSq[i] < nearestSq) {
                nearestSq = boxSq[i];
                nearest = first + i;
            }
        }
    }
    return nearest;
}

OutlineFarDistance::Nearest OutlineFarDistance::nearest(const Eigen::Vector2f& p) const {
    // The run whose box is nearest first: it bounds the search for the rest.
    const std::size_t start = nearestRun(p);
    Nearest best{std::numeric_limits<float>::infinity(), p};
    scanRun(p, runs_[start], best);
    for (std::size_t k = 0; k < runs_.size(); ++k) {
        if (k != start && boxDistanceSq(p, runs_[k].min, runs_[k].max) < best.distanceSq) scanRun(p, runs_[k], best);
    }
    return best;
}

Float8 OutlineFarDistance::scanRun8(Float8 xs, Float8 ys, const Run& run, Float8 bestSq) const {
    const std::size_t n = outline_.size();
    for (std::size_t k = run.first; k < run.end; ++k) {
        const Eigen::Vector2f& a = outline_[k];
        const Eigen::Vector2f edge = outline_[(k + 1) % n] - a;
        const float lengthSq = edge.squaredNorm();
        const Float8 wx = xs - Float8(a.x()), wy = ys - Float8(a.y());
        Float8 t(0.0f);
        if (lengthSq > 0)
            t = min(
                Float8(1.0f), max(Float8(0.0f), (wx * Float8(edge.x()) + wy * Float8(edge.y())) / Float8(lengthSq)));
        const Float8 qx = wx - t * Float8(edge.x()), qy = wy - t * Float8(edge.y());
        bestSq = min(bestSq, qx * qx + qy * qy);
    }
    return bestSq;
}

Float8 OutlineFarDistance::distance8(Float8 xs, Float8 ys) const {
    if (measuresWhole_)
        return ProfileOutline{outline_, segments_, holePolygons_, holeSegments_}.signedDistance8(xs, ys);
    const auto boxSq = [&](const Run& run) {
        const Float8 dx = max(Float8(0.0f), max(Float8(run.min.x()) - xs, xs - Float8(run.max.x())));
        const Float8 dy = max(Float8(0.0f), max(Float8(run.min.y()) - ys, ys - Float8(run.max.y())));
        return dx * dx + dy * dy;
    };
    // The run nearest the first lane first: it bounds the search of all eight.
    const std::size_t start = nearestRun({xs[0], ys[0]});
    Float8 bestSq = scanRun8(xs, ys, runs_[start], Float8(std::numeric_limits<float>::infinity()));
    for (std::size_t k = 0; k < runs_.size(); ++k) {
        if (k != start && (boxSq(runs_[k]) < bestSq).any()) bestSq = scanRun8(xs, ys, runs_[k], bestSq);
    }
    return sqrt(bestSq);
}

float OutlineFarDistance::lowerBound(const Eigen::Vector2f& p, float enough) const {
    if (measuresWhole_) return -std::numeric_limits<float>::infinity();
    const float slack = (std::max(std::fabs(p.x()), std::fabs(p.y())) + magnitude_) * boundRoom;
    const auto bound = [&](float distanceSq) { return std::sqrt(distanceSq) * (1.0f - boundRoom) - slack; };
    // Of the outline's box and its circle the farther (a round or pointed
    // profile's corners lie well within its box).
    const float whole = std::max(bound(boxDistanceSq(p, min_, max_)), bound((p - centre_).squaredNorm()) - radius_);
    if (!(whole < enough)) return whole;
    const Run& nearest = runs_[nearestRun(p)];
    return bound(boxDistanceSq(p, nearest.min, nearest.max));
}

Float8 OutlineFarDistance::lowerBound8(Float8 xs, Float8 ys, Float8 enough) const {
    if (measuresWhole_) return Float8(-std::numeric_limits<float>::infinity());
    const auto boxSq = [&](const Eigen::Vector2f& low, const Eigen::Vector2f& high) {
        const Float8 dx = max(Float8(0.0f), max(Float8(low.x()) - xs, xs - Float8(high.x())));
        const Float8 dy = max(Float8(0.0f), max(Float8(low.y()) - ys, ys - Float8(high.y())));
        return dx * dx + dy * dy;
    };
    const Float8 slack = (max(abs(xs), abs(ys)) + Float8(magnitude_)) * Float8(boundRoom);
    const auto bound = [&](Float8 distanceSq) { return sqrt(distanceSq) * Float8(1.0f - boundRoom) - slack; };
    // The circle first: about a round or pointed profile it is the nearer
    // bound, and it costs less than the box.
    const Float8 cx = xs - Float8(centre_.x()), cy = ys - Float8(centre_.y());
    const Float8 around = bound(cx * cx + cy * cy) - Float8(radius_);
    if (!(around < enough).any()) return around;
    const Float8 whole = max(bound(boxSq(min_, max_)), around);
    if (!(whole < enough).any()) return whole;
    Float8 nearestSq(std::numeric_limits<float>::infinity());
    for (const Run& run : runs_) nearestSq = min(nearestSq, boxSq(run.min, run.max));
    return bound(nearestSq);
}

float OutlineFarDistance::distance(const Eigen::Vector2f& p) const {
    if (measuresWhole_) return ProfileOutline{outline_, segments_, holePolygons_, holeSegments_}.signedDistance(p);
    return std::sqrt(nearest(p).distanceSq);
}

PolygonDistanceGradient OutlineFarDistance::distanceWithGradient(const Eigen::Vector2f& p) const {
    if (measuresWhole_) {
        return ProfileOutline{outline_, segments_, holePolygons_, holeSegments_}.signedDistanceWithGradient(p);
    }
    const Nearest found = nearest(p);
    const float distance = std::sqrt(found.distanceSq);
    if (!(distance > 0)) return {distance, Eigen::Vector2f(0, 1)};
    return {distance, (p - found.point) / distance};
}

}  // namespace brenmoor
