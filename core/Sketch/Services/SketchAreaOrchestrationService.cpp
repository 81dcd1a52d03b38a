/*
 * Runs one detection pass over a plane's drawn curves and returns markers, areas and at most one
 * error together. Markers are inferred first from the caller's raw lists. The curves are then
 * reduced in two steps, by construction flag and by the caller's filter, before the memo or the
 * engine turns them into areas. The service holds only its collaborators, so the input of a pass
 * comes in through its arguments.
 */
#include "Sketch/Services/SketchAreaOrchestrationService.hpp"

#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/AreaDetectionMemo.hpp"
#include "Sketch/AreaDetection/IntersectionInferenceService.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

namespace {

// Markers closer than this to an existing point are hidden by it.
constexpr double explicitPointTolerance = 1e-4;

// Null entries are dropped here, which lets the later filter dereference every element without a
// check.
template <typename Element>
void appendDrawing(AreaDetectionEngine::Elements& out, const std::vector<std::shared_ptr<Element>>& list) {
    for (const auto& element : list) {
        if (element && !element->isConstruction) out.push_back(element);
    }
}

}  // namespace

// Only the memo may be null; the engine and the inference service are dereferenced unchecked.
SketchAreaOrchestrationService::SketchAreaOrchestrationService(
    std::shared_ptr<const AreaDetectionEngine> areaDetectionEngine,
    std::shared_ptr<const IntersectionInferenceService> intersectionInferenceService,
    std::shared_ptr<AreaDetectionMemo> areaDetectionMemo)
    : areaDetectionEngine_(std::move(areaDetectionEngine)),
      intersectionInferenceService_(std::move(intersectionInferenceService)),
      areaDetectionMemo_(std::move(areaDetectionMemo)) {}

SketchAreaOrchestrationService::DetectionResult SketchAreaOrchestrationService::detectAreasAndInferredMarkers(
    const std::vector<std::shared_ptr<Line2D>>& lines, const std::vector<std::shared_ptr<Circle2D>>& circles,
    const std::vector<std::shared_ptr<Ellipse2D>>& ellipses, const std::vector<std::shared_ptr<Spline2D>>& splines,
    const std::vector<std::shared_ptr<Arc2D>>& arcs, const std::vector<std::shared_ptr<Constraint>>& constraints,
    const std::shared_ptr<Plane3D>& plane, const CoordinateSystemCheck& validateCoordinateSystem,
    const ElementFilter& validateElement, const ExplicitPointLookup& explicitPointLookup) const {
    DetectionResult result;
    // This runs before any early return, so a failed check or an empty drawing still delivers its
    // markers.
    result.markers = inferredMarkers(lines, circles, ellipses, arcs, constraints, plane, explicitPointLookup);
    if (!validateCoordinateSystem()) {
        AppLogger::log(AppLogLevel::warning, AppLogCategory::area,
                       "Coordinate system validation failed; skipping area detection.");
        result.error = CADRuntimeError::areaDetection("Coordinate system validation failed.");
        return result;
    }
    AreaDetectionEngine::Elements drawing;
    appendDrawing(drawing, lines);
    appendDrawing(drawing, circles);
    appendDrawing(drawing, ellipses);
    appendDrawing(drawing, splines);
    appendDrawing(drawing, arcs);
    // Emptiness is tested on both sides of the filter to tell two cases apart: two construction
    // lines end here without an error, while two ordinary lines that the filter refuses end in the
    // error below.
    if (drawing.empty()) return result;  // an empty sketch is no error
    std::erase_if(drawing, [&](const auto& element) { return !validateElement(*element); });
    if (drawing.empty()) {
        result.error = CADRuntimeError::areaDetection("All geometric elements were invalid after filtering.");
        return result;
    }
    auto detected = areaDetectionMemo_
                        ? areaDetectionMemo_->detectAreas(*areaDetectionEngine_, drawing, constraints, plane)
                        : areaDetectionEngine_->detectAreas(drawing, constraints, plane);
    // Each area is moved into its adapter, so the detected list is spent afterwards. Invalid
    // adapters are dropped without an error, and the result may hold fewer areas than were
    // detected.
    for (auto& area : detected) {
        auto adapter = Area2DAdapter::create(std::move(area));
        if (adapter->isValid()) result.areas.push_back(std::move(adapter));
    }
    return result;
}

// Takes the unfiltered lists, so an element that the caller's filter refuses for areas can still
// contribute a marker.
std::vector<InferredPointMarker> SketchAreaOrchestrationService::inferredMarkers(
    const std::vector<std::shared_ptr<Line2D>>& lines, const std::vector<std::shared_ptr<Circle2D>>& circles,
    const std::vector<std::shared_ptr<Ellipse2D>>& ellipses, const std::vector<std::shared_ptr<Arc2D>>& arcs,
    const std::vector<std::shared_ptr<Constraint>>& constraints, const std::shared_ptr<Plane3D>& plane,
    const ExplicitPointLookup& explicitPointLookup) const {
    std::vector<InferredPointMarker> markers;
    for (const auto& candidate :
         intersectionInferenceService_->allCandidates(lines, circles, ellipses, arcs, constraints, plane)) {
        // With the tolerance of 0.0001, a point 0.00005 away hides the candidate and one 0.001
        // away does not. Candidates are not compared with each other.
        if (explicitPointLookup(candidate.point, explicitPointTolerance)) continue;
        markers.push_back({candidate.point, InferredPointSymbol::intersection});
    }
    return markers;
}

}  // namespace brenmoor
