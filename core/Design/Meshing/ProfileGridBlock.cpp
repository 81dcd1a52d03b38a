/*
 * Packs a profile outline and its holes into a fixed parameter block and one byte buffer. The make
 * function checks the grid and hole count, then appends the outer outline and each hole while a
 * running record count supplies the hole offsets. Curve segments are used when given, polygon
 * vertices otherwise. In both branches the bytes must be appended in the order in which the
 * offsets are recorded.
 */
#include "Design/Meshing/ProfileGridBlock.hpp"

#include <cstddef>
#include <limits>

#include "Design/Fields/SDFDataPacker.hpp"

namespace brenmoor {

namespace {

// Seven 4-byte fields come before holeCount, giving 28, and 32 offsets of 4 bytes put holeCounts
// at 32 + 128 = 160. Reordering the fields stops the build here.
static_assert(offsetof(ProfileGridBlock::Params, holeCount) == 28);
static_assert(offsetof(ProfileGridBlock::Params, holeOffsets) == 32);
static_assert(offsetof(ProfileGridBlock::Params, holeCounts) == 160);

constexpr std::size_t largestRecordCount = std::numeric_limits<std::uint32_t>::max();

void appendBytes(std::vector<std::byte>& bytes, const std::vector<std::byte>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

}  // namespace

std::optional<ProfileGridBlock> ProfileGridBlock::make(
    const std::optional<std::vector<CurveSegment2D>>& segments, const Polygon2f& polygon,
    const std::optional<std::vector<std::vector<CurveSegment2D>>>& holeSegments,
    const std::vector<Polygon2f>& holePolygons, float originX, float originY, float cellSize, int nx, int ny) {
    if (nx < 1 || ny < 1 || holePolygons.size() > maxHoles) return std::nullopt;
    ProfileGridBlock block;
    Params& p = block.params;
    p.originX = originX;
    p.originY = originY;
    p.cellSize = cellSize;
    p.nx = static_cast<std::uint32_t>(nx);
    p.ny = static_cast<std::uint32_t>(ny);
    p.holeCount = static_cast<std::uint32_t>(holePolygons.size());
    std::size_t length = 0;
    // Offsets count records (vertices or segments), not bytes.
    const auto addHole = [&](std::size_t hole, std::size_t count) {
        // Checked before narrowing, so a stored offset cannot wrap. An outline of 100 records with
        // holes of 20 and 30 gives offsets 100 and 120 and a final length of 150.
        if (length > largestRecordCount || count > largestRecordCount) return false;
        p.holeOffsets[hole] = static_cast<std::uint32_t>(length);
        p.holeCounts[hole] = static_cast<std::uint32_t>(count);
        length += count;
        return true;
    };
    if (segments) {
        // The hole count comes from the polygons even in segment mode, so each needs its own
        // segment list.
        if (!holePolygons.empty() && (!holeSegments || holeSegments->size() != holePolygons.size())) {
            return std::nullopt;
        }
        p.mode = 1;
        p.outerCount = static_cast<std::uint32_t>(segments->size());
        length = segments->size();
        appendBytes(block.geometry, SDFDataPacker::packSegments(*segments));
        for (std::size_t h = 0; h < holePolygons.size(); ++h) {
            const auto& hole = (*holeSegments)[h];
            if (hole.empty() || !addHole(h, hole.size())) return std::nullopt;
            appendBytes(block.geometry, SDFDataPacker::packSegments(hole));
        }
        if (segments->size() > largestRecordCount) return std::nullopt;
    } else {
        p.mode = 0;
        p.outerCount = static_cast<std::uint32_t>(polygon.size());
        length = polygon.size();
        appendBytes(block.geometry, SDFDataPacker::packVertices(polygon));
        for (std::size_t h = 0; h < holePolygons.size(); ++h) {
            // An empty polygon keeps its place with a count of 0, so later holes keep their index.
            if (!addHole(h, holePolygons[h].size())) return std::nullopt;
            appendBytes(block.geometry, SDFDataPacker::packVertices(holePolygons[h]));
        }
        if (polygon.size() > largestRecordCount) return std::nullopt;
    }
    // addHole tests the length before adding its own count, so the total after the last hole is
    // checked here.
    if (block.geometry.empty() || length > largestRecordCount) return std::nullopt;
    return block;
}

}  // namespace brenmoor
