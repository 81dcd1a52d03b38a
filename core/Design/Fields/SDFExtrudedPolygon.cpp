/*
 * Measures the signed distance, negative inside, from a world point to a sketch profile swept
 * between two heights, with optional draft, twist and rounded edges. Construction runs through
 * `buildFields`, which fills a plain record step by step, each step reading what earlier ones
 * wrote, and the constructor moves that record into the members. Evaluation takes a point into
 * sketch space by `w2s`, turns back the twist, measures the profile and the caps, and joins the
 * two by a maximum or a rounded blend. One template serves single points and eight lanes, and a
 * profile is measured as a circle, a distance grid, moved polygons or the exact outline.
 */
#include "Design/Fields/SDFExtrudedPolygon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <Eigen/LU>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/LeafProfiles.hpp"
#include "Design/Fields/SDFPrimitives.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

// The members before they are fixed, so the build steps can write them in turn. The defaults
// describe a body without a profile: no points, identity transforms and a zero-size box.
struct SDFExtrudedPolygon::Fields {
    Polygon2f polygon;
    std::vector<Polygon2f> holePolygons;
    std::optional<std::vector<CurveSegment2D>> segments;
    std::optional<std::vector<std::vector<CurveSegment2D>>> holeSegments;
    std::optional<PolygonSDFCache> sdfCache2D;
    Eigen::Matrix4f w2s = Eigen::Matrix4f::Identity();
    Eigen::Matrix4f s2w = Eigen::Matrix4f::Identity();
    float bottomZ = 0;
    float topZ = 0;
    float edgeRadius = 0;
    // Set only when rounding applies, together with `roundHoles` and `roundR`. It must never be
    // set along with `draftMiterOuter`; the constructor checks this.
    std::optional<Polygon2f> roundOuter;
    std::vector<Polygon2f> roundHoles;
    float roundR = 0;
    float draftSin = 0;
    float draftCos = 1;
    float draftBaseZ = 0;
    // 1 or −1 for the side of `draftBaseZ` on which draft height grows, 0 when it grows both ways
    // from the base.
    float draftDir = 0;
    std::optional<Polygon2f> draftMiterOuter;
    std::vector<Polygon2f> draftMiterHoles;
    // One entry per hole, in step units (draft height times `draftTan`), infinite for a hole that
    // does not close.
    std::vector<float> draftHoleClosingSteps;
    float draftTan = 0;
    float twistRate = 0;
    Eigen::Vector2f twistCenter = Eigen::Vector2f::Zero();
    std::optional<Circle> standaloneCircle;
    Eigen::Vector3f bboxMin = Eigen::Vector3f::Zero();
    Eigen::Vector3f bboxMax = Eigen::Vector3f::Zero();
};

namespace {

using lane::pickAbs;
using lane::pickMax;
using lane::pickSqrt;

// Profiles with more points or curve segments than this get a distance grid.
constexpr std::size_t cacheThreshold = 40;
constexpr int cacheMargin = 4;

// Passed in place of curve records where the polygons alone are to be measured.
const std::optional<std::vector<CurveSegment2D>> noSegments;
const std::optional<std::vector<std::vector<CurveSegment2D>>> noHoleSegments;

// ---- Construction ----

// One whole circle or one whole ellipse of a single sketch element, cut into
// arcs: the flattened polygon (or the circle itself) measures it better than
// the arcs' seams.
bool shouldPreferPolygonFallback(const std::vector<BoundarySegment>& segments) {
    if (segments.empty()) return false;
    std::optional<ObjectId> source;
    bool oneSource = true;
    for (const auto& s : segments) {
        // A segment without a source neither helps nor hurts, but at least one must name a source:
        // 7, none, 7 passes, while 7, 8 fails, as does a list with no source at all.
        if (!s.sourceElementID) continue;
        if (source && *source != *s.sourceElementID) oneSource = false;
        source = s.sourceElementID;
    }
    if (!source || !oneSource) return false;
    const auto all = [&](auto isKind) { return std::all_of(segments.begin(), segments.end(), isKind); };
    // The kinds may not be mixed: circle arcs and ellipse arcs in one loop fail both tests.
    return all([](const BoundarySegment& s) { return std::holds_alternative<BoundaryCircleArc>(s.kind); }) ||
           all([](const BoundarySegment& s) { return std::holds_alternative<BoundaryEllipseArc>(s.kind); });
}

// Centre and radius come from the first arc, which can stand for the rest because they all share
// one source element. A body with holes is refused, since the circle's distance has no term for
// them.
std::optional<SDFExtrudedPolygon::Circle> detectStandaloneCircle(const ExtrudedBody& body) {
    if (!body.curvedBoundary || body.curvedBoundary->empty()) return std::nullopt;
    if (!shouldPreferPolygonFallback(*body.curvedBoundary)) return std::nullopt;
    for (const auto& s : *body.curvedBoundary) {
        if (!std::holds_alternative<BoundaryCircleArc>(s.kind)) return std::nullopt;
    }
    if (body.holes && !body.holes->empty()) return std::nullopt;
    const auto& arc = std::get<BoundaryCircleArc>(body.curvedBoundary->front().kind);
    return SDFExtrudedPolygon::Circle{arc.center.cast<float>(), static_cast<float>(arc.radius)};
}

// An empty `outer` with r = 0 means the body gets no rounded profile.
struct RoundProfile {
    std::optional<Polygon2f> outer;
    std::vector<Polygon2f> holes;
    float r = 0;
};

// The outline moved into the material by the rounding radius and the holes
// grown by it. The radius is capped at 0.4 of the outline box's narrower
// side, so the inset keeps a width of its own on a convex outline; the caps
// are not counted.
RoundProfile buildRoundProfile(const Polygon2f& polygon, const std::vector<Polygon2f>& holePolygons, float edgeRadius,
                               bool hasStandaloneCircle) {
    // Written as a negated comparison so that a NaN radius also ends here. A circle is left to the
    // smooth blend of profile and caps in `valueInSketch`.
    if (!(edgeRadius > 0) || hasStandaloneCircle || polygon.size() < 3) return {};
    const float r = std::min(SDFExtrudedPolygon::roundingRadiusCap(polygon), edgeRadius);
    if (!(r > 1e-5f)) return {};
    RoundProfile profile{offsetPolygonInterior(polygon, r), {}, r};
    // The negative offset moves a hole's boundary outwards, into the material, so the outline and
    // the holes all retreat from their true surfaces by the same r.
    for (const auto& hole : holePolygons) profile.holes.push_back(offsetPolygonInterior(hole, -r));
    return profile;
}

// Starts inside out, so the first point added sets both corners. With nothing added, min stays
// above max, which is how `computeBox` recognises a profile without points.
struct Box2 {
    Eigen::Vector2f min = Eigen::Vector2f::Constant(greatestFloat);
    Eigen::Vector2f max = Eigen::Vector2f::Constant(-greatestFloat);

