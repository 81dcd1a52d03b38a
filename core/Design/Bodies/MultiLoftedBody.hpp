/*
 * Stores a loft through several sections as lists of plane indices, outlines and optional curved
 * outlines, kept in the order given to create(). The body owns these lists, and makeSDF() hands
 * the whole body to the field it builds.
 */
#pragma once

#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BodyRegionRecipe.hpp"
#include "Design/Bodies/BoundarySegment.hpp"

namespace brenmoor {

// A loft through regions on several planes, in order; sections have no holes.
class MultiLoftedBody : public BodyWithTopology {
public:
    using Polygon = std::vector<Eigen::Vector2d>;

    // The lists are taken by value and moved through, so a caller passing temporaries pays for no
    // copy of the outlines.
    static std::shared_ptr<MultiLoftedBody> create(
        Uuid id, std::string name, std::vector<int> sectionPlaneIndices, std::vector<Polygon> sectionBoundaries,
        std::vector<std::optional<std::vector<BoundarySegment>>> sectionCurvedBoundaries) {
        return std::shared_ptr<MultiLoftedBody>(new MultiLoftedBody(id, std::move(name), std::move(sectionPlaneIndices),
                                                                    std::move(sectionBoundaries),
                                                                    std::move(sectionCurvedBoundaries)));
    }

    std::string kindLabel() const override { return "Multi-Loft"; }
    static constexpr BodyKind bodyKind = BodyKind::multiLofted;
    BodyKind kind() const override { return bodyKind; }
    std::shared_ptr<const SDFEvaluable> makeSDF(const Design& design) const override;

    std::vector<int> sectionPlaneIndices;
    std::vector<Polygon> sectionBoundaries;
    // The optional sits on each entry, not on the whole list, so sections with and without curved
    // pieces can be mixed.
    std::vector<std::optional<std::vector<BoundarySegment>>> sectionCurvedBoundaries;
    double edgeRadius = 0;
    std::int64_t parametricSignature = 0;

protected:
    // The parameters share the members' names: inside the parentheses of an initialiser the name
    // means the parameter. Code added to the constructor's body would see the emptied parameter
    // unless it wrote this->.
    MultiLoftedBody(Uuid id, std::string name, std::vector<int> sectionPlaneIndices,
                    std::vector<Polygon> sectionBoundaries,
                    std::vector<std::optional<std::vector<BoundarySegment>>> sectionCurvedBoundaries)
        : BodyWithTopology(id, std::move(name)), sectionPlaneIndices(std::move(sectionPlaneIndices)),
          sectionBoundaries(std::move(sectionBoundaries)), sectionCurvedBoundaries(std::move(sectionCurvedBoundaries)) {
    }
};

}  // namespace brenmoor
