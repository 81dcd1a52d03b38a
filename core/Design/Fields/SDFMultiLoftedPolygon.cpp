/*
 * Turns a body's planar sections into a signed field, negative inside, and evaluates it for one
 * point or eight. buildMultiLoftFields reads the planes, orients and matches the loops and derives
 * parameters, tangents and box, and the private constructor moves the result into const members. A
 * query gets a loft parameter from its distances to the two end planes, locate turns that into a
 * segment and local parameter, and the section formed there is measured in its own 2D frame before
 * the caps are joined in. Section points, origins and normals all run through the same cubic with
 * the same control indices and tangent factors.
 */
#include "Design/Fields/SDFMultiLoftedPolygon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Geometry>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Design/Bodies/LoftCorrespondence.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/LeafProfiles.hpp"
#include "Design/Fields/LoftLoopDistance.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"

namespace brenmoor {

// Filled step by step while building, because the leaf's own members are const. When building
// stops early the defaults remain: no sections, so isEmpty holds and the box has zero size.
struct SDFMultiLoftedPolygon::Fields {
    std::vector<Loop> sectionsWorld;
    std::vector<Eigen::Vector3f> sectionOrigins;
    std::vector<Eigen::Vector3f> sectionNormals;
    std::vector<float> params;
    std::vector<float> segTanA;
    std::vector<float> segTanB;
    Eigen::Vector3f firstU = Eigen::Vector3f::UnitX();
    float edgeRadius = 0;
    Eigen::Vector3f bboxMin = Eigen::Vector3f::Zero();
    Eigen::Vector3f bboxMax = Eigen::Vector3f::Zero();
    bool unequalSections = false;
};

namespace {

using LoftLoopDistance::Lanes3;
using LoftLoopDistance::SectionPoint;

// Passed to LoftCorrespondence::correspondMany as its limit. Loops that come back with differing
// counts set unequalSections and leave the leaf empty.
constexpr int maxSectionPoints = 512;

// The four control entries of segment `seg` among n: the end sections stand
// in for the missing neighbours of the first and last segments.
struct ControlIndices {
    std::size_t i0, i1, i2, i3;
};

// With four sections, segment 0 gives {0, 0, 1, 2}, segment 1 gives {0, 1, 2, 3} and segment 2
// gives {1, 2, 3, 3}. The inner max keeps the clamp's bounds in order for an empty list, though
// index 0 is then not readable.
ControlIndices controlIndices(int seg, std::size_t n) {
    const auto last = static_cast<int>(n) - 1;
    const auto clamped = [&](int i) { return static_cast<std::size_t>(std::clamp(i, 0, std::max(last, 0))); };
    return {clamped(seg - 1), clamped(seg), clamped(seg + 1), clamped(seg + 2)};
}

// The Hermite coefficients of one coordinate: P1 + m0·t + c2·t² + c3·t³.
struct Cubic {
    float p1, m0, c2, c3;

    Cubic(float p0, float p1In, float p2, float p3, float tA, float tB) : p1(p1In) {
        m0 = (p2 - p0) * tA;
        const float m1 = (p3 - p1) * tB;
        const float d = p2 - p1;
        c2 = 3 * d - 2 * m0 - m1;
        c3 = m0 - 2 * d + m1;
    }
    // The caller supplies the powers so that all three coordinates, and each loop vertex, reuse
    // one computation of them.
    template <class T>
    T at(T t, T t2, T t3) const {
        return T(p1) + T(m0) * t + T(c2) * t2 + T(c3) * t3;
    }
};

// One segment's curve parameters, one lane or eight.
template <class T>
struct CurveParameter {
    T t, t2, t3;
    explicit CurveParameter(T value) : t(value), t2(value * value), t3(value * value * value) {}
};

// The control points and factors are single floats even in the eight-lane form; what differs
// between lanes is the curve parameter. That is why eight points can share one pass when they lie
// in the same segment.
template <class T>
Lanes3<T> curvePoint(const Eigen::Vector3f& p0, const Eigen::Vector3f& p1, const Eigen::Vector3f& p2,
                     const Eigen::Vector3f& p3, float tA, float tB, const CurveParameter<T>& c) {
    return {Cubic(p0.x(), p1.x(), p2.x(), p3.x(), tA, tB).at(c.t, c.t2, c.t3),
            Cubic(p0.y(), p1.y(), p2.y(), p3.y(), tA, tB).at(c.t, c.t2, c.t3),
            Cubic(p0.z(), p1.z(), p2.z(), p3.z(), tA, tB).at(c.t, c.t2, c.t3)};
}

// The loop of a segment at the curve parameter, projected into the section
// frame vertex by vertex.
template <class T>
struct CurvedLoop {
    // Held by reference, so a CurvedLoop must not outlive the section list it was made from.
    const std::vector<SDFMultiLoftedPolygon::Loop>& sections;
    ControlIndices control;
    float tA, tB;
    CurveParameter<T> parameter;
    Lanes3<T> origin, u, v;