    void add(const Eigen::Vector2f& p) {
        min = min.cwiseMin(p);
        max = max.cwiseMax(p);
    }
    void add(const Polygon2f& points) {
        for (const auto& p : points) add(p);
    }
    void add(const CurveBoundingBox& box) {
        add(box.min);
        add(box.max);
    }
};

// The exact outline's box widened by every non-empty exact hole.
Box2 curvesBox(const std::vector<CurveSegment2D>& segments,
               const std::optional<std::vector<std::vector<CurveSegment2D>>>& holeSegments) {
    Box2 box;
    box.add(curveSegmentsBBox(segments));
    if (holeSegments) {
        for (const auto& hole : *holeSegments) {
            if (!hole.empty()) box.add(curveSegmentsBBox(hole));
        }
    }
    return box;
}

std::size_t totalSize(const std::vector<Polygon2f>& lists) {
    std::size_t n = 0;
    for (const auto& list : lists) n += list.size();
    return n;
}

std::size_t totalSize(const std::vector<std::vector<CurveSegment2D>>& lists) {
    std::size_t n = 0;
    for (const auto& list : lists) n += list.size();
    return n;
}

// Outer curve records, hole curve records, the flattened outline and holes.
void readProfile(SDFExtrudedPolygon::Fields& f, const ExtrudedBody& body, double sagitta) {
    bool outerUsesCurves = false;
    if (body.curvedBoundary && !body.curvedBoundary->empty()) {
        const bool prefer = shouldPreferPolygonFallback(*body.curvedBoundary);
        outerUsesCurves = !prefer;
        // A standalone circle keeps its records for the boxes and the packers.
        if (!prefer || f.standaloneCircle) f.segments = CurveSegment2D::convert(*body.curvedBoundary);
    }
    // Curved holes beyond the holes themselves have no polygon to pair with.
    const std::size_t holeCount = body.holes ? body.holes->size() : 0;
    // Exact holes pair with `body.holes` by index, so the list is cut at the number of plain
    // holes.
    if (body.curvedHoles && !body.curvedHoles->empty()) {
        std::vector<std::vector<CurveSegment2D>> lists;
        for (std::size_t k = 0; k < std::min(body.curvedHoles->size(), holeCount); ++k) {
            const auto& hole = (*body.curvedHoles)[k];
            // A whole circle or ellipse is flattened only when the outline is not measured by
            // curves; beside a curved outline it keeps its arcs. A flattened hole leaves an empty
            // list, which holds its place so that later holes still match their polygons.
            const bool flattened = hole.empty() || (!outerUsesCurves && shouldPreferPolygonFallback(hole));
            lists.push_back(flattened ? std::vector<CurveSegment2D>{} : CurveSegment2D::convert(hole));
        }
        if (!lists.empty()) f.holeSegments = std::move(lists);
    }
    // The polygons are read even when curve records exist: the grid, the rounding, the miters and
    // the box of a twisted body are built from them.
    f.polygon = LeafProfiles::toFloat(LeafProfiles::flattenedOutline(body.boundary, body.curvedBoundary, sagitta));
    for (const auto& hole : LeafProfiles::flattenedHoles(body.holes, body.curvedHoles, sagitta)) {
        f.holePolygons.push_back(LeafProfiles::toFloat(hole));
    }
}

// A distance grid for large profiles, unless mitered walls would bypass it.
void buildCache(SDFExtrudedPolygon::Fields& f, const ExtrudedBody& body, MeshQuality quality) {
    // Judged from the body's own values, because `draftSin` and the miters are filled in only
    // after this step. `valueInSketch` measures mitered walls from the moved polygons and would
    // never read the grid.
    const bool draftBlocks = body.draftDegrees != 0 && body.edgeRadius == 0 && !f.standaloneCircle &&
                             f.polygon.size() >= 3;
    if (draftBlocks) return;
    const std::size_t points = f.polygon.size() + totalSize(f.holePolygons);
    const std::size_t segments =
        (f.segments ? f.segments->size() : 0) + (f.holeSegments ? totalSize(*f.holeSegments) : 0);
    if (points <= cacheThreshold && segments <= cacheThreshold) return;
    Box2 box;
    if (f.segments) {
        box = curvesBox(*f.segments, f.holeSegments);
    } else {
        box.add(f.polygon);
        for (const auto& hole : f.holePolygons) box.add(hole);
    }
    const float extent = std::max(box.max.x() - box.min.x(), box.max.y() - box.min.y());
    // Half the longer side over the cell limit, but no finer than the quality's own cell size. For
    // a side of 100 and a limit of 200 cells this gives 0.25, unless `cellSize` is larger.
    const float targetCellSize = std::max(
        0.5f * extent / static_cast<float>(MeshQualities::maxCells(quality)), MeshQualities::cellSize(quality));
    // The grid samples the flattened polygons even when the box came from the curves.
    f.sdfCache2D = PolygonSDFCache::build(
        f.polygon, noSegments, f.holePolygons, noHoleSegments, box.min, box.max, targetCellSize, cacheMargin);
}

// Sets the two cap heights and the base height at which the drafted profile has its drawn size.
// With offset 2 and distance −5 in the positive direction, the body runs the negative way: bottomZ
// = −3, topZ = 2, and the base is at 2. A symmetric body ignores the sign, as both halves are
// alike.
void readHeights(SDFExtrudedPolygon::Fields& f, const ExtrudedBody& body, const Design& design) {
    // A negative distance reaches the other way, with the volume of its size.
    float distance = static_cast<float>(body.distance(design));
    ExtrusionDirection direction = body.direction;
    if (distance < 0) {
        distance = -distance;
        if (direction == ExtrusionDirection::positive) {
            direction = ExtrusionDirection::negative;
        } else if (direction == ExtrusionDirection::negative) {
            direction = ExtrusionDirection::positive;
        }
    }
    const float off = static_cast<float>(body.offset);
    switch (direction) {
        case ExtrusionDirection::positive:
            f.bottomZ = off;
            f.topZ = off + distance;
            f.draftBaseZ = f.bottomZ;
            f.draftDir = 1;
            break;
        case ExtrusionDirection::negative:
            f.bottomZ = off - distance;
            f.topZ = off;
            f.draftBaseZ = f.topZ;
            f.draftDir = -1;
            break;
        case ExtrusionDirection::symmetric:
            f.bottomZ = off - distance / 2;
            f.topZ = off + distance / 2;
            f.draftBaseZ = off;
            f.draftDir = 0;
            break;
    }
    const float angle = static_cast<float>(body.draftDegrees) * singlePi / 180.0f;
    f.draftSin = std::sin(angle);
    f.draftCos = std::cos(angle);
    // A positive tangent widens the outline and narrows the holes as draft height grows; a
    // negative one does the reverse. It is exactly 0 without draft.
    f.draftTan = f.draftSin != 0 ? f.draftSin / f.draftCos : 0.0f;
}

// Needs `draftSin` and `draftTan` from `readHeights` and `roundOuter` from the rounding step, so
// it must run after both. A circle needs no miters, since its drafted wall follows from the radius
// alone.
void buildMiters(SDFExtrudedPolygon::Fields& f) {
    if (f.draftSin == 0 || f.standaloneCircle || f.roundOuter || f.polygon.size() < 3) return;
    f.draftMiterOuter = computeMiterVectors(f.polygon, true);
    for (const auto& hole : f.holePolygons) {
        // Both lists get an entry for each hole, even one with fewer than three points, because
        // evaluation looks them up by hole index and the constructor compares their sizes.
        f.draftMiterHoles.push_back(computeMiterVectors(hole, false));
        // The hole's miters point into it, so a positive step shrinks it
        // until its walls meet; where an edge first turns over, it has closed.
        f.draftHoleClosingSteps.push_back(f.draftTan > 0 && hole.size() >= 3
                                              ? firstEdgeCollapse(hole, f.draftMiterHoles.back())
                                              : std::numeric_limits<float>::infinity());
    }
}

// The world box of the profile box swept from bottomZ to topZ, grown by the
// widest the drafted walls reach. A profile without points reports the
// zero-size box at its base, never corners of ±largest float.
void computeBox(SDFExtrudedPolygon::Fields& f) {
    Box2 box;
    if (f.twistRate != 0) {
        // A twisted profile sweeps a disc about the twist centre, so the farthest vertex gives a
        // square that holds it at any angle.
        float radius = 0;
        for (const auto& p : f.polygon) radius = std::max(radius, (p - f.twistCenter).norm());
        for (const auto& hole : f.holePolygons) {
            for (const auto& p : hole) radius = std::max(radius, (p - f.twistCenter).norm());
        }
        box.add(f.twistCenter - Eigen::Vector2f::Constant(radius));
        box.add(f.twistCenter + Eigen::Vector2f::Constant(radius));
    } else if (f.segments) {
        box = curvesBox(*f.segments, f.holeSegments);
    } else {
        box.add(f.polygon);
    }
    const auto toWorld = [&](float x, float y, float z) {
        return Eigen::Vector3f((f.s2w * Eigen::Vector4f(x, y, z, 1)).head<3>());
    };
    if (box.min.x() > box.max.x() || box.min.y() > box.max.y()) {
        f.bboxMin = f.bboxMax = toWorld(0, 0, f.bottomZ);
        return;
    }
    // Miters at sharp corners are longer than the step of their edges, so a corner can travel
    // farther than the walls do.
    float longestMiter = 1;
    if (f.draftMiterOuter) {
        for (const auto& m : *f.draftMiterOuter) longestMiter = std::max(longestMiter, m.norm());
    }
    // The full height is used even for a symmetric body, and the box grows even when the walls
    // lean inwards, so it may be loose but does not cut off drafted corners. For a square 10 high
    // with tangent 0.1, the miter is about 1.414 and e about 1.41.
    const float e = f.draftSin == 0 ? 0.0f : (f.topZ - f.bottomZ) * std::fabs(f.draftSin / f.draftCos) * longestMiter;
    f.bboxMin = Eigen::Vector3f::Constant(greatestFloat);
    f.bboxMax = Eigen::Vector3f::Constant(-greatestFloat);
    // The three bits of `corner` choose the x, y and z side. All eight corners are taken to the
    // world because a turned sketch plane can make any of them the extreme one.
    for (int corner = 0; corner < 8; ++corner) {
        const Eigen::Vector3f q = toWorld((corner & 1) ? box.max.x() + e : box.min.x() - e,
                                          (corner & 2) ? box.max.y() + e : box.min.y() - e,
                                          (corner & 4) ? f.topZ : f.bottomZ);
        f.bboxMin = f.bboxMin.cwiseMin(q);
        f.bboxMax = f.bboxMax.cwiseMax(q);
    }
}

// The order of the calls matters: the circle is detected before the profile and the grid, which
// ask for it, heights and rounding come before the miters, and the box comes last because it uses
// the miters, the heights and the twist.
SDFExtrudedPolygon::Fields buildFields(const ExtrudedBody& body, const Design& design,
                                       std::optional<MeshQuality> requested, float edgeRadius) {
    SDFExtrudedPolygon::Fields f;
    const auto sketch2world = LeafProfiles::sketchToWorld(design, body.sourcePlaneIndex, "Extrude", body.name());
    // Without a sketch plane the default record is returned, which has no points and a zero-size
    // box.
    if (!sketch2world) return f;
    f.s2w = toFloat4x4(*sketch2world);
    f.w2s = toFloat4x4(sketch2world->inverse());
    const MeshQuality quality = LeafProfiles::resolvedQuality(requested, body.meshQuality(), design);

    f.standaloneCircle = detectStandaloneCircle(body);
    readProfile(f, body, MeshQualities::maxSagitta(quality));
    // Only a warning: construction goes on with the points there are.
    if (!f.segments && !f.standaloneCircle && f.polygon.size() < 3) {
        AppLogger::log(AppLogLevel::warning, AppLogCategory::mesh,
                       "Extrude SDF '" + body.name() + "' has a degenerate outer profile (" +
                           std::to_string(f.polygon.size()) + " points); the body will be empty.");
    }
    buildCache(f, body, quality);
    readHeights(f, body, design);

    RoundProfile round = buildRoundProfile(f.polygon, f.holePolygons, edgeRadius, f.standaloneCircle.has_value());
    f.roundOuter = std::move(round.outer);
    f.roundHoles = std::move(round.holes);
    f.roundR = round.r;
    f.edgeRadius = edgeRadius;
    buildMiters(f);

    // The twist must be set before `computeBox`, which picks its kind of box by `twistRate`.
    f.twistCenter = body.resolvedTwistCenter(design).cast<float>();
    f.twistRate = static_cast<float>(body.twistRateRadians(design));
    computeBox(f);
    return f;
}

// ---- Evaluation: one algorithm for one lane (float) and eight (Float8) ----

template <class T>
T sketchCoordinate(const Eigen::Matrix4f& m, int row, T x, T y, T z) {
    // One row of the matrix times (x, y, z, 1). The bottom row is not applied, so the matrix must
    // be affine.
    return T(m(row, 0)) * x + T(m(row, 1)) * y + T(m(row, 2)) * z + T(m(row, 3));
}

// Turns (x, y) back by the twist angle of height z.
void unwindLane(float rate, const Eigen::Vector2f& center, float& x, float& y, float z) {
    const float theta = -rate * z;
    const float c = std::cos(theta), s = std::sin(theta);
    // Both offsets are taken before x is overwritten, since y needs the old x too. Where rate · z
    // is a quarter turn about the origin, (0, 1) goes back to (1, 0).
    const float dx = x - center.x(), dy = y - center.y();
    x = center.x() + c * dx - s * dy;
    y = center.y() + s * dx + c * dy;
}

void unwoundXY(float rate, const Eigen::Vector2f& center, float& x, float& y, float z) {
    unwindLane(rate, center, x, y, z);
}

// Eight sine–cosine pairs, one per lane.
void unwoundXY(float rate, const Eigen::Vector2f& center, Float8& xs, Float8& ys, Float8 zs) {
    // Each lane has its own height and so its own angle, which is why the lanes are unpacked and
    // turned one by one.
    alignas(32) float x[8], y[8], z[8];
    xs.store(x);
    ys.store(y);
    zs.store(z);
    for (int i = 0; i < 8; ++i) unwindLane(rate, center, x[i], y[i], z[i]);
    xs = Float8::load(x);
    ys = Float8::load(y);
}

// The overloads from here on share one name for a point and for eight lanes, so the templates
// below pick the right one by argument type.
float outlineDistance(const ProfileOutline& outline, float x, float y) { return outline.signedDistance({x, y}); }
Float8 outlineDistance(const ProfileOutline& outline, Float8 xs, Float8 ys) { return outline.signedDistance8(xs, ys); }

float cacheDistance(const PolygonSDFCache& cache, float x, float y) { return cache.evaluate({x, y}); }
Float8 cacheDistance(const PolygonSDFCache& cache, Float8 xs, Float8 ys) { return cache.evaluate8(xs, ys); }
float cacheDistanceAtLeast(const PolygonSDFCache& cache, float x, float y, float enough) {
    return cache.evaluateAtLeast({x, y}, enough);
}
Float8 cacheDistanceAtLeast(const PolygonSDFCache& cache, Float8 xs, Float8 ys, Float8 enough) {
    return cache.evaluateAtLeast8(xs, ys, enough);
}

float offsetPolygonDistance(float x, float y, const Polygon2f& polygon, const Polygon2f& miters, float t) {
    return signedDistanceToOffsetPolygon({x, y}, polygon, miters, t);
}
Float8 offsetPolygonDistance(Float8 xs, Float8 ys, const Polygon2f& polygon, const Polygon2f& miters, Float8 t) {
    return signedDistanceToOffsetPolygon8(xs, ys, polygon, miters, t);
}

float segmentDistance(const Eigen::Vector2f& a, const Eigen::Vector2f& b, const Eigen::Vector2f& p) {
    const Eigen::Vector2f e = b - a;
    const float length = e.squaredNorm();
    // `length` is the squared length, which makes t the fraction along the edge. From (0, 0) to
    // (4, 0) with p = (6, 0), 24 / 16 = 1.5 is clamped to 1 and the distance is 2. An edge of zero
    // length is measured as its point a.
    const float t = length > 0 ? std::clamp((p - a).dot(e) / length, 0.0f, 1.0f) : 0.0f;
    return (p - a - t * e).norm();
}

// A loop moved by a draft step: vertex k at V(k) + step · miter(k).
struct MovingLoop {
    // References, not copies: the polygon and its miters must outlive the loop, and there must be
    // a miter for each vertex.
    const Polygon2f& polygon;
    const Polygon2f& miters;
    Polygon2f at(float step) const {
        Polygon2f moved(polygon.size());
        for (std::size_t k = 0; k < polygon.size(); ++k) moved[k] = polygon[k] + step * miters[k];
        return moved;
    }
};

// The least distance between two closed loops' boundaries: the nearest
// vertex of either to an edge of the other.
float loopGap(const Polygon2f& a, const Polygon2f& b) {
    float gap = std::numeric_limits<float>::infinity();
    const auto scan = [&](const Polygon2f& from, const Polygon2f& to) {
        for (const auto& p : from) {
            // Starting j at the last vertex makes the closing edge the first one measured.
            for (std::size_t i = 0, j = to.size() - 1; i < to.size(); j = i++) {
                gap = std::min(gap, segmentDistance(to[j], to[i], p));
            }
        }
    };
    scan(a, b);
    scan(b, a);
    return gap;
}

// How far apart two loops' boxes are (0 when they overlap).
float boxGap(const Polygon2f& a, const Polygon2f& b) {
    Box2 boxA, boxB;
    boxA.add(a);
    boxB.add(b);
    // On each axis at most one of the two differences is positive when the boxes are apart. Boxes
    // 3 apart in x and 4 apart in y give 5. The result is never more than the gap between the
    // loops themselves, so it serves as a cheap first test.
    const Eigen::Vector2f apart = (boxA.min - boxB.max).cwiseMax(boxB.min - boxA.max).cwiseMax(0.0f);
    return apart.norm();
}

}  // namespace

