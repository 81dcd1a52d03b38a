#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/GridCell.hpp"
#include "Utilities/FlatHashMap.hpp"

namespace brenmoor {

// Points bucketed in square cells twice as wide as the query distance, so that
// every point strictly closer than that to a query lies in the query's cell or
// one of its eight neighbours, with room for the rounding of the division. Points too far out for a cell index (or not
// finite) are offered to every query; a query without a cell is offered every point. Candidates are only candidates:
// the caller measures the distance.
class NearPointGrid {
public:
    explicit NearPointGrid(double distance) : cellSize_(2 * distance) {}

    void insert(std::size_t index, const Point2& point);
    // Room for count points without regrowing.
    void reserve(std::size_t count) {
        buckets_.reserve(count);
        nodes_.reserve(count);
        lastBucket_ = {};
    }

    template <class Body>
    void forEachCandidate(const Point2& point, Body&& body) const {
        for (std::size_t i : outside_) body(i);
        const auto cell = cellOf(point);
        if (!cell) {
            for (const Node& node : nodes_) body(node.index);
            return;
        }
        for (std::int64_t dx = -1; dx <= 1; ++dx) {
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const auto it = buckets_.find(Cell{cell->x + dx, cell->y + dy});
                if (it == buckets_.end()) continue;
                for (std::uint32_t n = it->second.first; n != kEnd; n = nodes_[n].next) body(nodes_[n].index);
            }
        }
    }

private:
    using Cell = GridCell;
    std::optional<Cell> cellOf(const Point2& point) const;

    static constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
    // The points of one cell in insertion order, as a chain through nodes_.
    struct Bucket {
        std::uint32_t first = kEnd;
        std::uint32_t last = kEnd;
    };
    struct Node {
        std::size_t index;
        std::uint32_t next;
    };

    // The bucket the last point went to. Points mostly come along a curve,
    // several to a cell, and then need no lookup. It points into buckets_,
    // which only insert changes, taking it again when it adds a cell; a copy
    // or move of the grid starts without it.
    struct LastBucket {
        Cell cell;
        Bucket* bucket = nullptr;
        LastBucket() = default;
        LastBucket(const LastBucket&) {}
        LastBucket& operator=(const LastBucket&) {
            bucket = nullptr;
            return *this;
        }
    };

    double cellSize_;
    FlatHashMap<Cell, Bucket> buckets_;
    LastBucket lastBucket_;
    std::vector<Node> nodes_;
    std::vector<std::size_t> outside_;
};

}  // namespace brenmoor
