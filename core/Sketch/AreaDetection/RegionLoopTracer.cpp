#include "Sketch/AreaDetection/RegionLoopTracer.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_set>

#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/Angles.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/HashCombine.hpp"
#include "Utilities/QuantizedKey.hpp"

namespace brenmoor {

namespace {

// A polygon up to rounding: signed area and vertex mean to 1e-3.
struct TracedPolygonKey {
    std::int64_t areaQ = 0;
    std::int64_t centroidXQ = 0;
    std::int64_t centroidYQ = 0;
    friend bool operator==(const TracedPolygonKey&, const TracedPolygonKey&) = default;
};

struct TracedPolygonKeyHash {
    std::size_t operator()(const TracedPolygonKey& key) const noexcept {
        std::size_t seed = 0;
        hashCombine(seed, key.areaQ);
        hashCombine(seed, key.centroidXQ);
        hashCombine(seed, key.centroidYQ);
        return seed;
    }
};

TracedPolygonKey tracedPolygonKey(const RegionLoopTracer::Polygon& polygon) {
    Point2 sum(0, 0);
    for (const auto& p : polygon) sum += p;
    const double count = polygon.empty() ? 1.0 : static_cast<double>(polygon.size());
    return {QuantizedKey::quantized(RegionLoopTracer::signedArea(polygon), 1000),
            QuantizedKey::quantized(sum.x() / count, 1000), QuantizedKey::quantized(sum.y() / count, 1000)};
}

bool allFinite(const RegionLoopTracer::Polygon& polygon) {
    return std::all_of(polygon.begin(), polygon.end(), [](const Point2& p) { return p.allFinite(); });
}

// The fractional part in [0, 1).
double fractionalTurn(double t) {
    double f = t - std::trunc(t);
    return f < 0 ? f + 1 : f;
}

int angularSteps(double sweep) {
    return std::max(static_cast<int>(std::ceil(sweep / RegionLoopTracer::sampleAngularStep)), 8);
}

// The closed polygon of a loop's fragments: each without its last point,
// which is the next fragment's first. None when a fragment has fewer than two
// points or fewer than three points remain.
template <typename PieceAt>
std::optional<RegionLoopTracer::Polygon> joinedTraceFragments(std::size_t count, PieceAt pieceAt) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const RegionLoopTracer::Polygon* piece = pieceAt(i);
        if (piece == nullptr || piece->size() < 2) return std::nullopt;
        size += piece->size() - 1;
    }
    RegionLoopTracer::Polygon polygon;
    polygon.reserve(size);
    for (std::size_t i = 0; i < count; ++i) {
        const RegionLoopTracer::Polygon& piece = *pieceAt(i);
        polygon.insert(polygon.end(), piece.begin(), piece.end() - 1);
    }
    if (polygon.size() < 3 || !allFinite(polygon)) return std::nullopt;
    return polygon;
}

// The letters in reverse order, each walked the other way.
RegionLoopTracer::Loop reversedLoop(const RegionLoopTracer::Loop& loop) {
    RegionLoopTracer::Loop reversed(loop.rbegin(), loop.rend());
    for (auto& letter : reversed) letter.reversed = !letter.reversed;
    return reversed;
}

}  // namespace

// MARK: Failures

RegionLoopTracer::Failure RegionLoopTracer::Failure::pairDoesNotIntersect(std::string first, std::string second) {
    auto failure = of(Kind::pairDoesNotIntersect);
    failure.first = std::move(first);
    failure.second = std::move(second);
    return failure;
}

RegionLoopTracer::Failure RegionLoopTracer::Failure::singleLetterNotClosed(std::string name) {
    auto failure = of(Kind::singleLetterNotClosed);
    failure.first = std::move(name);
    return failure;
}

RegionLoopTracer::Failure RegionLoopTracer::Failure::holeNotInsideOuter(std::int64_t holeIndex) {
    auto failure = of(Kind::holeNotInsideOuter);
    failure.number = holeIndex;
    return failure;
}

RegionLoopTracer::Failure RegionLoopTracer::Failure::wordValidationFailed(std::string detail) {
    auto failure = of(Kind::wordValidationFailed);
    failure.detail = std::move(detail);
    return failure;
}

RegionLoopTracer::Failure RegionLoopTracer::Failure::ambiguous(std::int64_t count) {
    auto failure = of(Kind::ambiguous);
    failure.number = count;
    return failure;
}