SDFExtrudedPolygon::SDFExtrudedPolygon(const ExtrudedBody& body, const Design& design,
                                       std::optional<MeshQuality> quality, float edgeRadius)
    : SDFExtrudedPolygon(buildFields(body, design, quality, edgeRadius)) {}

SDFExtrudedPolygon::SDFExtrudedPolygon(Fields f)
    : polygon(std::move(f.polygon)), holePolygons(std::move(f.holePolygons)), segments(std::move(f.segments)),
      holeSegments(std::move(f.holeSegments)), sdfCache2D(std::move(f.sdfCache2D)), w2s(f.w2s), s2w(f.s2w),
      bottomZ(f.bottomZ), topZ(f.topZ), edgeRadius(f.edgeRadius), roundOuter(std::move(f.roundOuter)),
      roundHoles(std::move(f.roundHoles)), roundR(f.roundR), draftSin(f.draftSin), draftCos(f.draftCos),
      draftBaseZ(f.draftBaseZ), draftDir(f.draftDir), draftMiterOuter(std::move(f.draftMiterOuter)),
      draftMiterHoles(std::move(f.draftMiterHoles)), draftHoleClosingSteps(std::move(f.draftHoleClosingSteps)),
      draftTan(f.draftTan), twistRate(f.twistRate), twistCenter(f.twistCenter), standaloneCircle(f.standaloneCircle),
      bboxMin(f.bboxMin), bboxMax(f.bboxMax) {
    // `valueInSketch` returns from the rounded branch before it looks at the miters, so with both
    // set the mitered draft would be dropped silently.
    BRENMOOR_CHECK(!(roundOuter && draftMiterOuter), "rounded edges and mitered draft exclude each other");
    // The moved polygons index miters by vertex and by hole without further checks, so the sizes
    // must agree here.
    BRENMOOR_CHECK(!draftMiterOuter || (draftMiterOuter->size() == polygon.size() && polygon.size() >= 3 &&
                                        draftMiterHoles.size() == holePolygons.size() &&
                                        draftHoleClosingSteps.size() == holePolygons.size()),
                   "one miter per outline vertex and one list per hole");
    BRENMOOR_CHECK(
        !holeSegments || holeSegments->size() <= holePolygons.size(), "no more exact holes than hole polygons");
}

