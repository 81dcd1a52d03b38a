#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADSketchEditWriter.hpp"
#include "Design/GeometrySnapshot.hpp"
#include "Design/OptimizationService.hpp"
#include "Sketch/SketchModel.hpp"

namespace brenmoor {

class Design;
class ObjectPropertyMapper;
class Point2D;
class Point3D;

// A dragged point is written into the script alone, and a replay solves from
// the state before the drag: other points may then settle elsewhere than the
// user saw them. This service solves with the dragged point held where it is,
// and finds the few other points ("anchors") whose coordinates must be
// written with it so that a replay lands on the dragged shape. Stateless.
class SketchDragReplayService {
public:
    using Anchor = CADSketchEditWriter::DragAnchor;
    using Optimize = std::function<void(const OptimizationSettings&, const std::string& context)>;
    using RunOptimization = std::function<void(const std::string& context)>;
    using SyncAllSketches = std::function<void()>;

    struct PinnedSolveResult {
        bool converged = false;
        double totalError = 0;
    };

    // A point moving by at least this much in a simulated replay diverges.
    static constexpr double divergenceThreshold = 0.5;
    static constexpr std::size_t anchorLimit = 3;

    // Solves with the point's three variables fixed for the solve (those
    // fixed before stay fixed); converged when the total constraint error is
    // finite and below the tolerance.
    static PinnedSolveResult solveWithPinnedDraggedPoint(const Point3D& point, Design& design, int maxIterations,
                                                         double tolerance, const Optimize& optimize);
    // Simulates a replay from the pre-drag state with the dragged point at
    // its place now, and returns the shortest prefix (up to three) of the
    // diverging points, largest divergence first, that makes the replay
    // agree, or every diverging point when three do not suffice. The design
    // is left in the state it was found in, the sketches rebuilt from it.
    static std::vector<Anchor> computeAnchorPointsIfNeeded(
        const std::shared_ptr<Point2D>& draggedPoint, Point3D& draggedPoint3D, const GeometrySnapshot* preDragSnapshot,
        const std::vector<SketchModel::SketchStorage>& store, Design& design,
        std::shared_ptr<ObjectPropertyMapper> objectPropertyMapper, const RunOptimization& runOptimization,
        const SyncAllSketches& syncAllSketches);
    // The sum of the constraints' errors after an update each; infinite when
    // an update throws (logged) or an error is not finite.
    static double computeTotalConstraintError(Design& design);
};

}  // namespace brenmoor
