/*
 * Sorts boxes into a uniform grid held in two flat arrays, then finds the boxes that meet a query
 * box or each other. The constructor picks a cell size, counts the items per cell, turns the
 * counts into start offsets and fills in the item numbers. Boxes covering too many cells go to a
 * separate list, which both searches test directly. An item can stand in several cells, so query
 * removes repeats by sorting, while overlappingPairs accepts a pair in one cell only.
 */
#include "Sketch/AreaDetection/BoundsGrid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Utilities/ClampedInteger.hpp"

namespace brenmoor {

namespace {

// Beyond this many cells an item is cheaper to test on its own.
constexpr long long boundsGridMaxCellsPerItem = 64;
// Bounds the memory of a grid whose items are tiny beside their spread.
constexpr long long boundsGridMaxCells = 1 << 22;

}  // namespace

// A box with its corners the wrong way round fails as well, so it is left out like an infinite
// one.
bool BoundsGrid::Box::isFinite() const {
    return std::isfinite(minX) && std::isfinite(minY) && std::isfinite(maxX) && std::isfinite(maxY) && minX <= maxX &&
           minY <= maxY;
}

BoundsGrid::BoundsGrid(std::vector<Box> boxes) : boxes_(std::move(boxes)) {
    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    std::vector<double> extents;
    extents.reserve(boxes_.size());
    for (const auto& b : boxes_) {
        if (!b.isFinite()) continue;
        minX = std::min(minX, b.minX), minY = std::min(minY, b.minY);
        maxX = std::max(maxX, b.maxX), maxY = std::max(maxY, b.maxY);
        extents.push_back(std::max(b.maxX - b.minX, b.maxY - b.minY));
    }
    // Without a usable box the grid keeps zero columns and rows, which query tests for and
    // overlappingPairs loops over without effect.
    if (extents.empty()) return;
    // About one item per cell, but no cell smaller than a typical item, so
    // that most items fall into a handful of cells.
    const double width = maxX - minX, height = maxY - minY;
    const auto median = extents.begin() + static_cast<std::ptrdiff_t>(extents.size() / 2);
    std::nth_element(extents.begin(), median, extents.end());
    // The side of a square holding one item's share of the area: 100 items over 50 by 50 give 5.
    const double spread = std::sqrt(std::max(width * height, 0.0) / static_cast<double>(extents.size()));
    // The third bound limits the grid to about 4096 cells along its longer side, and the last
    // keeps the divisor above zero when all boxes are one and the same point.
    cellSize_ = std::max({spread, *median, std::max(width, height) / 4096.0, 1e-9});
    originX_ = minX, originY_ = minY;
    // A spread past the largest double makes the cell infinite and the
    // quotient NaN: one column then holds everything.
    columns_ = ClampedInteger::from<int>(std::min(width / cellSize_, 1e9)) + 1;
    rows_ = ClampedInteger::from<int>(std::min(height / cellSize_, 1e9)) + 1;
    // Each doubling leaves about a quarter of the cells: 4097 by 4097 becomes 2049 by 2049, still
    // just over the limit of 4194304, and then 1025 by 1025.
    while (static_cast<long long>(columns_) * rows_ > boundsGridMaxCells) {
        cellSize_ *= 2;
        columns_ = ClampedInteger::from<int>(width / cellSize_) + 1;
        rows_ = ClampedInteger::from<int>(height / cellSize_) + 1;
    }

    const auto cellCount = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_);
    cellStart_.assign(cellCount + 1, 0);
    // The default range is empty, so items skipped in the counting pass are skipped by the filling
    // pass without another test.
    std::vector<CellRange> ranges(boxes_.size());
    for (std::uint32_t i = 0; i < boxes_.size(); ++i) {
        if (!boxes_[i].isFinite()) continue;
        const CellRange r = cellsOf(boxes_[i]);
        // A box over 8 by 8 cells makes 64 and still goes into the grid; 9 by 8 makes 72 and does
        // not.
        const long long cells = static_cast<long long>(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
        if (cells > boundsGridMaxCellsPerItem) {
            // Items are visited in ascending order, so this list is sorted, as the binary search
            // in overlappingPairs requires.
            oversized_.push_back(i);
            continue;
        }
        ranges[i] = r;
        // Counts go one slot past their cell so that the running sum yields starts: counts 2, 0, 3
        // are stored as 0, 2, 0, 3 and become 0, 2, 2, 5.
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) ++cellStart_[static_cast<std::size_t>(y) * columns_ + x + 1];
    }
    for (std::size_t c = 0; c < cellCount; ++c) cellStart_[c + 1] += cellStart_[c];
    cellItems_.resize(cellStart_[cellCount]);
    // A write position per cell, kept apart so that cellStart_ stays intact. Filling in item order
    // leaves each cell ascending.
    std::vector<std::uint32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (std::uint32_t i = 0; i < boxes_.size(); ++i) {
        const CellRange& r = ranges[i];
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) cellItems_[fill[static_cast<std::size_t>(y) * columns_ + x]++] = i;
    }
}