std::string RegionLoopTracer::Failure::reasonDescription() const {
    switch (kind) {
        case Kind::pairDoesNotIntersect: return "loop elements " + first + " and " + second + " do not intersect";
        case Kind::singleLetterNotClosed: return "loop element " + first + " is not a closed curve";
        case Kind::holeNotInsideOuter:
            return "hole loop #" + std::to_string(number + 1) + " does not lie inside the outer loop";
        case Kind::wordValidationFailed: return "traced region failed word validation (" + detail + ")";
        case Kind::ambiguous: return std::to_string(number) + " distinct regions trace the loop";
        case Kind::noClosedTrace: return "no junction combination closes the loop";
        case Kind::noFacesInsideLoop: return "the traced loop encloses no detected faces";
        case Kind::mergeFailed: return "faces inside the traced loop could not be merged";
    }
    return {};
}

RegionLoopTracer::RegionLoopTracer(std::shared_ptr<const AreaBoundaryResolutionService> areaBoundaryResolutionService)
    : areaBoundaryResolutionService_(std::move(areaBoundaryResolutionService)) {
    BRENMOOR_CHECK(areaBoundaryResolutionService_ != nullptr, "the loop tracer needs a merging service");
}

// MARK: Closures

RegionLoopTracer::Closures RegionLoopTracer::canonicalClosures(const Loop& loop, bool clockwiseCanonical) const {
    auto traced = closedTraces(loop);
    if (auto* failure = std::get_if<Failure>(&traced)) return *failure;
    auto winding = [&](Closures&& closures) {
        std::vector<Polygon> kept;
        if (auto* polygons = std::get_if<std::vector<Polygon>>(&closures)) {
            for (auto& polygon : *polygons) {
                if (matchesWinding(polygon, clockwiseCanonical)) kept.push_back(std::move(polygon));
            }
        }
        return kept;
    };
    auto kept = winding(std::move(traced));
    if (kept.empty()) kept = winding(closedTraces(reversedLoop(loop)));
    return dedupedPolygons(std::move(kept));
}

RegionLoopTracer::Closures RegionLoopTracer::closedTraces(const Loop& letters) const {
    const std::size_t n = letters.size();
    if (n == 0) return std::vector<Polygon>{};
    if (n == 1) return singleLetterClosures(letters[0]);

    std::vector<std::vector<CurveIntersectionResult>> junctions(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& next = letters[(i + 1) % n];
        if (letters[i].element && next.element) {
            junctions[i] = intersectionService_.intersections(*letters[i].element, *next.element);
        }
        if (junctions[i].empty()) return Failure::pairDoesNotIntersect(letters[i].name, next.name);
    }

    // The fragment of letter i depends only on its entry and exit junctions,
    // a handful of pairs however many choices the search visits: each is
    // sampled once, when first needed.
    std::vector<std::vector<std::optional<Polygon>>> fragments(n);
    for (std::size_t i = 0; i < n; ++i) fragments[i].resize(junctions[(i + n - 1) % n].size() * junctions[i].size());
    std::vector<std::size_t> chosen(n, 0);
    auto fragment = [&](std::size_t i) -> const Polygon* {
        const std::size_t entryIndex = chosen[(i + n - 1) % n], exitIndex = chosen[i];
        auto& slot = fragments[i][entryIndex * junctions[i].size() + exitIndex];
        if (!slot) {
            const auto& entry = junctions[(i + n - 1) % n][entryIndex];
            const auto& exit = junctions[i][exitIndex];
            slot =
                fragmentPolyline(letters[i], entry.parameterOnSecond, entry.point, exit.parameterOnFirst, exit.point);
        }
        return &*slot;
    };
    std::vector<Polygon> results;
    int visits = 0;
    // Depth-first over one junction per pair; a fragment must be walkable
    // from the junction it enters at to the one it leaves by.
    auto search = [&](auto& self, std::size_t i) -> void {
        if (++visits > maxTraceCombinations) return;
        if (i == n) {
            const auto& last = junctions[n - 1][chosen[n - 1]];
            if (!fragmentIsWalkable(letters[0], last.parameterOnSecond, junctions[0][chosen[0]].parameterOnFirst)) {
                return;
            }
            if (auto polygon = joinedTraceFragments(n, fragment)) results.push_back(std::move(*polygon));
            return;
        }
        for (std::size_t k = 0; k < junctions[i].size(); ++k) {
            chosen[i] = k;
            if (i == 0 || fragmentIsWalkable(letters[i], junctions[i - 1][chosen[i - 1]].parameterOnSecond,
                                             junctions[i][k].parameterOnFirst)) {
                self(self, i + 1);
            }
        }
    };
    search(search, 0);
    return results;
}

