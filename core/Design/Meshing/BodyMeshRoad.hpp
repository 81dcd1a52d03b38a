#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "Design/Meshing/BodyMeshDispatcher.hpp"
#include "Design/Meshing/BodyMeshGenerationJob.hpp"

namespace brenmoor {

// The one way a request for body meshes travels, whoever makes it (the sketch
// model's edits, a script run, an instance placed during a run, the render):
// the cache serves what it holds at once, the coordinator meshes the rest in
// the background, and on the main thread each fresh result is filed in the
// cache and put onto its body. What a caller does around that (its busy flag,
// its log lines, its errors) stays with the caller. Main thread only.
class BodyMeshRoad {
public:
    // Where a result comes from: the cache, at once, or the mesher, later.
    enum class Source { cache, mesher };
    // Puts one result onto its body; false when the body is gone.
    using Assign = std::function<bool(const BodyMeshGenerationResult&, Source)>;
    // One request once the cache has served it.
    struct Batch {
        BodyMeshDispatcher::PreparedBatch prepared;
        Assign assign;
        bool hasPending() const { return !prepared.pending.empty(); }
        std::size_t pendingCount() const { return prepared.pending.size(); }
    };
    // Runs on the main thread with the fresh results in job order.
    using Arrival = std::function<void(std::vector<BodyMeshGenerationResult>)>;
    using Progress = std::function<void(const BodyMeshGenerationResult&)>;

    BodyMeshRoad(std::shared_ptr<Design> design, std::shared_ptr<BodyMeshCache> cache,
                 std::shared_ptr<BodyMeshGenerationCoordinator> coordinator);

    // Applies the cache's hits through `assign` at once; the batch keeps the
    // misses for generate().
    std::shared_ptr<const Batch> prepare(std::vector<BodyMeshGenerationJob> jobs, Assign assign) const;
    // Meshes the batch's misses in the background; `arrived` gets the results
    // and hands them to deliver() when the caller is ready for them.
    void generate(const std::shared_ptr<const Batch>& batch, Arrival arrived, Progress progress = nullptr) const;
    // Files each result in the cache (also when its body is gone), then
    // assigns each; the number that found their body.
    int deliver(const Batch& batch, const std::vector<BodyMeshGenerationResult>& results) const;

private:
    BodyMeshDispatcher dispatcher_;
};

}  // namespace brenmoor
