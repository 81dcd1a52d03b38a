/*
 * Builds the sketch model, ties it to its design's changes and passes requests on to the facets
 * that do the work. create() runs the constructor, which makes the facets and services, and then
 * completeConstruction(), which connects the design observer and publishes a plane. A later change
 * of the design reaches handleDesignChange(), which either puts the work off until a script ends
 * or announces the change, refreshes the diagnostics and reads the design back. The property
 * mapper and geometry factory are made on first use.
 */
#include "Sketch/SketchModel.hpp"

#include <algorithm>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/GeometrySnapshot.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/ObjectPropertyMapper.hpp"
#include "Design/OptimizationService.hpp"
#include "Design/SketchDiagnosticsService.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/Services/SketchConstraintOrchestrationService.hpp"
#include "Sketch/SketchAreaRefresh.hpp"
#include "Sketch/SketchBodyEdits.hpp"
#include "Sketch/SketchBodyMeshing.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

// ---- Construction and teardown ----

std::shared_ptr<CommandSketchModel> SketchModel::makeSketchModel(
    const std::shared_ptr<Design>& design, const std::shared_ptr<BodyMeshGenerationCoordinator>& coordinator) const {
    // The null logger gives the new model one of its own, so the two models do not write to the
    // same script buffer.
    return create(design, nullptr, coordinator);
}

std::shared_ptr<SketchModel> SketchModel::create(
    const std::shared_ptr<Design>& design, std::shared_ptr<CADCommandLogger> commandLogger,
    std::shared_ptr<BodyMeshGenerationCoordinator> bodyMeshGenerationCoordinator,
    std::shared_ptr<BodyMeshCache> bodyMeshCache) {
    std::shared_ptr<SketchModel> model(new SketchModel(
        design, std::move(commandLogger), std::move(bodyMeshGenerationCoordinator), std::move(bodyMeshCache)));
    // Cannot move into the constructor: weak_from_this() is empty until the shared_ptr above owns
    // the model, and the observer would then never find it.
    model->completeConstruction();
    return model;
}

// Members are initialised in the order the header declares them, not the order written here. The
// store takes *commandLogger_ and *replay_, so both must stay declared before it. Facets made
// before the store receive a model whose sketchStore_ is still null, so their constructors must
// not ask it for planes or lists.
SketchModel::SketchModel(const std::shared_ptr<Design>& design, std::shared_ptr<CADCommandLogger> commandLogger,
                         std::shared_ptr<BodyMeshGenerationCoordinator> bodyMeshGenerationCoordinator,
                         std::shared_ptr<BodyMeshCache> bodyMeshCache)
    : design_(design), commandLogger_(commandLogger ? std::move(commandLogger) : CADCommandLogger::create()),
      bodyMeshing_(std::make_unique<SketchBodyMeshing>(
          *this, std::move(bodyMeshGenerationCoordinator), std::move(bodyMeshCache))),
      edits_(std::make_unique<SketchEdits>(*this)), scriptGeometry_(std::make_unique<SketchScriptGeometry>(*this)),
      counterparts3D_(std::make_unique<SketchCounterparts3D>(*this)), naming_(std::make_unique<SketchNaming>(*this)),
      planes_(std::make_unique<SketchPlanes>(*this)), replay_(std::make_unique<SketchReplayMode>(*this)),
      solving_(std::make_unique<SketchSolving>(*this)),
      sketchStore_(std::make_unique<SketchStore>(design, *commandLogger_, *replay_, didChange, elementRemoved)),
      sync_(std::make_unique<SketchSync>(*this)) {
    areaBoundaryResolutionService_ = std::make_shared<AreaBoundaryResolutionService>();
    optimizationService_ = OptimizationService::create(design);
    // Edits solve in the background: their requests must not start a thread.
    optimizationService_->prepareBackgroundSolves();
    // Made here rather than in the initialiser list because it takes the boundary service by
    // reference, which exists only from the lines above. The design must not be null, since it is
    // dereferenced here.
    bodyEdits_ = std::make_unique<SketchBodyEdits>(*this, *design, *commandLogger_, *areaBoundaryResolutionService_);
    areaRefresh_ = std::make_unique<SketchAreaRefresh>(*this);
    constraintOrchestrationService_ = std::make_unique<SketchConstraintOrchestrationService>(design, *commandLogger_);
}

