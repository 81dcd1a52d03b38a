/*
 * Turns a lofted body into a signed field that can be sampled at one point or at eight together.
 * Construction does all the design lookups: it reads both planes, flattens, orients and pairs the
 * loops, and moves them to world space. Evaluation then works from those stored loops alone. Each
 * sample finds its fraction t from its heights over the two planes, builds the section frame
 * there, measures the outer loop, cuts out the holes and finally joins the result with the caps.
 * The eight-lane path follows the same steps on loops prepared in advance by the constructor.
 */
#include "Design/Fields/SDFLoftedPolygon.hpp"

#include <cmath>
#include <limits>
#include <set>

#include <Eigen/Geometry>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Design/Bodies/LoftCorrespondence.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/LeafProfiles.hpp"
#include "Design/Fields/LoftLoopDistance.hpp"
#include "Design/Fields/SDFPrimitives.hpp"

namespace brenmoor {

// The defaults matter: when a plane is missing, construction stops early and the leaf keeps empty
// loops, unit normals and a zero box.
struct SDFLoftedPolygon::Fields {
    Loop startWorld;
    Loop endWorld;
    std::vector<Loop> startHolesWorld;
    std::vector<Loop> endHolesWorld;
    Eigen::Vector3f startOrigin = Eigen::Vector3f::Zero();
    Eigen::Vector3f endOrigin = Eigen::Vector3f::Zero();
    Eigen::Vector3f startNormal = Eigen::Vector3f::UnitZ();
    Eigen::Vector3f endNormal = Eigen::Vector3f::UnitZ();
    Eigen::Vector3f startU = Eigen::Vector3f::UnitX();
    float edgeRadius = 0;
    Eigen::Vector3f bboxMin = Eigen::Vector3f::Zero();
    Eigen::Vector3f bboxMax = Eigen::Vector3f::Zero();
    bool missingPlane = false;
};

namespace {

using LoftLoopDistance::Lanes3;
using LoftLoopDistance::SectionPoint;

// Handed to the correspondence of the outer loops and of every hole pair; evaluation walks the
// resulting points for each sample, so a larger limit costs time there.
constexpr int maxLoopPoints = 512;

using LeafProfiles::LoftPlane;

// Needs the world loops filled in first. Holes are left out because they only remove material, and
// a straight line joining two corresponding points stays inside the box of its ends, so the two
// outer loops suffice.
void computeLoftBox(SDFLoftedPolygon::Fields& f) {
    // With no points at all the box spans the two plane origins, so it still has finite corners.
    if (f.startWorld.empty() && f.endWorld.empty()) {
        f.bboxMin = f.startOrigin.cwiseMin(f.endOrigin);
        f.bboxMax = f.startOrigin.cwiseMax(f.endOrigin);
        return;
    }
    LeafProfiles::WorldBox box;
    for (const auto& p : f.startWorld) box.add(p);
    for (const auto& p : f.endWorld) box.add(p);
    f.bboxMin = box.min;
    f.bboxMax = box.max;
}

// Appends to both hole lists together, one entry per pair, which is what lets evaluation use a
// single index for both. A hole left without a partner is never stored and so cuts nothing: three
// start holes and one end hole give one pair.
void readHoles(SDFLoftedPolygon::Fields& f, const LoftedBody& body, double sagitta, const LoftPlane& start,
               const LoftPlane& end, double startSign, double endSign) {
    auto startHoles = LeafProfiles::markedHoles(body.startHoles, body.startCurvedHoles, sagitta);
    auto endHoles = LeafProfiles::markedHoles(body.endHoles, body.endCurvedHoles, sagitta);
    // Each list is oriented by the sign of its own plane, since one plane's normal may have been
    // turned while the other's was not.
    for (auto& hole : startHoles) hole = LoftCorrespondence::oriented(std::move(hole), startSign);
    for (auto& hole : endHoles) hole = LoftCorrespondence::oriented(std::move(hole), endSign);
    const auto points = [](const std::vector<LoftCorrespondence::Section>& holes) {
        std::vector<SDFLoftedPolygon::PlanePoints> out;
        for (const auto& hole : holes) out.push_back(hole.points);
        return out;
    };
    // The indices refer to the oriented lists above. Pairing gets both matrices because the two
    // sets of holes lie in different sketch planes and can only be compared in world space.
    for (const auto& [i, j] :
         SDFLoftedPolygon::pairHoles(points(startHoles), points(endHoles), start.sketch2world, end.sketch2world)) {
        const auto pair = LoftCorrespondence::correspond(
            startHoles[static_cast<std::size_t>(i)], endHoles[static_cast<std::size_t>(j)], maxLoopPoints);
        f.startHolesWorld.push_back(LeafProfiles::toWorld(pair.start, start.sketch2world));
        f.endHolesWorld.push_back(LeafProfiles::toWorld(pair.end, end.sketch2world));
    }
}

SDFLoftedPolygon::Fields buildLoftFields(const LoftedBody& body, const Design& design,
                                         std::optional<MeshQuality> quality, float edgeRadius) {
    SDFLoftedPolygon::Fields f;
    f.edgeRadius = edgeRadius;
    // One warning for the first missing plane; the leaf is then empty.
    if (!LeafProfiles::sketchToWorld(design, body.startPlaneIndex, "Loft", body.name()) ||
        !LeafProfiles::sketchToWorld(design, body.endPlaneIndex, "Loft", body.name())) {
        // Returning here avoids reading a plane that is not there; the flag makes both evaluation
        // forms answer before they touch the default geometry.
        f.missingPlane = true;
        return f;
    }
    const double sagitta =
        MeshQualities::maxSagitta(LeafProfiles::resolvedQuality(quality, body.meshQuality(), design));
    const LoftPlane start = LeafProfiles::readLoftPlane(design, body.startPlaneIndex);
    const LoftPlane end = LeafProfiles::readLoftPlane(design, body.endPlaneIndex);
    f.startOrigin = start.origin;
    f.endOrigin = end.origin;
    f.startU = start.u;

    // Both normals turned to point from the start plane towards the end plane.
    const Eigen::Vector3f direction = end.origin - start.origin;
    // For an end plane 10 above the start and a start normal of (0, 0, −1) the dot product is −10,
    // so the sign is −1 and the stored normal becomes (0, 0, 1). A dot product of zero keeps the
    // normal. The same signs orient the loops below, so normals and loops must change together.
    const double startSign = start.normal.dot(direction) >= 0 ? 1 : -1;
    const double endSign = end.normal.dot(direction) >= 0 ? 1 : -1;
    f.startNormal = static_cast<float>(startSign) * start.normal;
    f.endNormal = static_cast<float>(endSign) * end.normal;

    // Loops counter-clockwise about the loft direction (u × v is the stored
    // normal), with the corners the sketch's pieces make.
    auto startLoop = LoftCorrespondence::oriented(
        LeafProfiles::markedOutline(body.startBoundary, body.startCurvedBoundary, sagitta), startSign);
    auto endLoop = LoftCorrespondence::oriented(
        LeafProfiles::markedOutline(body.endBoundary, body.endCurvedBoundary, sagitta), endSign);
    const auto outer = LoftCorrespondence::correspond(std::move(startLoop), std::move(endLoop), maxLoopPoints);
    f.startWorld = LeafProfiles::toWorld(outer.start, start.sketch2world);
    f.endWorld = LeafProfiles::toWorld(outer.end, end.sketch2world);
    readHoles(f, body, sagitta, start, end, startSign, endSign);
    // Comes last among the steps because it reads the finished world loops.
    computeLoftBox(f);
    return f;
}

// The loop interpolated at t and projected into the section, one lane or eight.
template <class T>
struct InterpolatedLoop {
    // Held by reference, so both loops must outlive this object; loopSDF builds it as a temporary
    // inside one call.
    const SDFLoftedPolygon::Loop& start;
    const SDFLoftedPolygon::Loop& end;
    T t;
    T oneMinusT;
    Lanes3<T> origin;
    Lanes3<T> u;
    Lanes3<T> v;

