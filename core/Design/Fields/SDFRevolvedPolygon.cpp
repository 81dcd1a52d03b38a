/*
 * Evaluates a profile swept about an axis by reducing a world point to two numbers, its position
 * along the axis and its radius, and measuring those against a 2D polygon. buildRevolvedFields
 * maps the outline and holes into the same two coordinates, so build and query must agree on axis
 * origin and direction. A partial turn is then intersected with an angular wedge, sharply or with
 * a rounded edge. axisTolerance decides which family of 2D distance functions is used, and the
 * scalar, gradient and lane forms all follow that choice.
 */
#include "Design/Fields/SDFRevolvedPolygon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Geometry>

#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/LaneMath.hpp"
#include "Design/Fields/LeafProfiles.hpp"
#include "Design/Fields/PolygonSDFCache.hpp"
#include "Design/Fields/SDFPrimitives.hpp"

namespace brenmoor {

// When the sketch plane is not found, these defaults are what the leaf gets apart from the edge
// radius: no polygon and a zero-size box.
struct SDFRevolvedPolygon::Fields {
    Polygon2f polygon;
    std::vector<Polygon2f> holeProfiles;
    Eigen::Vector3f axisOrigin = Eigen::Vector3f::Zero();
    Eigen::Vector3f axisDir = Eigen::Vector3f::UnitZ();
    Eigen::Vector3f radialBase = Eigen::Vector3f::UnitX();
    Eigen::Vector3f tangentBase = Eigen::Vector3f::UnitY();
    float startAngle = 0;
    float endAngle = 6.283185f;
    bool isFullRevolution = true;
    float edgeRadius = 0;
    Eigen::Vector3f bboxMin = Eigen::Vector3f::Zero();
    Eigen::Vector3f bboxMax = Eigen::Vector3f::Zero();
    float axisTolerance = 0;
};

namespace {

using lane::pickMax;

// The outlines are flattened to points before they get here, so ProfileOutline is told that there
// are no curve segments.
const std::optional<std::vector<CurveSegment2D>> noRevolvedSegments;
const std::optional<std::vector<std::vector<CurveSegment2D>>> noRevolvedHoleSegments;

// A world point split into its position along the axis and its radial part.
struct AxisFrame {
    Eigen::Vector3f origin;
    Eigen::Vector3f dir;

    // This is a distance, and radial is perpendicular to the axis, just as long as dir has unit
    // length.
    float axial(const Eigen::Vector3f& w) const { return w.dot(dir); }
    Eigen::Vector3f radial(const Eigen::Vector3f& w) const { return w - axial(w) * dir; }
};

class ProfileMapping {
public:
    ProfileMapping(const Eigen::Matrix4f& s2w, const AxisFrame& axis) : s2w_(s2w), axis_(axis) {}

