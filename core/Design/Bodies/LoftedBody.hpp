#pragma once

#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BodyRegionRecipe.hpp"
#include "Sketch/AreaDetection/BoundarySegment.hpp"

namespace brenmoor {

// A loft from a region on a start plane to a region on an end plane.
class LoftedBody : public BodyWithTopology {
public:
    using Polygon = std::vector<Eigen::Vector2d>;
    using Curve = std::vector<BoundarySegment>;

    static std::shared_ptr<LoftedBody> create(Uuid id, std::string name, int startPlaneIndex, Polygon startBoundary,
                                              std::optional<Curve> startCurvedBoundary,
                                              std::optional<std::vector<Polygon>> startHoles,
                                              std::optional<std::vector<Curve>> startCurvedHoles, int endPlaneIndex,
                                              Polygon endBoundary, std::optional<Curve> endCurvedBoundary,
                                              std::optional<std::vector<Polygon>> endHoles,
                                              std::optional<std::vector<Curve>> endCurvedHoles) {
        return std::shared_ptr<LoftedBody>(new LoftedBody(
            id, std::move(name), startPlaneIndex, std::move(startBoundary), std::move(startCurvedBoundary),
            std::move(startHoles), std::move(startCurvedHoles), endPlaneIndex, std::move(endBoundary),
            std::move(endCurvedBoundary), std::move(endHoles), std::move(endCurvedHoles)));
    }

    std::string kindLabel() const override { return "Loft"; }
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
    LoftedBody(Uuid id, std::string name, int startPlaneIndex, Polygon startBoundary,
               std::optional<Curve> startCurvedBoundary, std::optional<std::vector<Polygon>> startHoles,
               std::optional<std::vector<Curve>> startCurvedHoles, int endPlaneIndex, Polygon endBoundary,
               std::optional<Curve> endCurvedBoundary, std::optional<std::vector<Polygon>> endHoles,
               std::optional<std::vector<Curve>> endCurvedHoles)
        : BodyWithTopology(id, std::move(name)), startPlaneIndex(startPlaneIndex),
          startBoundary(std::move(startBoundary)), startCurvedBoundary(std::move(startCurvedBoundary)),
          startHoles(std::move(startHoles)), startCurvedHoles(std::move(startCurvedHoles)),
          endPlaneIndex(endPlaneIndex), endBoundary(std::move(endBoundary)),
          endCurvedBoundary(std::move(endCurvedBoundary)), endHoles(std::move(endHoles)),
          endCurvedHoles(std::move(endCurvedHoles)) {}
};

}  // namespace brenmoor
