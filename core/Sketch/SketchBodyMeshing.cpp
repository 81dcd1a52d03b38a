/*
 * Turns bodies into mesh jobs and runs them in batches. Preparing a batch applies what the cache
 * already has; the rest is generated asynchronously and comes back through the batch completion,
 * which delivers the meshes and closes the computation. The pending count and the solving facet's
 * computation are raised when a batch starts and lowered when it completes, so the two must stay
 * paired. Inspector edits store their settings first and then join the same path, those of
 * extrusions and revolutions by way of the parametric re-evaluation.
 */
#include <algorithm>
#include <string>

#include "Commands/CADBodyCommandWriter.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Design/Meshing/BodyMeshRoad.hpp"
#include "Sketch/Services/BodyReevaluationService.hpp"
#include "Sketch/Services/SketchGeometryElements.hpp"
#include "Sketch/SketchBodyMeshing.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

// With the label "Extrude" and a body named "body1", the text starts "Extrude 'body1' " and ends
// with what happened to the mesh.
void logMesh(AppLogLevel level, const std::string& operationLabel, const std::string& bodyName,
             const std::string& what) {
    AppLogger::log(level, AppLogCategory::mesh, operationLabel + " '" + bodyName + "' " + what);
}

}  // namespace

SketchBodyMeshing::SketchBodyMeshing(SketchModel& model, std::shared_ptr<BodyMeshGenerationCoordinator> coordinator,
                                     std::shared_ptr<BodyMeshCache> cache)
    : model_(model), coordinator_(std::move(coordinator)),
      cache_(cache ? std::move(cache) : std::make_shared<BodyMeshCache>()) {
    // Only the coordinator is mandatory; a null cache has already been replaced by an empty one in
    // the initialisers above.
    BRENMOOR_CHECK(coordinator_, "a sketch model needs the document's mesh coordinator");
}

// Built anew on each call from the model's current design, so a batch is delivered with the design
// of that moment and not with one remembered from its start.
BodyMeshRoad SketchBodyMeshing::road() const { return BodyMeshRoad{model_.design(), cache_, coordinator_}; }

// The inspector's edit of an extrusion or a revolution: the driving variable,
// the body's own settings, a forced rebuild, the rewritten line and export
// flag while logging, then the re-evaluation that re-meshes it.
template <typename ParametricBody, typename RewriteLine>
void SketchBodyMeshing::applyParametricBodyEdits(ParametricBody& body, VarRef ref, double value, double edgeRadius,
                                                 std::optional<MeshQuality> quality, bool exportBody,
                                                 RewriteLine rewriteLine) {
    auto owner = model_.design();
    // The distance or angle lives in the design's variables and the body only refers to it, so
    // without a design this value is not stored while the body's own settings below still are.
    if (owner) owner->variables().setVariableValue(ref, value);
    body.edgeRadius = edgeRadius;
    body.setMeshQuality(quality);
    body.setShouldExport(exportBody);
    // Resetting the signature makes the re-evaluation below rebuild this body.
    body.parametricSignature = 0;
    // Comes after the new values are stored, because the rewritten line is made from the body and
    // the design as they are now.
    if (model_.replay().isUILoggingEnabled()) {
        if (owner) rewriteLine(*model_.commandLogger(), body, *owner);
        model_.commandLogger()->bodyCommands().setBodyExport(body.name(), exportBody);
    }
    reevaluateParametricBodies();
    // The re-evaluation can return without starting a batch, for example while a script runs, and
    // then announces nothing itself; this makes the changed settings known in that case too.
    model_.didChange.markChanged();
}

// ---- Mesh batches ----

SketchBodyMeshing::MeshResultApplier SketchBodyMeshing::bodyMeshApplier() const {
    // A result may arrive after the document has closed or the body was deleted. The model is
    // therefore held weakly and the body looked up again by its id; if either is gone, the answer
    // is false and the mesh is not applied.
    return [weakModel = model_.weak_from_this()](const BodyMeshGenerationResult& result) {
        auto model = weakModel.lock();
        auto owner = model ? model->design() : nullptr;
        auto body = owner ? owner->bodies().findBody(result.bodyID) : nullptr;
        if (!body) return false;
        body->setMesh(result.mesh);
        body->setMeshValidation(result.validation);
        return true;
    };
}