    SectionPoint<T> operator()(std::size_t i) const {
        const Eigen::Vector3f& s = start[i];
        const Eigen::Vector3f& e = end[i];
        // Blends the two corresponding world points, then takes the offset from the section origin
        // along u and v. Any part of the offset along the section normal is dropped.
        const Lanes3<T> d{T(s.x()) * oneMinusT + T(e.x()) * t - origin.x,
                          T(s.y()) * oneMinusT + T(e.y()) * t - origin.y,
                          T(s.z()) * oneMinusT + T(e.z()) * t - origin.z};
        return {d.dot(u), d.dot(v)};
    }
};

template <class T>
T interpolatedLoopDistance(T qx, T qy, const InterpolatedLoop<T>& loop) {
    const std::size_t n = loop.start.size();
    // The largest float reads as far outside, so an unusable outer loop gives an empty solid. The
    // length check also keeps the index valid for both loops.
    if (n < 3 || loop.end.size() != n) return T(greatestFloat);
    return LoftLoopDistance::polygonDistance(qx, qy, n, loop);
}

Lanes3<Float8> lanes(const Eigen::Vector3f& v) { return {Float8(v.x()), Float8(v.y()), Float8(v.z())}; }
Lanes3<float> lanes1(const Eigen::Vector3f& v) { return {v.x(), v.y(), v.z()}; }

// The loops the eight-lane path measures: the outer one (even when it is
// unusable, which then measures as 3.4028235e38), then the usable holes.
std::vector<LoftLoopDistance::LinearLoop> linearLoops(const SDFLoftedPolygon& leaf) {
    using LoftLoopDistance::LinearLoop;
    std::vector<LinearLoop> loops;
    const bool usable = leaf.startWorld.size() == leaf.endWorld.size();
    // The outer slot is filled even when unusable, because the eight-lane code takes the front
    // entry as the outer loop and all later ones as holes. Leaving it out would turn the first
    // hole into the outline.
    loops.push_back(usable
                        ? LoftLoopDistance::linearLoop(leaf.startWorld, leaf.endWorld, leaf.startOrigin, leaf.endOrigin)
                        : LinearLoop{});
    for (std::size_t k = 0; k < leaf.startHolesWorld.size(); ++k) {
        const auto& s = leaf.startHolesWorld[k];
        const auto& e = leaf.endHolesWorld[k];
        // The same test as in evaluate, so both paths subtract the same holes.
        if (s.size() < 3 || e.size() != s.size()) continue;
        loops.push_back(LoftLoopDistance::linearLoop(s, e, leaf.startOrigin, leaf.endOrigin));
    }
    return loops;
}

}  // namespace

SDFLoftedPolygon::SDFLoftedPolygon(const LoftedBody& body, const Design& design, std::optional<MeshQuality> quality,
                                   float edgeRadius)
    : SDFLoftedPolygon(buildLoftFields(body, design, quality, edgeRadius)) {}

// linearLoops_ is built from *this and reads the loops and origins, which works because the class
// declares it after them and members are initialised in declaration order. Moving its declaration
// up would read members not yet constructed.
SDFLoftedPolygon::SDFLoftedPolygon(Fields f)
    : startWorld(std::move(f.startWorld)), endWorld(std::move(f.endWorld)),
      startHolesWorld(std::move(f.startHolesWorld)), endHolesWorld(std::move(f.endHolesWorld)),
      startOrigin(f.startOrigin), endOrigin(f.endOrigin), startNormal(f.startNormal), endNormal(f.endNormal),
      startU(f.startU), edgeRadius(f.edgeRadius), bboxMin(f.bboxMin), bboxMax(f.bboxMax), missingPlane_(f.missingPlane),
      linearLoops_(linearLoops(*this)) {}

// ---- Static helpers ----

SDFLoftedPolygon::PlanePoints SDFLoftedPolygon::discretizedLoop(
    const std::optional<std::vector<BoundarySegment>>& curved, const PlanePoints& fallback, double sagitta) {
    return LeafProfiles::flattenedOutline(fallback, curved, sagitta);
}

std::vector<SDFLoftedPolygon::PlanePoints> SDFLoftedPolygon::discretizedHoles(
    const std::optional<std::vector<std::vector<BoundarySegment>>>& curved,
    const std::optional<std::vector<PlanePoints>>& fallback, double sagitta) {
    return LeafProfiles::flattenedHoles(fallback, curved, sagitta);
}

// Each start hole in turn takes the closest end hole still free, without looking ahead. With start
// centroids at 0 and 4 on a line and end centroids at 3 and −5, the first start hole takes 3
// (squared distance 9 against 25), leaving −5 for the second although 3 was only 1 away from it.
std::vector<std::pair<int, int>> SDFLoftedPolygon::pairHoles(const std::vector<PlanePoints>& startHoles,
                                                             const std::vector<PlanePoints>& endHoles,
                                                             const Eigen::Matrix4f& startMatrix,
                                                             const Eigen::Matrix4f& endMatrix) {
    std::vector<std::pair<int, int>> pairs;
    if (startHoles.empty() || endHoles.empty()) return pairs;
    std::vector<Eigen::Vector3f> endCentroids;
    for (const auto& hole : endHoles) endCentroids.push_back(centroidWorld(hole, endMatrix));
    std::set<std::size_t> used;
    for (std::size_t i = 0; i < startHoles.size(); ++i) {
        const Eigen::Vector3f c = centroidWorld(startHoles[i], startMatrix);
        std::optional<std::size_t> best;
        float bestDistance = 0;
        for (std::size_t j = 0; j < endHoles.size(); ++j) {
            if (used.count(j)) continue;
            const float distance = (endCentroids[j] - c).squaredNorm();
            // The strict comparison keeps the earlier end hole on a tie. Squared distances order
            // the candidates as true distances would, without a root.
            if (!best || distance < bestDistance) {
                best = j;
                bestDistance = distance;
            }
        }
        // Reached once the end holes have run out.
        if (!best) continue;
        used.insert(*best);
        pairs.emplace_back(static_cast<int>(i), static_cast<int>(*best));
    }
    return pairs;
}

Eigen::Vector3f SDFLoftedPolygon::toWorld(const Eigen::Vector2d& point, const Eigen::Matrix4f& matrix) {
    return LeafProfiles::toWorld(point, matrix);
}

// Averages the vertices, not the area, so a stretch of closely spaced points pulls the result
// towards itself.
Eigen::Vector3f SDFLoftedPolygon::centroidWorld(const PlanePoints& loop, const Eigen::Matrix4f& matrix) {
    if (loop.empty()) return Eigen::Vector3f::Zero();
    Eigen::Vector3f sum = Eigen::Vector3f::Zero();
    for (const auto& p : loop) sum += toWorld(p, matrix);
    return sum / static_cast<float>(loop.size());
}

Eigen::Vector3f SDFLoftedPolygon::normalizeOrZ(const Eigen::Vector3f& v) { return LeafProfiles::normalizeOrZ(v); }

// Both directions must be unit vectors, as the dot product is used directly as the cosine.
// Carrying X onto Y gives c = 0, s = 1 and k = Z, so v = X becomes Z × X = Y.
Eigen::Vector3f SDFLoftedPolygon::rotate(const Eigen::Vector3f& v, const Eigen::Vector3f& from,
                                         const Eigen::Vector3f& to) {
    const float c = from.dot(to);
    // Parallel and opposite directions have no usable cross product for an axis, so they are
    // settled first; the inequalities also catch a dot product rounded slightly past ±1.
    if (c >= 1) return v;
    if (c <= -1) return -v;
    const Eigen::Vector3f axis = from.cross(to);
    const float s = axis.norm();
    // Nearly parallel directions can still pass the checks above; dividing by such a small length
    // would give a meaningless axis.
    if (!(s > 1e-12f)) return c > 0 ? v : Eigen::Vector3f(-v);
    const Eigen::Vector3f k = axis / s;
    return v * c + k.cross(v) * s + k * k.dot(v) * (1 - c);
}

float SDFLoftedPolygon::loopSDF(const Eigen::Vector2f& q, const Loop& start, const Loop& end, float t,
                                const Eigen::Vector3f& origin, const Eigen::Vector3f& u, const Eigen::Vector3f& v) {
    return interpolatedLoopDistance(
        q.x(), q.y(), InterpolatedLoop<float>{start, end, t, 1 - t, lanes1(origin), lanes1(u), lanes1(v)});
}

// ---- Evaluation ----

float SDFLoftedPolygon::evaluate(const Eigen::Vector3f& p) const {
    if (missingPlane_) return greatestFloat;
    // Both heights run along normals facing the end plane, so between the planes a is positive and
    // b negative.
    const float a = startNormal.dot(p - startOrigin);
    const float b = endNormal.dot(p - endOrigin);
    // With planes at z = 0 and z = 10, a point at z = 4 has a = 4 and b = −6, so t = 4 / 10 = 0.4.
    // At z = 12 the quotient is 1.2 and clamps to 1, so points past a cap are measured against
    // that cap's own loop. Nearly equal heights would divide by almost zero and take the middle
    // section instead.
    const float t = std::fabs(a - b) < 1e-9f ? 0.5f : std::clamp(a / (a - b), 0.0f, 1.0f);
    const auto [origin, u, v] = frameAt(t);
    const Eigen::Vector2f q((p - origin).dot(u), (p - origin).dot(v));
    float d = loopSDF(q, startWorld, endWorld, t, origin, u, v);
    for (std::size_t k = 0; k < startHolesWorld.size(); ++k) {
        const Loop& s = startHolesWorld[k];
        const Loop& e = endHolesWorld[k];
        if (s.size() < 3 || e.size() != s.size()) continue;
        // Negating a hole's distance makes its inside count as outside: with d = −5 and a hole
        // distance of −1 the result is 1.
        d = std::max(d, -loopSDF(q, s, e, t, origin, u, v));
    }
    // The cap term is negative between the planes. In the example above z = 4 gives max(−4, −6) =
    // −4 and z = 12 gives max(−12, 2) = 2.
    return LoftLoopDistance::joinSideAndCaps(d, std::max(-a, b), edgeRadius);
}

Float8 SDFLoftedPolygon::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    if (missingPlane_) return Float8(greatestFloat);
    const Float8 a =
        lanes(startNormal)
            .dot({xs - Float8(startOrigin.x()), ys - Float8(startOrigin.y()), zs - Float8(startOrigin.z())});
    const Float8 b =
        lanes(endNormal).dot({xs - Float8(endOrigin.x()), ys - Float8(endOrigin.y()), zs - Float8(endOrigin.z())});
    const Float8 gap = a - b;
    const Mask8 level = (gap > Float8(-1e-9f)) & (gap < Float8(1e-9f));
    // The division runs in every lane, level ones included; select then discards their quotient
    // and puts 0.5 in its place.
    const Float8 t = select(level, Float8(0.5f), min(max(a / gap, Float8(0.0f)), Float8(1.0f)));
    const float firstT = t[0];
    // One shared t lets all lanes use a single frame. Lanes past the same cap qualify too, since
    // clamping gives them the same t.
    const Float8 d = (t == Float8(firstT)).all() ? sharedSectionValue(xs, ys, zs, firstT)
                                                 : laneSectionsValue(xs, ys, zs, t);
    return LoftLoopDistance::joinSideAndCaps(d, max(-a, b), edgeRadius);
}

