/*
 * Sorts the segments of a polyline into square cells so that a query can pick out the near ones.
 * The constructor measures the samples' box, derives the cell size from it and then files each
 * segment under the cells its own box covers. Insertion and lookup both go through cellRange and
 * key, so they agree on which cell a coordinate belongs to.
 */
#include "Sketch/AreaDetection/SegmentGrid.hpp"

#include <algorithm>
#include <cmath>

#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {
// Into [−1, last + 1], written so that a value that is not a number also
// lands inside before the conversion.
std::int64_t clampedIndex(double index, double last) {
    // A last index that is not finite gives 0, which keeps the cast below defined.
    const double high = std::isfinite(last) ? last + 1 : 0;
    if (!(index > -1)) return -1;
    if (!(index < high)) return static_cast<std::int64_t>(high);
    return static_cast<std::int64_t>(index);
}
}  // namespace

SegmentGrid::SegmentGrid(const std::vector<SamplePoint>& samples) : samples_(samples) {
    BRENMOOR_CHECK(samples.size() >= 2, "a segment grid needs at least two samples");
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const auto& sample : samples) {
        minX = std::min(minX, sample.point.x());
        maxX = std::max(maxX, sample.point.x());
        minY = std::min(minY, sample.point.y());
        maxY = std::max(maxY, sample.point.y());
    }
    segmentCount_ = samples.size() - 1;
    // The floor keeps the cell size above zero when all samples coincide.
    const double extent = std::max(std::hypot(maxX - minX, maxY - minY), 1e-9);
    // A 3 by 4 box with 10 segments has extent 5 and takes the minimum of 8 cells, so cells are
    // 0.625 wide and the last indices are 4 and 6.
    const double cells = std::max(std::ceil(std::sqrt(static_cast<double>(segmentCount_))), 8.0);
    cellSize_ = std::max(extent / cells, 1e-9);
    minX_ = minX;
    minY_ = minY;
    // cellIndex divides by cellSize_, and insert clamps to these last indices, so the order is
    // size, last cells, segments.
    lastCellX_ = cellIndex(maxX, minX);
    lastCellY_ = cellIndex(maxY, minY);
    for (std::size_t i = 0; i < segmentCount_; ++i) insert(i);
}

double SegmentGrid::cellIndex(double coordinate, double origin) const {
    return std::floor((coordinate - origin) / cellSize_);
}

SegmentGrid::CellRange SegmentGrid::cellRange(const Point2& p, const Point2& q) const {
    const double x0 = cellIndex(std::min(p.x(), q.x()), minX_), x1 = cellIndex(std::max(p.x(), q.x()), minX_);
    const double y0 = cellIndex(std::min(p.y(), q.y()), minY_), y1 = cellIndex(std::max(p.y(), q.y()), minY_);
    return {clampedIndex(x0, lastCellX_), clampedIndex(x1, lastCellX_), clampedIndex(y0, lastCellY_),
            clampedIndex(y1, lastCellY_), (x1 - x0 + 1) * (y1 - y0 + 1)};
}

std::int64_t SegmentGrid::key(std::int64_t cx, std::int64_t cy) {
    // The low half goes through 32 bits first; otherwise the sign bits of a cy of −1 would
    // overwrite cx.
    const std::uint64_t packed = (static_cast<std::uint64_t>(cx) << 32) |
                                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(cy));
    return static_cast<std::int64_t>(packed);
}

void SegmentGrid::insert(std::size_t segment) {
    const CellRange range = cellRange(samples_[segment].point, samples_[segment + 1].point);
    if (range.cellCount > kMaxCells) {
        overflow_.push_back(segment);
        return;
    }
    // The box may take in cells the segment itself misses, and one segment can sit in several
    // buckets, hence the repeats a query sees.
    for (std::int64_t cx = range.x0; cx <= range.x1; ++cx) {
        for (std::int64_t cy = range.y0; cy <= range.y1; ++cy) buckets_[key(cx, cy)].push_back(segment);
    }
}

}  // namespace brenmoor
