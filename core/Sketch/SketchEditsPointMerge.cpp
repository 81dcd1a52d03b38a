/*
 * Joins two sketch points into one, on request or for all points that overlap, and removes curves
 * from the sketch store. autoMergeOverlappingPoints collects pairs and sends each through
 * mergePoints, which checks, logs and calls applyPointMerge; mergePointsWithoutLogging reaches the
 * same step for points on any plane. The point that stays keeps its 3D variables and the leaving
 * one is redirected to them, so fixed coordinates decide which is which. Merges shrink the point
 * list, so pairs are held as pointers and checked again before use.
 */
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/SketchPointMergeCoordinator.hpp"
#include "Sketch/Services/SketchVariableReaders.hpp"
#include "Sketch/SketchEdits.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchStrictLogging.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

// The index pairs (i < j) of points within the tolerance of each other, in
// the order of a loop over all pairs. A sweep over the points sorted by x
// visits only pairs whose x differ by at most the tolerance; an edit must not
// cost time quadratic in the sketch's points.
std::vector<std::pair<std::size_t, std::size_t>> overlappingPointPairs(
    const std::vector<std::shared_ptr<Point2D>>& points, double tolerance) {
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    // Straight-line distance with the limit included; the sweep below only narrows down which
    // pairs are put to this test.
    const auto within = [&](std::size_t i, std::size_t j) { return (points[i]->p - points[j]->p).norm() <= tolerance; };
    // The sweep needs a finite limit. With an infinite tolerance even a point at infinity counts
    // as within, since inf <= inf holds; with NaN each comparison fails and no pair is found.
    if (!std::isfinite(tolerance)) {
        for (std::size_t i = 0; i < points.size(); ++i) {
            for (std::size_t j = i + 1; j < points.size(); ++j) {
                if (within(i, j)) pairs.emplace_back(i, j);
            }
        }
        return pairs;
    }
    // A point that is not finite is within no finite distance of another.
    std::vector<std::size_t> order;
    order.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Leaving these out also protects the sort: a NaN x would break the strict ordering that
        // std::sort requires.
        if (points[i]->p.allFinite()) order.push_back(i);
    }
    // Sorts indices and not the points, so that the pairs can still be given in list positions.
    std::sort(
        order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return points[a]->p.x() < points[b]->p.x(); });
    for (std::size_t a = 0; a < order.size(); ++a) {
        for (std::size_t b = a + 1; b < order.size(); ++b) {
            // Points further on have an x at least as large, so the scan can stop and need not
            // merely skip. With tolerance 1 and x values 0, 0.5 and 3, the scan from 0 tests 0.5
            // and ends at 3.
            if (points[order[b]]->p.x() - points[order[a]]->p.x() > tolerance) break;
            // Near in x is not yet near, so the full distance decides. The sweep meets indices in
            // x order, and min and max restore i < j.
            if (within(order[a], order[b]))
                pairs.emplace_back(std::min(order[a], order[b]), std::max(order[a], order[b]));
        }
    }
    // Brings back the order of the plain double loop: (1,2), (0,3) becomes (0,3), (1,2). The order
    // matters, because the merges are carried out in it and earlier ones decide which points are
    // left for later ones.
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// One fixed coordinate out of three is enough to count the whole point as fixed. The design's
// state lock is held while the variables are read and released on return.
bool hasFixedCoordinate(const Design& design, const Point3D& point) {
    std::lock_guard lock(design.stateLock());
    return design.variables().isVariableFixed(point.refX) || design.variables().isVariableFixed(point.refY) ||
           design.variables().isVariableFixed(point.refZ);
}

// Compares axis by axis, so each coordinate may differ by up to 1e-9.
bool sharesPlace(const Point3D& a, const Point3D& b) {
    constexpr double samePlace = 1e-9;
    return std::abs(a.x() - b.x()) <= samePlace && std::abs(a.y() - b.y()) <= samePlace &&
           std::abs(a.z() - b.z()) <= samePlace;
}

// Which point leaves: the merge keeps the target's variables, so a fixed
// point must be the target or the plane's origin would be freed.
enum class PointMergeRoles { asGiven, swapped, refused };

