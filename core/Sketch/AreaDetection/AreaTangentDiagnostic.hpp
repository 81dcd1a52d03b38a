#pragma once

#include <optional>
#include <unordered_map>

#include "Sketch/AreaDetection/SplitPoint.hpp"

namespace brenmoor {

// What the constraint scan concluded about one line–curve tangency, for the
// geometric stages of the same detection: whether it was accepted and where
// the pair touches. Kept also for a rejected tangency, which may later prove
// to be a plain crossing.
struct AreaTangentDiagnostic {
    ElementPairKey pairKey;
    // The circle, arc or ellipse.
    ObjectId curveElementID = 0;
    ObjectId lineElementID = 0;
    // The scan's candidate contact, replaced by its refined point; none when
    // the scan found no candidate.
    std::optional<Point2> tangentPoint;
    // The scan accepted the tangency and cut both elements there.
    bool acceptedTopology = false;
};

using TangentDiagnosticMap = std::unordered_map<ElementPairKey, AreaTangentDiagnostic>;

}  // namespace brenmoor
