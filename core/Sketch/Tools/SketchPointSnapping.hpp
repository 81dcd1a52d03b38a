#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/IntersectionInferenceService.hpp"

namespace brenmoor {

class Arc2D;
class Circle2D;
class Circle3D;
class CircleTangentLine;
class Ellipse2D;
class Ellipse3D;
class EllipseTangentLine;
class Line2D;
class Line3D;
class Point2D;
class Point3D;
class SketchModel;
class SketchSpatialIndex;

// Decides what a line end placed near the pointer becomes: an existing point,
// a tangent anchor, an existing point at an inferred crossing (then bound to
// both curves), or a new point at the crossing. Positions are in sketch
// units of the active plane; tolerances are screen points divided by the
// view scale: 12 for points and crossings, 24 for tangent anchors, 1 for a
// point standing exactly at a crossing.
class SketchPointSnapping {
public:
    struct SnapTarget {
        enum class Kind {
            // Use the point as it is.
            existing,
            // Use the point and make sure it lies on both of the source's curves.
            existingMatchingInference,
            // Make a point at the candidate, bound to both of its curves.
            inferredCandidate,
        };
        Kind kind = Kind::existing;
        std::shared_ptr<Point2D> point;
        // The candidate (inferredCandidate) or the source alone
        // (existingMatchingInference).
        std::optional<InferredIntersectionCandidate> candidate;
    };

    SketchPointSnapping(std::shared_ptr<SketchModel> model, SketchSpatialIndex& index)
        : model_(std::move(model)), index_(index) {}

    // The decision alone; changes nothing. The excluded line (the one being
    // drawn) yields no crossings; its points may still be chosen.
    std::optional<SnapTarget> resolveSnapTarget(const Point2& cursor, double viewScale,
                                                const Line2D* excludedLine = nullptr);
    // The point a line end at the cursor snaps to, made or constrained as the
    // target needs; none without a target.
    std::shared_ptr<Point2D> findOrCreateSnappablePoint(const Point2& cursor, double viewScale,
                                                        const Line2D* excludedLine = nullptr);

    // The nearest point of the plane within the tolerance (the first on equal
    // distances), with its distance.
    std::optional<std::pair<std::shared_ptr<Point2D>, double>> findNearestPoint(const Point2& at, double tolerance);
    std::shared_ptr<Point2D> findNearbyPoint(const Point2& at, double tolerance);
    std::optional<std::pair<std::shared_ptr<Point2D>, double>> findNearestTangentAnchor(const Point2& at,
                                                                                        double tolerance);
    bool isTangentAnchorPoint(const Point2D& point);
    // The first point of the plane carried by the 3D point.
    std::shared_ptr<Point2D> point2D(const Point3D& point);
    std::shared_ptr<CircleTangentLine> existingCircleTangentConstraint(const Circle3D& circle, const Line3D& line);
    std::shared_ptr<EllipseTangentLine> existingEllipseTangentConstraint(const Ellipse3D& ellipse, const Line3D& line);
    // The anchor of a tangency the source's line and curve already have.
    std::shared_ptr<Point2D> explicitTangentAnchorMatching(const InferredIntersectionSource& source);
    // Whether the point already lies on both elements of the source by
    // construction (an end point or a constraint).
    bool pointMatchesInferredSource(const Point2D& point, const InferredIntersectionSource& source);

    // A named point at the candidate (not rounded), bound to both curves.
    std::shared_ptr<Point2D> materializeInferredPoint(const InferredIntersectionCandidate& candidate);
    // The two constraints that put the point on the source's elements, each
    // added (and written) only when missing.
    void applyInferredConstraints(const std::shared_ptr<Point2D>& point, const InferredIntersectionSource& source);

private:
    bool pointHasLineCoincidence(const Point2D& point, const Line2D& line);
    bool pointIsOnCircle(const Point2D& point, const Circle2D& circle);
    bool pointIsOnEllipse(const Point2D& point, const Ellipse2D& ellipse);
    bool pointIsOnArc(const Point2D& point, const Arc2D& arc);

    std::shared_ptr<SketchModel> model_;
    SketchSpatialIndex& index_;
};

}  // namespace brenmoor