RegionLoopTracer::Closures RegionLoopTracer::singleLetterClosures(const Letter& letter) const {
    const Element2D* element = letter.element.get();
    Polygon polygon;
    if (const auto* circle = dynamic_cast<const Circle2D*>(element)) {
        const double turn = letter.reversed ? -kTwoPi : kTwoPi;
        for (int k = 0; k < 96; ++k) {
            const double angle = turn * k / 96;
            polygon.push_back(circle->center->p + circle->radius * Point2(std::cos(angle), std::sin(angle)));
        }
    } else if (const auto* ellipse = dynamic_cast<const Ellipse2D*>(element)) {
        polygon = directedEllipsePolyline(*ellipse, 0, 0, !letter.reversed);
        if (!polygon.empty()) polygon.pop_back();  // repeats the first vertex
    } else if (const auto* spline = dynamic_cast<const Spline2D*>(element); spline && spline->isClosed()) {
        const std::size_t count = std::max<std::size_t>(spline->segments().size(), 2) * 16;
        for (std::size_t k = 0; k < count; ++k) polygon.push_back(spline->point(static_cast<double>(k) / count));
        if (letter.reversed) std::reverse(polygon.begin(), polygon.end());
    } else {
        return Failure::singleLetterNotClosed(letter.name);
    }
    // Geometry that is not finite traces nothing.
    if (polygon.empty() || !allFinite(polygon)) return std::vector<Polygon>{};
    return std::vector<Polygon>{std::move(polygon)};
}

std::optional<RegionLoopTracer::Polygon> RegionLoopTracer::tracedPolygon(
    const Loop& letters, const std::vector<std::optional<CurveIntersectionResult>>& chosen) const {
    const std::size_t n = letters.size();
    std::vector<std::optional<Polygon>> fragments(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto& entry = chosen[(i + n - 1) % n];
        const auto& exit = chosen[i];
        if (!entry || !exit) return std::nullopt;
        fragments[i] =
            fragmentPolyline(letters[i], entry->parameterOnSecond, entry->point, exit->parameterOnFirst, exit->point);
    }
    return joinedTraceFragments(n, [&](std::size_t i) { return &*fragments[i]; });
}

// MARK: Walking fragments

bool RegionLoopTracer::fragmentIsWalkable(const Letter& letter, double entryParam, double exitParam) {
    const Element2D* element = letter.element.get();
    const auto* spline = dynamic_cast<const Spline2D*>(element);
    if (dynamic_cast<const Line2D*>(element) || (spline && !spline->isClosed())) {
        return letter.reversed ? exitParam < entryParam - paramEpsilon : exitParam > entryParam + paramEpsilon;
    }
    if (dynamic_cast<const Circle2D*>(element) || dynamic_cast<const Ellipse2D*>(element)) {
        const double d = entryParam - exitParam;
        return std::fabs(std::atan2(std::sin(d), std::cos(d))) > angleEpsilon;
    }
    if (const auto* arc = dynamic_cast<const Arc2D*>(element)) {
        const double sweep = arc->sweepAngle();
        if (!(sweep > angleEpsilon)) return false;
        const double fe = arcSweepFraction(*arc, entryParam);
        const double fx = arcSweepFraction(*arc, exitParam);
        const double tolerance = angleEpsilon / sweep;
        return letter.reversed != arc->clockwise ? fx < fe - tolerance : fe + tolerance < fx;
    }
    if (spline) {
        const double y = fractionalTurn(exitParam - entryParam);
        return 1e-6 < y && y < 0.999999;
    }
    return false;
}

double RegionLoopTracer::arcSweepFraction(const Arc2D& arc, double angle) {
    const double sweep = arc.sweepAngle();
    if (!(sweep > 0)) return 0;
    double d = arc.clockwise ? arc.startAngle() - angle : angle - arc.startAngle();
    d = std::fmod(d, kTwoPi);
    if (d < -0.001) d += kTwoPi;
    return std::clamp(d / sweep, 0.0, 1.0);
}

