/*
 * Splits a mesh request into what the cache answers at once and what must be meshed, then files
 * and assigns the fresh results. A caller runs prepare, passes the batch to generate if it has
 * misses, and gives the arriving results with that same batch to deliver.
 */
#include "Design/Meshing/BodyMeshRoad.hpp"

#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

BodyMeshRoad::BodyMeshRoad(std::shared_ptr<Design> design, std::shared_ptr<BodyMeshCache> cache,
                           std::shared_ptr<BodyMeshGenerationCoordinator> coordinator)
    : dispatcher_{std::move(design), std::move(cache), std::move(coordinator)} {}

std::shared_ptr<const BodyMeshRoad::Batch> BodyMeshRoad::prepare(std::vector<BodyMeshGenerationJob> jobs,
                                                                 Assign assign) const {
    BRENMOOR_CHECK(assign != nullptr, "a mesh request needs a way to put meshes onto bodies");
    // `assign` is moved into the batch here, so the loop below must call the batch's copy.
    auto batch = std::make_shared<Batch>(Batch{dispatcher_.prepare(std::move(jobs)), std::move(assign)});
    for (const auto& result : batch->prepared.cached) batch->assign(result, Source::cache);
    return batch;
}

void BodyMeshRoad::generate(const std::shared_ptr<const Batch>& batch, Arrival arrived, Progress progress) const {
    // Callers test hasPending() first: a batch served wholly by the cache fails this check.
    BRENMOOR_CHECK(batch && batch->hasPending(), "only a batch with misses goes to the coordinator");
    dispatcher_.coordinator->generate(batch->prepared.pending, std::move(arrived), std::move(progress));
}

int BodyMeshRoad::deliver(const Batch& batch, const std::vector<BodyMeshGenerationResult>& results) const {
    // Storing finishes before the first assign, so a result whose body is gone is still filed.
    for (const auto& result : results) dispatcher_.storeResult(result, batch.prepared);
    int assigned = 0;
    for (const auto& result : results) {
        if (batch.assign(result, Source::mesher)) ++assigned;
    }
    return assigned;
}

}  // namespace brenmoor