void SketchBodyMeshing::generateBodyMeshesAsync(const std::vector<std::shared_ptr<Body>>& bodies,
                                                const std::string& operationLabel) {
    auto owner = model_.design();
    if (!owner) return;
    std::vector<BodyMeshGenerationJob> jobs;
    for (const auto& body : bodies) {
        auto sdf = body ? body->sdf() : nullptr;
        // Null entries and bodies without a field are skipped. If that leaves no jobs, the
        // overload called below returns before announcing anything.
        if (!sdf) continue;
        jobs.push_back(
            BodyMeshGenerationJob::of(*body, std::move(sdf), body->meshQuality().value_or(owner->meshQuality)));
    }
    generateBodyMeshesAsync(std::move(jobs), operationLabel, bodyMeshApplier());
}

void SketchBodyMeshing::generateBodyMeshesAsync(std::vector<BodyMeshGenerationJob> jobs,
                                                const std::string& operationLabel, MeshResultApplier applyResult) {
    auto owner = model_.design();
    if (jobs.empty() || !owner) return;
    const BodyMeshRoad meshRoad = road();
    // One callback serves cached and newly made meshes, told apart by their source. It owns copies
    // of the label and the applier, because it has to outlive this call while the batch is
    // generated.
    auto batch = meshRoad.prepare(std::move(jobs), [operationLabel, applyResult = std::move(applyResult)](
                                                       const BodyMeshGenerationResult& result,
                                                       BodyMeshRoad::Source source) {
        const bool applied = applyResult(result);
        // A cached mesh that found no body is dropped without a message, while a newly made one
        // gets a warning.
        if (source == BodyMeshRoad::Source::cache) {
            if (applied) {
                logMesh(AppLogLevel::info, operationLabel, result.bodyName,
                        "reused cached mesh (" + result.backendLabel + ")");
            }
        } else if (applied) {
            logMesh(AppLogLevel::info, operationLabel, result.bodyName, "meshed on " + result.backendLabel);
        } else {
            logMesh(AppLogLevel::warning, operationLabel, result.bodyName, "no longer exists; dropping mesh result");
        }
        return applied;
    });
    const bool pending = batch->hasPending();
    // Counted before the announcement below, so that observers asking whether meshes are being
    // generated already get yes.
    if (pending) ++pendingBatches_;
    // The bodies' new fields (and cached meshes), and the batch under way,
    // are announced now, so that views show them while the rest is meshed.
    model_.didChange.markChanged();
    // When the cache served every job, no computation is begun and no completion is needed to end
    // one.
    if (!pending) return;
    // Must come before the generation starts, since the completion ends this computation.
    model_.solving().beginComputation();
    // Only the model is held, weakly: a closed document keeps nothing alive,
    // and this object lives as long as its model.
    meshRoad.generate(
        batch, [weakModel = model_.weak_from_this(), this, batch](std::vector<BodyMeshGenerationResult> results) {
            // The lock has to succeed before any member is touched: this object belongs to the
            // model, so once the model is gone the captured pointer is no longer valid.
            if (weakModel.lock()) completeMeshBatch(*batch, results);
        });
}

void SketchBodyMeshing::completeMeshBatch(const BodyMeshRoad::Batch& batch,
                                          const std::vector<BodyMeshGenerationResult>& results) {
    // The meshes are put on their bodies before the computation ends and the change is announced,
    // so observers find them in place. With two batches under way the count goes from 2 to 1 here,
    // and the model still reports generating until the second is done.
    road().deliver(batch, results);
    model_.solving().endComputation();
    --pendingBatches_;
    model_.didChange.markChanged();
}

// ---- Re-evaluation ----

