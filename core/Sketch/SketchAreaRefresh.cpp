/*
 * Finds the areas enclosed by sketch curves and hands them to the sketch store, for the active
 * plane and for the others. Both paths go through one orchestration service, which is given the
 * curves, the constraints and callbacks that check the frame, validate elements and look up nearby
 * points. A request for the active plane is announced first, then either served or left owed to
 * the end of a script or drag; forcing it skips both waits. The other planes are read from their
 * stored lists, and their results go back there.
 */
#include "Sketch/SketchAreaRefresh.hpp"

#include <algorithm>
#include <cmath>

#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/AreaDetectionMemo.hpp"
#include "Sketch/AreaDetection/IntersectionInferenceService.hpp"
#include "Sketch/AreaDetection/RegionWordMemo.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/NearestPointIndex.hpp"
#include "Sketch/Services/SketchAreaOrchestrationService.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

// Degenerate sizes below this keep an element out of detection.
constexpr double minimumExtent = 1e-10;

bool isFinite(const Point2D& point) { return std::isfinite(point.p.x()) && std::isfinite(point.p.y()); }
// A null point counts as not finite, so callers can test this first and follow the pointers after
// the &&.
bool areFinite(std::initializer_list<const Point2D*> points) {
    for (const Point2D* point : points) {
        if (!point || !isFinite(*point)) return false;
    }
    return true;
}

// Only the reading happens under the state lock; the caller gets its own vector and detects
// outside it.
std::vector<std::shared_ptr<Constraint>> constraintsOf(Design& design) {
    return design.withStateLock([&] { return design.constraints().list(); });
}

bool hasCurves(const SketchPlaneStorage& stored) {
    return !stored.lines.empty() || !stored.circles.empty() || !stored.ellipses.empty() || !stored.splines.empty() ||
           !stored.arcs.empty();
}

}  // namespace

// Members are initialized in the order the class declares them, so the orchestration service must
// stay declared after the engine, memo and inference service it shares.
SketchAreaRefresh::SketchAreaRefresh(SketchModel& model)
    : model_(model), areaDetectionEngine_(std::make_shared<AreaDetectionEngine>()),
      areaDetectionMemo_(std::make_shared<AreaDetectionMemo>()), regionWordMemo_(std::make_unique<RegionWordMemo>()),
      intersectionInferenceService_(std::make_shared<IntersectionInferenceService>()),
      areaOrchestrationService_(std::make_unique<SketchAreaOrchestrationService>(
          areaDetectionEngine_, intersectionInferenceService_, areaDetectionMemo_)) {}

// Defined here because the header only forward-declares the types its unique_ptr members delete.
SketchAreaRefresh::~SketchAreaRefresh() = default;

bool SketchAreaRefresh::validateElement(const Element2D& element) {
    if (auto* point = elementAs<Point2D>(&element)) return isFinite(*point);
    if (auto* line = elementAs<Line2D>(&element)) {
        return areFinite({line->point1.get(), line->point2.get()}) &&
               (line->point1->p - line->point2->p).norm() > minimumExtent;
    }
    if (auto* circle = elementAs<Circle2D>(&element)) {
        return areFinite({circle->center.get()}) && std::isfinite(circle->radius) && circle->radius > minimumExtent;
    }
    if (auto* ellipse = elementAs<Ellipse2D>(&element)) {
        return areFinite({ellipse->focus1.get(), ellipse->focus2.get(), ellipse->point.get()});
    }
    if (auto* spline = elementAs<Spline2D>(&element)) {
        const auto& controlPoints = spline->controlPoints();
        if (controlPoints.size() < 2) return false;
        for (const auto& controlPoint : controlPoints) {
            if (!areFinite({controlPoint.position.get()})) return false;
        }
        return true;
    }
    if (auto* arc = elementAs<Arc2D>(&element)) {
        return areFinite({arc->center.get(), arc->startPoint.get(), arc->endPoint.get()}) &&
               (arc->startPoint->p - arc->center->p).norm() > minimumExtent;
    }
    return false;
}