void SketchModel::completeConstruction() {
    // What the design was before the model observed it (the changes that
    // made it) is what the model starts from: an emission for those alone
    // is no news.
    designObserver_ =
        design()->didChange.connect([weakModel = weak_from_this(), heard = design()->didChange.revision()]() mutable {
            // The observer holds the model weakly, so the connection does not keep it alive.
            const auto model = weakModel.lock();
            const auto owner = model ? model->design() : nullptr;
            // If the revision was 12 at connection, an emission still at 12 is dropped and one at
            // 13 is handled.
            if (!owner || owner->didChange.revision() == heard) return;
            // Stored before the handling, so a revision that moves on meanwhile still counts as
            // new at the next emission.
            heard = owner->didChange.revision();
            model->handleDesignChange();
        });
    commandLogger_->updateSketchContext(currentSketchIndex(), sketchStore_->sketchNames());
    planes_->restoreSketch(currentSketchIndex());
    sketchStore_->checkInvariants();
}

SketchModel::~SketchModel() {
    // Comes first, while the facets all exist: members are destroyed in reverse order of
    // declaration, so the store goes before solving_.
    solving_->stopBackgroundSolve();
    if (auto design = design_.lock(); design && designObserver_) design->didChange.disconnect(*designObserver_);
}

void SketchModel::handleDesignChange() {
    // Returns before anything is announced or refreshed here; the replay facet is left with the
    // note that a sync is owed.
    if (replay_->isExecutingScript()) {
        replay_->oweSyncAfterScript();
        return;
    }
    // Announced ahead of the revision check below, so observers and diagnostics also follow
    // changes that need no read-back.
    didChange.markChanged();
    solving_->refreshSketchDiagnosticsAfterChange();
    // A notice that changed nothing a sketch reads (a body added or meshed,
    // or one posted during a run that its end has read back since) would
    // convert every point again, and warn again about each far one.
    const auto owner = design();
    // With the last read-back at value revision 40, a notice that finds the design still at 40
    // stops here, and one at 41 goes on to the sync.
    if (owner && sync_->readBackRevision() == owner->valueRevision()) return;
    sync_->syncAllSketches3Dto2D();
}

// ---- Published results of the facets ----

const std::optional<std::string>& SketchModel::lastAreaDetectionError() const {
    return areaRefresh_->lastAreaDetectionError();
}

const std::optional<SketchDiagnostics>& SketchModel::sketchDiagnostics() const { return solving_->sketchDiagnostics(); }

const std::optional<std::string>& SketchModel::solverProgressText() const { return solving_->solverProgressText(); }

bool SketchModel::isComputing() const { return solving_->isComputing(); }

// ---- Area refresh ----

void SketchModel::updateAreaDetection(bool force) { areaRefresh_->detectActivePlane(force); }

void SketchModel::detectAreasForAllPlanes() { areaRefresh_->detectAllPlanes(); }

// ---- State management ----

void SketchModel::initializeStateManagement() {
    // The mapper doubles as the mark that this has run. It is set before the existing geometry is
    // registered, so a nested call during that step returns at once instead of starting over.
    if (objectPropertyMapper_) return;
    objectPropertyMapper_ = std::make_shared<ObjectPropertyMapper>();
    // The factory gets a weak reference because the model owns it; a shared one would keep both
    // alive for good.
    geometryFactory_ = std::make_unique<GeometryFactory>(design(), weak_from_this());
    geometryFactory_->registerExistingGeometry();
}

std::shared_ptr<ObjectPropertyMapper> SketchModel::objectPropertyMapper() {
    initializeStateManagement();
    return objectPropertyMapper_;
}

GeometryFactory& SketchModel::geometryFactory() {
    initializeStateManagement();
    return *geometryFactory_;
}

}  // namespace brenmoor
