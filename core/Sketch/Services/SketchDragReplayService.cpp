/*
 * Two jobs are done around one solver callback: solving with the dragged point held still, and
 * finding out which other points must be recorded so that a replay ends in the same shape. The
 * anchor search captures the present state once, then runs trials that start from the pre-drag
 * state, solve, compare with the capture and put the capture back. The design is the shared state
 * throughout, so the order of applying, placing, solving, comparing and restoring matters. The
 * state lock is held for short stretches and released before a solver callback runs.
 */
#include "Sketch/Services/SketchDragReplayService.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/GeometryStateManager.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

namespace {

struct DivergentPoint {
    SketchDragReplayService::Anchor anchor;
    double divergence = 0;
};

// Fixes the references that are not fixed yet for the body's run, then frees
// exactly those again, whatever the body does.
template <typename Body>
void withTemporaryFixedRefs(const std::vector<VarRef>& refs, Design& design, Body&& body) {
    // Holds just the references fixed here, so one that was fixed beforehand is not freed at the
    // end. A reference listed twice is fixed the first time and skipped the second, so it is also
    // freed once.
    std::vector<VarRef> newlyFixed;
    {
        std::lock_guard lock(design.stateLock());
        for (const VarRef ref : refs) {
            if (design.variables().isVariableFixed(ref)) continue;
            design.variables().fixVar(ref);
            newlyFixed.push_back(ref);
        }
    }
    // The destructor does the freeing, so it also happens when the body throws. It takes the lock
    // again itself, which is why the first lock ends with its own block.
    struct Unfix {
        Design& design;
        const std::vector<VarRef>& refs;
        ~Unfix() {
            std::lock_guard lock(design.stateLock());
            for (const VarRef ref : refs) design.variables().unfixVar(ref);
        }
    } unfix{design, newlyFixed};
    // Runs without the lock, since the body calls computeTotalConstraintError, which takes the
    // same lock.
    body();
}

// Candidates come from every storage passed in, in storage order and then point order;
// findDivergentPoints falls back on that order for ties.
std::vector<SketchDragReplayService::Anchor> gatherCandidatePoints(const std::shared_ptr<Point2D>& dragged,
                                                                   const std::vector<SketchModel::SketchStorage>& store,
                                                                   const Design& design) {
    std::vector<SketchDragReplayService::Anchor> candidates;
    std::lock_guard lock(design.stateLock());
    for (const auto& storage : store) {
        for (const auto& point : storage.points) {
            // Compared by pointer. The dragged point is left out because each trial places it
            // separately.
            if (point == dragged) continue;
            auto twin = point->point3D.lock();
            // A point whose z alone is fixed can still be pulled in the plane.
            if (!twin || design.variables().isVariableFixed(twin->refX) ||
                design.variables().isVariableFixed(twin->refY))
                continue;
            candidates.push_back({point, std::move(twin)});
        }
    }
    return candidates;
}

// Meaningful only right after a trial solve, while the twins hold replayed coordinates and the
// snapshot holds the wanted ones. The threshold is inclusive: with 0.5, a point wanted at (3, 4,
// 0) and replayed to (3, 4.5, 0) is listed.
std::vector<DivergentPoint> findDivergentPoints(const std::vector<SketchDragReplayService::Anchor>& candidates,
                                                const GeometrySnapshot& actual, double threshold) {
    std::vector<DivergentPoint> divergent;
    for (const auto& candidate : candidates) {
        const auto& twin = *candidate.point3D;
        // A reference missing from the snapshot counts as coordinate 0 here, whereas placeAsIn
        // leaves such a coordinate alone.
        const Eigen::Vector3d expected(actual.dofValues.find(twin.refX).value_or(0),
                                       actual.dofValues.find(twin.refY).value_or(0),
                                       actual.dofValues.find(twin.refZ).value_or(0));
        const double divergence = (expected - Eigen::Vector3d(twin.x(), twin.y(), twin.z())).norm();
        if (divergence >= threshold) divergent.push_back({candidate, divergence});
    }
    // Stable, so that equally divergent points keep candidate order and the choice of anchors is
    // repeatable.
    std::stable_sort(
        divergent.begin(), divergent.end(), [](const auto& a, const auto& b) { return a.divergence > b.divergence; });
    return divergent;
}

// Puts the point where the snapshot has it (a reference missing there keeps
// its value); fixed references stay as they are.
void placeAsIn(Point3D& point, const GeometrySnapshot& state) {
    if (auto x = state.dofValues.find(point.refX)) point.setX(*x);
    if (auto y = state.dofValues.find(point.refY)) point.setY(*y);
    if (auto z = state.dofValues.find(point.refZ)) point.setZ(*z);
}

}  // namespace