// Rotating startU along with the normal keeps the axes from spinning about it, and v follows from
// n × u. For normals (0, 0, 1) and (1, 0, 0), startU (1, 0, 0) and t = 0.5, n is about (0.707, 0,
// 0.707), u is (0.707, 0, −0.707) and v is (0, 1, 0).
LoftLoopDistance::SectionFrame SDFLoftedPolygon::frameAt(float t) const {
    const Eigen::Vector3f n = normalizeOrZ(startNormal + (endNormal - startNormal) * t);
    const Eigen::Vector3f u = rotate(startU, startNormal, n);
    return {startOrigin + (endOrigin - startOrigin) * t, u, n.cross(u)};
}

// The section at t in the one-point path's own frame, formed once for all lanes.
Float8 SDFLoftedPolygon::sharedSectionValue(Float8 xs, Float8 ys, Float8 zs, float t) const {
    const LoftLoopDistance::SharedSectionSweep sweep(xs, ys, zs, t, frameAt(t));
    Float8 d = sweep.distance(linearLoops_.front());
    // Starts at 1 because entry 0 is the outer loop; the maximum with the negated distance cuts
    // each hole as evaluate does.
    for (std::size_t k = 1; k < linearLoops_.size(); ++k) d = max(d, -sweep.distance(linearLoops_[k]));
    return d;
}

