/*
 * Computes a body's section or projection on a worker and draws it into a sketch on the main
 * thread. perform captures the field, plane and names in a Result, computeSectionGeometry fills
 * it, and deliver reports an empty one or queues it. applyWaitingResults then draws and records
 * the queue, at once or when the running script has ended. The pending counter covers the time
 * from request to delivery, not the wait for a script.
 */
#include "UseCases/SectionProjectionUseCases.hpp"

#include "Commands/CADBodyCommandWriter.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/ContourToSpline.hpp"
#include "Design/Bodies/MarchingSquares.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Elements/SplinePolygon.hpp"
#include "Sketch/SketchModel.hpp"
#include "UseCases/FreshSymbolName.hpp"
#include "UseCases/UseCaseScene.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

namespace {

// Both operations sample the plane at this resolution; the depth count applies to projections
// alone.
constexpr int sectionGridResolution = 200;
constexpr int projectionDepthSamples = 64;

// Runs on a worker: the exact result when there is one, else the sampled
// closed outlines (possibly none).
void computeSectionGeometry(SectionProjectionUseCases::Result& result, const SDFEvaluable& field,
                            const Plane3D& plane) {
    using Kind = SectionProjectionUseCases::OperationKind;
    // An exact attempt that comes back empty does not end the search: control falls through to the
    // sampled grid. A result therefore counts as empty after sampling has failed too.
    if (const auto* prism = AnalyticalSection::straightPrism(field)) {
        if (result.operation == Kind::section) {
            result.contours = AnalyticalSection::sectionExtruded(*prism, plane);
            if (!result.contours.empty()) return;
        } else {
            auto projection = AnalyticalSection::projectExtruded(*prism, plane);
            if (!projection.edges.empty()) {
                result.projection = std::move(projection);
                return;
            }
        }
    }
    const auto grid =
        result.operation == Kind::section
            ? MarchingSquares::sampleSectionGrid(field, plane, sectionGridResolution)
            : MarchingSquares::sampleProjectionGrid(field, plane, sectionGridResolution, projectionDepthSamples);
    result.polylines = ContourToSpline::processContours(MarchingSquares::extractContours(grid), grid.cellSize);
}

bool foundNothing(const SectionProjectionUseCases::Result& result) {
    return result.contours.empty() && !result.projection && result.polylines.empty();
}

}  // namespace

std::shared_ptr<SectionProjectionUseCases> SectionProjectionUseCases::create(std::shared_ptr<Design> design,
                                                                             std::shared_ptr<SketchModel> sketchModel,
                                                                             std::shared_ptr<UseCaseScene> sceneModel) {
    // The constructor is private, which rules out make_shared. Shared ownership is required
    // because perform and deliver rely on weak_from_this().
    return std::shared_ptr<SectionProjectionUseCases>(
        new SectionProjectionUseCases(std::move(design), std::move(sketchModel), std::move(sceneModel)));
}

SectionProjectionUseCases::SectionProjectionUseCases(std::shared_ptr<Design> design,
                                                     std::shared_ptr<SketchModel> sketchModel,
                                                     std::shared_ptr<UseCaseScene> sceneModel)
    : design_(std::move(design)), sketchModel_(std::move(sketchModel)), sceneModel_(std::move(sceneModel)) {}

SectionProjectionUseCases::~SectionProjectionUseCases() {
    // The sketch model is shared and may outlive this object, so the listener is removed here.
    if (runEndConnection_) sketchModel_->didChange.disconnect(*runEndConnection_);
}

