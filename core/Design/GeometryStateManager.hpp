#pragma once

#include <memory>

#include "Design/GeometrySnapshot.hpp"
#include "Design/ObjectPropertyMapper.hpp"

namespace brenmoor {

// Takes and puts back snapshots of a design's variable state; the sketch
// model switches between the states before and after a drag while it works
// out how to record the drag.
class GeometryStateManager {
public:
    explicit GeometryStateManager(std::shared_ptr<ObjectPropertyMapper> objectPropertyMapper)
        : objectPropertyMapper_(std::move(objectPropertyMapper)) {}

    const std::shared_ptr<ObjectPropertyMapper>& objectPropertyMapper() const { return objectPropertyMapper_; }

    // Copies the values and both reference sets under the design's lock.
    GeometrySnapshot captureCurrentState(const Design& design) const;
    // Replaces the values and both sets whole, under the design's lock.
    // Variables made after the snapshot disappear; elements and constraints
    // stay, nothing is updated and nobody is notified.
    void applyState(const GeometrySnapshot& snapshot, Design& design) const;

private:
    std::shared_ptr<ObjectPropertyMapper> objectPropertyMapper_;
};

}  // namespace brenmoor
