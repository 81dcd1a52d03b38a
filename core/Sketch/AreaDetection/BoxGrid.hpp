#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/GridCell.hpp"
#include "Utilities/FlatHashMap.hpp"

namespace brenmoor {

// Rectangles bucketed in every square cell they cover, so that a query meets
// each rectangle sharing a point with it (touching edges included) in some
// common cell. The cell side is the median extent of the finite rectangles. A
// rectangle that is not finite, or covers too many cells, is offered to every
// query; so is every rectangle to a query that covers too many cells.
// Candidates may repeat and are only candidates: the caller tests them.
class BoxGrid {
public:
    explicit BoxGrid(const std::vector<Rect2>& boxes);

    template <class Body>
    void forEachCandidate(const Rect2& query, Body&& body) const {
        for (std::size_t i : oversized_) body(i);
        const auto range = cellRange(query);
        if (!range) {
            for (std::size_t i = 0; i < boxCount_; ++i) body(i);
            return;
        }
        for (std::int64_t cx = range->x0; cx <= range->x1; ++cx) {
            for (std::int64_t cy = range->y0; cy <= range->y1; ++cy) {
                if (auto it = buckets_.find(Cell{cx, cy}); it != buckets_.end()) {
                    for (std::size_t k = it->second.begin; k < it->second.end; ++k) body(members_[k]);
                }
            }
        }
    }

    // The rectangles that may hold the point.
    template <class Body>
    void forEachCandidate(const Point2& point, Body&& body) const {
        forEachCandidate(Rect2{point.x(), point.y(), 0, 0}, body);
    }

private:
    using Cell = GridCell;
    struct CellRange {
        std::int64_t x0, y0, x1, y1;
    };
    // None when the rectangle is not finite or covers too many cells.
    std::optional<CellRange> cellRange(const Rect2& box) const;

    std::size_t boxCount_ = 0;
    double cellSize_ = 0;
    // Each cell's run of members_, the boxes in ascending index.
    struct Bucket {
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    FlatHashMap<Cell, Bucket> buckets_;
    std::vector<std::size_t> members_;
    std::vector<std::size_t> oversized_;
};

}  // namespace brenmoor
