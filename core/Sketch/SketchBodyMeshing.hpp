#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Design/CADUntypedValue.hpp"
#include "Design/MeshQuality.hpp"
#include "Design/Meshing/BodyMeshRoad.hpp"

namespace brenmoor {

class Body;
class BodyMeshCache;
class BodyMeshGenerationCoordinator;
class ExtrudedBody;
class RevolvedBody;
class SketchModel;

// The sketch model's requests for body meshes: the bodies its edits make or
// rebuild, and the body inspector's edits, meshed through the one meshing
// road with the document's cache and coordinator. The model counts as
// computing while a request's meshes are being made, and publishes that its
// meshes are being made (announced by the model's didChange). Main thread
// only; owned by its sketch model.
//
// Owns: the document's mesh coordinator and cache as this model uses them,
// the parametric body re-evaluator, and the count of mesh batches in
// flight (each begins one computation of the solving facet and ends it).
class SketchBodyMeshing {
public:
    // Puts a finished mesh onto its body on the main thread; false when the
    // body is gone.
    using MeshResultApplier = std::function<bool(const BodyMeshGenerationResult&)>;
    // Script names of the sketch elements, for re-resolving body regions.
    using ElementVariables = std::unordered_map<std::string, CADUntypedValue>;
    // Rebuilds the bodies whose profiles come from sketch regions and returns
    // those whose field changed.
    using ParametricBodyReevaluator =
        std::function<std::vector<std::shared_ptr<Body>>(SketchModel&, const ElementVariables&)>;

    // Through the document's coordinator (required); without a cache, an
    // empty one.
    SketchBodyMeshing(SketchModel& model, std::shared_ptr<BodyMeshGenerationCoordinator> coordinator,
                      std::shared_ptr<BodyMeshCache> cache);
    SketchBodyMeshing(const SketchBodyMeshing&) = delete;
    SketchBodyMeshing& operator=(const SketchBodyMeshing&) = delete;

    const std::shared_ptr<BodyMeshGenerationCoordinator>& coordinator() const { return coordinator_; }
    const std::shared_ptr<BodyMeshCache>& cache() const { return cache_; }
    // Whether a batch of this model's meshes is under way.
    bool isGeneratingMesh() const { return pendingBatches_ > 0; }

    // One job per body that has a field, at its own quality or the design's,
    // meshed as one batch.
    void generateBodyMeshesAsync(const std::vector<std::shared_ptr<Body>>& bodies, const std::string& operationLabel);
    // Cached meshes are applied at once; the rest are meshed in the background
    // and applied on the main thread, each logged under the operation's label.
    // The model counts as computing until this batch's results are in; a
    // released model drops them.
    void generateBodyMeshesAsync(std::vector<BodyMeshGenerationJob> jobs, const std::string& operationLabel,
                                 MeshResultApplier applyResult);
    // Outside script mode, when some body takes its profile from a sketch
    // region: re-evaluates (through the installed reevaluator, else the
    // model's reevaluateBodies) and re-meshes what it returns as "Rebuild".
    void reevaluateParametricBodies();
    // Replaces the re-evaluation of parametric bodies (none: the model's).
    void setParametricBodyReevaluator(ParametricBodyReevaluator reevaluator) {
        parametricBodyReevaluator_ = std::move(reevaluator);
    }
    // The body inspector's settings for one body: quality and export flag,
    // the export line while logging, a re-mesh when the quality changed.
    void applyBodyMeshEdits(const std::string& bodyName, std::optional<MeshQuality> quality, bool exportBody);
    // The body inspector's edits of an extrusion (its distance) or a
    // revolution (its angle in degrees) with the edge radius, quality and
    // export flag: the variable is stored, the body rebuilt on the next
    // re-evaluation, its line rewritten and its export recorded while
    // logging, then the parametric bodies are re-evaluated and re-meshed.
    void applyExtrudedBodyEdits(ExtrudedBody& body, double distance, double edgeRadius,
                                std::optional<MeshQuality> quality, bool exportBody);
    void applyRevolvedBodyEdits(RevolvedBody& body, double angleDegrees, double edgeRadius,
                                std::optional<MeshQuality> quality, bool exportBody);
    // Every plane's named drawing elements by name, a later plane winning.
    ElementVariables parametricElementVariables();

private:
    template <typename ParametricBody, typename RewriteLine>
    void applyParametricBodyEdits(ParametricBody& body, VarRef ref, double value, double edgeRadius,
                                  std::optional<MeshQuality> quality, bool exportBody, RewriteLine rewriteLine);
    MeshResultApplier bodyMeshApplier() const;
    void completeMeshBatch(const BodyMeshRoad::Batch& batch, const std::vector<BodyMeshGenerationResult>& results);
    BodyMeshRoad road() const;

    SketchModel& model_;
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator_;
    std::shared_ptr<BodyMeshCache> cache_;
    ParametricBodyReevaluator parametricBodyReevaluator_;
    int pendingBatches_ = 0;
};

}  // namespace brenmoor
