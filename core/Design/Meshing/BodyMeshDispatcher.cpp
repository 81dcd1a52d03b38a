/*
 * Splits a meshing request into cache hits and jobs still to mesh, then files finished meshes in
 * the cache. The signature is taken in `prepare` and looked up again by body id in `storeResult`,
 * so an edit made while the mesh is being generated cannot change the key it is stored under.
 */
#include "Design/Meshing/BodyMeshDispatcher.hpp"

#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

BodyMeshDispatcher::PreparedBatch BodyMeshDispatcher::prepare(std::vector<BodyMeshGenerationJob> jobs) const {
    PreparedBatch batch;
    const std::size_t jobCount = jobs.size();
    for (auto& job : jobs) {
        auto body = design->bodies().findBody(job.bodyID);
        auto signature = body ? BodyMeshCache::anyBodySignature(*body, *design) : std::nullopt;
        // A body that is gone from the design or has no signature is still meshed; with no key
        // recorded, `storeResult` later skips its result.
        if (!signature) {
            batch.pending.push_back(std::move(job));
            continue;
        }
        if (auto hit = cache->cachedResult(*signature, job.bodyID, job.bodyName)) {
            batch.cached.push_back(std::move(*hit));
            continue;
        }
        batch.signatureByBodyID[job.bodyID] = std::move(*signature);
        batch.pending.push_back(std::move(job));
    }
    BRENMOOR_CHECK(batch.cached.size() + batch.pending.size() == jobCount,
                   "every mesh job is answered from the cache or handed to the mesher");
    return batch;
}

void BodyMeshDispatcher::storeResult(const BodyMeshGenerationResult& result, const PreparedBatch& batch) const {
    auto signature = batch.signatureByBodyID.find(result.bodyID);
    if (signature == batch.signatureByBodyID.end()) return;
    cache->store(result.mesh, result.backendLabel, result.validation, signature->second);
}

}  // namespace brenmoor
