/*
 * Builds a sparse grid of rectangles: a hash map from cell to a run in one shared member array.
 * The constructor sets the cell size first, because cellRange divides by it, then counts, lays out
 * and fills the runs. cellRange serves both building and queries, so both agree on which cells a
 * rectangle covers.
 */
#include "Sketch/AreaDetection/BoxGrid.hpp"

#include <algorithm>
#include <cmath>

namespace brenmoor {

namespace {

// A square of 64 by 64 cells just reaches this.
constexpr double kMaxCellsPerBox = 4096;

bool isFinite(const Rect2& box) {
    return std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) && std::isfinite(box.height);
}

}  // namespace

BoxGrid::BoxGrid(const std::vector<Rect2>& boxes) : boxCount_(boxes.size()) {
    std::vector<double> extents;
    extents.reserve(boxes.size());
    for (const auto& box : boxes) {
        if (isFinite(box)) extents.push_back(std::max(std::fabs(box.width), std::fabs(box.height)));
    }
    if (!extents.empty()) {
        auto middle = extents.begin() + static_cast<std::ptrdiff_t>(extents.size() / 2);
        std::nth_element(extents.begin(), middle, extents.end());
        cellSize_ = *middle;
    }
    // Points only, or no finite box: one cell per unit still separates them.
    if (!(cellSize_ > 0)) cellSize_ = 1;
    // Two passes: count each cell's boxes, then lay them out cell by cell.
    std::vector<std::optional<CellRange>> ranges;
    ranges.reserve(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& range = ranges.emplace_back(cellRange(boxes[i]));
        if (!range) {
            // Rectangles for which isNull() holds land here as well, since cellRange gives them no
            // range.
            oversized_.push_back(i);
            continue;
        }
        for (std::int64_t cx = range->x0; cx <= range->x1; ++cx) {
            // During this pass end serves as a plain count.
            for (std::int64_t cy = range->y0; cy <= range->y1; ++cy) ++buckets_[Cell{cx, cy}].end;
        }
    }
    std::size_t total = 0;
    // Counts 2 and 3 give begins 0 and 2. Each end restarts at its begin as a write position and
    // finishes at 2 and 5, one past its run. The map's order does not matter.
    for (auto& [cell, bucket] : buckets_) {
        bucket.begin = total;
        total += bucket.end;
        bucket.end = bucket.begin;
    }
    members_.resize(total);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const auto& range = ranges[i];
        if (!range) continue;
        for (std::int64_t cx = range->x0; cx <= range->x1; ++cx) {
            for (std::int64_t cy = range->y0; cy <= range->y1; ++cy) members_[buckets_.at(Cell{cx, cy}).end++] = i;
        }
    }
}

std::optional<BoxGrid::CellRange> BoxGrid::cellRange(const Rect2& box) const {
    if (!isFinite(box) || box.isNull()) return std::nullopt;
    const double x0 = std::floor(box.minX() / cellSize_), x1 = std::floor(box.maxX() / cellSize_);
    const double y0 = std::floor(box.minY() / cellSize_), y1 = std::floor(box.maxY() / cellSize_);
    // Checked before the conversion to integers, which is undefined for values out of range; the
    // negated form also catches NaN.
    if (!(std::fabs(x0) < kMaxCellIndex && std::fabs(x1) < kMaxCellIndex && std::fabs(y0) < kMaxCellIndex &&
          std::fabs(y1) < kMaxCellIndex)) {
        return std::nullopt;
    }
    // Both border cells count: with cell size 2, a side from 1 to 5 covers cells 0 to 2, so 3.
    if ((x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCellsPerBox) return std::nullopt;
    return CellRange{static_cast<std::int64_t>(x0), static_cast<std::int64_t>(y0), static_cast<std::int64_t>(x1),
                     static_cast<std::int64_t>(y1)};
}

}  // namespace brenmoor
