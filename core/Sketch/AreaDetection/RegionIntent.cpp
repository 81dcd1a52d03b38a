/*
 * Normalizes a region's loops and witness points once, at construction, so that the accessors and
 * the comparison work on cleaned data. The order of the surviving entries, loops and points is
 * kept, and equality depends on it.
 */
#include "Sketch/AreaDetection/RegionIntent.hpp"

#include <cmath>
#include <utility>

namespace brenmoor {

namespace {
RegionIntent::Loop withoutUnnamed(RegionIntent::Loop loop) {
    RegionIntent::Loop kept;
    kept.reserve(loop.size());
    for (auto& entry : loop) {
        if (!entry.name.empty()) kept.push_back(std::move(entry));
    }
    return kept;
}
}  // namespace

RegionIntent::RegionIntent(Loop outerLoop, std::optional<std::vector<Loop>> holeLoops,
                           std::vector<Eigen::Vector2d> witnessPoints)
    : outerLoop_(withoutUnnamed(std::move(outerLoop))) {
    if (holeLoops) {
        std::vector<Loop> kept;
        for (auto& loop : *holeLoops) {
            Loop cleaned = withoutUnnamed(std::move(loop));
            if (!cleaned.empty()) kept.push_back(std::move(cleaned));
        }
        if (!kept.empty()) holeLoops_ = std::move(kept);
    }
    // A point is measured against the kept ones, not against dropped ones. At x = 0, 0.8e-9 and
    // 1.6e-9 the second is dropped, while the third stays because it lies 1.6e-9 from the first.
    for (const auto& point : witnessPoints) {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y())) continue;
        bool nearKept = false;
        for (const auto& kept : witnessPoints_) {
            if (std::hypot(point.x() - kept.x(), point.y() - kept.y()) < 1e-9) {
                nearKept = true;
                break;
            }
        }
        if (!nearKept) witnessPoints_.push_back(point);
    }
}

bool operator==(const RegionIntent& a, const RegionIntent& b) {
    if (a.outerLoop_ != b.outerLoop_ || a.holeLoops_ != b.holeLoops_) return false;
    // Equal sizes are settled first, so the index below is valid in both lists.
    if (a.witnessPoints_.size() != b.witnessPoints_.size()) return false;
    for (std::size_t i = 0; i < a.witnessPoints_.size(); ++i) {
        if (a.witnessPoints_[i].x() != b.witnessPoints_[i].x() || a.witnessPoints_[i].y() != b.witnessPoints_[i].y()) {
            return false;
        }
    }
    return true;
}

}  // namespace brenmoor
