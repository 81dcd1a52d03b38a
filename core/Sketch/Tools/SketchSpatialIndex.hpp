#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Commands/SketchElementLists.hpp"
#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/BoundsGrid.hpp"
#include "Sketch/AreaDetection/IntersectionInferenceService.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Utilities/Signal.hpp"

namespace brenmoor {

class Arc2D;
class Area2DAdapter;
class Circle2D;
class CircleTangentLine;
class Constraint;
class Design;
class Element2D;
class Ellipse2D;
class EllipseTangentLine;
class Line2D;
class Point3D;
class SketchModel;
class Spline2D;

// What the drawing tools ask of the active plane near the pointer, kept in
// grids so that a query visits only nearby elements: the points, the curves'
// bounds, the inferred intersections and the constraint facts snapping
// tests. Built from the model's published lists and the design's
// constraints, and built again on the first query after the model or the
// design announced a change (a solve included) or after invalidate(); never
// per query.
class SketchSpatialIndex {
public:
    // One build of the index: answers stay as they were when it was built.
    struct Snapshot : SketchElementLists {
        std::vector<std::shared_ptr<Area2DAdapter>> areas;
        std::vector<std::shared_ptr<Constraint>> constraints;

        BoundsGrid pointGrid;
        // Lines, circles, ellipses, splines, arcs, numbered in that order.
        BoundsGrid curveGrid;
        std::size_t circlesFrom = 0, ellipsesFrom = 0, splinesFrom = 0, arcsFrom = 0;
        // The inferred intersections before duplicates are dropped, in the
        // inference service's order, and a grid over their points.
        std::vector<InferredIntersectionCandidate> candidates;
        BoundsGrid candidateGrid;

        // Constraint facts by the identity of the 3D elements involved.
        using Pair = std::pair<const void*, const void*>;
        std::unordered_set<const Point3D*> tangentAnchors;
        std::set<Pair> pointOnLine;
        std::set<Pair> pointOnCircle;
        std::set<Pair> circleAnchor;
        std::set<Pair> pointOnEllipse;
        std::set<Pair> ellipseAnchor;
        std::map<Pair, std::shared_ptr<CircleTangentLine>> circleTangents;
        std::map<Pair, std::shared_ptr<EllipseTangentLine>> ellipseTangents;
        std::unordered_map<const Point3D*, std::shared_ptr<Point2D>> pointByTwin;

        // The nearest point within the tolerance that passes the filter (the
        // first on equal distances), with its distance; none for a tolerance
        // not above 0.
        template <typename Filter>
        std::optional<std::pair<std::shared_ptr<Point2D>, double>> nearestPoint(const Point2& at, double tolerance,
                                                                                Filter&& filter) const;
        // The nearest inferred intersection within the tolerance, leaving out
        // those of the excluded line; the first in the service's order on
        // ties.
        std::optional<InferredIntersectionCandidate> nearestCandidate(const Point2& at, double tolerance,
                                                                      const Line2D* excludedLine) const;
        // The grid items of curveGrid whose boxes meet the square of the
        // given half-width around the position, ascending.
        void curvesNear(const Point2& at, double halfWidth, std::vector<std::uint32_t>& items) const;
    };

    explicit SketchSpatialIndex(const std::shared_ptr<SketchModel>& model);
    ~SketchSpatialIndex();
    SketchSpatialIndex(const SketchSpatialIndex&) = delete;
    SketchSpatialIndex& operator=(const SketchSpatialIndex&) = delete;

    // The current build, made first when stale.
    const Snapshot& current();
    // The next query builds afresh (for edits that announce nothing).
    void invalidate() { stale_ = true; }
    // How many builds were made, for tests and benchmarks.
    std::size_t buildCount() const { return buildCount_; }

private:
    void rebuild(SketchModel& model);

    std::weak_ptr<SketchModel> model_;
    std::weak_ptr<Design> design_;
    std::optional<Signal<>::ConnectionId> designObserver_;
    std::shared_ptr<std::atomic<bool>> designChanged_ = std::make_shared<std::atomic<bool>>(true);
    bool stale_ = true;
    std::uint64_t builtRevision_ = 0;
    std::size_t buildCount_ = 0;
    Snapshot snapshot_;
};

template <typename Filter>
std::optional<std::pair<std::shared_ptr<Point2D>, double>> SketchSpatialIndex::Snapshot::nearestPoint(
    const Point2& at, double tolerance, Filter&& filter) const {
    if (!(tolerance > 0)) return std::nullopt;
    thread_local std::vector<std::uint32_t> near;
    pointGrid.query(BoundsGrid::Box{at.x(), at.y(), at.x(), at.y()}.grown(tolerance), near);
    std::optional<std::pair<std::shared_ptr<Point2D>, double>> best;
    for (const auto i : near) {
        const auto& point = points[i];
        const double distance = (point->p - at).norm();
        if (!(distance <= tolerance) || (best && !(distance < best->second)) || !filter(*point)) continue;
        best = std::pair{point, distance};
    }
    return best;
}

}  // namespace brenmoor
