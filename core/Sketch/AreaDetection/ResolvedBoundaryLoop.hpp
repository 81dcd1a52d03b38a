#pragma once

#include <set>
#include <vector>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Platform/Path2D.hpp"
#include "Utilities/ObjectId.hpp"

namespace brenmoor {

// The merged outline of several areas: the pieces left after the shared ones
// cancel, chained in walking order, and the polygon flattened from them.
struct ResolvedBoundaryLoop {
    std::vector<Point2> boundary;
    std::vector<BoundarySegment> curvedBoundary;
    // Area-weighted over the merged areas.
    Point2 centroid{0, 0};
    std::set<ObjectId> boundaryElementIDs;
};

}  // namespace brenmoor
