#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "Design/Meshing/DCGridParams.hpp"

namespace brenmoor {

class OpenCLRuntime;
class SDFEvaluable;

// Sampling of a boolean field on a grid with the device doing the
// expensive part: a leaf or a tree that packs whole is sampled on the
// device; where a tree does not pack, its top node's operands are sampled
// the same way and their grids combined on the processor, as the node
// combines its operands' values.
namespace GpuBooleanGrid {

// The field's value at every grid vertex, in grid order; nothing when a leaf
// on the way does not sample, or a node neither packs nor combines (a
// transform over a tree that does not pack).
std::optional<std::vector<float>> sample(const OpenCLRuntime& runtime, const SDFEvaluable& sdf,
                                         const DCGridParams& grid);

// Element i = op(first[i], second[i], k) for i below count; both hold at
// least count values.
std::vector<float> combineGrids(const std::vector<float>& first, const std::vector<float>& second, std::size_t count,
                                float (*op)(float, float, float), float k);

}  // namespace GpuBooleanGrid

}  // namespace brenmoor
