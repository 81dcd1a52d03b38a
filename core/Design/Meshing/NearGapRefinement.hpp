#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "Design/Meshing/RectilinearGridAxes.hpp"

namespace brenmoor {

class SDFEvaluable;

namespace DualContouring {

// Axes refined around grid edges where a wall or slot thinner than a cell
// may hide between two samples of the same sign, within `cellBudget` cells;
// nothing when no refinement is needed or fits. Gaps are not searched for
// yet, so this always answers nothing.
std::optional<RectilinearGridAxes> nearGapRefinedAxes(const SDFEvaluable& sdf, const RectilinearGridAxes& axes,
                                                      const std::vector<float>& values, int subdivisionsPerInterval,
                                                      int expansionRadius, std::int64_t cellBudget);

}  // namespace DualContouring

}  // namespace brenmoor
