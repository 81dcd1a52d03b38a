#pragma once

#include <cstddef>

namespace brenmoor {

// What a view shows of the meshing in flight: the batches still running and
// how many of their jobs have come back. Counts run up across batches that
// overlap and start again from zero once none is left.
struct MeshGenerationProgress {
    std::size_t activeBatches = 0;
    std::size_t jobsSubmitted = 0;
    std::size_t jobsFinished = 0;

    bool isGenerating() const { return activeBatches > 0; }
    friend bool operator==(const MeshGenerationProgress&, const MeshGenerationProgress&) = default;
};

}  // namespace brenmoor
