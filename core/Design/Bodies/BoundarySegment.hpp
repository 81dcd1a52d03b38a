#pragma once

#include <cstdint>
#include <optional>

#include <Eigen/Core>

#include "Design/Bodies/BoundarySegmentKind.hpp"
#include "Design/Bodies/VertexKey.hpp"
#include "Utilities/ObjectId.hpp"

namespace brenmoor {

// One directed piece of a region boundary. The keys are the identities used for
// joining pieces; the points are the geometry. Deliberately not comparable:
// callers that compare pieces build keys from the fields they need.
//
// A closed chain lists pieces so that each toVertex is the next fromVertex and
// the last toVertex is the first fromVertex, without a repeated closing piece.
struct BoundarySegment {
    VertexKey fromVertex;
    VertexKey toVertex;
    Eigen::Vector2d fromPoint = Eigen::Vector2d::Zero();
    Eigen::Vector2d toPoint = Eigen::Vector2d::Zero();
    BoundarySegmentKind kind;
    // objectId of the sketch element the piece was cut from, when known.
    std::optional<ObjectId> sourceElementID;
    bool fromIsTangentVertex = false;
    bool toIsTangentVertex = false;

    // The same piece run the other way.
    BoundarySegment reversed() const;
};

}  // namespace brenmoor