    // The sketch point in the world, relative to the axis origin.
    Eigen::Vector3f relative(const Eigen::Vector2d& p) const {
        const Eigen::Vector4f world =
            s2w_ * Eigen::Vector4f(static_cast<float>(p.x()), static_cast<float>(p.y()), 0, 1);
        return world.head<3>() - axis_.origin;
    }
    // The first coordinate is axial, the second the radius. For an axis along +Z through the
    // origin, the world point (3, 4, 7) becomes (7, 5). The radius is a norm and so not negative:
    // points on either side of the axis land on the same side of the profile.
    Eigen::Vector2f profilePoint(const Eigen::Vector2d& p) const {
        const Eigen::Vector3f w = relative(p);
        return {axis_.axial(w), axis_.radial(w).norm()};
    }
    Polygon2f profile(const LeafProfiles::Outline& outline) const {
        Polygon2f result;
        result.reserve(outline.size());
        for (const auto& p : outline) result.push_back(profilePoint(p));
        return result;
    }
    // Angle 0 points at the outline's farthest point from the axis (the first
    // of equal maxima); an outline on the axis takes a fixed perpendicular.
    Eigen::Vector3f radialBase(const LeafProfiles::Outline& outline) const {
        float farthest = 0;
        Eigen::Vector3f direction = Eigen::Vector3f::Zero();
        for (const auto& p : outline) {
            const Eigen::Vector3f rv = axis_.radial(relative(p));
            if (rv.norm() > farthest) {
                farthest = rv.norm();
                direction = rv;
            }
        }
        // The second projection removes what rounding has left along the axis, so that the base is
        // perpendicular to it. At or below the threshold the radial direction is too short to be
        // relied on.
        if (farthest > 1e-4f) return (direction - direction.dot(axis_.dir) * axis_.dir).normalized();
        // The helper must not be nearly parallel to the axis, or the cross product would shrink
        // towards zero. X serves unless the axis itself leans strongly along X, then Y does.
        const Eigen::Vector3f helper = std::fabs(axis_.dir.x()) < 0.9f ? Eigen::Vector3f(1, 0, 0)
                                                                       : Eigen::Vector3f(0, 1, 0);
        return axis_.dir.cross(helper).normalized();
    }

private:
    Eigen::Matrix4f s2w_;
    AxisFrame axis_;
};

// The box of the profile swept about the axis: its axial span, widened by
// the largest radius on every side. An outline without points has the
// zero-size box at the axis origin.
void computeRevolvedBox(SDFRevolvedPolygon::Fields& f) {
    if (f.polygon.empty()) {
        f.bboxMin = f.bboxMax = f.axisOrigin;
        return;
    }
    float minAxial = greatestFloat, maxAxial = -greatestFloat, maxRadius = 0;
    for (const auto& q : f.polygon) {
        minAxial = std::min(minAxial, q.x());
        maxAxial = std::max(maxAxial, q.x());
        maxRadius = std::max(maxRadius, q.y());
    }
    // Both axial ends are taken through min and max because the axis may point towards negative
    // coordinates. For axial 0 to 10 and radius 3 about +Z, the box runs from (−3, −3, −3) to (3,
    // 3, 13), which is wider than needed along the axis but still encloses the sweep.
    const Eigen::Vector3f e1 = f.axisOrigin + minAxial * f.axisDir, e2 = f.axisOrigin + maxAxial * f.axisDir;
    f.bboxMin = e1.cwiseMin(e2) - Eigen::Vector3f::Constant(maxRadius);
    f.bboxMax = e1.cwiseMax(e2) + Eigen::Vector3f::Constant(maxRadius);
}

// How near the axis a profile point counts as on it: a little above the
// rounding of the single-precision projection, in proportion to the
// profile's size. 0 when no edge of any loop lies that near.
float computeAxisTolerance(const SDFRevolvedPolygon::Fields& f) {
    // Starting at 1 keeps the tolerance from falling below 1e-5 for small profiles. An extent of
    // 200 gives 0.002.
    float extent = 1;
    for (const auto& q : f.polygon) extent = std::max({extent, std::fabs(q.x()), q.y()});
    const float tolerance = 1e-5f * extent;
    const auto touches = [&](const Polygon2f& loop) {
        if (loop.size() < 3) return false;
        // j starts at the last point, so the closing edge is tested too. Both ends of an edge must
        // be near the axis; a single vertex touching it does not count. Radii are not negative, so
        // no absolute value is needed.
        for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
            if (loop[i].y() <= tolerance && loop[j].y() <= tolerance) return true;
        }
        return false;
    };
    const bool onAxis = touches(f.polygon) || std::any_of(f.holeProfiles.begin(), f.holeProfiles.end(), touches);
    return onAxis ? tolerance : 0.0f;
}

// The axis must be settled before the mapping is made, because the mapping copies it. The
// tolerance and the box come last, as they read the finished polygons.
SDFRevolvedPolygon::Fields buildRevolvedFields(const RevolvedBody& body, const Design& design,
                                               std::optional<MeshQuality> requested, float edgeRadius) {
    SDFRevolvedPolygon::Fields f;
    f.edgeRadius = edgeRadius;
    const auto sketch2world = LeafProfiles::sketchToWorld(design, body.sourcePlaneIndex, "Revolve", body.name());
    if (!sketch2world) return f;
    const Eigen::Matrix4f s2w = toFloat4x4(*sketch2world);
    const double sagitta =
        MeshQualities::maxSagitta(LeafProfiles::resolvedQuality(requested, body.meshQuality(), design));

    const auto world = [&](const Eigen::Vector2d& p) {
        return Eigen::Vector3f(
            (s2w * Eigen::Vector4f(static_cast<float>(p.x()), static_cast<float>(p.y()), 0, 1)).head<3>());
    };
    const Eigen::Vector3f a0 = world(body.axisPoint1), a1 = world(body.axisPoint2);
    f.axisOrigin = a0;
    // Two axis points that practically coincide give no direction, so world Z is used rather than
    // dividing by a tiny length.
    f.axisDir = (a1 - a0).norm() > 1e-8f ? Eigen::Vector3f((a1 - a0) / (a1 - a0).norm()) : Eigen::Vector3f(0, 0, 1);
    const ProfileMapping mapping(s2w, AxisFrame{f.axisOrigin, f.axisDir});

    const auto outline = LeafProfiles::flattenedOutline(body.boundary, body.curvedBoundary, sagitta);
    // The angular zero comes from the outer outline alone; holes have no say in it.
    f.radialBase = mapping.radialBase(outline);
    f.polygon = mapping.profile(outline);
    for (const auto& hole : LeafProfiles::flattenedHoles(body.holes, body.curvedHoles, sagitta)) {
        f.holeProfiles.push_back(mapping.profile(hole));
    }

    // Angles as scripts give them: a negative angle sweeps from it up to 0,
    // a whole turn or more (within rounding of the degrees) is a full
    // revolution, and no angle at all sweeps nothing.
    const float angle = static_cast<float>(body.angle(design));
    const float radians = angle * singlePi / 180.0f;
    // The start stays at or below the end: −90 degrees gives −π/2 to 0, and 90 gives 0 to π/2.
    // wedge relies on this order when it compares the sweep with a half turn.
    f.startAngle = angle < 0 ? radians : 0.0f;
    f.endAngle = angle < 0 ? 0.0f : radians;
    f.isFullRevolution = std::fabs(angle) >= 359.99f;
    // Clearing happens before the tolerance and the box are computed, so a zero angle ends with
    // tolerance 0 and a point-sized box at the axis origin.
    if (angle == 0) {
        f.polygon.clear();
        f.holeProfiles.clear();
    }
    // The order of the cross product makes angles grow counter-clockwise about axisDir. Both
    // factors are perpendicular unit vectors, so the result is one too.
    f.tangentBase = f.axisDir.cross(f.radialBase);
    f.axisTolerance = computeAxisTolerance(f);
    computeRevolvedBox(f);
    return f;
}

}  // namespace

