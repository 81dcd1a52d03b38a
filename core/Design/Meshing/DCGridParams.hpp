#pragma once

#include <cstddef>
#include <cstdint>

namespace brenmoor {

// The grid block every volume-grid kernel receives at binding 0, 56 bytes.
// Grid vertex (i, j, k) lies at origin + (i·cellSizeX, j·cellSizeY,
// k·cellSizeZ); its value is at index i + vx·(j + vy·k), x fastest.
struct DCGridParams {
    // Cells along each axis.
    std::uint32_t nx = 0, ny = 0, nz = 0;
    std::uint32_t pad0 = 0;
    float originX = 0, originY = 0, originZ = 0;
    float cellSizeX = 0, cellSizeY = 0, cellSizeZ = 0;
    // Grid vertices along each axis: the cells + 1.
    std::uint32_t vx = 0, vy = 0, vz = 0;
    std::uint32_t pad1 = 0;

    std::size_t vertexCount() const { return std::size_t(vx) * vy * vz; }
};

static_assert(sizeof(DCGridParams) == 56 && alignof(DCGridParams) == 4);
static_assert(offsetof(DCGridParams, originX) == 16 && offsetof(DCGridParams, cellSizeX) == 28);
static_assert(offsetof(DCGridParams, vx) == 40 && offsetof(DCGridParams, pad1) == 52);

}  // namespace brenmoor
