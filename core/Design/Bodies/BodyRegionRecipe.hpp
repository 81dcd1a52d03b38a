#pragma once

#include <memory>

#include "Utilities/Check.hpp"

namespace brenmoor {

class RegionIntent;

// How a body's profile was chosen: the region's replay-stable intent and the
// sketch plane it lies on, so the profile can be found again after the sketch
// changed. The intent is an immutable value shared between copies, which keeps
// the body model free of the region layer's headers.
class BodyRegionRecipe {
public:
    BodyRegionRecipe(std::shared_ptr<const RegionIntent> regionIntent, int planeIndex)
        : regionIntent_(std::move(regionIntent)), planeIndex_(planeIndex) {
        BRENMOOR_CHECK(regionIntent_ != nullptr, "a region recipe needs a region intent");
    }

    const RegionIntent& regionIntent() const { return *regionIntent_; }
    int planeIndex() const { return planeIndex_; }

private:
    std::shared_ptr<const RegionIntent> regionIntent_;
    int planeIndex_;
};

}  // namespace brenmoor
