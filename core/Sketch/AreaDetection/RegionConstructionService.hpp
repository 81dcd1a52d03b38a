#pragma once

#include <memory>
#include <set>
#include <vector>

#include "Sketch/AreaDetection/DetectedArea.hpp"

namespace brenmoor {

class AreaBoundaryResolutionService;

// The faces bounded only by a given set of elements are the natural pieces of
// a region that those elements once bounded as one face: a later line may
// have cut it. This service merges exactly those faces, group by connected
// group, into candidate regions. Keeps nothing between calls.
class RegionConstructionService {
public:
    explicit RegionConstructionService(
        std::shared_ptr<const AreaBoundaryResolutionService> areaBoundaryResolutionService);

    // The merges, in group order, of the connected groups of two or more
    // faces whose outline elements are all allowed (faces nested in another
    // such face are left out); a merge must have a closed outline. Single
    // faces give nothing: they are candidates on their own. The allowed
    // elements are ascending, each once.
    std::vector<DetectedArea> mergedSubsetCandidates(const std::vector<DetectedArea>& detectedAreas,
                                                     const std::vector<ObjectId>& allowedIDs) const;

    // Whether every outline element of the face is allowed (ascending, each
    // once); never for a face without outline elements.
    static bool boundedOnlyBy(const DetectedArea& area, const std::vector<ObjectId>& allowedIDs);

    const std::shared_ptr<const AreaBoundaryResolutionService>& areaBoundaryResolutionService() const {
        return areaBoundaryResolutionService_;
    }

    // The areas that lie inside no other of them (a strictly larger area, by
    // more than 1e-12, whose rectangle and outline hold the centroid), in order.
    static std::vector<DetectedArea> nonNestedAreas(const std::vector<DetectedArea>& areas);
    // Every curved piece ends where the next begins (two or more pieces);
    // otherwise an outline polygon of three or more points.
    static bool hasClosedOuterChain(const DetectedArea& area);

private:
    std::shared_ptr<const AreaBoundaryResolutionService> areaBoundaryResolutionService_;
};

}  // namespace brenmoor
