#pragma once

#include <cstddef>
#include <cstdint>

namespace brenmoor {

// The operation of one instruction of a packed field tree's postfix program.
enum class CSGNodeOp : std::uint32_t {
    // Pushes leaf `leafIndex`'s distance.
    leaf = 0,
    // Pop b, then a; push the combination of a and b.
    sharpUnion = 1,
    sharpIntersection = 2,
    sharpDifference = 3,
    smoothUnion = 4,
    smoothIntersection = 5,
    smoothDifference = 6,
    chamferUnion = 7,
    chamferIntersection = 8,
    chamferDifference = 9,
    // Pops v, pushes v − blend.
    offset = 10,
};

// One instruction, 16 bytes at 4-byte alignment: the OpenCL C struct of
// four 32-bit members.
struct CSGNodeGPU {
    CSGNodeOp op = CSGNodeOp::leaf;
    std::uint32_t leafIndex = 0;
    // The blend radius or offset distance in world units: the node's value
    // times the distance scale of the transforms above it. 0 for leaves and
    // sharp booleans.
    float blend = 0;
    std::uint32_t pad = 0;

    bool operator==(const CSGNodeGPU&) const = default;
};

static_assert(sizeof(CSGNodeGPU) == 16 && alignof(CSGNodeGPU) == 4);
static_assert(offsetof(CSGNodeGPU, leafIndex) == 4 && offsetof(CSGNodeGPU, blend) == 8);

}  // namespace brenmoor
