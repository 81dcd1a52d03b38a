/*
 * Holds a loft as two matching sets of data, one per side, each a plane index with an outline,
 * optional curved pieces and optional holes. create() takes one SketchProfile per side and moves
 * its contents into the body, so the body owns its geometry. makeSDF() and
 * updateTopologyPositions() then work from these members and the design passed in.
 */
#pragma once

#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BodyRegionRecipe.hpp"
#include "Design/Bodies/BoundarySegment.hpp"
#include "Design/Bodies/SketchProfile.hpp"

namespace brenmoor {

// A loft from a region on a start plane to a region on an end plane.
class LoftedBody : public BodyWithTopology {
public:
    using Polygon = std::vector<Eigen::Vector2d>;
    using Curve = std::vector<BoundarySegment>;

    // The constructor is protected, so std::make_shared could not reach it; the object is made
    // with new and owned at once.
    static std::shared_ptr<LoftedBody> create(Uuid id, std::string name, SketchProfile start, SketchProfile end) {
        return std::shared_ptr<LoftedBody>(new LoftedBody(id, std::move(name), std::move(start), std::move(end)));
    }

    std::string kindLabel() const override { return "Loft"; }
    static constexpr BodyKind bodyKind = BodyKind::lofted;
    BodyKind kind() const override { return bodyKind; }
    std::shared_ptr<const SDFEvaluable> makeSDF(const Design& design) const override;
    // Puts the end profile's points back onto the (possibly moved) end plane.
    void updateTopologyPositions(Design& design) override;

    int startPlaneIndex;
    Polygon startBoundary;
    std::optional<Curve> startCurvedBoundary;
    std::optional<std::vector<Polygon>> startHoles;
    std::optional<std::vector<Curve>> startCurvedHoles;
    int endPlaneIndex;
    Polygon endBoundary;
    std::optional<Curve> endCurvedBoundary;
    std::optional<std::vector<Polygon>> endHoles;
    std::optional<std::vector<Curve>> endCurvedHoles;
    double edgeRadius = 0;
    // The recipes of the regions that make up each side.
    std::vector<BodyRegionRecipe> startRegionRecipes;
    std::vector<BodyRegionRecipe> endRegionRecipes;
    std::int64_t parametricSignature = 0;

protected:
    // Members are initialised in declaration order, and the comma operator runs checkInvariants()
    // on each profile before its vectors are moved out. Declaring an outline or hole member ahead
    // of its side's plane index would let the check see a profile already emptied.
    LoftedBody(Uuid id, std::string name, SketchProfile start, SketchProfile end)
        : BodyWithTopology(id, std::move(name)), startPlaneIndex((start.checkInvariants(), start.planeIndex)),
          startBoundary(std::move(start.boundary)), startCurvedBoundary(std::move(start.curvedBoundary)),
          startHoles(std::move(start.holes)), startCurvedHoles(std::move(start.curvedHoles)),
          endPlaneIndex((end.checkInvariants(), end.planeIndex)), endBoundary(std::move(end.boundary)),
          endCurvedBoundary(std::move(end.curvedBoundary)), endHoles(std::move(end.holes)),
          endCurvedHoles(std::move(end.curvedHoles)) {}
};

}  // namespace brenmoor
