#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Design/Fields/CurveSegment2D.hpp"
#include "Design/Fields/PolygonDistance.hpp"

namespace brenmoor {

// What the profile distance kernel receives: the 288-byte parameter block
// (every field 4 bytes, no gaps) and the geometry buffer, either the
// polygons' vertices or the curve segments' records as the field packer
// writes them, the outer outline first and then each hole in order.
struct ProfileGridBlock {
    static constexpr int maxHoles = 32;

    struct Params {
        float originX = 0;
        float originY = 0;
        float cellSize = 0;
        std::uint32_t nx = 0;
        std::uint32_t ny = 0;
        std::uint32_t outerCount = 0;  // vertices or segments of the outer outline
        std::uint32_t mode = 0;        // 0 polygons, 1 curve segments
        std::uint32_t holeCount = 0;
        std::uint32_t holeOffsets[maxHoles] = {};  // first vertex or segment of each hole
        std::uint32_t holeCounts[maxHoles] = {};
    };

    Params params;
    std::vector<std::byte> geometry;

    // The block of one grid, or nothing when the kernel cannot serve it: no
    // grid point, more than 32 holes, hole segment lists that do not match
    // the holes one for one or an empty one, no geometry at all, or a count
    // beyond 32 bits. Segment mode when `segments` is given (the hole
    // polygons then only count the holes); an empty hole polygon is allowed.
    static std::optional<ProfileGridBlock> make(
        const std::optional<std::vector<CurveSegment2D>>& segments, const Polygon2f& polygon,
        const std::optional<std::vector<std::vector<CurveSegment2D>>>& holeSegments,
        const std::vector<Polygon2f>& holePolygons, float originX, float originY, float cellSize, int nx, int ny);
};

static_assert(sizeof(ProfileGridBlock::Params) == 288, "the profile grid parameter block is 288 bytes");

}  // namespace brenmoor