// A free source can always leave, whatever the target is. A fixed source and a free target trade
// roles, so the free point gives up its variables. Two fixed points merge only when they already
// coincide: at x = 0 and x = 2 neither could move to the other, and the merge is refused.
PointMergeRoles pointMergeRoles(const Design& design, const Point3D& source, const Point3D& target) {
    const bool sourceFixed = hasFixedCoordinate(design, source);
    const bool targetFixed = hasFixedCoordinate(design, target);
    if (!sourceFixed) return PointMergeRoles::asGiven;
    if (!targetFixed) return PointMergeRoles::swapped;
    return sharesPlace(source, target) ? PointMergeRoles::asGiven : PointMergeRoles::refused;
}

std::string pointMergeLabel(CADCommandLogger* logger, Point2D& point) {
    // The logger may be null; the object id then serves as the label, as it does for a point
    // without a script name.
    if (logger) {
        if (auto name = logger->existingVariableName(point)) return *name;
    }
    return std::to_string(point.objectId());
}

void warnFixedPointMerge(CADCommandLogger* logger, Point2D& source, Point2D& target) {
    AppLogger::warning(AppLogCategory::sketch, "Cannot merge two fixed points " + pointMergeLabel(logger, source) +
                                                   " and " + pointMergeLabel(logger, target));
}

std::string pointMergePosition(const Point2D& point) {
    // The first piece a string of its own: GCC 12 takes a literal added to a temporary string for an overlapping copy
    // (-Wrestrict) at -O3.
    return std::string("(") + NumericFormatting::pythonRepr(point.p.x()) + ", " +
           NumericFormatting::pythonRepr(point.p.y()) + ")";
}

bool listHolds(const std::vector<std::shared_ptr<Point2D>>& points, const std::shared_ptr<Point2D>& point) {
    // Looks for the same object; another point with equal coordinates does not count.
    return std::find(points.begin(), points.end(), point) != points.end();
}

void logMergeCall(const std::vector<std::shared_ptr<Point2D>>& points, const std::shared_ptr<Point2D>& source,
                  const std::shared_ptr<Point2D>& target) {
    const auto entry = [](const std::string& text) { AppLogger::debug(AppLogCategory::sketch, text); };
    const auto describe = [](const Point2D& point) {
        return std::to_string(point.objectId()) + " at " + pointMergePosition(point);
    };
    entry("🔀 mergePoints called:");
    entry("   source: " + describe(*source));
    entry("   target: " + describe(*target));
    entry(std::string("   source in points array: ") + (listHolds(points, source) ? "true" : "false"));
    entry(std::string("   target in points array: ") + (listHolds(points, target) ? "true" : "false"));
    entry("   nearby points within 5px of target:");
    for (const auto& point : points) {
        const double distance = (point->p - target->p).norm();
        // The target is itself in the list, so it shows up here with distance 0.
        if (distance > 5.0) continue;
        entry("     " + describe(*point) + " distance: " + NumericFormatting::pythonRepr(distance));
    }
}

// The source's own constraints now hold the target's variables: its
// PointOnPlane repeats the target's. The window's next solve would drop the
// repeat while a script's run, ending on the merge, kept it; dropped here,
// both hold the same constraints.
void removeConstraintsTheMergeDuplicated(Design& design) {
    // The first constraint with a given key stays and later ones go. The whole design is searched,
    // not just the constraints of the merged point.
    std::unordered_set<std::string> seen;
    std::vector<std::shared_ptr<Constraint>> repeats;
    for (const auto& constraint : design.constraints()) {
        // Repeats are collected first and removed afterwards, since removing inside this loop
        // would change the list it walks over.
        if (!seen.insert(constraint->duplicateKey()).second) repeats.push_back(constraint);
    }
    for (const auto& constraint : repeats) design.removeConstraint(constraint);
}

}  // namespace

// ---- Element removal ----