SDFRevolvedPolygon::SDFRevolvedPolygon(const RevolvedBody& body, const Design& design,
                                       std::optional<MeshQuality> quality, float edgeRadius)
    : SDFRevolvedPolygon(buildRevolvedFields(body, design, quality, edgeRadius)) {}

// The sines and cosines of the two end angles are fixed for the leaf and computed once here,
// because wedge needs them for each point.
SDFRevolvedPolygon::SDFRevolvedPolygon(Fields f)
    : polygon(std::move(f.polygon)), holeProfiles(std::move(f.holeProfiles)), axisOrigin(f.axisOrigin),
      axisDir(f.axisDir), radialBase(f.radialBase), tangentBase(f.tangentBase), startAngle(f.startAngle),
      endAngle(f.endAngle), isFullRevolution(f.isFullRevolution), edgeRadius(f.edgeRadius), bboxMin(f.bboxMin),
      bboxMax(f.bboxMax), axisTolerance(f.axisTolerance), startSin_(std::sin(f.startAngle)),
      startCos_(std::cos(f.startAngle)), endSin_(std::sin(f.endAngle)), endCos_(std::cos(f.endAngle)) {}

SDFRevolvedPolygon::Wedge SDFRevolvedPolygon::wedge(const Eigen::Vector3f& radial) const {
    const float u = radial.dot(radialBase), v = radial.dot(tangentBase);
    // Both faces are signed distances to planes through the axis, negative on the swept side. For
    // a sweep from 0 to 90 degrees and a point at u = 2, v = 3, the start face gives −3 and the
    // end face −2; the larger, −2, says the point is inside and 2 away from the end face.
    const float startFace = startSin_ * u - startCos_ * v;
    const float endFace = endCos_ * v - endSin_ * u;
    // These use the same coefficients as the distances above, so the normals are their gradients
    // and must change together with them.
    const Eigen::Vector3f startNormal = startSin_ * radialBase - startCos_ * tangentBase;
    const Eigen::Vector3f endNormal = endCos_ * tangentBase - endSin_ * radialBase;
    // Up to a half turn the wedge is where both half-spaces hold; beyond it,
    // where either does.
    if (endAngle - startAngle <= singlePi) {
        return endFace >= startFace ? Wedge{endFace, endNormal} : Wedge{startFace, startNormal};
    }
    return endFace <= startFace ? Wedge{endFace, endNormal} : Wedge{startFace, startNormal};
}

float SDFRevolvedPolygon::profileDistance(const Eigen::Vector2f& q) const {
    // A zero tolerance means that no edge runs along the axis, and the ordinary outline distance
    // applies. The other two profile functions make the same choice and have to stay in line with
    // this one.
    if (!(axisTolerance > 0)) {
        return ProfileOutline{polygon, noRevolvedSegments, holeProfiles, noRevolvedHoleSegments}.signedDistance(q);
    }
    float d = signedDistanceOffAxis(q, polygon, axisTolerance);
    // A hole is subtracted by intersecting with its complement, hence the negated distance and the
    // maximum.
    for (const auto& hole : holeProfiles) d = pickMax(d, -signedDistanceOffAxis(q, hole, axisTolerance));
    return d;
}