    SectionPoint<T> operator()(std::size_t k) const {
        const Lanes3<T> p = curvePoint(sections[control.i0][k], sections[control.i1][k], sections[control.i2][k],
                                       sections[control.i3][k], tA, tB, parameter);
        // The query point is also taken relative to this origin and projected on the same u and v.
        // Both sides must use the same frame, or the 2D distance would compare unrelated
        // coordinates.
        const Lanes3<T> d{p.x - origin.x, p.y - origin.y, p.z - origin.z};
        return {d.dot(u), d.dot(v)};
    }
};

// Per segment, each vertex's curve minus the origin's curve, power by power.
std::vector<LoftLoopDistance::PolynomialLoop<3>> segmentLoops(const SDFMultiLoftedPolygon& leaf) {
    const auto& sections = leaf.sectionsWorld;
    const auto& origins = leaf.sectionOrigins;
    const std::size_t n = sections.size();
    std::vector<LoftLoopDistance::PolynomialLoop<3>> loops;
    // A segment needs two sections, an origin per section and n − 1 factors of both kinds. An
    // empty result also keeps evaluate8 off its shared-section path, which checks the size of this
    // list.
    if (n < 2 || origins.size() != n || leaf.segTanA.size() + 1 < n || leaf.segTanB.size() + 1 < n) return loops;
    const std::size_t m = sections.front().size();
    for (const auto& section : sections) {
        if (section.size() != m) return loops;
    }
    for (std::size_t s = 0; s + 1 < n; ++s) {
        const ControlIndices c = controlIndices(static_cast<int>(s), n);
        const float tA = leaf.segTanA[s], tB = leaf.segTanB[s];
        auto& loop = loops.emplace_back(m);
        for (int axis = 0; axis < 3; ++axis) {
            // The origin's cubic uses the same control indices and factors as the vertices. Cubics
            // subtract coefficient by coefficient, so the stored loop evaluated at t yields the
            // offset from the interpolated origin directly.
            const Cubic origin(
                origins[c.i0][axis], origins[c.i1][axis], origins[c.i2][axis], origins[c.i3][axis], tA, tB);
            for (std::size_t k = 0; k < m; ++k) {
                const Cubic point(sections[c.i0][k][axis], sections[c.i1][k][axis], sections[c.i2][k][axis],
                                  sections[c.i3][k][axis], tA, tB);
                loop.coefficients[0][axis][k] = point.p1 - origin.p1;
                loop.coefficients[1][axis][k] = point.m0 - origin.m0;
                loop.coefficients[2][axis][k] = point.c2 - origin.c2;
                loop.coefficients[3][axis][k] = point.c3 - origin.c3;
            }
        }
    }
    return loops;
}

// ---- Construction ----

struct SectionPlanes {
    std::vector<LeafProfiles::LoftPlane> planes;
    bool complete = true;
};

// The body's planes in loft order; one warning and nothing at the first
// index the design does not have.
SectionPlanes readSectionPlanes(const MultiLoftedBody& body, const Design& design) {
    SectionPlanes result;
    for (int index : body.sectionPlaneIndices) {
        // The returned transform serves here just as a presence test; the plane itself is read by
        // the next call. Planes gathered before the missing one are discarded.
        if (!LeafProfiles::sketchToWorld(design, index, "Multi-loft", body.name())) return {{}, false};
        result.planes.push_back(LeafProfiles::readLoftPlane(design, index));
    }
    return result;
}

// Projected positions along the line from the first origin to the last when
// they increase strictly, else uniform.
std::vector<float> sectionParameters(const std::vector<Eigen::Vector3f>& origins, const Eigen::Vector3f& direction) {
    const std::size_t n = origins.size();
    // The floor covers a loft whose first and last origins coincide: the direction is zero, every
    // projection becomes 0, and the uniform spacing below takes over instead of a division by
    // zero.
    const float denominator = std::max(direction.squaredNorm(), 1e-12f);
    std::vector<float> t;
    bool increasing = n >= 2;
    for (std::size_t i = 0; i < n; ++i) {
        // Dividing by the squared length turns the projection into a fraction of the way. Origins
        // at heights 0, 2 and 10 give 0, 0.2 and 1. An origin lying before the first or past the
        // last is clamped, which produces an equal neighbour and so also leads to uniform spacing.
        t.push_back(std::clamp((origins[i] - origins.front()).dot(direction) / denominator, 0.0f, 1.0f));
        if (i > 0 && !(t[i] > t[i - 1])) increasing = false;
    }
    if (increasing) return t;
    // Taking at least 2 keeps the divisor from being zero for a single section, which gets
    // parameter 0. Three sections get 0, 0.5 and 1.
    const float steps = static_cast<float>(std::max<std::size_t>(n, 2) - 1);
    for (std::size_t i = 0; i < n; ++i) t[i] = static_cast<float>(i) / steps;
    return t;
}

// Needs params complete and both factor lists empty, since it appends one pair per segment. A
// factor is the segment's width over the span of the two sections its tangent is drawn across,
// which keeps the curve's direction continuous where widths differ. Params 0, 0.2, 1 give segment
// 0 the factors 1 and 0.2, and segment 1 the factors 0.8 and 1; equal spacing gives 0.5 at inner
// sections.
void tangentFactors(SDFMultiLoftedPolygon::Fields& f) {
    const auto& p = f.params;
    const std::size_t n = p.size();
    for (std::size_t s = 0; s + 1 < n; ++s) {
        const float h = p[s + 1] - p[s];
        f.segTanA.push_back(h / std::max(p[s + 1] - p[s == 0 ? 0 : s - 1], 1e-6f));
        f.segTanB.push_back(h / std::max(p[std::min(s + 2, n - 1)] - p[s], 1e-6f));
    }
}

// Over every section point and, per segment and vertex, the curve's inner
// Bézier points P1 + m0/3 and P2 − m1/3: the curve lies in the hull of its
// four Bézier points, so the box encloses the bulging sides too.
void computeMultiLoftBox(SDFMultiLoftedPolygon::Fields& f) {
    const auto& sections = f.sectionsWorld;
    bool anyPoint = false;
    LeafProfiles::WorldBox box;
    for (const auto& section : sections) {
        for (const auto& p : section) box.add(p);
        anyPoint = anyPoint || !section.empty();
    }
    // Without points there is no surface to enclose, so the box just spans the two end origins, or
    // has zero size at the world origin when there are none.
    if (!anyPoint) {
        const Eigen::Vector3f first = f.sectionOrigins.empty() ? Eigen::Vector3f::Zero() : f.sectionOrigins.front();
        const Eigen::Vector3f last = f.sectionOrigins.empty() ? Eigen::Vector3f::Zero() : f.sectionOrigins.back();
        f.bboxMin = first.cwiseMin(last);
        f.bboxMax = first.cwiseMax(last);
        return;
    }
    // Unequal sections must be skipped because k runs over the first section's count and would
    // pass the end of a shorter one. The factors read below have to be filled already.
    if (!f.unequalSections && sections.size() >= 2) {
        for (std::size_t s = 0; s + 1 < sections.size(); ++s) {
            const ControlIndices c = controlIndices(static_cast<int>(s), sections.size());
            for (std::size_t k = 0; k < sections.front().size(); ++k) {
                const Eigen::Vector3f m0 = (sections[c.i2][k] - sections[c.i0][k]) * f.segTanA[s];
                const Eigen::Vector3f m1 = (sections[c.i3][k] - sections[c.i1][k]) * f.segTanB[s];
                // For coordinates 0, 3, 3, 0 with both factors 0.5, m0 is 1.5 and m1 is −1.5, so
                // both inner points are 3.5. The curve itself peaks at 3.375, beyond the sections'
                // own 3, which a box over section points alone would cut off.
                box.add(sections[c.i1][k] + m0 / 3);
                box.add(sections[c.i2][k] - m1 / 3);
            }
        }
    }
    f.bboxMin = box.min;
    f.bboxMax = box.max;
}

// The steps depend on each other: origins give the direction, the direction gives signs and
// parameters, parameters give the tangent factors, and the box needs the factors together with the
// matched loops.
SDFMultiLoftedPolygon::Fields buildMultiLoftFields(const MultiLoftedBody& body, const Design& design,
                                                   std::optional<MeshQuality> quality, float edgeRadius) {
    SDFMultiLoftedPolygon::Fields f;
    f.edgeRadius = edgeRadius;
    const std::size_t n = body.sectionPlaneIndices.size();
    const SectionPlanes read = readSectionPlanes(body, design);
    // A missing plane or section lists shorter than the planes: nothing to loft.
    if (!read.complete || body.sectionBoundaries.size() < n || body.sectionCurvedBoundaries.size() < n) return f;
    const auto& planes = read.planes;
    const double sagitta =
        MeshQualities::maxSagitta(LeafProfiles::resolvedQuality(quality, body.meshQuality(), design));

    for (const auto& plane : planes) f.sectionOrigins.push_back(plane.origin);
    // The empty case is split off because front and back may not be called on an empty list.
    const Eigen::Vector3f direction = n == 0 ? Eigen::Vector3f::Zero()
                                             : Eigen::Vector3f(f.sectionOrigins.back() - f.sectionOrigins.front());
    std::vector<double> signs;
    for (const auto& plane : planes) {
        // A plane facing against the loft has its normal flipped, so interpolation between
        // neighbours does not run through zero from one side to the other. A normal perpendicular
        // to the direction, or a zero direction, keeps its sign. The same sign is handed to
        // oriented below, so loop winding and normal are judged alike.
        signs.push_back(direction.dot(plane.normal) >= 0 ? 1 : -1);
        f.sectionNormals.push_back(static_cast<float>(signs.back()) * plane.normal);
    }
    f.params = sectionParameters(f.sectionOrigins, direction);
    tangentFactors(f);

    // Loops counter-clockwise about the loft direction, then one point count.
    std::vector<LoftCorrespondence::Section> marked;
    for (std::size_t i = 0; i < n; ++i) {
        marked.push_back(LoftCorrespondence::oriented(
            LeafProfiles::markedOutline(body.sectionBoundaries[i], body.sectionCurvedBoundaries[i], sagitta),
            signs[i]));
    }
    const auto loops = LoftCorrespondence::correspondMany(std::move(marked), maxSectionPoints);
    for (std::size_t i = 0; i < n; ++i) {
        // Loops are matched in their sketch coordinates and moved to the world afterwards, each by
        // its own plane's transform, so loops[i] and planes[i] must stay in step.
        f.sectionsWorld.push_back(LeafProfiles::toWorld(loops[i], planes[i].sketch2world));
        f.unequalSections = f.unequalSections || loops[i].size() != loops.front().size();
    }
    const int firstPlane = n == 0 ? 0 : body.sectionPlaneIndices.front();
    // With no sections there is no front plane to take the axis from, so plane index 0 is read
    // instead. The leaf is empty in that case and evaluation does not reach firstU.
    f.firstU = n == 0 ? LeafProfiles::readLoftPlane(design, firstPlane).u : planes.front().u;
    computeMultiLoftBox(f);
    return f;
}

}  // namespace

SDFMultiLoftedPolygon::SDFMultiLoftedPolygon(const MultiLoftedBody& body, const Design& design,
                                             std::optional<MeshQuality> quality, float edgeRadius)
    : SDFMultiLoftedPolygon(buildMultiLoftFields(body, design, quality, edgeRadius)) {}

// segmentLoops reads the sections, origins and factors of the object under construction. Members
// are initialised in the order the class declares them, so segmentLoops_ has to stay declared
// after all of those.
SDFMultiLoftedPolygon::SDFMultiLoftedPolygon(Fields f)
    : sectionsWorld(std::move(f.sectionsWorld)), sectionOrigins(std::move(f.sectionOrigins)),
      sectionNormals(std::move(f.sectionNormals)), params(std::move(f.params)), segTanA(std::move(f.segTanA)),
      segTanB(std::move(f.segTanB)), firstU(f.firstU), edgeRadius(f.edgeRadius), bboxMin(f.bboxMin), bboxMax(f.bboxMax),
      unequalSections_(f.unequalSections), segmentLoops_(segmentLoops(*this)) {}

Eigen::Vector3f SDFMultiLoftedPolygon::catmullRom4(const Eigen::Vector3f& p0, const Eigen::Vector3f& p1,
                                                   const Eigen::Vector3f& p2, const Eigen::Vector3f& p3, float t,
                                                   float tA, float tB) {
    const Lanes3<float> p = curvePoint(p0, p1, p2, p3, tA, tB, CurveParameter<float>(t));
    return {p.x, p.y, p.z};
}

// With params 0, 0.2, 1, s = 0.6 lies in segment 1 at (0.6 − 0.2) / 0.8 = 0.5. A value exactly on
// an inner section belongs to the segment before it, so s = 0.2 gives segment 0 at 1.
SDFMultiLoftedPolygon::Location SDFMultiLoftedPolygon::locate(float s) const {
    const int n = static_cast<int>(params.size());
    // Written as a negated comparison so that a NaN parameter also lands at the start.
    if (n < 2 || !(s > params[0])) return {0, 0};
    // The end belongs to the last segment at 1, because index n − 1 would name a segment that does
    // not exist.
    if (s >= params[static_cast<std::size_t>(n - 1)]) return {n - 2, 1};
    // The loop stops short of the last segment, which is the answer when no earlier upper bound
    // reaches s.
    int seg = n - 2;
    for (int i = 0; i <= n - 3; ++i) {
        if (s <= params[static_cast<std::size_t>(i + 1)]) {
            seg = i;
            break;
        }
    }
    const auto k = static_cast<std::size_t>(seg);
    return {seg, std::clamp((s - params[k]) / std::max(params[k + 1] - params[k], 1e-6f), 0.0f, 1.0f)};
}

// The size test comes before front() is called. The evaluators rely on this check for their own
// calls of front and back, and for the factors a segment needs.
bool SDFMultiLoftedPolygon::isEmpty() const {
    return unequalSections_ || sectionsWorld.size() < 2 || sectionsWorld.front().size() < 3 || sectionOrigins.empty() ||
           sectionNormals.empty();
}

// The list must hold one entry per section, and seg must be a valid segment, since it also indexes
// the tangent factors.
Eigen::Vector3f SDFMultiLoftedPolygon::catmull(const std::vector<Eigen::Vector3f>& list, int seg, float t) const {
    const ControlIndices c = controlIndices(seg, list.size());
    const auto s = static_cast<std::size_t>(seg);
    return catmullRom4(list[c.i0], list[c.i1], list[c.i2], list[c.i3], t, segTanA[s], segTanB[s]);
}

float SDFMultiLoftedPolygon::evaluate(const Eigen::Vector3f& p) const {
    if (isEmpty()) return greatestFloat;
    const float a = sectionNormals.front().dot(p - sectionOrigins.front());
    const float b = sectionNormals.back().dot(p - sectionOrigins.back());
    // a and b are signed distances to the first and last planes along the loft. Between parallel
    // planes at heights 0 and 10, a point at height 4 has a = 4 and b = −6, so s = 0.4. Points
    // beyond a cap are clamped to that end section. Equal distances give no usable ratio, so the
    // middle is taken.
    const float s = std::fabs(a - b) < 1e-9f ? 0.5f : std::clamp(a / (a - b), 0.0f, 1.0f);
    const auto [seg, t] = locate(s);
    const auto [origin, u, v] = frameAt(seg, t);
    const Eigen::Vector3f w = p - origin;
    const auto k = static_cast<std::size_t>(seg);
    const CurvedLoop<float> loop{sectionsWorld,
                                 controlIndices(seg, sectionsWorld.size()),
                                 segTanA[k],
                                 segTanB[k],
                                 CurveParameter<float>(t),
                                 {origin.x(), origin.y(), origin.z()},
                                 {u.x(), u.y(), u.z()},
                                 {v.x(), v.y(), v.z()}};
    // Projecting on u and v drops the part of w along the section normal; the extent along the
    // loft is accounted for by the caps.
    const float d = LoftLoopDistance::polygonDistance(w.dot(u), w.dot(v), sectionsWorld.front().size(), loop);
    // The larger of −a and b is negative between the end planes and measures the nearer one. At
    // height 4 between 0 and 10 it is max(−4, −6) = −4.
    return LoftLoopDistance::joinSideAndCaps(d, std::max(-a, b), edgeRadius);
}

// An interpolated normal is generally not of unit length, so it is normalised before it serves as
// the section's axis. firstU is carried over from the first section's normal to this one, and v
// follows as n × u, which needs both to be unit and perpendicular.
LoftLoopDistance::SectionFrame SDFMultiLoftedPolygon::frameAt(int seg, float t) const {
    const Eigen::Vector3f n = LeafProfiles::normalizeOrZ(catmull(sectionNormals, seg, t));
    const Eigen::Vector3f u = SDFLoftedPolygon::rotate(firstU, sectionNormals.front(), n);
    return {catmull(sectionOrigins, seg, t), u, n.cross(u)};
}

Float8 SDFMultiLoftedPolygon::scalarFallback(Float8 xs, Float8 ys, Float8 zs) const {
    alignas(32) float x[8], y[8], z[8], out[8];
    xs.store(x);
    ys.store(y);
    zs.store(z);
    for (int i = 0; i < 8; ++i) out[i] = evaluate({x[i], y[i], z[i]});
    return Float8::load(out);
}

Float8 SDFMultiLoftedPolygon::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    // Must come before the references below, which need a first and a last section. The fallback
    // then gives greatestFloat in all lanes.
    if (isEmpty()) return scalarFallback(xs, ys, zs);
    const Eigen::Vector3f& o0 = sectionOrigins.front();
    const Eigen::Vector3f& n0 = sectionNormals.front();
    const Eigen::Vector3f& o1 = sectionOrigins.back();
    const Eigen::Vector3f& n1 = sectionNormals.back();
    const Float8 a = Float8(n0.x()) * (xs - Float8(o0.x())) + Float8(n0.y()) * (ys - Float8(o0.y())) +
                     Float8(n0.z()) * (zs - Float8(o0.z()));
    const Float8 b = Float8(n1.x()) * (xs - Float8(o1.x())) + Float8(n1.y()) * (ys - Float8(o1.y())) +
                     Float8(n1.z()) * (zs - Float8(o1.z()));
    const Float8 gap = a - b;
    // The same narrow band around zero as in evaluate. Level lanes still go through the division
    // below, but select discards what it yields.
    const Mask8 level = (gap > Float8(-1e-9f)) & (gap < Float8(1e-9f));
    const Float8 s = select(level, Float8(0.5f), min(max(a / gap, Float8(0.0f)), Float8(1.0f)));

