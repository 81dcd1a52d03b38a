#pragma once

#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Design/Bodies/BoundarySegment.hpp"

namespace brenmoor {

// Which side of its axis a revolve profile lies on. A revolution measures
// material by its distance from the axis, so a profile with material on both
// sides would fold its far part onto the near one and silently come out as a
// different part (a tube where a solid was drawn). Touching the axis is fine.
namespace RevolveAxisSide {

// True when the outline reaches beyond the axis line (its infinite
// extension) on both sides by more than a millionth of the outline's size.
// The curved pieces, when present, are measured exactly (arcs between their
// end points included); holes lie inside the outline and do not count.
bool profileCrossesAxis(const std::vector<Eigen::Vector2d>& boundary,
                        const std::optional<std::vector<BoundarySegment>>& curves, const Eigen::Vector2d& axisPoint1,
                        const Eigen::Vector2d& axisPoint2);

// The refusal of a revolve about the line named `axisName`.
std::string crossingMessage(const std::string& axisName);

}  // namespace RevolveAxisSide

}  // namespace brenmoor