void SketchAreaRefresh::detectActivePlane(bool force) {
    activePlaneDetectionRequested.send(force);
    // Script mode is tested first, so a request that meets both a script and a drag is owed to the
    // script's end and leaves the drag's flag as it was.
    if (model_.replay().isExecutingScript() && !force) {
        model_.replay().oweSyncAfterScript();
        return;
    }
    if (holds_ > 0 && !force) {
        deferredDuringDrag_ = true;
        return;
    }
    // This run settles what the drag owed, even when forced in the middle of it; a later unforced
    // request sets the flag again.
    deferredDuringDrag_ = false;
    auto owner = model_.design();
    if (!owner) return;
    // The callbacks hold the model weakly: they do not keep it alive, and once it is gone the
    // frame check fails and the point lookup finds nothing.
    std::weak_ptr<SketchModel> weakModel = model_.weak_from_this();
    const auto& shown = model_.sketchStore().published();
    auto result = areaOrchestrationService_->detectAreasAndInferredMarkers(
        shown.lines, shown.circles, shown.ellipses, shown.splines, shown.arcs, constraintsOf(*owner), model_.plane(),
        [weakModel] {
            auto model = weakModel.lock();
            return model && model->sync().validateCoordinateSystem();
        },
        [](const Element2D& element) { return validateElement(element); },
        [weakModel, nearest = std::make_shared<NearestPointIndex>()](
            const Point2& position, double tolerance) -> std::shared_ptr<Point2D> {
            auto model = weakModel.lock();
            return model ? nearest->nearestWithin(model->points(), position, tolerance) : nullptr;
        });
    model_.sketchStore().publishAreas(std::move(result.areas));
    // A run without an error clears the one before. Areas and error are both set before the signal
    // below, so its listeners see the new state.
    model_.didChange.assign(
        lastAreaDetectionError_, result.error ? std::optional<std::string>(result.error->description()) : std::nullopt);
    model_.areasDetected.send(result.markers);
}

void SketchAreaRefresh::detectAllPlanes() {
    allPlanesDetectionRequested.send();
    model_.updateAreaDetection(false);
    if (model_.replay().isExecutingScript()) return;
    auto owner = model_.design();
    if (!owner) return;
    const auto constraints = constraintsOf(*owner);
    const auto& planes = owner->referenceSystem().list();
    auto& store = model_.sketchStore();
    for (std::size_t i = 0; i < store.allSketchStorage().size(); ++i) {
        // Storage slot i belongs to plane i. The active plane was requested above, and a slot
        // without a plane has no frame to detect in, so its areas stay as they are.
        if (static_cast<int>(i) == model_.currentSketchIndex() || i >= planes.size()) continue;
        const SketchPlaneStorage& stored = store.allSketchStorage()[i];
        // Emptied and not just skipped, or areas of curves since removed would stay stored.
        if (!hasCurves(stored)) {
            store.setStoredAreas(i, {});
            continue;
        }
        const Eigen::Matrix4d sketch2world = planes[i]->localFrame().sketch2world;
        // Held by value: the stored points stay put while the service runs.
        const auto storedPoints = stored.points;
        // These callbacks capture this pass's locals by reference, so they must not be called
        // after the service returns.
        auto result = areaOrchestrationService_->detectAreasAndInferredMarkers(
            stored.lines, stored.circles, stored.ellipses, stored.splines, stored.arcs, constraints, planes[i],
            [&] { return SketchSync::isUsableFrame(sketch2world); },
            [](const Element2D& element) { return validateElement(element); },
            [&, nearest = std::make_shared<NearestPointIndex>()](const Point2& position, double tolerance) {
                return nearest->nearestWithin(storedPoints, position, tolerance);
            });
        store.setStoredAreas(i, std::move(result.areas));
    }
}

// A count below zero would swallow the next hold: from -1 it would only reach 0, and that drag
// would hold nothing back.
void SketchAreaRefresh::releaseAreaDetection() {
    BRENMOOR_CHECK(holds_ > 0, "area detection released more often than held");
    --holds_;
}

}  // namespace brenmoor