float SDFExtrudedPolygon::roundingRadiusCap(const Polygon2f& polygon) {
    if (polygon.empty()) return 0;
    Eigen::Vector2f lo = polygon.front(), hi = polygon.front();
    for (const auto& p : polygon) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    // 0.4 from each of two sides leaves a fifth of the width: a box of 10 by 5 caps the radius at
    // 2 and leaves 5 − 2 · 2 = 1. An outline without area gives 0, which turns rounding off.
    return std::max(0.4f * std::min(hi.x() - lo.x(), hi.y() - lo.y()), 0.0f);
}

// The draft height above the base at which the outline first loses an edge, or infinity if the
// lean never closes it.
float SDFExtrudedPolygon::draftClosingHeight() const {
    // Only an inward lean closes the outline.
    if (!(draftTan < 0)) return std::numeric_limits<float>::infinity();
    const float slope = -draftTan;
    // The radius shrinks by the slope per unit of height: radius 5 at slope 0.1 closes at height
    // 50.
    if (standaloneCircle) return standaloneCircle->radius / slope;
    if (!draftMiterOuter) return std::numeric_limits<float>::infinity();
    // A vertex moves by draftHeight · draftTan · its outward miter.
    Polygon2f velocities = *draftMiterOuter;
    // Turned round so that a positive step moves the outline inwards, as the lean does. The
    // collapse comes back in steps and is divided by the slope to give a height: a square 4 wide
    // closes at step 2, so at slope 0.1 the height is 20.
    for (auto& v : velocities) v = -v;
    return firstEdgeCollapse(polygon, velocities) / slope;
}

