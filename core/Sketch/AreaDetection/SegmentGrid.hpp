#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Platform/Path2D.hpp"

namespace brenmoor {

// A point of a sampled curve with the curve's own parameter there.
struct SamplePoint {
    Point2 point{0, 0};
    double param = 0;
};

// A uniform hash grid over the segments of a polyline (segment i joins samples
// i and i + 1), about √n cells per side and at least 8, so that a query visits
// only the segments near it. A segment whose box spans more than 1024 cells is
// kept in an overflow list offered to every query; a query whose box spans more
// than 1024 cells is offered every segment. Needs at least two finite samples;
// the samples must outlive the grid.
class SegmentGrid {
public:
    explicit SegmentGrid(const std::vector<SamplePoint>& samples);

    std::size_t segmentCount() const { return segmentCount_; }

    // Calls body(index) for the segments that may meet the segment p → q. An
    // index may come more than once; the caller filters.
    template <class Body>
    void forEachCandidate(const Point2& p, const Point2& q, Body&& body) const {
        const CellRange range = cellRange(p, q);
        if (range.cellCount > kMaxCells) {
            for (std::size_t i = 0; i < segmentCount_; ++i) body(i);
            return;
        }
        for (std::int64_t cx = range.x0; cx <= range.x1; ++cx) {
            for (std::int64_t cy = range.y0; cy <= range.y1; ++cy) {
                if (auto it = buckets_.find(key(cx, cy)); it != buckets_.end()) {
                    for (std::size_t i : it->second) body(i);
                }
                for (std::size_t i : overflow_) body(i);
            }
        }
    }

private:
    static constexpr double kMaxCells = 1024;

    // Cell indices clamped to the grid plus one cell on each side (cells
    // beyond hold nothing), with the count of the unclamped range, so a far
    // query neither overflows an integer nor changes what it is offered.
    struct CellRange {
        std::int64_t x0, x1, y0, y1;
        double cellCount;
    };
    CellRange cellRange(const Point2& p, const Point2& q) const;
    double cellIndex(double coordinate, double origin) const;
    static std::int64_t key(std::int64_t cx, std::int64_t cy);
    void insert(std::size_t segment);

    const std::vector<SamplePoint>& samples_;
    std::size_t segmentCount_ = 0;
    double cellSize_ = 1e-9;
    double minX_ = 0;
    double minY_ = 0;
    double lastCellX_ = 0;
    double lastCellY_ = 0;
    std::unordered_map<std::int64_t, std::vector<std::size_t>> buckets_;
    std::vector<std::size_t> overflow_;
};

}  // namespace brenmoor
