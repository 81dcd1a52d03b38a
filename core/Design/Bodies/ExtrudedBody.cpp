/*
 * Derives the measures of an extrusion (distance, twist rate, draft offset, centroid) from its
 * stored settings and the design's variables, and uses them to move the body's topology points.
 * For a height z the stored profile is first drafted, then turned about the twist centre, then
 * placed in space by the source plane's matrix. updateTopologyPositions does this for each end of
 * the outline and of the holes, reading the current distance anew on each call.
 */
#include "Design/Bodies/ExtrudedBody.hpp"

#include <cmath>

#include "Design/Design.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"

namespace brenmoor {

std::shared_ptr<const SDFEvaluable> ExtrudedBody::makeSDF(const Design& design) const {
    return std::make_shared<const SDFExtrudedPolygon>(*this, design, std::nullopt, static_cast<float>(edgeRadius));
}

double ExtrudedBody::distance(const Design& design) const {
    return design.variables().variableValue(refDistance).value_or(0.0);
}

double ExtrudedBody::twistRateRadians(const Design& design) const {
    if (twistDegrees == 0) return 0;
    double d = distance(design);
    // Guards the division below: an extrusion of almost no length has no meaningful rate.
    if (std::fabs(d) <= 1e-9) return 0;
    // A negative extrusion runs towards falling z, so the rate changes sign to keep the total
    // turn. With offset 0, distance 10 and twist 90°, the far end at z = -10 still turns by +90°.
    if (direction == ExtrusionDirection::negative) d = -d;
    return twistDegrees * M_PI / 180.0 / d;
}

Eigen::Vector2d ExtrudedBody::resolvedTwistCenter(const Design&) const {
    return twistCenter ? *twistCenter : polygonCentroid(boundary);
}

double ExtrudedBody::draftTangent() const {
    if (draftDegrees == 0) return 0;
    return std::tan(draftDegrees * M_PI / 180.0);
}

// With offset 2 and a draft of 5°, both z = 12 and z = -8 are 10 from the base and give about
// 0.875. A negative draft gives a negative offset.
double ExtrudedBody::draftLateralOffset(double localZ) const {
    if (draftDegrees == 0) return 0;
    // The body lies on one side of its base (both for a symmetric one), the
    // side a negative distance turns: the height is the distance from it.
    return std::fabs(localZ - offset) * draftTangent();
}

Eigen::Vector2d ExtrudedBody::polygonCentroid(const Polygon& points) {
    const std::size_t n = points.size();
    if (n == 0) return Eigen::Vector2d::Zero();
    Eigen::Vector2d average = Eigen::Vector2d::Zero();
    for (const auto& p : points) average += p;
    average /= static_cast<double>(n);
    if (n < 3) return average;
    double sum = 0, cx = 0, cy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % n];
        // Shoelace term of one edge; the modulo closes the polygon. For the unit square the terms
        // add up to 2, so the area is 1 and cx = 3 / 6 = 0.5. Clockwise points flip the sign of
        // sums and area alike, so the result does not depend on winding.
        const double c = a.x() * b.y() - b.x() * a.y();
        sum += c;
        cx += (a.x() + b.x()) * c;
        cy += (a.y() + b.y()) * c;
    }
    const double area = sum / 2;
    // Collinear or self-cancelling outlines have no usable area to divide by.
    if (std::fabs(area) <= 1e-12) return average;
    return {cx / (6 * area), cy / (6 * area)};
}

}  // namespace brenmoor

namespace brenmoor {

namespace {
using Points2D = BodyTopology::Points2D;

Eigen::Vector3d placed(const Eigen::Matrix4d& s2w, const Eigen::Vector2d& p, double z) {
    // The fourth component 1 makes the matrix's translation apply.
    return (s2w * Eigen::Vector4d(p.x(), p.y(), z, 1)).head<3>();
}

// The profile turned counter-clockwise about c by phi, placed at height z.
std::vector<Eigen::Vector3d> twistedAt(const Points2D& profile, const Eigen::Vector2d& c, double phi, double z,
                                       const Eigen::Matrix4d& s2w) {
    const double cs = std::cos(phi), sn = std::sin(phi);
    std::vector<Eigen::Vector3d> out;
    out.reserve(profile.size());
    for (const auto& q : profile) {
        const Eigen::Vector2d d = q - c;
        const Eigen::Vector2d turned =
            phi == 0 ? q : Eigen::Vector2d(c.x() + cs * d.x() - sn * d.y(), c.y() + sn * d.x() + cs * d.y());
        out.push_back(placed(s2w, turned, z));
    }
    return out;
}
}  // namespace

void ExtrudedBody::updateTopologyPositions(Design& design) {
    const auto s2w = topologyUpdateFrame(design, sourcePlaneIndex, "source plane");
    // Without a frame nothing is moved and the points keep their positions.
    if (!s2w) return;
    const BodyTopology& topo = *topology();
    const double d = distance(design);
    const double rate = twistRateRadians(design);
    const Eigen::Vector2d c = resolvedTwistCenter(design);

    auto outerAt = [&](double z) {
        return twistedAt(
            BodyTopology::draftedProfile(topo.baseVertices2D, draftLateralOffset(z), true), c, rate * z, z, *s2w);
    };
    // Holes shrink where the outline grows.
    auto holeAt = [&](const HoleTopology& hole, double z) {
        const double lateral = draftLateralOffset(z);
        Points2D profile = hole.baseVertices2D;
        if (lateral != 0) {
            const auto miters = BodyTopology::draftMiterVectors(profile, false);
            // Miters are applied by index, one per vertex; when the counts differ the hole keeps
            // its undrafted profile.
            if (miters.size() == profile.size()) profile = BodyTopology::applyDraft(profile, miters, lateral);
        }
        return twistedAt(profile, c, rate * z, z, *s2w);
    };

    const bool symmetric = direction == ExtrusionDirection::symmetric;
    // With offset 2 and distance 10 the far end lies at 12 for positive, -8 for negative and 7 for
    // symmetric, whose other end is at -3.
    const double zFar = symmetric ? offset + d * 0.5
                                  : (direction == ExtrusionDirection::negative ? offset - d : offset + d);
    const double zNeg = offset - d * 0.5;
    BodyTopology::movePoints(topo.farEndPoints, outerAt(zFar), design);
    if (symmetric && topo.negativeEndPoints) BodyTopology::movePoints(*topo.negativeEndPoints, outerAt(zNeg), design);
    // At z = offset the draft offset is 0, so the base keeps the stored outline's size.
    if (!symmetric && topo.baseEndPoints) BodyTopology::movePoints(*topo.baseEndPoints, outerAt(offset), design);
    if (!topo.holeTopologies) return;
    for (const auto& hole : *topo.holeTopologies) {
        BodyTopology::movePoints(hole.farEndPoints, holeAt(hole, zFar), design);
        if (symmetric && hole.negativeEndPoints)
            BodyTopology::movePoints(*hole.negativeEndPoints, holeAt(hole, zNeg), design);
    }
}

}  // namespace brenmoor
