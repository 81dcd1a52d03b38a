#pragma once

#include <vector>

#include "Design/VarRef.hpp"

namespace brenmoor {

// What the command executor asks of a sketch model to keep its sketches and
// the design in step around solves. Main thread only, like the executor.
class CommandSketchSync {
public:
    virtual ~CommandSketchSync() = default;

    // Every sketch's elements read back from 3D after a solve.
    virtual void syncAllSketches3Dto2D() = 0;
    // After a solve that could move only the variables `moved`: the elements
    // reading them read back; a model without an index reads back all.
    virtual void syncSketches3Dto2D(const std::vector<VarRef>& moved) {
        (void)moved;
        syncAllSketches3Dto2D();
    }
    // The current sketch's elements into the design.
    virtual void sync2Dto3D() = 0;
};

}  // namespace brenmoor
