// The step after the commands of a run have been executed: derived geometry,
// the meshes of every body that has none, and the run's solver warnings.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/BodyMeshRoad.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/ProfileMs.hpp"

namespace brenmoor {

namespace {

// A body's cell size that its grid's budget coarsened, as a warning of the
// run: an exact mesh has no grid.
void noteCoarsenedCell(const Body& body, const std::string& backendLabel, CADCommandExecutor& executor) {
    // A body without a cell size is passed over, and so is a result labelled "exact".
    const auto cell = body.meshCellSize();
    if (!cell || backendLabel == "exact") return;
    // The field in the body's own frame comes first, and sdf() stands in when there is none. With
    // neither there is nothing to measure the cell against, so no warning is recorded.
    const auto own = body.fieldInOwnFrame();
    const auto field = own ? own->field : body.sdf();
    if (!field) return;
    if (auto message = BodyMeshPipeline::coarseningMessage(*field, *cell, body.name())) {
        executor.execution().recordSolverWarning(*message);
    }
}

// Logs the time since `start`. finalize resets its clock before each timed step, so the figures
// are per step and do not add up as they go.
void profile(const std::string& step, ProfileClock::time_point start) {
    AppLogger::debug(AppLogCategory::script, "[PROFILE]   " + step + profileMs(start));
}

}  // namespace

// Runs the derived steps in order and hands the jobs to generateAndAssignMeshes. It may return
// before the meshes exist: when workers are needed, finishMeshing completes the step later. That
// is why stepStart and loopStart live on the run and not in locals.
void CADScriptExecutor::finalize(const std::shared_ptr<Run>& run) {
    run->stepStart = ProfileClock::now();
    auto start = ProfileClock::now();
    design_->refreshDerivedGeometry();
    profile("refreshDerivedGeometry: ", start);

    start = ProfileClock::now();
    // Has to come before collectMeshJobs, which takes each body's field as it finds it and builds
    // only those still absent.
    executor_->bodies().reevaluateBodyRecipes();
    profile("reevaluateBodyRecipes (region resolve + SDF build): ", start);

    solveAssemblyMates();
    design_->announceValueChanges();

    start = ProfileClock::now();
    std::vector<BodyMeshGenerationJob> jobs = collectMeshJobs();
    profile("collectMeshJobs (lazy SDF build): ", start);
    AppLogger::info(AppLogCategory::mesh, "Queued " + std::to_string(jobs.size()) + " mesh job(s) for generation.");

    run->loopStart = ProfileClock::now();
    generateAndAssignMeshes(run, std::move(jobs));
}

// Collects the bodies to start from, then follows each transformed body to its source until
// nothing is pending. With exported bodies only, an exported T2 made from T1, itself made from a
// hidden B, gives {T2, T1, B}. The set holds plain pointers, so it is good only while the design
// keeps those bodies; callers use it at once and drop it.
std::unordered_set<const Body*> CADScriptExecutor::bodiesToMesh() const {
    std::unordered_set<const Body*> bodies;
    std::vector<std::shared_ptr<Body>> pending;
    for (const auto& body : design_->bodies().allBodies()) {
        if (!meshesExportedBodiesOnly_ || body->shouldExport()) pending.push_back(body);
    }
    // A transformed body's mesh is made from its source's, hidden or not.
    std::unordered_map<const Body*, std::string> sourceOf;
    for (const auto& transformed : design_->bodies().bodiesOfKind<TransformedBody>()) {
        sourceOf.emplace(transformed.get(), transformed->sourceBodyName);
    }
    while (!pending.empty()) {
        const auto body = std::move(pending.back());
        pending.pop_back();
        // A body met before is not followed again. This handles sources shared by several
        // transforms and ends the loop if transforms name each other in a circle.
        if (!bodies.insert(body.get()).second) continue;
        if (auto source = sourceOf.find(body.get()); source != sourceOf.end()) {
            // A source name that matches no body is dropped here without a word;
            // resolveTransformedMeshes warns about it when it finds no mesh to copy.
            if (auto sourceBody = design_->bodies().findBody(source->second)) pending.push_back(std::move(sourceBody));
        }
    }
    return bodies;
}

std::vector<BodyMeshGenerationJob> CADScriptExecutor::collectMeshJobs() {
    const auto wanted = bodiesToMesh();
    std::vector<BodyMeshGenerationJob> jobs;
    for (const auto& body : design_->bodies().dualContouredBodies()) {
        // A body that still has its mesh needs no job, and its field is not built here either.
        if (body->mesh()) continue;
        // Fields are built lazily, also for the bodies a render leaves
        // unmeshed: those keep their fields.
        if (!body->sdf()) body->setSdf(body->makeSDF(*design_));
        if (!wanted.contains(body.get())) continue;
        auto field = body->sdf();
        // makeSDF can leave a body without a field. Only that body is skipped; the others still
        // get their jobs.
        if (!field) {
            AppLogger::warning(AppLogCategory::mesh,
                               body->kindLabel() + " '" + body->name() + "' has no SDF — skipping mesh generation.");
            continue;
        }
        // A quality set on the body wins over the document's. The job receives this local handle
        // to the field, while the body keeps its own, which reportEmptyMeshesOfSolidBodies reads
        // after meshing.
        jobs.push_back(
            BodyMeshGenerationJob::of(*body, std::move(field), body->meshQuality().value_or(design_->meshQuality)));
    }
    return jobs;
}

// Made anew for each use: generateAndAssignMeshes and storeMeshResults each get their own, and
// what passes from one to the other is the batch.
BodyMeshRoad CADScriptExecutor::meshRoad() const {
    return BodyMeshRoad{design_, bodyMeshCache_, bodyMeshGenerationCoordinator_};
}

// The source argument is ignored, so a result is assigned the same way wherever it came from.
BodyMeshRoad::Assign CADScriptExecutor::meshAssigner() {
    // Only the executor's own steps use it, while the executor lives.
    return [this](const BodyMeshGenerationResult& result, BodyMeshRoad::Source) { return assignMeshResult(result); };
}

// Splits the jobs into results the cache already holds and pending ones. With none pending it goes
// straight on to finishMeshing; otherwise it starts the workers and returns, and their completion
// callback calls finishMeshing.
void CADScriptExecutor::generateAndAssignMeshes(const std::shared_ptr<Run>& run,
                                                std::vector<BodyMeshGenerationJob> jobs) {
    const BodyMeshRoad road = meshRoad();
    auto batch = road.prepare(std::move(jobs), meshAssigner());
    for (const auto& result : batch->prepared.cached) {
        AppLogger::info(
            AppLogCategory::mesh, "Cached mesh reused for '" + result.bodyName + "' (" + result.backendLabel + ")");
    }
    // Announced before the workers start, so the model as it stands can be shown without waiting
    // for the pending meshes.
    publishWholeModelChange();
    if (!batch->hasPending()) {
        publish(isGeneratingMesh_, false);
        // The null batch tells finishMeshing that there is nothing to store; transformed bodies
        // and the recording of the run still follow.
        finishMeshing(run, nullptr, {});
        return;
    }
    // Checked before the flag is raised, so a stop noticed here does not leave this run marked as
    // generating.
    checkCancellation();
    publish(isGeneratingMesh_, true);

    // The jobs run on workers and their results come back through the main
    // queue, where a stop request cancels them through the coordinator.
    const std::size_t pendingCount = batch->pendingCount();
    // Held by pointer so that copies of the callback share one count. The observer sees 1 up to at
    // most pendingCount.
    auto finished = std::make_shared<std::size_t>(0);
    // Set before generate, so the flag is already up whenever the completion callback arrives;
    // finishMeshing clears it.
    run->awaitingMeshes = true;
    road.generate(
        batch,
        [self = shared_from_this(), run, batch](std::vector<BodyMeshGenerationResult> results) {
            // `self`, `run` and `batch` are held by the callback and so outlive the wait. The
            // inner lambda borrows `results` by reference, so advance must call it before
            // returning.
            self->advance(run, [&] { self->finishMeshing(run, batch, std::move(results)); });
        },
        [observer = meshResultObserver_, finished, pendingCount](const BodyMeshGenerationResult& result) {
            ++*finished;
            if (observer) observer(result, *finished, pendingCount);
        });
}

void CADScriptExecutor::finishMeshing(const std::shared_ptr<Run>& run,
                                      const std::shared_ptr<const BodyMeshRoad::Batch>& batch,
                                      std::vector<BodyMeshGenerationResult> results) {
    run->awaitingMeshes = false;
    // Fresh meshes must be on their bodies before resolveTransformedMeshes runs, since it copies
    // from them and skips a transform whose source has none.
    if (batch) storeMeshResults(*batch, results);
    profile("generateAndAssignMeshes (DC/GPU): ", run->loopStart);

    // Transformed bodies take their source's mesh through their matrix.
    const auto start = ProfileClock::now();
    if (resolveTransformedMeshes()) {
        publishWholeModelChange();
        profile("resolveTransformedMeshes: ", start);
    }
    AppLogger::debug(AppLogCategory::script, "[PROFILE] finalizeGeometryAndMesh TOTAL: " + profileMs(run->stepStart));
    post(run, [this, run] { recordRun(run); });
}

// Makes two separate checks: results that found no body, and jobs that gave no result. With 5
// pending, 4 results and 3 assigned, both errors are published and lastError_ ends up with the
// second, "produced 4 of 5".
void CADScriptExecutor::storeMeshResults(const BodyMeshRoad::Batch& batch,
                                         const std::vector<BodyMeshGenerationResult>& results) {
    checkCancellation();
    const std::size_t pendingCount = batch.pendingCount();
    const int assigned = meshRoad().deliver(batch, results);
    if (static_cast<std::size_t>(assigned) != results.size()) {
        const std::string message = "Mesh assignment count mismatch: assigned " + std::to_string(assigned) +
                                    ", generated " + std::to_string(results.size()) + ".";
        publishRunError(CADRuntimeError::meshing(message));
        publish(lastError_, std::optional<std::string>(message));
        AppLogger::error(AppLogCategory::mesh, message);
    }
    reportEmptyMeshesOfSolidBodies(results);
    publish(isGeneratingMesh_, false);
    if (results.size() != pendingCount) {
        const std::string message = "Mesh generation stopped early: produced " + std::to_string(results.size()) +
                                    " of " + std::to_string(pendingCount) + " requested meshes.";
        publishRunError(CADRuntimeError::meshing(message));
        publish(lastError_, std::optional<std::string>(message));
        AppLogger::warning(AppLogCategory::mesh, message);
    }
    // The fresh meshes are announced; the scene redraws their bodies.
    didChange.markChanged();
}

void CADScriptExecutor::reportEmptyMeshesOfSolidBodies(const std::vector<BodyMeshGenerationResult>& results) {
    for (const auto& result : results) {
        // A missing mesh counts as empty.
        if (result.mesh && !result.mesh->isEmpty()) continue;
        const auto body = design_->bodies().findBody(result.bodyID);
        const auto field = body ? body->sdf() : nullptr;
        // An empty mesh is the right outcome for a field that shows no solid. A body that has gone
        // has no field here and is passed over too.
        if (!field || !BodyMeshPipeline::showsSolid(*field)) continue;
        // Named with the line that made the body, and why: its features
        // are finer than the cells the mesh is sampled on.
        const auto line = executor_->execution().scriptLineOf(result.bodyName);
        const std::string message = (line ? "Script line " + std::to_string(*line) + ": " : std::string()) +
                                    "The mesh of '" + result.bodyName +
                                    "' is empty although the body has volume: it is smaller than the mesh cells "
                                    "can resolve; try a higher quality or a smaller cell_size.";
        publishRunError(CADRuntimeError::meshing(message));
        AppLogger::error(AppLogCategory::mesh, message);
    }
}

// Looks the body up by its ID, because it may have been removed while the mesh was being made. The
// return value says whether the mesh found its body.
bool CADScriptExecutor::assignMeshResult(const BodyMeshGenerationResult& result) {
    auto body = design_->bodies().findBody(result.bodyID);
    if (!body) {
        AppLogger::warning(AppLogCategory::mesh,
                           "Mesh result for '" + result.bodyName + "' could not be assigned; body no longer exists.");
        return false;
    }
    body->setMesh(result.mesh);
    body->setMeshValidation(result.validation);
    noteCoarsenedCell(*body, result.backendLabel, *executor_);
    AppLogger::info(
        AppLogCategory::mesh, body->kindLabel() + " '" + result.bodyName + "' meshed on " + result.backendLabel);
    return true;
}

// Gives each wanted transformed body without a mesh a transformed copy of its source's, and
// returns whether any was made, so that finishMeshing announces a change only when there is one.
bool CADScriptExecutor::resolveTransformedMeshes() {
    const auto wanted = bodiesToMesh();
    bool changed = false;
    for (const auto& body : design_->bodies().bodiesOfKind<TransformedBody>()) {
        if (body->mesh() || !wanted.contains(body.get())) continue;
        auto source = design_->bodies().findBody(body->sourceBodyName);
        auto sourceMesh = source ? source->mesh() : nullptr;
        if (!sourceMesh) {
            AppLogger::warning(AppLogCategory::mesh, "Transform '" + body->name() + "' source '" +
                                                         body->sourceBodyName +
                                                         "' has no mesh — cannot build transformed mesh.");
            continue;
        }
        body->setMesh(
            std::make_shared<const ExtrudedMesh>(TransformedBody::transformedMesh(*sourceMesh, body->transform)));
        // The validation is the source's own, carried over and not computed again for the copy.
        body->setMeshValidation(source->meshValidation());
        changed = true;
        AppLogger::info(AppLogCategory::mesh, "Transform '" + body->name() + "' meshed from source '" +
                                                  body->sourceBodyName + "' (" +
                                                  std::to_string(sourceMesh->vertices.size()) + " verts)");
    }
    return changed;
}

// The document's own warnings first, then each frame's under its name: a
// block's solve runs in its frame and records there.
std::vector<std::string> CADScriptExecutor::framedWarnings(
    const std::vector<std::string>& (CommandExecutionContext::*warningsOf)() const) const {
    // The member pointer picks which list is read, so solver warnings and unsolved sketches share
    // this code. A document warning "A" and a warning "B" in the frame `hinge` give "A",
    // "[component hinge] B".
    std::vector<std::string> warnings = (executor_->execution().*warningsOf)();
    for (const auto& [name, frame] : componentFrames_) {
        for (const std::string& warning : (frame->executor->execution().*warningsOf)()) {
            warnings.push_back("[component " + frame->name + "] " + warning);
        }
    }
    return warnings;
}

std::vector<std::string> CADScriptExecutor::unsolvedSketches() const {
    return framedWarnings(&CommandExecutionContext::unsolvedSketches);
}

void CADScriptExecutor::publishSolverWarnings() {
    std::vector<std::string> warnings = framedWarnings(&CommandExecutionContext::solverWarnings);
    if (warnings.empty()) return;
    // Only the first warning is shown in full, with a count of the rest: three warnings give the
    // first followed by "(+2 more solver warning(s) — see console)". A single one is published as
    // it is.
    std::string line = warnings.front();
    if (warnings.size() > 1) {
        line += " (+" + std::to_string(warnings.size() - 1) + " more solver warning(s) — see console)";
    }
    publishWarning(std::move(line));
}

}  // namespace brenmoor
