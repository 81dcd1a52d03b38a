#pragma once

#include <optional>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/LoftLoopDistance.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/MeshQuality.hpp"

namespace brenmoor {

class Design;
class MultiLoftedBody;

// The field of a multi-lofted body: the solid through closed sections on two
// or more planes, in the body's order, closed by flat caps in the first and
// the last plane. Between consecutive sections every corresponding point, and
// the section plane's origin and normal, follow a cubic Catmull-Rom curve in
// Hermite form through the four nearest sections, with tangents scaled for
// uneven spacing. A point is measured in the section interpolated at its
// loft parameter. The fields are read as they are by the packers.
class SDFMultiLoftedPolygon final : public SDFEvaluable {
public:
    using Loop = std::vector<Eigen::Vector3f>;

    // The segment of a loft parameter and the local parameter within it.
    struct Location {
        int seg;
        float u;
    };

    // Never fails: fewer than two sections, a plane index the design does not
    // have (logged once), section lists shorter than the planes or sections
    // that do not come out of the correspondence with one point count give
    // an empty leaf (3.4028235e38 everywhere). No quality: the body's, else
    // the design's.
    SDFMultiLoftedPolygon(const MultiLoftedBody& body, const Design& design, std::optional<MeshQuality> quality,
                          float edgeRadius);

    float evaluate(const Eigen::Vector3f& p) const override;
    // One section formed once when the eight points share their loft
    // parameter (a mesher's row across a loft of parallel planes); one pass
    // over the loop, each lane in its own section, when they share a
    // segment; eight one-point evaluations when they straddle a section.
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    SDFBoundingBox boundingBox() const override { return {bboxMin, bboxMax}; }
    std::string_view typeName() const override { return "SDFMultiLoftedPolygon"; }
    static constexpr SDFKind sdfKind = SDFKind::multiLoftedPolygon;
    SDFKind kind() const override { return sdfKind; }

    Location locate(float s) const;
    // The Hermite curve from p1 (tangent (p2 − p0)·tA) to p2 (tangent
    // (p3 − p1)·tB) at t.
    static Eigen::Vector3f catmullRom4(const Eigen::Vector3f& p0, const Eigen::Vector3f& p1, const Eigen::Vector3f& p2,
                                       const Eigen::Vector3f& p3, float t, float tA, float tB);

    // The sections after orientation and correspondence; point k of each
    // corresponds to point k of the others.
    const std::vector<Loop> sectionsWorld;
    const std::vector<Eigen::Vector3f> sectionOrigins;
    // Unit normals, each turned to point along the loft.
    const std::vector<Eigen::Vector3f> sectionNormals;
    // 0 for the first section up to 1 for the last, strictly increasing.
    const std::vector<float> params;
    // Per segment, the factors of its start and end tangents.
    const std::vector<float> segTanA;
    const std::vector<float> segTanB;
    // The first section plane's first in-plane axis.
    const Eigen::Vector3f firstU;
    // Rounds the edges between the sides and the caps; 0 or less: sharp.
    const float edgeRadius;
    const Eigen::Vector3f bboxMin;
    const Eigen::Vector3f bboxMax;

    // Every field above, as the construction gathers them.
    struct Fields;

private:
    explicit SDFMultiLoftedPolygon(Fields fields);

    bool isEmpty() const;
    Eigen::Vector3f catmull(const std::vector<Eigen::Vector3f>& list, int seg, float t) const;
    Float8 scalarFallback(Float8 xs, Float8 ys, Float8 zs) const;
    // The section plane at the local parameter t of segment seg.
    LoftLoopDistance::SectionFrame frameAt(int seg, float t) const;

    // Sections of unequal point counts: no segment can be read whole.
    const bool unequalSections_;
    // Per segment, the loop's offsets from the section origin as cubics of
    // the local parameter, for eight points sharing a section; none for an
    // empty leaf.
    const std::vector<LoftLoopDistance::PolynomialLoop<3>> segmentLoops_;
};

}  // namespace brenmoor
