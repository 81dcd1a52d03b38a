#pragma once

#include <memory>

#include "Design/VarRef.hpp"
#include "Utilities/ObjectId.hpp"

namespace brenmoor {

class Design;

// A mark in a design's history for a drawing-tool commit: a refused commit
// takes back every element and constraint made after the mark (object ids
// only grow) and the variables only they used, so the design is as it was.
class SketchDesignCheckpoint {
public:
    explicit SketchDesignCheckpoint(const std::shared_ptr<Design>& design);

    void rollback() const;

private:
    std::weak_ptr<Design> design_;
    ObjectId mark_;
    VarRef nextRef_;
};

}  // namespace brenmoor