// The least draft height at which a widening hole touches the shrinking outline or another hole,
// or infinity if none do within the body's height.
float SDFExtrudedPolygon::draftHoleMeetingHeight() const {
    const float never = std::numeric_limits<float>::infinity();
    if (!(draftTan < 0) || !draftMiterOuter || holePolygons.empty()) return never;
    const float slope = -draftTan;
    // Steps along the lean: t = −step, so the outline comes in and the holes
    // widen, every edge by one unit per step.
    const float reach = (topZ - bottomZ) * slope;
    // The outline is entry 0 and the usable holes follow, so the pair loop below can treat them
    // alike. Entries refer to the members and copy nothing.
    std::vector<MovingLoop> loops{{polygon, *draftMiterOuter}};
    float fastest = 0;
    for (const auto& m : *draftMiterOuter) fastest = std::max(fastest, m.norm());
    for (std::size_t k = 0; k < holePolygons.size(); ++k) {
        if (holePolygons[k].size() < 3) continue;
        loops.push_back({holePolygons[k], draftMiterHoles[k]});
        for (const auto& m : draftMiterHoles[k]) fastest = std::max(fastest, m.norm());
    }
    float extent = 1;
    for (const auto& p : polygon) extent = std::max(extent, p.cwiseAbs().maxCoeff());
    // Contact is judged by a tolerance that grows with the coordinates, as float rounding does:
    // 0.001 for coordinates up to 100, and never below 1e-5.
    const float touching = 1e-5f * extent;
    float meeting = never;
    // Each pair of a hole with the outline or an earlier hole, advanced
    // conservatively: their gap closes at most 2 · fastest per step.
    for (std::size_t a = 1; a < loops.size(); ++a) {
        for (std::size_t b = 0; b < a; ++b) {
            // No vertex moves faster than `fastest`, so boxes farther apart than both loops can
            // travel over the whole height rule the pair out without the costly scan.
            if (boxGap(loops[a].polygon, loops[b].polygon) > 2 * fastest * reach) continue;
            float step = 0;
            float gap = loopGap(loops[a].at(-step), loops[b].at(-step));
            // A pair that touches at the base already is passed over and sets no meeting height.
            if (!(gap > touching)) continue;
            for (int round = 0; round < 500 && gap > touching && step <= reach; ++round) {
                // This step cannot jump past the contact, because the gap cannot close faster than
                // 2 · fastest. With gap 4 and fastest 1.414 it advances by about 1.41, while two
                // facing edges would meet at 2. The gap is then measured again.
                step += gap / (2 * fastest);
                gap = loopGap(loops[a].at(-step), loops[b].at(-step));
            }
            // A pair still apart when the rounds or the reach run out leaves the result as it was.
            if (!(gap > touching) && step <= reach) meeting = std::min(meeting, step / slope);
        }
    }
    return meeting;
}