    // One section for all lanes, one segment, or each lane on its own.
    alignas(32) float lanesS[8];
    s.store(lanesS);
    const Location first = locate(lanesS[0]);
    const int seg = first.seg;
    // The equality is exact, so lanes that differ by rounding take the segment path instead. The
    // whole section, frame included, is then formed once by the scalar frameAt.
    if ((s == Float8(lanesS[0])).all() && static_cast<std::size_t>(seg) < segmentLoops_.size()) {
        const LoftLoopDistance::SharedSectionSweep sweep(xs, ys, zs, first.u, frameAt(seg, first.u));
        return LoftLoopDistance::joinSideAndCaps(
            sweep.distance(segmentLoops_[static_cast<std::size_t>(seg)]), max(-a, b), edgeRadius);
    }
    // A lane in another segment would need other control points and factors than the ones gathered
    // below, so one stray lane sends all eight to the scalar path.
    for (int i = 1; i < 8; ++i) {
        if (locate(lanesS[i]).seg != seg) return scalarFallback(xs, ys, zs);
    }
    const std::size_t n = sectionsWorld.size();
    const auto k = static_cast<std::size_t>(seg);
    const float width = std::max(params[std::min(k + 1, n - 1)] - params[k], 1e-6f);
    // Repeats locate's local parameter across the lanes, with the same width floor and clamp. A
    // lane at or beyond the last section comes out at 1, as it does there.
    const Float8 t = min(max((s - Float8(params[k])) * Float8(1.0f / width), Float8(0.0f)), Float8(1.0f));
    const CurveParameter<Float8> parameter(t);
    const ControlIndices c = controlIndices(seg, n);
    const auto listCurve = [&](const std::vector<Eigen::Vector3f>& list) {
        return curvePoint(list[c.i0], list[c.i1], list[c.i2], list[c.i3], segTanA[k], segTanB[k], parameter);
    };
    const Lanes3<Float8> origin = listCurve(sectionOrigins);
    const Lanes3<Float8> normal = LoftLoopDistance::normalisedLanes(listCurve(sectionNormals));
    // The lane counterpart of frameAt: normalised interpolated normals, with the in-plane axes
    // derived from the first normal and firstU.
    const auto axes = LoftLoopDistance::sectionAxes8(normal, n0, firstU);
    const Lanes3<Float8> w{xs - origin.x, ys - origin.y, zs - origin.z};
    const CurvedLoop<Float8> loop{sectionsWorld, c, segTanA[k], segTanB[k], parameter, origin, axes.u, axes.v};
    const std::size_t m = sectionsWorld[k].size();
    const Float8 d = m < 3 ? Float8(greatestFloat)
                           : LoftLoopDistance::polygonDistance(w.dot(axes.u), w.dot(axes.v), m, loop);
    return LoftLoopDistance::joinSideAndCaps(d, max(-a, b), edgeRadius);
}

}  // namespace brenmoor
