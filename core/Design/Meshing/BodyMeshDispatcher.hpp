#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Design/Meshing/BodyMeshGenerationJob.hpp"

namespace brenmoor {

class BodyMeshCache;
class BodyMeshGenerationCoordinator;
class Design;

// Puts the mesh cache in front of the coordinator for one meshing request:
// `prepare` serves cached bodies at once and keeps the signature of every
// miss; the owner submits `pending` to the coordinator and files each result
// it gets back with `storeResult`. Main thread only; no state of its own.
struct BodyMeshDispatcher {
    struct PreparedBatch {
        // Still to mesh, in the order given.
        std::vector<BodyMeshGenerationJob> pending;
        // Cache hits, in the order of their jobs.
        std::vector<BodyMeshGenerationResult> cached;
        // The signature each pending body had when the request started;
        // bodies without one have no key.
        std::unordered_map<Uuid, std::string> signatureByBodyID;
    };

    std::shared_ptr<Design> design;
    std::shared_ptr<BodyMeshCache> cache;
    // Carried for the owner, which submits `pending` to it.
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator;

    PreparedBatch prepare(std::vector<BodyMeshGenerationJob> jobs) const;
    // Stores the result under its body's signature from `batch`, if any.
    void storeResult(const BodyMeshGenerationResult& result, const PreparedBatch& batch) const;
};

}  // namespace brenmoor