// The distance to the undrafted profile alone, in the untwisted sketch plane. The circle goes
// first because its formula needs neither grid nor edges; the grid comes before the outline to
// spare large profiles a walk over all their edges.
template <class T>
T SDFExtrudedPolygon::plainProfileDistance(T x, T y) const {
    if (standaloneCircle) {
        const T dx = x - T(standaloneCircle->center.x()), dy = y - T(standaloneCircle->center.y());
        return pickSqrt(dx * dx + dy * dy) - T(standaloneCircle->radius);
    }
    if (sdfCache2D) return cacheDistance(*sdfCache2D, x, y);
    return outlineDistance(ProfileOutline{polygon, segments, holePolygons, holeSegments}, x, y);
}

// Distance to the hole's own region, negative within the opening; the caller negates it to cut the
// hole out.
template <class T>
T SDFExtrudedPolygon::draftedHoleDistance(std::size_t hole, T x, T y, T step, T draftHeight) const {
    const Polygon2f& loop = holePolygons[hole];
    const Polygon2f& miters = draftMiterHoles[hole];
    const T open = offsetPolygonDistance(x, y, loop, miters, step);
    const float closing = hole < draftHoleClosingSteps.size() ? draftHoleClosingSteps[hole]
                                                              : std::numeric_limits<float>::infinity();
    // Finite steps are stored only for a positive `draftTan`, so the division further down has no
    // zero divisor.
    if (!(closing < std::numeric_limits<float>::infinity())) return open;
    // Past its apex the hole is closed: the miters would turn it inside out
    // and open it again upside down. It is then only as near as its apex.
    const T lateral = pickMax(offsetPolygonDistance(x, y, loop, miters, T(closing)), T(0.0f));
    // The apex lies at closing / draftTan: step 2 at tangent 0.1 is height 20. A point at height
    // 23 and 4 to the side is then 5 from it, by 3 and 4 at right angles.
    const T above = draftHeight - T(closing / draftTan);
    return lane::choose(step >= T(closing), pickSqrt(lateral * lateral + above * above), open);
}