void SketchEdits::removeElement(const std::shared_ptr<Element2D>& element) {
    // Tries the curve kinds in turn and passes the current sketch's index to the store. A Point2D
    // matches no branch, so nothing happens to it here.
    const auto index = model_.currentSketchIndex();
    if (auto line = elementAs<Line2D>(element)) return model_.sketchStore().removeLineFromStorage(line, index);
    if (auto circle = elementAs<Circle2D>(element)) return model_.sketchStore().removeCircleFromStorage(circle, index);
    if (auto arc = elementAs<Arc2D>(element)) return model_.sketchStore().removeArcFromStorage(arc, index);
    if (auto ellipse = elementAs<Ellipse2D>(element))
        return model_.sketchStore().removeEllipseFromStorage(ellipse, index);
    if (auto spline = elementAs<Spline2D>(element)) return model_.sketchStore().removeSplineFromStorage(spline, index);
}

// ---- Point merge ----

bool SketchEdits::mergePoints(const std::shared_ptr<Point2D>& source, const std::shared_ptr<Point2D>& target) {
    if (!source || !target || source == target) return false;
    // Both points must be on the active plane. For points stored on other planes there is
    // mergePointsWithoutLogging.
    if (!listHolds(model_.points(), source) || !listHolds(model_.points(), target)) return false;
    // The merge is one of 3D variables, so a point without a live counterpart cannot take part.
    // applyPointMerge relies on this check and locks both again without testing.
    const auto source3D = source->point3D.lock(), target3D = target->point3D.lock();
    const auto owner = model_.design();
    if (!source3D || !target3D || !owner) return false;
    logMergeCall(model_.points(), source, target);
    // Decided ahead of the logging, so that a refused merge leaves no line in the script.
    const auto roles = pointMergeRoles(*owner, *source3D, *target3D);
    if (roles == PointMergeRoles::refused) {
        warnFixedPointMerge(model_.commandLogger().get(), *source, *target);
        return false;
    }
    // The line names the merge as asked; its replay applies the same roles.
    const bool logged = SketchStrictLogging::performStrictCommandLogging(model_, "point merge", nullptr, [&] {
        model_.commandLogger()->sketchEdits().tryLogMergePoints(*source, *target);
    });
    // Without a written line the points stay apart, which keeps script and sketch in step.
    if (!logged) return false;
    const bool swapped = roles == PointMergeRoles::swapped;
    // When the roles are swapped, the point passed as target is the one that leaves.
    applyPointMerge(swapped ? target : source, swapped ? source : target,
                    static_cast<std::size_t>(model_.currentSketchIndex()), model_.plane()->localFrame().world2sketch);
    return true;
}

bool SketchEdits::mergePointsWithoutLogging(const std::shared_ptr<Point2D>& source,
                                            const std::shared_ptr<Point2D>& target,
                                            const std::shared_ptr<Plane3D>& targetPlane) {
    // Returns false for null points, for one point given twice, for a point no plane holds, for a
    // lost 3D counterpart and for a refused pair. The sketch is unchanged in all these cases.
    if (!source || !target || source == target) return false;
    // The active plane's published list is its current one.
    const auto planeHolding = [this](const std::shared_ptr<Point2D>& point) -> std::optional<std::size_t> {
        std::optional<std::size_t> found;
        const auto& stored = model_.sketchStore().allSketchStorage();
        for (std::size_t i = 0; i < stored.size(); ++i) {
            const bool active = i == static_cast<std::size_t>(model_.currentSketchIndex());
            // The search does not stop at a hit, so if several planes list the point, the last of
            // them is taken.
            if (listHolds(active ? model_.points() : stored[i].points, point)) found = i;
        }
        return found;
    };
    const auto sourcePlane = planeHolding(source), targetPlaneIndex = planeHolding(target);
    const auto source3D = source->point3D.lock(), target3D = target->point3D.lock();
    const auto owner = model_.design();
    // Tests whether an index was found, not its value: plane 0 is a valid result.
    if (!sourcePlane || !targetPlaneIndex || !source3D || !target3D || !owner) return false;
    const auto roles = pointMergeRoles(*owner, *source3D, *target3D);
    if (roles == PointMergeRoles::refused) {
        warnFixedPointMerge(model_.commandLogger().get(), *source, *target);
        return false;
    }
    // Without a target plane the active plane's frame is used to bring the merged points back to
    // 2D.
    const auto& frame = targetPlane ? targetPlane->localFrame() : model_.plane()->localFrame();
    if (roles == PointMergeRoles::swapped) {
        // The index passed must be that of the plane holding the leaving point, because
        // applyPointMerge removes it from that list. After a swap this is the target's plane.
        applyPointMerge(target, source, *targetPlaneIndex, frame.world2sketch);
    } else {
        applyPointMerge(source, target, *sourcePlane, frame.world2sketch);
    }
    return true;
}

