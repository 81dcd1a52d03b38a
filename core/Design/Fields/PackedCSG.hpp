#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Design/Fields/CSGNodeGPU.hpp"
#include "Design/Fields/GpuLeafBlock.hpp"

namespace brenmoor {

// A field tree flattened for the kernels, four buffers uploaded as they are.
//
// A kernel evaluates world point p by running `nodes` in order over a stack
// of at most `maxStackDepth` floats:
//   - leaf: block = leafParams[leafIndex]; its vertex data starts at byte
//     8 × vertexOffsets[leafIndex] of `vertices` (always a multiple of 16,
//     so float4 and curve records read aligned); push
//     block.tail.distanceScale × leafDistance(block, (block.tail.worldToChild
//     × (p, 1)).xyz). A disabled tail is the identity and 1.
//   - ops 1…9: pop b, pop a, push the boolean of a and b with k = blend.
//   - offset: pop v, push v − blend.
// The one value left is the field's distance in world units.
struct PackedCSG {
    static constexpr std::size_t maxLeaves = 16;
    static constexpr std::size_t maxStackDepth = 12;

    std::vector<GpuLeafBlock> leafParams;
    std::vector<std::byte> vertices;
    // Per leaf, the start of its vertex data in 8-byte units.
    std::vector<std::uint32_t> vertexOffsets;
    std::vector<CSGNodeGPU> nodes;
};

}  // namespace brenmoor