// `enough` may be null, and then the value is computed in full. The twist must be undone first,
// since what follows measures the profile as drawn.
template <class T>
T SDFExtrudedPolygon::valueInSketch(T x, T y, T z, const T* enough) const {
    if (twistRate != 0) unwoundXY(twistRate, twistCenter, x, y, z);
    const T relative = z - T(draftBaseZ);
    // Height above the base along the lean: with the base at 10 and direction −1, z = 7 gives 3.
    // On the far side of a one-way base it is negative, so the walls carry on along the same
    // slope.
    const T draftHeight = draftDir == 0 ? pickAbs(relative) : T(draftDir) * relative;
    // Turns a horizontal distance into one at right angles to the leaning wall. On the drawn
    // outline (d = 0) at height 10 with sine 0.1, it gives −1, so the widened wall is now outside
    // the point.
    const auto draftedLateral = [&](T d) { return draftSin != 0 ? d * T(draftCos) - T(draftSin) * draftHeight : d; };

    if (roundOuter) {
        const T d =
            draftedLateral(outlineDistance(ProfileOutline{*roundOuter, noSegments, roundHoles, noHoleSegments}, x, y));
        // The caps are pulled in by the same radius as the outline: from 0 to 10 with radius 1, c
        // is zero at z = 1 and z = 9.
        const T c = pickMax(z - T(topZ - roundR), T(bottomZ + roundR) - z);
        return roundedIntersect(d, c, T(roundR));
    }
    const T caps = pickMax(z - T(topZ), T(bottomZ) - z);
    if (draftMiterOuter) {
        const T t = draftHeight * T(draftTan);
        T d = offsetPolygonDistance(x, y, polygon, *draftMiterOuter, t);
        const std::size_t pairs = std::min(holePolygons.size(), draftMiterHoles.size());
        for (std::size_t k = 0; k < pairs; ++k) {
            // The maximum with the negated hole distance removes the hole from the solid.
            d = pickMax(d, -draftedHoleDistance(k, x, y, t, draftHeight));
        }
        // The moved polygon is measured in the horizontal plane, so the cosine converts to the
        // leaning wall. The caps are level and need no such factor.
        return pickMax(d * T(draftCos), caps);
    }
    if (enough && boundsCheaply()) {
        // Where the caps alone reach `enough`, any lower bound of the
        // profile's distance will do.
        const T profileEnough = lane::choose(caps >= *enough, T(-std::numeric_limits<float>::infinity()), *enough);
        return pickMax(cacheDistanceAtLeast(*sdfCache2D, x, y, profileEnough), caps);
    }
    // Draft without miters, as for a circle, is applied here. So is an edge radius for which no
    // rounded profile was built, through the smooth maximum.
    const T d = draftedLateral(plainProfileDistance(x, y));
    return edgeRadius > 0 ? sdfSmoothMax(d, caps, T(edgeRadius)) : pickMax(d, caps);
}

float SDFExtrudedPolygon::evaluate(const Eigen::Vector3f& p) const {
    return valueInSketch(sketchCoordinate(w2s, 0, p.x(), p.y(), p.z()), sketchCoordinate(w2s, 1, p.x(), p.y(), p.z()),
                         sketchCoordinate(w2s, 2, p.x(), p.y(), p.z()));
}

Float8 SDFExtrudedPolygon::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    return valueInSketch(sketchCoordinate(w2s, 0, xs, ys, zs), sketchCoordinate(w2s, 1, xs, ys, zs),
                         sketchCoordinate(w2s, 2, xs, ys, zs));
}

float SDFExtrudedPolygon::evaluateAtLeast(const Eigen::Vector3f& p, float enough) const {
    return valueInSketch(sketchCoordinate(w2s, 0, p.x(), p.y(), p.z()), sketchCoordinate(w2s, 1, p.x(), p.y(), p.z()),
                         sketchCoordinate(w2s, 2, p.x(), p.y(), p.z()), &enough);
}

SDFValueGradient SDFExtrudedPolygon::evaluateWithGradientAtLeast(const Eigen::Vector3f& p, float enough) const {
    // The twist is tested separately because `boundsCheaply` says nothing of it, and
    // `analyticGradient` does not turn the point back.
    if (!boundsCheaply() || twistRate != 0) return evaluateWithGradient(p);
    return analyticGradient(p, &enough);
}

SDFValueGradient8 SDFExtrudedPolygon::evaluateWithGradientAtLeast8(Float8 xs, Float8 ys, Float8 zs,
                                                                   Float8 enough) const {
    // A gridded profile's pairs are taken one point at a time, as
    // `evaluateWithGradient8` takes them.
    if (!boundsCheaply()) return evaluateWithGradient8(xs, ys, zs);
    alignas(32) float atLeast[8];
    enough.store(atLeast);
    return pairsByLane(
        xs, ys, zs, [&](const Eigen::Vector3f& p, int lane) { return evaluateWithGradientAtLeast(p, atLeast[lane]); });
}

Float8 SDFExtrudedPolygon::evaluateAtLeast8(Float8 xs, Float8 ys, Float8 zs, Float8 enough) const {
    return valueInSketch(sketchCoordinate(w2s, 0, xs, ys, zs), sketchCoordinate(w2s, 1, xs, ys, zs),
                         sketchCoordinate(w2s, 2, xs, ys, zs), &enough);
}

// The plain path of `valueInSketch`, a distance grid in it: its value is the
// larger of the profile's distance and the caps'.
bool SDFExtrudedPolygon::boundsCheaply() const {
    // Each excluded feature would make the value something other than that plain maximum, and a
    // lower bound for the profile would then no longer carry over.
    return sdfCache2D && !standaloneCircle && !roundOuter && !draftMiterOuter && draftSin == 0 && !(edgeRadius > 0);
}

SDFValueGradient SDFExtrudedPolygon::evaluateWithGradient(const Eigen::Vector3f& p) const {
    // `analyticGradient` knows nothing of twist, draft or the rounded profile, so these bodies get
    // their direction from `sdfGradient`, which works on the field itself.
    if (twistRate != 0 || draftSin != 0 || roundOuter) return {evaluate(p), sdfGradient(*this, p, 0.001f)};
    return analyticGradient(p);
}

