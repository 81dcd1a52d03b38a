/*
 * Turns bodies into mesh jobs, puts the resulting meshes back on them and rebuilds parametric
 * bodies after an inspector edit. An edit changes the body and the design variable, re-evaluation
 * picks the bodies to rebuild, and these become jobs of a batch. Cached meshes are applied while
 * the batch is prepared; the rest arrives later through completeMeshBatch. A batch with pending
 * work raises activeComputations_ and its completion lowers it again, which drives isComputing_.
 */
#include <algorithm>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptSceneModel.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Design/Meshing/BodyMeshRoad.hpp"
#include "Sketch/Services/SketchGeometryElements.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

namespace {

void logMesh(AppLogLevel level, const std::string& operationLabel, const std::string& bodyName,
             const std::string& what) {
    AppLogger::log(level, AppLogCategory::mesh, operationLabel + " '" + bodyName + "' " + what);
}

// The inspector's edit of an extrusion or a revolution: the driving variable,
// the body's own settings, a forced rebuild, the rewritten line and export
// flag while logging, then the re-evaluation that re-meshes it.
template <typename ParametricBody, typename RewriteLine>
void applyParametricBodyEdits(SketchModel& model, ParametricBody& body, VarRef ref, double value, double edgeRadius,
                              std::optional<MeshQuality> quality, bool exportBody, RewriteLine rewriteLine) {
    auto owner = model.design();
    // Without a design the variable keeps its value and re-evaluation returns early, yet the
    // body's own settings below are still applied.
    if (owner) owner->setVariableValue(ref, value);
    body.edgeRadius = edgeRadius;
    body.setMeshQuality(quality);
    body.setShouldExport(exportBody);
    // This is what forces the rebuild, so it has to come before the re-evaluation below.
    body.parametricSignature = 0;
    if (model.isUILoggingEnabled()) {
        // The rewritten line is made from the body and the design, so both must hold the new
        // values by now.
        if (owner) rewriteLine(*model.commandLogger(), body, *owner);
        model.commandLogger()->setBodyExport(body.name(), exportBody);
    }
    model.reevaluateParametricBodies();
    model.didChange.markChanged();
}

}  // namespace

// ---- Computations ----

void SketchModel::beginComputation() {
    // Counts overlapping computations: two batches take the count 0, 1, 2 and back to 0, and
    // isComputing_ is published once at the first begin and once at the last end.
    ++activeComputations_;
    if (!isComputing_) publish(isComputing_, true);
}

void SketchModel::endComputation() {
    // A surplus end leaves the count at zero, so it cannot cancel a later begin.
    if (activeComputations_ > 0) --activeComputations_;
    if (isComputing_ != (activeComputations_ > 0)) publish(isComputing_, activeComputations_ > 0);
}

// ---- Mesh batches ----

SketchModel::MeshResultApplier SketchModel::bodyMeshApplier() {
    // The body is looked up by ID when a result arrives and the model is held weakly, so a mesh
    // that finishes after either is gone yields false instead of keeping it alive.
    return [weakModel = weak_from_this()](const BodyMeshGenerationResult& result) {
        auto model = weakModel.lock();
        auto owner = model ? model->design() : nullptr;
        auto body = owner ? owner->findBody(result.bodyID) : nullptr;
        if (!body) return false;
        body->setMesh(result.mesh);
        body->setMeshValidation(result.validation);
        return true;
    };
}

void SketchModel::generateBodyMeshesAsync(const std::vector<std::shared_ptr<Body>>& bodies,
                                          const std::string& operationLabel) {
    auto owner = design();
    if (!owner) return;
    std::vector<BodyMeshGenerationJob> jobs;
    for (const auto& body : bodies) {
        // Null entries and bodies without an SDF have nothing to mesh and are skipped.
        auto sdf = body ? body->sdf() : nullptr;
        if (!sdf) continue;
        jobs.push_back(
            BodyMeshGenerationJob::of(*body, std::move(sdf), body->meshQuality().value_or(owner->meshQuality)));
    }
    generateBodyMeshesAsync(std::move(jobs), operationLabel, bodyMeshApplier());
}