void SectionProjectionUseCases::perform(OperationKind operation, const std::string& planeName, int planeIndex) {
    const auto& selected = sceneModel_->selectedBodyNames();
    if (selected.empty()) return;
    // Copied, because selected refers to the scene's own list and the selection is cleared below.
    const std::string bodyName = selected.front();
    auto field = design_->bodies().findSDF(bodyName);
    if (!field) return;
    const auto& planes = design_->referenceSystem().list();
    if (planeIndex < 0 || planeIndex >= static_cast<int>(planes.size())) return;
    auto plane = planes[static_cast<std::size_t>(planeIndex)];
    // The name is taken here on the main thread, where the logger may be used, and travels with
    // the result until apply draws and records it.
    Result result{operation,    FreshSymbolName::take(*sketchModel_->commandLogger(), *design_, "s"),
                  bodyName,     planeName,
                  planeIndex,   {},
                  std::nullopt, {}};
    sceneModel_->clearBodySelection();
    sceneModel_->updateBodyHighlights();
    // A count rather than a flag, since a second request may start before the first is delivered.
    ++pendingComputations_;
    didChange.markChanged();
    // The field is immutable and the plane reads its variables under the
    // design's lock, so both may be read on the worker.
    WorkerPool::shared().async([weakSelf = weak_from_this(), result = std::move(result), field = std::move(field),
                                plane = std::move(plane)]() mutable {
        computeSectionGeometry(result, *field, *plane);
        // The weak reference is locked on the main queue and not on the worker, so the worker
        // never holds the last owner. If the object is gone by then, the result is dropped.
        MainQueue::post([weakSelf, result = std::move(result)]() mutable {
            if (auto self = weakSelf.lock()) self->deliver(std::move(result));
        });
    });
}

void SectionProjectionUseCases::deliver(Result result) {
    // Lowered before the empty check, so that a computation without an outline also ends
    // isComputing().
    --pendingComputations_;
    didChange.markChanged();
    if (foundNothing(result)) {
        // Nothing is written or drawn; the user learns why the command did nothing.
        const bool section = result.operation == OperationKind::section;
        AppLogger::warning(
            AppLogCategory::design, std::string(section ? "Section" : "Project") + ": body '" + result.bodyName +
                                        (section ? "' does not cross plane '" : "' leaves no outline on plane '") +
                                        result.planeName + "'; nothing was drawn.");
        return;
    }
    // Results pass through the queue even when no script runs, which keeps them in order of
    // arrival.
    waiting_.push_back(std::move(result));
    if (!sketchModel_->replay().isExecutingScript()) {
        applyWaitingResults();
        return;
    }
    // A script run owns the sketches and the script until it ends.
    if (!runEndConnection_) {
        // Connected once and kept until destruction. It is called on each model change, so it
        // tests for the run's end itself; with an empty queue the call does nothing.
        runEndConnection_ = sketchModel_->didChange.connect([weakSelf = weak_from_this()] {
            auto self = weakSelf.lock();
            if (self && !self->sketchModel_->replay().isExecutingScript()) self->applyWaitingResults();
        });
    }
}

void SectionProjectionUseCases::applyWaitingResults() {
    // The queue is emptied before drawing, because drawing changes the model. Should that signal a
    // change and lead back here, no result is applied twice.
    auto results = std::move(waiting_);
    waiting_.clear();
    for (const auto& result : results) apply(result);
}

void SectionProjectionUseCases::apply(const Result& result) {
    auto& logger = *sketchModel_->commandLogger();
    // The builders put the model in script mode to add unnamed, unrecorded
    // elements; they restore the mode and suspension they found.
    const bool wasExecuting = sketchModel_->replay().isExecutingScript();
    const bool wasSuspended = logger.isSuspended();
    sketchModel_->replay().setScriptExecutionMode(true);
    // deliver has dropped empty results, so the last branch has polylines to draw. Only the
    // splines receive the result's name; exact points and lines are created with an empty one.
    if (!result.contours.empty()) {
        createLinesFromSectionContours(result.contours, result.planeIndex);
    } else if (result.projection) {
        createLinesFromProjection(*result.projection, result.planeIndex);
    } else {
        createSplinesFromContours(result.polylines, result.resultName, result.planeIndex);
    }
    // The mode goes back first and the suspension is compared afterwards, so a suspension altered
    // by either mode switch is undone too. The command line is logged only then, under the
    // caller's own logging state.
    sketchModel_->replay().setScriptExecutionMode(wasExecuting);
    if (wasSuspended != logger.isSuspended()) logger.setSuspended(wasSuspended);
    if (result.operation == OperationKind::section) {
        logger.bodyCommands().logSection(result.resultName, result.bodyName, result.planeName);
    } else {
        logger.bodyCommands().logProject(result.resultName, result.bodyName, result.planeName);
    }
}