PolygonDistanceGradient SDFRevolvedPolygon::profileDistanceWithGradient(const Eigen::Vector2f& q) const {
    if (!(axisTolerance > 0)) {
        return ProfileOutline{polygon, noRevolvedSegments, holeProfiles, noRevolvedHoleSegments}
            .signedDistanceWithGradient(q);
    }
    PolygonDistanceGradient result = signedDistanceOffAxisWithGradient(q, polygon, axisTolerance);
    for (const auto& hole : holeProfiles) {
        const PolygonDistanceGradient h = signedDistanceOffAxisWithGradient(q, hole, axisTolerance);
        // Negating the hole's distance also turns its gradient round. On a tie the earlier result
        // is kept.
        if (-h.distance > result.distance) result = {-h.distance, -h.gradient};
    }
    return result;
}

Float8 SDFRevolvedPolygon::profileDistance8(Float8 axial, Float8 radius) const {
    if (!(axisTolerance > 0)) {
        return ProfileOutline{polygon, noRevolvedSegments, holeProfiles, noRevolvedHoleSegments}.signedDistance8(
            axial, radius);
    }
    Float8 d = signedDistanceOffAxis8(axial, radius, polygon, axisTolerance);
    for (const auto& hole : holeProfiles) d = max(d, -signedDistanceOffAxis8(axial, radius, hole, axisTolerance));
    return d;
}

float SDFRevolvedPolygon::evaluate(const Eigen::Vector3f& p) const {
    const AxisFrame axis{axisOrigin, axisDir};
    const Eigen::Vector3f w = p - axisOrigin;
    const Eigen::Vector3f radial = axis.radial(w);
    // The order axial, then radius must match the one profilePoint gives the polygon.
    const float d = profileDistance({axis.axial(w), radial.norm()});
    if (isFullRevolution) return d;
    const float wd = wedge(radial).distance;
    return edgeRadius > 0 ? sdfSmoothMax(d, wd, edgeRadius) : pickMax(d, wd);
}

SDFValueGradient SDFRevolvedPolygon::evaluateWithGradient(const Eigen::Vector3f& p) const {
    const AxisFrame axis{axisOrigin, axisDir};
    const Eigen::Vector3f w = p - axisOrigin;
    const Eigen::Vector3f radial = axis.radial(w);
    const float r = radial.norm();
    const PolygonDistanceGradient q = profileDistanceWithGradient({axis.axial(w), r});
    // On the axis the radial part has no direction to normalise, so radialBase stands in for it.
    const Eigen::Vector3f outward = r > 1e-6f ? Eigen::Vector3f(radial / r) : radialBase;
    // Carries the 2D gradient back to the world: its first component acts along the axis, its
    // second along the outward radius.
    const Eigen::Vector3f profileGradient = q.gradient.x() * axisDir + q.gradient.y() * outward;
    const float d = q.distance;
    if (isFullRevolution) return {d, unitGradient(profileGradient)};

    const Wedge face = wedge(radial);
    const float wd = face.distance;
    const float k = edgeRadius;
    // Without rounding the larger distance wins and supplies the gradient, the profile being
    // preferred on a tie.
    if (!(k > 0)) return {pickMax(d, wd), unitGradient(d >= wd ? profileGradient : face.gradient)};
    // These are the two legs under the root in the smooth maximum, so the formula has to follow
    // sdfSmoothMax. While a leg is positive, the term outside the root is the constant −k and the
    // gradient is that of the root alone.
    const float sa = pickMax(wd + k, 0.0f), sb = pickMax(d + k, 0.0f);
    const float length = std::sqrt(sa * sa + sb * sb);
    // A zero length means both distances are at least k inside. The smooth maximum is then the
    // plain one, and the gradient comes from the larger distance.
    const Eigen::Vector3f g = length > 1e-10f ? Eigen::Vector3f((sa * face.gradient + sb * profileGradient) / length)
                                              : (wd > d ? face.gradient : profileGradient);
    return {sdfSmoothMax(d, wd, k), unitGradient(g)};
}

Float8 SDFRevolvedPolygon::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    // The lane code below has no wedge step, so a partial turn is left to the base class.
    if (!isFullRevolution) return SDFEvaluable::evaluate8(xs, ys, zs);
    const Float8 wx = xs - Float8(axisOrigin.x()), wy = ys - Float8(axisOrigin.y()), wz = zs - Float8(axisOrigin.z());
    const Float8 axial = wx * Float8(axisDir.x()) + wy * Float8(axisDir.y()) + wz * Float8(axisDir.z());
    // Mirrors AxisFrame::radial component by component: the axial part is taken off before the
    // radius is measured.
    const Float8 rx = wx - axial * Float8(axisDir.x()), ry = wy - axial * Float8(axisDir.y()),
                 rz = wz - axial * Float8(axisDir.z());
    const Float8 r = sqrt(rx * rx + ry * ry + rz * rz);
    return profileDistance8(axial, r);
}

}  // namespace brenmoor
