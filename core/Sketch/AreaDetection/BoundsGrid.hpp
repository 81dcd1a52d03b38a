#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace brenmoor {

// A uniform grid over axis-aligned boxes, so that queries near a position
// and the pairs of boxes that meet visit only neighbouring items instead of
// all of them. Built once for a set of boxes; queries do not change it.
class BoundsGrid {
public:
    struct Box {
        double minX = 0;
        double minY = 0;
        double maxX = 0;
        double maxY = 0;

        bool meets(const Box& other) const {
            return minX <= other.maxX && other.minX <= maxX && minY <= other.maxY && other.minY <= maxY;
        }
        // A box padded by the distance on every side.
        Box grown(double distance) const {
            return {minX - distance, minY - distance, maxX + distance, maxY + distance};
        }
        bool isFinite() const;
    };

    BoundsGrid() = default;
    // Items are numbered in the order given; a box that is not finite takes
    // part in nothing.
    explicit BoundsGrid(std::vector<Box> boxes);

    std::size_t size() const { return boxes_.size(); }
    const Box& box(std::uint32_t item) const { return boxes_[item]; }

    // The items whose boxes meet the query box, each once, ascending.
    void query(const Box& box, std::vector<std::uint32_t>& items) const;
    // Every pair (i, j), i < j, whose boxes meet, each once; in no particular
    // order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> overlappingPairs() const;

private:
    struct CellRange {
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    };
    CellRange cellsOf(const Box& box) const;
    int column(double x) const;
    int row(double y) const;

    std::vector<Box> boxes_;
    double originX_ = 0;
    double originY_ = 0;
    double cellSize_ = 1;
    int columns_ = 0;
    int rows_ = 0;
    // The items of cell (x, y) are cellItems_[cellStart_[c] .. cellStart_[c + 1])
    // with c = y · columns_ + x, ascending.
    std::vector<std::uint32_t> cellStart_;
    std::vector<std::uint32_t> cellItems_;
    // Items spanning too many cells are kept apart and tested by box alone.
    std::vector<std::uint32_t> oversized_;
};

}  // namespace brenmoor
