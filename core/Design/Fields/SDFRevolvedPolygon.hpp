#pragma once

#include <optional>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/PolygonDistance.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/MeshQuality.hpp"

namespace brenmoor {

class Design;
class RevolvedBody;

// The field of a revolved body: a sketch profile (outline minus holes) swept
// about an axis of its plane, a full turn or a wedge, with the edges between
// the swept surface and a wedge's end faces optionally rounded. The profile is
// stored once in axis coordinates, so an evaluation is one projection and
// one 2D polygon distance per loop. The fields are read as they are by the
// exact revolution mesher, sections and packers.
//
// Angles grow from radialBase towards tangentBase (right-handed about
// axisDir); a point at distance r from the axis and angle θ has the radial
// part r·(cos θ·radialBase + sin θ·tangentBase).
class SDFRevolvedPolygon final : public SDFEvaluable {
public:
    // Never fails; a plane index the design does not have logs a warning and
    // gives a leaf that is outside everywhere, as does an angle of 0. No
    // quality: the body's, else the design's.
    SDFRevolvedPolygon(const RevolvedBody& body, const Design& design, std::optional<MeshQuality> quality,
                       float edgeRadius);

    float evaluate(const Eigen::Vector3f& p) const override;
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override;
    // Vectorised for a full turn; a wedge evaluates its eight points one by one.
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    SDFBoundingBox boundingBox() const override { return {bboxMin, bboxMax}; }
    std::string_view typeName() const override { return "SDFRevolvedPolygon"; }
    static constexpr SDFKind sdfKind = SDFKind::revolvedPolygon;
    SDFKind kind() const override { return sdfKind; }

    // The outline in profile coordinates: x along the axis from axisOrigin
    // (signed), y the distance from the axis (never negative).
    const Polygon2f polygon;
    // One profile per hole of the body, in the body's order; may be empty.
    const std::vector<Polygon2f> holeProfiles;
    const Eigen::Vector3f axisOrigin;
    // Unit axis direction, from the axis's first point to its second.
    const Eigen::Vector3f axisDir;
    // Unit direction of angle 0, towards the profile's farthest point.
    const Eigen::Vector3f radialBase;
    // axisDir × radialBase: the direction of a quarter turn.
    const Eigen::Vector3f tangentBase;
    // The sweep in radians, from startAngle up to endAngle: from 0 to the
    // body's angle, or from a negative angle up to 0.
    const float startAngle;
    const float endAngle;
    const bool isFullRevolution;
    // Rounds the edges between the swept surface and a wedge's end faces;
    // 0 or less: sharp.
    const float edgeRadius;
    const Eigen::Vector3f bboxMin;
    const Eigen::Vector3f bboxMax;
    // An edge of the outline or of a hole that lies on the axis (both ends
    // within this of it) sweeps no surface, only the axis inside the body, so
    // the distance is not measured to it. 0 when no edge lies on the axis:
    // every edge is measured.
    const float axisTolerance;

    // Every field above, as the construction gathers them.
    struct Fields;

private:
    explicit SDFRevolvedPolygon(Fields fields);

    // The wedge's distance (positive outside the swept angles) and the
    // gradient of the end face that decides it.
    struct Wedge {
        float distance;
        Eigen::Vector3f gradient;
    };
    Wedge wedge(const Eigen::Vector3f& radial) const;
    // The profile's signed distance at q = (axial, radius), the holes
    // subtracted.
    float profileDistance(const Eigen::Vector2f& q) const;
    PolygonDistanceGradient profileDistanceWithGradient(const Eigen::Vector2f& q) const;
    Float8 profileDistance8(Float8 axial, Float8 radius) const;

    // Sines and cosines of the two sweep angles, taken once.
    float startSin_, startCos_, endSin_, endCos_;
};

}  // namespace brenmoor
