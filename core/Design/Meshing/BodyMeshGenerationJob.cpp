/*
 * Snapshots a body into a meshing job, pairing whichever field is chosen with the matching
 * placement.
 */
#include "Design/Meshing/BodyMeshGenerationJob.hpp"

#include "Design/Bodies/Body.hpp"

namespace brenmoor {

BodyMeshGenerationJob BodyMeshGenerationJob::of(const Body& body, std::shared_ptr<const SDFEvaluable> sdf,
                                                MeshQuality quality) {
    const auto own = body.fieldInOwnFrame();
    // An own-frame field wins; the passed `sdf` is then ignored.
    BodyMeshGenerationJob job(body.id(), body.name(), own ? own->field : std::move(sdf), quality);
    job.cellSize = body.meshCellSize();
    // Left empty for the caller's `sdf`, whose mesh is not moved afterwards.
    if (own) job.placement = own->placement;
    return job;
}

}  // namespace brenmoor
