#pragma once

#include <optional>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/LoftLoopDistance.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/MeshQuality.hpp"

namespace brenmoor {

class Design;
class LoftedBody;
struct BoundarySegment;

// The field of a lofted body: the solid between an outer profile on a start
// plane and one on an end plane, minus paired holes, its sides ruled by
// straight lines joining corresponding points, closed by flat caps in the two
// planes. Both profiles are stored resampled to one point count, aligned point
// for point and in world space, so evaluation never reads the design. A point
// is measured in the section at its fraction t of the way between the planes
// against the loop interpolated there. The fields are read as they are by the
// topology scene and the packers.
class SDFLoftedPolygon final : public SDFEvaluable {
public:
    using PlanePoints = std::vector<Eigen::Vector2d>;
    using Loop = std::vector<Eigen::Vector3f>;

    // Never fails: what cannot form a shape evaluates as outside everywhere.
    // A plane index the design does not have logs a warning and gives an
    // empty leaf (3.4028235e38 everywhere). No quality: the body's, else the
    // design's.
    SDFLoftedPolygon(const LoftedBody& body, const Design& design, std::optional<MeshQuality> quality,
                     float edgeRadius);

    float evaluate(const Eigen::Vector3f& p) const override;
    // Eight points at one fraction between the planes (a mesher's row
    // across a loft between parallel planes) share one section, formed once;
    // otherwise every lane has its own.
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    SDFBoundingBox boundingBox() const override { return {bboxMin, bboxMax}; }
    std::string_view typeName() const override { return "SDFLoftedPolygon"; }
    static constexpr SDFKind sdfKind = SDFKind::loftedPolygon;
    SDFKind kind() const override { return sdfKind; }

    // The outer loops after orientation and correspondence, one length;
    // point i of one corresponds to point i of the other.
    const Loop startWorld;
    const Loop endWorld;
    // The paired holes, index for index; each pair has one length.
    const std::vector<Loop> startHolesWorld;
    const std::vector<Loop> endHolesWorld;
    const Eigen::Vector3f startOrigin;
    const Eigen::Vector3f endOrigin;
    // Both unit normals point from the start plane towards the end plane.
    const Eigen::Vector3f startNormal;
    const Eigen::Vector3f endNormal;
    // The start plane's first in-plane axis.
    const Eigen::Vector3f startU;
    // Rounds the edges between the sides and the caps; 0 or less: sharp.
    const float edgeRadius;
    const Eigen::Vector3f bboxMin;
    const Eigen::Vector3f bboxMax;

    // The curves flattened when there are any, else the stored points.
    static PlanePoints discretizedLoop(const std::optional<std::vector<BoundarySegment>>& curved,
                                       const PlanePoints& fallback, double sagitta);
    // One outline per polygon hole.
    static std::vector<PlanePoints> discretizedHoles(
        const std::optional<std::vector<std::vector<BoundarySegment>>>& curved,
        const std::optional<std::vector<PlanePoints>>& fallback, double sagitta);
    // Greedy nearest-centroid matching in start-index order; among equal
    // distances the lower end index wins; unmatched holes get no pair.
    static std::vector<std::pair<int, int>> pairHoles(const std::vector<PlanePoints>& startHoles,
                                                      const std::vector<PlanePoints>& endHoles,
                                                      const Eigen::Matrix4f& startMatrix,
                                                      const Eigen::Matrix4f& endMatrix);
    static Eigen::Vector3f toWorld(const Eigen::Vector2d& point, const Eigen::Matrix4f& matrix);
    // The average of the loop's world points; the origin for an empty loop.
    static Eigen::Vector3f centroidWorld(const PlanePoints& loop, const Eigen::Matrix4f& matrix);
    // Unit length, or (0, 0, 1) for a vector of length at most 1e-8.
    static Eigen::Vector3f normalizeOrZ(const Eigen::Vector3f& v);
    // Rodrigues' rotation of v carrying the unit direction `from` onto `to`;
    // opposite directions negate v.
    static Eigen::Vector3f rotate(const Eigen::Vector3f& v, const Eigen::Vector3f& from, const Eigen::Vector3f& to);
    // The signed distance from q to the loop start·(1 − t) + end·t, measured
    // in the section plane through origin with axes u and v; 3.4028235e38
    // for a loop of fewer than three points or sides of unequal lengths.
    static float loopSDF(const Eigen::Vector2f& q, const Loop& start, const Loop& end, float t,
                         const Eigen::Vector3f& origin, const Eigen::Vector3f& u, const Eigen::Vector3f& v);

    // Every field above, as the construction gathers them.
    struct Fields;

private:
    explicit SDFLoftedPolygon(Fields fields);

    // A plane the design does not have: 3.4028235e38 in every form.
    const bool missingPlane_;
    // The outer loop, then each paired hole of at least three points, as the
    // eight-lane path reads them.
    const std::vector<LoftLoopDistance::LinearLoop> linearLoops_;

    // The section plane at the fraction t.
    LoftLoopDistance::SectionFrame frameAt(float t) const;
    Float8 sharedSectionValue(Float8 xs, Float8 ys, Float8 zs, float t) const;
    Float8 laneSectionsValue(Float8 xs, Float8 ys, Float8 zs, Float8 t) const;
};

}  // namespace brenmoor