void SketchModel::generateBodyMeshesAsync(std::vector<BodyMeshGenerationJob> jobs, const std::string& operationLabel,
                                          MeshResultApplier applyResult) {
    auto owner = design();
    // Returns before announcing a change, so callers with edits to show must call markChanged
    // themselves, as applyBodyMeshEdits does.
    if (jobs.empty() || !owner) return;
    const BodyMeshRoad road{owner, bodyMeshCache_, bodyMeshGenerationCoordinator_};
    auto batch = road.prepare(std::move(jobs), [operationLabel, applyResult = std::move(applyResult)](
                                                   const BodyMeshGenerationResult& result,
                                                   BodyMeshRoad::Source source) {
        const bool applied = applyResult(result);
        if (source == BodyMeshRoad::Source::cache) {
            // A cached mesh whose body is gone is dropped silently; a freshly made one gets the
            // warning below.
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
    // The bodies' new fields (and cached meshes) are announced now, so that
    // views show them while the rest is meshed.
    didChange.markChanged();
    // With everything served from the cache completeMeshBatch will not run, so the count must not
    // be raised.
    if (!batch->hasPending()) return;
    beginComputation();
    if (auto scene = sceneModel()) scene->setIsGeneratingMesh(true);
    // Only the model is held, weakly: a closed document keeps nothing alive.
    road.generate(batch, [weakModel = weak_from_this(), batch](std::vector<BodyMeshGenerationResult> results) {
        // If the model is gone, the results are dropped and the count needs no lowering, as it
        // went with the model.
        if (auto model = weakModel.lock()) model->completeMeshBatch(*batch, results);
    });
}

void SketchModel::completeMeshBatch(const BodyMeshRoad::Batch& batch,
                                    const std::vector<BodyMeshGenerationResult>& results) {
    // Meshes are delivered before endComputation, so isComputing_ does not turn false while this
    // batch's results are still missing from the bodies.
    BodyMeshRoad{design(), bodyMeshCache_, bodyMeshGenerationCoordinator_}.deliver(batch, results);
    endComputation();
    // Asks the coordinator rather than passing false, because another batch may still be meshing.
    if (auto scene = sceneModel()) scene->setIsGeneratingMesh(bodyMeshGenerationCoordinator_->hasActiveWork());
    didChange.markChanged();
}

// ---- Re-evaluation ----

void SketchModel::reevaluateParametricBodies() {
    if (isExecutingScript_) return;
    auto owner = design();
    if (!owner) return;
    auto hasRecipe = [](const auto& body) { return body->regionRecipe.has_value(); };
    // Lofts keep a list of start recipes where the other bodies hold one optional recipe. A design
    // with neither has nothing to re-evaluate and returns before the variables are gathered.
    const bool parametric = std::any_of(owner->bodies().begin(), owner->bodies().end(), hasRecipe) ||
                            std::any_of(owner->revolvedBodies().begin(), owner->revolvedBodies().end(), hasRecipe) ||
                            std::any_of(owner->loftedBodies().begin(), owner->loftedBodies().end(),
                                        [](const auto& body) { return !body->startRegionRecipes.empty(); });
    if (!parametric) return;
    const auto variables = parametricElementVariables();
    // An installed parametricBodyReevaluator_ replaces the built-in pass, which runs without a
    // name index here.
    auto bodies = parametricBodyReevaluator_ ? parametricBodyReevaluator_(*this, variables)
                                             : reevaluateBodies(variables, nullptr);
    if (!bodies.empty()) generateBodyMeshesAsync(bodies, "Rebuild");
}

SketchModel::ElementVariables SketchModel::parametricElementVariables() {
    ElementVariables variables;
    auto& registry = commandLogger_->symbolRegistry();
    // The loop reads store_, not the working lists, so the flush has to come first.
    flushCurrentSketch();
    for (std::size_t i = 0; i < sketches_.size() && i < store_.size(); ++i) {
        for (const auto& element : SketchGeometryElements::geometryElements(store_[i], false)) {
            // A later plane's element of the same name wins.
            if (auto name = registry.existingVariableName(element)) variables[*name] = element;
        }
    }
    return variables;
}

// ---- Inspector edits ----

void SketchModel::applyBodyMeshEdits(const std::string& bodyName, std::optional<MeshQuality> quality, bool exportBody) {
    auto owner = design();
    auto body = owner ? owner->findBody(bodyName) : nullptr;
    if (!body) return;
    const auto old = body->meshQuality();
    body->setMeshQuality(quality);
    body->setShouldExport(exportBody);
    if (isUILoggingEnabled()) commandLogger_->setBodyExport(bodyName, exportBody);
    // Compares the optionals, not the effective quality: going from nullopt to the very value the
    // design uses counts as a change. An export change alone starts no meshing.
    if (quality != old) {
        if (auto sdf = body->sdf()) {
            std::vector<BodyMeshGenerationJob> jobs{
                BodyMeshGenerationJob::of(*body, std::move(sdf), quality.value_or(owner->meshQuality))};
            generateBodyMeshesAsync(std::move(jobs), "Quality", bodyMeshApplier());
        }
    }
    didChange.markChanged();
}

// The distance goes into the variable behind refDistance, not into the body itself; the lambda
// runs if UI logging is on and the design exists.
void SketchModel::applyExtrudedBodyEdits(ExtrudedBody& body, double distance, double edgeRadius,
                                         std::optional<MeshQuality> quality, bool exportBody) {
    applyParametricBodyEdits(*this, body, body.refDistance, distance, edgeRadius, quality, exportBody,
                             [](CADCommandLogger& logger, const ExtrudedBody& edited, const Design& owner) {
                                 logger.updateExtrudeCommand(edited, owner);
                             });
}

// Same path for refAngle. The angle is handed on in degrees, without conversion.
void SketchModel::applyRevolvedBodyEdits(RevolvedBody& body, double angleDegrees, double edgeRadius,
                                         std::optional<MeshQuality> quality, bool exportBody) {
    applyParametricBodyEdits(*this, body, body.refAngle, angleDegrees, edgeRadius, quality, exportBody,
                             [](CADCommandLogger& logger, const RevolvedBody& edited, const Design& owner) {
                                 logger.updateRevolveCommand(edited, owner);
                             });
}

}  // namespace brenmoor
