#pragma once

#include <cstddef>
#include <functional>

#include "Utilities/HashCombine.hpp"
#include "Utilities/ObjectId.hpp"

namespace brenmoor {

// One element walked along a region boundary: the element's identity and
// whether the walk runs against the element's own direction (point1 to point2
// for a line, counter-clockwise for circles, arcs and ellipses, increasing
// parameter for a spline).
struct RegionBoundaryLetter {
    ObjectId elementID = 0;
    bool reversed = false;

    RegionBoundaryLetter flipped() const { return {elementID, !reversed}; }

    friend bool operator==(const RegionBoundaryLetter&, const RegionBoundaryLetter&) = default;
};

}  // namespace brenmoor

template <>
struct std::hash<brenmoor::RegionBoundaryLetter> {
    std::size_t operator()(const brenmoor::RegionBoundaryLetter& letter) const noexcept {
        std::size_t seed = 0;
        brenmoor::hashCombine(seed, letter.elementID);
        brenmoor::hashCombine(seed, letter.reversed);
        return seed;
    }
};