namespace {

// Creates one outline point and fixes its 3D counterpart, if that still exists. The result may be
// null, which sectionLine answers by leaving out the line.
std::shared_ptr<Point2D> fixedSectionPoint(SketchModel& model, const Eigen::Vector2d& at, int planeIndex) {
    const auto& plane = model.planes().allSketchPlanes()[static_cast<std::size_t>(planeIndex)];
    auto point = model.scriptGeometry().createScriptPoint2D(at.x(), at.y(), plane, "", planeIndex);
    if (point) {
        if (auto twin = point->point3D.lock()) twin->fixAll();
    }
    return point;
}

void sectionLine(SketchModel& model, const std::shared_ptr<Point2D>& from, const std::shared_ptr<Point2D>& to,
                 int planeIndex) {
    if (!from || !to) return;
    model.scriptGeometry().createScriptLine2D(
        from, to, model.planes().allSketchPlanes()[static_cast<std::size_t>(planeIndex)], "", planeIndex);
}

}  // namespace

void SectionProjectionUseCases::createLinesFromSectionContours(const std::vector<SectionContour>& contours,
                                                               int planeIndex) {
    for (const auto& contour : contours) {
        std::vector<std::shared_ptr<Point2D>> points;
        for (const auto& vertex : contour.vertices) {
            points.push_back(fixedSectionPoint(*sketchModel_, vertex.position, planeIndex));
        }
        if (points.empty()) continue;
        // Four vertices give four lines when closed, the last running from point 3 back to point 0
        // through the modulo, and three when open. The empty check above keeps size() - 1 from
        // wrapping around.
        const std::size_t lines = contour.isClosed ? points.size() : points.size() - 1;
        for (std::size_t i = 0; i < lines; ++i) {
            sectionLine(*sketchModel_, points[i], points[(i + 1) % points.size()], planeIndex);
        }
    }
}

void SectionProjectionUseCases::createLinesFromProjection(const AnalyticalSection::ProjectionResult& projection,
                                                          int planeIndex) {
    std::vector<std::shared_ptr<Point2D>> points;
    // Null points are kept as well, so that points and projection.points share their indices for
    // the lookup below.
    for (const auto& at : projection.points) points.push_back(fixedSectionPoint(*sketchModel_, at, planeIndex));
    const auto pointAt = [&](const Eigen::Vector2d& end) -> std::shared_ptr<Point2D> {
        for (std::size_t i = 0; i < projection.points.size(); ++i) {
            // Edges carry coordinates, not indices, so ends are matched by position. The limit is
            // on the squared distance: 1e-10 means closer than 1e-5. The first match wins, which
            // lets edges share a point; without a match the edge is skipped.
            if ((projection.points[i] - end).squaredNorm() < 1e-10) return points[i];
        }
        return nullptr;
    };
    for (const auto& [a, b] : projection.edges) sectionLine(*sketchModel_, pointAt(a), pointAt(b), planeIndex);
}

void SectionProjectionUseCases::createSplinesFromContours(const std::vector<std::vector<Eigen::Vector2d>>& polylines,
                                                          const std::string& baseName, int planeIndex) {
    const auto& plane = sketchModel_->planes().allSketchPlanes()[static_cast<std::size_t>(planeIndex)];
    for (std::size_t i = 0; i < polylines.size(); ++i) {
        // With the base name "s3", three outlines become "s3", "s3_1" and "s3_2". The number is
        // the outline's index, so a spline that could not be created leaves a gap.
        const std::string name = i == 0 ? baseName : baseName + "_" + std::to_string(i);
        std::vector<std::shared_ptr<Point2D>> points;
        for (const auto& at : polylines[i]) points.push_back(fixedSectionPoint(*sketchModel_, at, planeIndex));
        auto spline = sketchModel_->scriptGeometry().createScriptSpline2D(points, true, plane, name, planeIndex);
        if (!spline) continue;
        SplinePolygon::makeCorners(*spline);
    }
}

}  // namespace brenmoor