void SketchBodyMeshing::reevaluateParametricBodies() {
    if (model_.replay().isExecutingScript()) return;
    auto owner = model_.design();
    if (!owner) return;
    const auto& all = owner->bodies().handles();
    // Tested first because collecting the element names below walks every plane, which is wasted
    // when no body has a region recipe.
    const bool parametric = std::any_of(all.begin(), all.end(), [](const BodyHandle& body) {
        return !BodyReevaluationService::regionRecipes(body).empty();
    });
    if (!parametric) return;
    const auto variables = parametricElementVariables();
    auto bodies = parametricBodyReevaluator_ ? parametricBodyReevaluator_(model_, variables)
                                             : model_.bodyEdits().reevaluateBodies(variables, nullptr);
    if (!bodies.empty()) generateBodyMeshesAsync(bodies, "Rebuild");
}

SketchBodyMeshing::ElementVariables SketchBodyMeshing::parametricElementVariables() {
    ElementVariables variables;
    auto& registry = model_.commandLogger()->symbolRegistry();
    // The active sketch is flushed before the stored planes are read, so that its latest elements
    // are found among them.
    model_.planes().flushCurrentSketch();
    const auto& store = model_.sketchStore().allSketchStorage();
    // Bounded by the shorter of the two lists: with 3 sketches and 2 storages, only planes 0 and 1
    // are read. Elements without a script name are left out of the map.
    for (std::size_t i = 0; i < model_.sketchStore().sketches().size() && i < store.size(); ++i) {
        for (const auto& element : SketchGeometryElements::geometryElements(store[i], false)) {
            // A later plane's element of the same name wins.
            if (auto name = registry.existingVariableName(element)) variables[*name] = element;
        }
    }
    return variables;
}

// ---- Inspector edits ----

void SketchBodyMeshing::applyBodyMeshEdits(const std::string& bodyName, std::optional<MeshQuality> quality,
                                           bool exportBody) {
    auto owner = model_.design();
    auto body = owner ? owner->bodies().findBody(bodyName) : nullptr;
    if (!body) return;
    // Kept before it is overwritten, for the comparison below. An unset quality differs from any
    // set one, so choosing explicitly the quality the design already gives still starts a job.
    const auto old = body->meshQuality();
    body->setMeshQuality(quality);
    body->setShouldExport(exportBody);
    if (model_.replay().isUILoggingEnabled())
        model_.commandLogger()->bodyCommands().setBodyExport(bodyName, exportBody);
    if (quality != old) {
        if (auto sdf = body->sdf()) {
            // The design can be used without a check, because the body was found through it.
            std::vector<BodyMeshGenerationJob> jobs{
                BodyMeshGenerationJob::of(*body, std::move(sdf), quality.value_or(owner->meshQuality))};
            generateBodyMeshesAsync(std::move(jobs), "Quality", bodyMeshApplier());
        }
    }
    model_.didChange.markChanged();
}

void SketchBodyMeshing::applyExtrudedBodyEdits(ExtrudedBody& body, double distance, double edgeRadius,
                                               std::optional<MeshQuality> quality, bool exportBody) {
    // The distance travels as a variable reference with its new value; only this reference and the
    // line writer differ from the edit of a revolution.
    applyParametricBodyEdits(body, body.refDistance, distance, edgeRadius, quality, exportBody,
                             [](CADCommandLogger& logger, const ExtrudedBody& edited, const Design& owner) {
                                 logger.bodyCommands().updateExtrudeCommand(edited, owner);
                             });
}

void SketchBodyMeshing::applyRevolvedBodyEdits(RevolvedBody& body, double angleDegrees, double edgeRadius,
                                               std::optional<MeshQuality> quality, bool exportBody) {
    // The angle is stored in degrees, without conversion, in the variable the body refers to.
    applyParametricBodyEdits(body, body.refAngle, angleDegrees, edgeRadius, quality, exportBody,
                             [](CADCommandLogger& logger, const RevolvedBody& edited, const Design& owner) {
                                 logger.bodyCommands().updateRevolveCommand(edited, owner);
                             });
}

}  // namespace brenmoor