RegionLoopTracer::Polygon RegionLoopTracer::fragmentPolyline(const Letter& letter, double entryParam,
                                                             const Point2& entryPoint, double exitParam,
                                                             const Point2& exitPoint) const {
    const Element2D* element = letter.element.get();
    if (dynamic_cast<const Line2D*>(element)) return {entryPoint, exitPoint};
    if (const auto* circle = dynamic_cast<const Circle2D*>(element)) {
        return directedArcPolyline(circle->center->p, circle->radius, entryParam, exitParam, !letter.reversed);
    }
    if (const auto* arc = dynamic_cast<const Arc2D*>(element)) {
        return directedArcPolyline(arc->center->p, arc->radius(), entryParam, exitParam, !letter.reversed);
    }
    if (const auto* ellipse = dynamic_cast<const Ellipse2D*>(element)) {
        return directedEllipsePolyline(*ellipse, entryParam, exitParam, !letter.reversed);
    }
    if (const auto* spline = dynamic_cast<const Spline2D*>(element)) {
        return directedSplinePolyline(*spline, entryParam, exitParam, letter.reversed);
    }
    return {};
}

RegionLoopTracer::Polygon RegionLoopTracer::directedArcPolyline(const Point2& center, double radius, double fromAngle,
                                                                double toAngle, bool counterClockwise) {
    double sweep = std::fmod(counterClockwise ? toAngle - fromAngle : fromAngle - toAngle, kTwoPi);
    if (sweep <= 0) sweep += kTwoPi;
    if (!std::isfinite(sweep)) return {};
    const int steps = angularSteps(sweep);
    const double sign = counterClockwise ? 1.0 : -1.0;
    Polygon points;
    points.reserve(static_cast<std::size_t>(steps) + 1);
    for (int k = 0; k <= steps; ++k) {
        const double angle = fromAngle + sign * sweep * k / steps;
        points.push_back(center + radius * Point2(std::cos(angle), std::sin(angle)));
    }
    return points;
}

RegionLoopTracer::Polygon RegionLoopTracer::directedEllipsePolyline(const Ellipse2D& ellipse, double fromAngle,
                                                                    double toAngle, bool counterClockwise) const {
    const EllipseCurve curve = intersectionService_.ellipseGeometry(ellipse);
    double sweep = std::fmod(counterClockwise ? toAngle - fromAngle : fromAngle - toAngle, kTwoPi);
    if (sweep <= 0) sweep += kTwoPi;
    if (!std::isfinite(sweep)) return {};
    const int steps = angularSteps(sweep);
    const double sign = counterClockwise ? 1.0 : -1.0;
    const double c = std::cos(curve.rotation), s = std::sin(curve.rotation);
    Polygon points;
    points.reserve(static_cast<std::size_t>(steps) + 1);
    for (int k = 0; k <= steps; ++k) {
        const double t = fromAngle + sign * sweep * k / steps;
        const double u = curve.a * std::cos(t), v = curve.b * std::sin(t);
        points.push_back(curve.center + Point2(u * c - v * s, u * s + v * c));
    }
    return points;
}

RegionLoopTracer::Polygon RegionLoopTracer::directedSplinePolyline(const Spline2D& spline, double fromT, double toT,
                                                                   bool reversed) {
    if (!std::isfinite(fromT) || !std::isfinite(toT)) return {};
    Polygon points;
    if (!spline.isClosed()) {
        const int steps = std::max(static_cast<int>(std::ceil(std::fabs(toT - fromT) * 64)), 2);
        for (int k = 0; k <= steps; ++k) points.push_back(spline.point(fromT + (toT - fromT) * k / steps));
        return points;
    }
    double d = fractionalTurn(toT - fromT);
    if (reversed) d -= 1;
    const int steps = std::max(static_cast<int>(std::ceil(std::fabs(d) * 64)), 8);
    for (int k = 0; k <= steps; ++k) points.push_back(spline.point(fractionalTurn(fromT + d * k / steps)));
    return points;
}

// MARK: Polygon helpers

double RegionLoopTracer::signedArea(const Polygon& polygon) { return AreaDetectionEngine::signedArea(polygon); }

bool RegionLoopTracer::matchesWinding(const Polygon& polygon, bool clockwise) {
    if (polygon.size() < 3) return false;
    const double area = signedArea(polygon);
    if (!(std::fabs(area) > 1e-8)) return false;
    return clockwise ? area < 0 : area > 0;
}

std::vector<RegionLoopTracer::Polygon> RegionLoopTracer::dedupedPolygons(std::vector<Polygon> polygons) {
    std::unordered_set<TracedPolygonKey, TracedPolygonKeyHash> seen;
    std::vector<Polygon> kept;
    for (auto& polygon : polygons) {
        if (seen.insert(tracedPolygonKey(polygon)).second) kept.push_back(std::move(polygon));
    }
    return kept;
}

}  // namespace brenmoor
