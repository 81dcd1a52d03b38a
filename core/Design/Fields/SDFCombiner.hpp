#pragma once

#include <memory>

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/CSGOperation.hpp"

namespace brenmoor {

class SDFEvaluable;

// Builds the boolean node of a boolean body. The blended nodes take the
// radius as their k unchanged (the command layer admits only positive
// radii); a sharp blend ignores it.
namespace SDFCombiner {

std::shared_ptr<const SDFEvaluable> combine(CSGOperation operation, std::shared_ptr<const SDFEvaluable> a,
                                            std::shared_ptr<const SDFEvaluable> b, BlendMode blendMode, float radius);

}  // namespace SDFCombiner

}  // namespace brenmoor
