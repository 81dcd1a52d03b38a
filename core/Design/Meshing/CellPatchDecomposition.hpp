#pragma once

#include <array>
#include <cstdint>

namespace brenmoor {

// Splits the inside corners of a grid cell into groups connected along cube
// edges; dual contouring places one vertex per group, so two solids that
// meet diagonally in one cell stay separate sheets.
namespace CellPatchDecomposition {

struct CellPatches {
    std::uint8_t patchCount = 0;
    // Patch number of each inside corner c in bits 2c and 2c+1.
    std::uint16_t packedCorner = 0;

    bool operator==(const CellPatches&) const = default;
};

// insideMask has bit c set when corner c (x + 2y + 4z) is inside.
CellPatches decompose(std::uint8_t insideMask);

// decompose for every mask, computed once and shared between threads.
const std::array<CellPatches, 256>& table();

}  // namespace CellPatchDecomposition

}  // namespace brenmoor
