#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Commands/CADRuntimeError.hpp"
#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/InferredPointMarker.hpp"

namespace brenmoor {

class Arc2D;
class Area2DAdapter;
class AreaDetectionEngine;
class AreaDetectionMemo;
class Circle2D;
class Constraint;
class Element2D;
class Ellipse2D;
class IntersectionInferenceService;
class Line2D;
class Plane3D;
class Point2D;
class Spline2D;

// The one entry through which the sketch model refreshes a plane's closed
// areas and inferred-point markers: it decides which elements take part,
// wraps every detected area in a new selectable adapter, drops degenerate
// areas and hides markers where a point already stands. Nothing is thrown:
// what the user should see travels in the result's error.
class SketchAreaOrchestrationService {
public:
    struct DetectionResult {
        std::vector<std::shared_ptr<Area2DAdapter>> areas;
        std::vector<InferredPointMarker> markers;
        std::optional<CADRuntimeError> error;
    };
    using CoordinateSystemCheck = std::function<bool()>;
    using ElementFilter = std::function<bool(const Element2D&)>;
    // The existing point within the distance of the position, if any.
    using ExplicitPointLookup = std::function<std::shared_ptr<Point2D>(const Point2& position, double tolerance)>;

    // With a memo, a detection of an input it holds is answered from there.
    SketchAreaOrchestrationService(std::shared_ptr<const AreaDetectionEngine> areaDetectionEngine,
                                   std::shared_ptr<const IntersectionInferenceService> intersectionInferenceService,
                                   std::shared_ptr<AreaDetectionMemo> areaDetectionMemo = nullptr);

    // Construction elements never bound an area but do yield markers;
    // splines bound areas but never yield markers.
    DetectionResult detectAreasAndInferredMarkers(
        const std::vector<std::shared_ptr<Line2D>>& lines, const std::vector<std::shared_ptr<Circle2D>>& circles,
        const std::vector<std::shared_ptr<Ellipse2D>>& ellipses, const std::vector<std::shared_ptr<Spline2D>>& splines,
        const std::vector<std::shared_ptr<Arc2D>>& arcs, const std::vector<std::shared_ptr<Constraint>>& constraints,
        const std::shared_ptr<Plane3D>& plane, const CoordinateSystemCheck& validateCoordinateSystem,
        const ElementFilter& validateElement, const ExplicitPointLookup& explicitPointLookup) const;

    const std::shared_ptr<const AreaDetectionEngine>& areaDetectionEngine() const { return areaDetectionEngine_; }
    const std::shared_ptr<const IntersectionInferenceService>& intersectionInferenceService() const {
        return intersectionInferenceService_;
    }

private:
    std::vector<InferredPointMarker> inferredMarkers(const std::vector<std::shared_ptr<Line2D>>& lines,
                                                     const std::vector<std::shared_ptr<Circle2D>>& circles,
                                                     const std::vector<std::shared_ptr<Ellipse2D>>& ellipses,
                                                     const std::vector<std::shared_ptr<Arc2D>>& arcs,
                                                     const std::vector<std::shared_ptr<Constraint>>& constraints,
                                                     const std::shared_ptr<Plane3D>& plane,
                                                     const ExplicitPointLookup& explicitPointLookup) const;

    std::shared_ptr<const AreaDetectionEngine> areaDetectionEngine_;
    std::shared_ptr<const IntersectionInferenceService> intersectionInferenceService_;
    std::shared_ptr<AreaDetectionMemo> areaDetectionMemo_;
};

}  // namespace brenmoor