SketchDragReplayService::PinnedSolveResult SketchDragReplayService::solveWithPinnedDraggedPoint(
    const Point3D& point, Design& design, int maxIterations, double tolerance, const Optimize& optimize) {
    PinnedSolveResult result;
    withTemporaryFixedRefs({point.refX, point.refY, point.refZ}, design, [&] {
        OptimizationSettings settings;
        settings.maxIterations = maxIterations;
        settings.convergenceThreshold = tolerance;
        optimize(settings, "pinned drag solve");
        // Measured inside the body, while the point is still fixed and after the solver has
        // finished.
        result.totalError = computeTotalConstraintError(design);
    });
    // The comparison is strict: a total equal to the tolerance does not count as converged.
    result.converged = std::isfinite(result.totalError) && result.totalError < tolerance;
    return result;
}

// Stops at the first constraint that fails, so the constraints after it are not updated in that
// call.
double SketchDragReplayService::computeTotalConstraintError(Design& design) {
    std::lock_guard lock(design.stateLock());
    double total = 0;
    for (const auto& constraint : design.constraints()) {
        try {
            constraint->update();
        } catch (const std::exception& error) {
            AppLogger::warning(
                AppLogCategory::solver, "Constraint " + constraint->typeName() + " update threw: " + error.what());
            return std::numeric_limits<double>::infinity();
        }
        const double error = constraint->error();
        // Turns NaN into infinity too, so callers have one failure value to test for.
        if (!std::isfinite(error)) return std::numeric_limits<double>::infinity();
        total += error;
    }
    return total;
}

std::vector<SketchDragReplayService::Anchor> SketchDragReplayService::computeAnchorPointsIfNeeded(
    const std::shared_ptr<Point2D>& draggedPoint, Point3D& draggedPoint3D, const GeometrySnapshot* preDragSnapshot,
    const std::vector<SketchModel::SketchStorage>& store, Design& design,
    std::shared_ptr<ObjectPropertyMapper> objectPropertyMapper, const RunOptimization& runOptimization,
    const SyncAllSketches& syncAllSketches) {
    // An empty result has several causes: no snapshot, no movable candidate, or a replay that
    // already agrees.
    if (!preDragSnapshot) return {};
    const GeometryStateManager stateManager(std::move(objectPropertyMapper));
    // Must be taken before the first trial, because it is both the yardstick for divergence and
    // the state restored afterwards.
    const GeometrySnapshot actual = stateManager.captureCurrentState(design);
    const auto candidates = gatherCandidatePoints(draggedPoint, store, design);
    if (candidates.empty()) return {};

    // One replay from the pre-drag state with the given points where they are
    // now; the design goes back to the actual state afterwards.
    const auto simulate = [&](const std::vector<Anchor>& anchors, const std::string& context) {
        // Starting over from the pre-drag state keeps one trial's result out of the next. The
        // points are placed after this call, which would otherwise overwrite them.
        stateManager.applyState(*preDragSnapshot, design);
        placeAsIn(draggedPoint3D, actual);
        for (const auto& anchor : anchors) placeAsIn(*anchor.point3D, actual);
        runOptimization(context);
        // Has to come before the restore below; afterwards the design would be compared with
        // itself.
        auto divergent = findDivergentPoints(candidates, actual, divergenceThreshold);
        stateManager.applyState(actual, design);
        syncAllSketches();
        return divergent;
    };

    const auto divergent = simulate({}, "anchor simulation solve");
    std::vector<Anchor> anchors;
    // With no divergence the limit is 0, both loops are skipped and the result is empty.
    const std::size_t limit = std::min(divergent.size(), anchorLimit);
    // The ranking from the first trial is kept, not recomputed. With five diverging points, trials
    // run with one, two and three anchors; if all disagree, the last two are appended without
    // another trial. With two points, both are returned even if the second trial still disagrees.
    for (std::size_t i = 0; i < limit; ++i) {
        anchors.push_back(divergent[i].anchor);
        if (simulate(anchors, "anchor selection simulation").empty()) return anchors;
    }
    // Three did not suffice: every diverging point is recorded.
    for (std::size_t i = limit; i < divergent.size(); ++i) anchors.push_back(divergent[i].anchor);
    return anchors;
}

}  // namespace brenmoor
