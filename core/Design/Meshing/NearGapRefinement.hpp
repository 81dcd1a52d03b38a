#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Design/Meshing/RectilinearGridAxes.hpp"

namespace brenmoor {

class SDFEvaluable;

namespace DualContouring {

// Axes refined around grid edges where a wall or slot thinner than a cell
// hides between two samples of the same sign (the nearer sample within 0.6
// edge lengths of the surface, the midpoint on the other side), or where a
// wall as thick as a cell has its faces on the two samples (both on the
// surface, the midpoint clearly off it): each marked
// interval, its neighbours within `expansionRadius` and the intervals beside
// the edge's line are split into subdivisionsPerInterval + 1 parts, or
// fewer, within `cellBudget` cells. Nothing for an axis of fewer than three
// points, a value list of the wrong size, no near gap, no added point, or no
// subdivision within the budget (logged at debug level; `beyondBudget`,
// where given, is then set).
std::optional<RectilinearGridAxes> nearGapRefinedAxes(const SDFEvaluable& sdf, const RectilinearGridAxes& axes,
                                                      std::span<const float> values, int subdivisionsPerInterval,
                                                      int expansionRadius, std::int64_t cellBudget,
                                                      bool* beyondBudget = nullptr);

}  // namespace DualContouring

}  // namespace brenmoor