// With origin 10 and cell size 5, x = 22 falls in column 2. Positions outside the grid are moved
// to the nearest border column, so the result is a valid index whenever the grid has columns.
int BoundsGrid::column(double x) const {
    return std::clamp(ClampedInteger::from<int>(std::floor((x - originX_) / cellSize_)), 0, columns_ - 1);
}

int BoundsGrid::row(double y) const {
    return std::clamp(ClampedInteger::from<int>(std::floor((y - originY_) / cellSize_)), 0, rows_ - 1);
}

BoundsGrid::CellRange BoundsGrid::cellsOf(const Box& box) const {
    return {column(box.minX), row(box.minY), column(box.maxX), row(box.maxY)};
}

void BoundsGrid::query(const Box& box, std::vector<std::uint32_t>& items) const {
    items.clear();
    // Written as a negation so that a NaN bound is turned away too.
    if (columns_ == 0 || !(box.minX <= box.maxX && box.minY <= box.maxY)) return;
    for (const auto i : oversized_)
        if (boxes_[i].meets(box)) items.push_back(i);
    const double gridMaxX = originX_ + columns_ * cellSize_, gridMaxY = originY_ + rows_ * cellSize_;
    // Clamping would send a box outside the grid to border cells, whose items would then be tested
    // for nothing.
    if (box.maxX >= originX_ && box.maxY >= originY_ && box.minX <= gridMaxX && box.minY <= gridMaxY) {
        const CellRange r = cellsOf(box);
        for (int y = r.y0; y <= r.y1; ++y) {
            for (int x = r.x0; x <= r.x1; ++x) {
                const auto c = static_cast<std::size_t>(y) * columns_ + x;
                for (auto k = cellStart_[c]; k < cellStart_[c + 1]; ++k)
                    if (boxes_[cellItems_[k]].meets(box)) items.push_back(cellItems_[k]);
            }
        }
    }
    // An item is found once per cell it shares with the query, and oversized items come first, so
    // order and uniqueness are both restored here.
    std::sort(items.begin(), items.end());
    items.erase(std::unique(items.begin(), items.end()), items.end());
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> BoundsGrid::overlappingPairs() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    auto ordered = [](std::uint32_t a, std::uint32_t b) { return a < b ? std::pair{a, b} : std::pair{b, a}; };
    for (int y = 0; y < rows_; ++y) {
        for (int x = 0; x < columns_; ++x) {
            const auto c = static_cast<std::size_t>(y) * columns_ + x;
            for (auto k = cellStart_[c]; k < cellStart_[c + 1]; ++k) {
                const Box& a = boxes_[cellItems_[k]];
                // Boxes sharing four cells come up four times. The low corner of their overlap
                // lies in both boxes, so both are listed in its cell and the pair is not lost by
                // accepting it there alone.
                for (auto l = k + 1; l < cellStart_[c + 1]; ++l) {
                    const Box& b = boxes_[cellItems_[l]];
                    if (!a.meets(b)) continue;
                    // Each pair once: in the cell holding the low corner of
                    // the boxes' overlap.
                    if (column(std::max(a.minX, b.minX)) != x || row(std::max(a.minY, b.minY)) != y) continue;
                    pairs.push_back(ordered(cellItems_[k], cellItems_[l]));
                }
            }
        }
    }
    for (std::size_t k = 0; k < oversized_.size(); ++k) {
        const auto big = oversized_[k];
        for (std::uint32_t i = 0; i < boxes_.size(); ++i) {
            // Finiteness is tested separately because a box with an infinite side could still pass
            // the meeting test.
            if (i == big || !boxes_[i].isFinite() || !boxes_[big].meets(boxes_[i])) continue;
            // Two oversized items meet once, from the lower one.
            const bool otherIsOversized = std::binary_search(oversized_.begin(), oversized_.end(), i);
            // With oversized items 2 and 5, the pair is added from 2 and skipped from 5. An
            // ordinary item below the big one is kept, since no other pass reports it.
            if (otherIsOversized && i < big) continue;
            pairs.push_back(ordered(big, i));
        }
    }
    return pairs;
}

}  // namespace brenmoor
