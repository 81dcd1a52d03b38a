/*
 * Labels the inside corners of a cell by flood fill along the cube's edges and packs the labels
 * into one small entry; table() holds the entry of each mask for direct lookup.
 */
#include "Design/Meshing/CellPatchDecomposition.hpp"

namespace brenmoor::CellPatchDecomposition {

CellPatches decompose(std::uint8_t insideMask) {
    if (insideMask == 0 || insideMask == 255) {
        return {};
    }
    constexpr int unassigned = -1;
    std::array<int, 8> patchOf;
    patchOf.fill(unassigned);
    const auto inside = [insideMask](int corner) { return ((insideMask >> corner) & 1) != 0; };
    int patch = 0;
    for (int start = 0; start < 8; ++start) {
        if (!inside(start) || patchOf[start] != unassigned) continue;
        std::array<int, 8> stack;
        int top = 0;
        // Marking a corner when it is pushed, not when popped, keeps it from being pushed twice,
        // so eight slots suffice.
        patchOf[start] = patch;
        stack[top++] = start;
        while (top > 0) {
            const int corner = stack[--top];
            for (const int bit : {1, 2, 4}) {
                // Flipping one bit steps along one edge: corner 5 reaches 4, 7 and 1.
                const int neighbour = corner ^ bit;
                if (inside(neighbour) && patchOf[neighbour] == unassigned) {
                    patchOf[neighbour] = patch;
                    stack[top++] = neighbour;
                }
            }
        }
        ++patch;
    }
    CellPatches result;
    result.patchCount = static_cast<std::uint8_t>(patch);
    for (int corner = 0; corner < 8; ++corner) {
        if (inside(corner)) {
            // Two bits are enough because at most four corners can be mutually unconnected, as 0,
            // 3, 5 and 6 are. Outside corners also read 0, so readers need the mask to tell them
            // from patch 0.
            result.packedCorner = static_cast<std::uint16_t>(result.packedCorner | (patchOf[corner] << (2 * corner)));
        }
    }
    return result;
}

const std::array<CellPatches, 256>& table() {
    static const std::array<CellPatches, 256> entries = [] {
        std::array<CellPatches, 256> all{};
        for (int mask = 1; mask < 256; ++mask) {
            all[mask] = decompose(static_cast<std::uint8_t>(mask));
        }
        return all;
    }();
    return entries;
}

}  // namespace brenmoor::CellPatchDecomposition