// Each lane in its own section, with the frame carried per lane.
Float8 SDFLoftedPolygon::laneSectionsValue(Float8 xs, Float8 ys, Float8 zs, Float8 t) const {
    const auto along = [&](const Eigen::Vector3f& from, const Eigen::Vector3f& to) {
        const Eigen::Vector3f delta = to - from;
        return Lanes3<Float8>{Float8(from.x()) + Float8(delta.x()) * t, Float8(from.y()) + Float8(delta.y()) * t,
                              Float8(from.z()) + Float8(delta.z()) * t};
    };
    const Lanes3<Float8> origin = along(startOrigin, endOrigin);
    // A blend of two different unit normals is shorter than one, so it must be normalised before
    // the axes are derived from it.
    const Lanes3<Float8> n = LoftLoopDistance::normalisedLanes(along(startNormal, endNormal));
    const auto axes = LoftLoopDistance::sectionAxes8(n, startNormal, startU);
    const Lanes3<Float8> w{xs - origin.x, ys - origin.y, zs - origin.z};
    const Float8 qx = w.dot(axes.u), qy = w.dot(axes.v);
    const auto distance = [&](const LoftLoopDistance::LinearLoop& loop) {
        // Concerns the outer entry, which is kept even when unusable; holes this short were
        // filtered out when the list was built.
        if (loop.count < 3) return Float8(greatestFloat);
        return LoftLoopDistance::polygonDistance(
            qx, qy, loop.count, [&](std::size_t i) { return loop.at(i, t, axes.u, axes.v); });
    };
    Float8 d = distance(linearLoops_.front());
    for (std::size_t k = 1; k < linearLoops_.size(); ++k) d = max(d, -distance(linearLoops_[k]));
    return d;
}

}  // namespace brenmoor