// Here the source is always the point that leaves, as the callers have settled the roles. Both
// points need a live 3D counterpart, and storeIndex names the plane that stores the source. The
// steps depend on one another: geometry and variables are redirected first, and only then are
// repeated constraints dropped and the source taken out of storage.
void SketchEdits::applyPointMerge(const std::shared_ptr<Point2D>& source, const std::shared_ptr<Point2D>& target,
                                  std::size_t storeIndex, const Eigen::Matrix4d& world2sketch) {
    // The active plane's elements are re-pointed through its stored lists.
    model_.planes().flushCurrentSketch();
    SketchPointMergeCoordinator::updateGeometryReferences(source, target, model_.sketchStore().allSketchStorage());
    source->point3D.lock()->replaceRefs(*target->point3D.lock());
    // Has to follow replaceRefs: only once both points use the same variables do their constraints
    // have equal keys.
    if (const auto owner = model_.design()) removeConstraintsTheMergeDuplicated(*owner);
    // Its readers are keyed by the variables the source just gave up.
    model_.sync().forgetVariableReaders();
    model_.sketchStore().removePointFromStorage(source, static_cast<int>(storeIndex));
    // The source has left the store but is updated too, so that whoever still holds it reads the
    // joined position.
    source->convert3Dto2D(world2sketch);
    target->convert3Dto2D(world2sketch);
    model_.didChange.markChanged();
}

void SketchEdits::autoMergeOverlappingPoints(double tolerance) {
    // Sent before the replay test, so receivers hear of the request even when nothing is merged
    // here.
    autoMergeRequested.send(tolerance);
    // Replayed coincident points stay separate unless the script merges them.
    if (!model_.replay().isUILoggingEnabled()) return;
    // Kept as a reference, so that the checks in the merge loop see which points earlier merges
    // have removed.
    const auto& points = model_.points();
    AppLogger::debug(AppLogCategory::sketch, "🔍 autoMergeOverlappingPoints: checking " + std::to_string(points.size()) +
                                                 " points with tolerance " + NumericFormatting::pythonRepr(tolerance));
    // All pairs first, on the positions of this moment.
    std::vector<std::pair<std::shared_ptr<Point2D>, std::shared_ptr<Point2D>>> pairs;
    for (const auto& [i, j] : overlappingPointPairs(points, tolerance)) {
        AppLogger::debug(AppLogCategory::sketch, "   📍 Found overlapping points:");
        AppLogger::debug(AppLogCategory::sketch, "     existing[" + std::to_string(i) +
                                                     "]: " + std::to_string(points[i]->objectId()) + " at " +
                                                     pointMergePosition(*points[i]));
        AppLogger::debug(AppLogCategory::sketch, "     new[" + std::to_string(j) +
                                                     "]: " + std::to_string(points[j]->objectId()) + " at " +
                                                     pointMergePosition(*points[j]));
        AppLogger::debug(AppLogCategory::sketch,
                         "     distance: " + NumericFormatting::pythonRepr((points[i]->p - points[j]->p).norm()) +
                             " <= " + NumericFormatting::pythonRepr(tolerance));
        // The later point is the source, so the earlier one stays unless fixed coordinates swap
        // the roles. Pointers are stored because each merge shifts the list positions.
        pairs.emplace_back(points[j], points[i]);
    }
    int merged = 0;
    for (const auto& [source, target] : pairs) {
        // An earlier pair may have merged either away.
        if (!listHolds(points, source) || !listHolds(points, target)) continue;
        // A pair may still be turned down, for example two fixed points that lie slightly apart,
        // and is then not counted.
        if (mergePoints(source, target)) ++merged;
    }
    if (merged == 0) return;
    AppLogger::info(AppLogCategory::sketch, "Auto-merged " + std::to_string(merged) + " overlapping point pairs");
    // The 2D positions are carried to the 3D side before the solver starts from them.
    model_.sync().sync2Dto3D();
    model_.solving().optimizeConstraintsAsync(true);
}

}  // namespace brenmoor