SDFValueGradient8 SDFExtrudedPolygon::evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const {
    // The lane version handles a bare polygon or a circle; curves, holes, a grid or an edge blend
    // go to the base class.
    const bool plainProfile = !sdfCache2D && !segments && holePolygons.empty() && polygon.size() >= 3;
    const bool lanes = twistRate == 0 && draftSin == 0 && !roundOuter && !(edgeRadius > 0);
    if (!lanes || !(standaloneCircle || plainProfile)) return SDFEvaluable::evaluateWithGradient8(xs, ys, zs);
    // `analyticGradient` in lanes, in its order of operations.
    const Float8 x = sketchCoordinate(w2s, 0, xs, ys, zs);
    const Float8 y = sketchCoordinate(w2s, 1, xs, ys, zs);
    const Float8 z = sketchCoordinate(w2s, 2, xs, ys, zs);
    Float8 d, wallX, wallY;
    if (standaloneCircle) {
        const Float8 vx = x - Float8(standaloneCircle->center.x()), vy = y - Float8(standaloneCircle->center.y());
        const Float8 length = sqrt(vx * vx + vy * vy);
        const Mask8 usable = length > Float8(1e-10f);
        d = length - Float8(standaloneCircle->radius);
        // The division runs in all lanes, even at the centre, where the length is near 0; the
        // select then replaces that result by the fixed direction (1, 0).
        wallX = select(usable, vx / length, Float8(1.0f));
        wallY = select(usable, vy / length, Float8(0.0f));
    } else {
        d = signedDistanceToPolygonWithGradient8(x, y, polygon, wallX, wallY);
    }
    const Float8 above = z - Float8(topZ), below = Float8(bottomZ) - z;
    const Float8 c = pickMax(above, below);
    // Ties go to the bottom cap here and to the wall below, as in `analyticGradient`, so both give
    // the same normal halfway up and on the edge.
    const Float8 capNormal = select(below >= above, Float8(-1.0f), Float8(1.0f));
    const Mask8 wall = d >= c;
    const Float8 zero(0.0f);
    const Float8 lx = select(wall, wallX, zero), ly = select(wall, wallY, zero), lz = select(wall, zero, capNormal);
    // The 3×3 product sums as Eigen's does: m0·x + (m1·y + m2·z).
    const auto row = [&](int r) { return Float8(s2w(r, 0)) * lx + (Float8(s2w(r, 1)) * ly + Float8(s2w(r, 2)) * lz); };
    SDFValueGradient8 result{select(wall, d, c), row(0), row(1), row(2)};
    normalizeLanes(result.gx, result.gy, result.gz);
    return result;
}

// Callers must rule out twist, draft and a rounded profile first, as nothing here accounts for
// them. A null `enough` asks for the full distance.
SDFValueGradient SDFExtrudedPolygon::analyticGradient(const Eigen::Vector3f& p, const float* enough) const {
    const float x = sketchCoordinate(w2s, 0, p.x(), p.y(), p.z());
    const float y = sketchCoordinate(w2s, 1, p.x(), p.y(), p.z());
    const float z = sketchCoordinate(w2s, 2, p.x(), p.y(), p.z());
    const float above = z - topZ, below = bottomZ - z;
    const float c = pickMax(above, below);
    PolygonDistanceGradient profile;
    if (enough && boundsCheaply()) {
        // As in `valueInSketch`: the caps may reach `enough` alone.
        const float profileEnough = c >= *enough ? -std::numeric_limits<float>::infinity() : *enough;
        profile = sdfCache2D->evaluateWithGradientAtLeast({x, y}, profileEnough);
    } else if (standaloneCircle) {
        const Eigen::Vector2f v = Eigen::Vector2f(x, y) - standaloneCircle->center;
        const float length = std::sqrt(v.x() * v.x() + v.y() * v.y());
        profile = {
            length - standaloneCircle->radius, length > 1e-10f ? Eigen::Vector2f(v / length) : Eigen::Vector2f(1, 0)};
    } else if (sdfCache2D) {
        profile = sdfCache2D->evaluateWithGradient({x, y});
    } else {
        profile = ProfileOutline{polygon, segments, holePolygons, holeSegments}.signedDistanceWithGradient({x, y});
    }
    const float d = profile.distance;
    const Eigen::Vector3f wall(profile.gradient.x(), profile.gradient.y(), 0);
    const float capNormal = below >= above ? -1.0f : 1.0f;
    const Eigen::Vector3f cap(0, 0, capNormal);

    float value;
    Eigen::Vector3f local;
    const float k = edgeRadius;
    if (!(k > 0)) {
        value = d >= c ? d : c;
        local = d >= c ? wall : cap;
    } else {
        value = sdfSmoothMax(d, c, k);
        // The normal across the blend mixes wall and cap by how far each reaches into the band of
        // width k. With k = 1, d = −0.5 and c = −0.2, w = 0.5 and u = 0.8, so the wall has 0.53
        // and the cap 0.85 of the direction. At d = −3 the wall's weight is 0 and the cap alone
        // counts.
        const float u = pickMax(c + k, 0.0f), w = pickMax(d + k, 0.0f);
        const float length = std::sqrt(u * u + w * w);
        if (length > 1e-10f) {
            local = Eigen::Vector3f(w * wall.x(), w * wall.y(), u * capNormal) / length;
        } else {
            // Deeper than k below both surfaces the two weights vanish, so the nearer surface
            // gives the direction.
            local = d >= c ? wall : cap;
        }
    }
    // A direction takes the 3×3 block without the translation. It is then scaled to length 1, with
    // (0, 1, 0) standing in when there is no length to divide by.
    const Eigen::Vector3f g = s2w.topLeftCorner<3, 3>() * local;
    const float length = g.norm();
    return {value, length > 1e-10f ? Eigen::Vector3f(g / length) : Eigen::Vector3f(0, 1, 0)};
}

}  // namespace brenmoor
