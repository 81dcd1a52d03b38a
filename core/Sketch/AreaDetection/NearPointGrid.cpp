/*
 * Sorts points into square cells, chaining those of one cell through nodes_ in insertion order and
 * setting aside the ones without a cell.
 */
#include "Sketch/AreaDetection/NearPointGrid.hpp"

#include <cmath>

#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

std::optional<std::int64_t> cellIndex(double coordinate, double cellSize) {
    // Rounding down keeps the cells equally wide across zero: -0.5 goes to -1, where a cast alone
    // would give 0, the cell of 0.5.
    const double index = std::floor(coordinate / cellSize);
    // The negated less-than also turns away NaN, which fails every such comparison, before the
    // cast.
    if (!(std::fabs(index) < kMaxCellIndex)) return std::nullopt;
    return static_cast<std::int64_t>(index);
}

}  // namespace

std::optional<NearPointGrid::Cell> NearPointGrid::cellOf(const Point2& point) const {
    if (!(cellSize_ > 0)) return std::nullopt;
    const auto x = cellIndex(point.x(), cellSize_);
    const auto y = cellIndex(point.y(), cellSize_);
    if (!x || !y) return std::nullopt;
    return Cell{*x, *y};
}

void NearPointGrid::insert(std::size_t index, const Point2& point) {
    if (const auto cell = cellOf(point)) {
        // kEnd marks the end of a chain, so no node may have it as its number.
        BRENMOOR_CHECK(nodes_.size() < kEnd, "too many points for the grid");
        const auto node = static_cast<std::uint32_t>(nodes_.size());
        nodes_.push_back({index, kEnd});
        if (!lastBucket_.bucket || !(lastBucket_.cell == *cell)) {
            lastBucket_.bucket = &buckets_[*cell];
            lastBucket_.cell = *cell;
        }
        Bucket& bucket = *lastBucket_.bucket;
        if (bucket.last == kEnd) {
            bucket.first = node;
        } else {
            nodes_[bucket.last].next = node;
        }
        bucket.last = node;
    } else {
        outside_.push_back(index);
    }
}

}  // namespace brenmoor
