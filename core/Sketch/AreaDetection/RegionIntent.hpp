#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Utilities/HashCombine.hpp"

namespace brenmoor {

// The replay-stable description of a sketch region: its outer boundary and
// its holes as loops of named, directed sketch elements, plus points known to
// lie in its material. Areas get new identities on every run; the names and
// witnesses let a later run find the same region again.
class RegionIntent {
public:
    struct LoopEntry {
        std::string name;       // script name of a line, circle, arc, ellipse or spline
        bool reversed = false;  // walked against the element's own direction

        friend bool operator==(const LoopEntry&, const LoopEntry&) = default;
    };
    using Loop = std::vector<LoopEntry>;

    // The only constructor. Drops entries without a name, hole loops left
    // empty (no remaining hole loop makes the list absent), non-finite
    // witnesses and witnesses closer than 1e-9 to one already kept.
    RegionIntent(Loop outerLoop, std::optional<std::vector<Loop>> holeLoops,
                 std::vector<Eigen::Vector2d> witnessPoints);

    const Loop& outerLoop() const { return outerLoop_; }
    // Absent when the region has no hole; never present and empty.
    const std::optional<std::vector<Loop>>& holeLoops() const { return holeLoops_; }
    const std::vector<Eigen::Vector2d>& witnessPoints() const { return witnessPoints_; }

    // Exact comparison: another start element, another hole order or a
    // witness one ulp away is a different intent.
    friend bool operator==(const RegionIntent& a, const RegionIntent& b);

private:
    Loop outerLoop_;
    std::optional<std::vector<Loop>> holeLoops_;
    std::vector<Eigen::Vector2d> witnessPoints_;
};

}  // namespace brenmoor

template <>
struct std::hash<brenmoor::RegionIntent::LoopEntry> {
    std::size_t operator()(const brenmoor::RegionIntent::LoopEntry& entry) const noexcept {
        std::size_t seed = std::hash<std::string>{}(entry.name);
        brenmoor::hashCombine(seed, entry.reversed);
        return seed;
    }
};
