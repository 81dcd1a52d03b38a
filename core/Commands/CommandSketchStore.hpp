#pragma once

#include <string>
#include <vector>

#include "Commands/SketchElementLists.hpp"
#include "Platform/Path2D.hpp"

namespace brenmoor {

// What the command executor asks of a sketch model's stored lists. Main
// thread only, like the executor.
class CommandSketchStore {
public:
    virtual ~CommandSketchStore() = default;

    // Every plane's stored lists in plane order, and the current plane's
    // published lists (the two share most of their entries).
    virtual std::vector<SketchElementLists> storedSketchElements() const = 0;
    virtual SketchElementLists publishedSketchElements() const = 0;
    // Where a dimension's label sits beside its dimension, by label key.
    virtual void setDimensionLabelOffset(const Size2& offset, const std::string& dimensionKey) = 0;
};

}  // namespace brenmoor
