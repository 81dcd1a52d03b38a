/*
 * Keeps a snapshot of the active plane's elements, inferred crossings and constraint facts, with
 * grids that narrow a query to what lies near a position. A query starts at current(), which
 * rebuilds the snapshot if the model's revision moved, the design announced a change or the index
 * was invalidated. Grid items are plain positions in the snapshot's own lists, so lists and grids
 * are built together and replaced together. The grids compare boxes only; exact distances are
 * measured afterwards.
 */
#include "Sketch/Tools/SketchSpatialIndex.hpp"

#include <algorithm>
#include <cmath>

#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/EllipseTangentLine.hpp"
#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointOnEllipseConstraint.hpp"
#include "Design/Design.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchAreaRefresh.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

// A half-width of 0 gives a box that is just the point, which is how points and crossings enter
// their grids.
BoundsGrid::Box spatialBoxAround(const Point2& centre, double halfWidth) {
    return {centre.x() - halfWidth, centre.y() - halfWidth, centre.x() + halfWidth, centre.y() + halfWidth};
}

// Needs at least one point, since the box starts from the first; callers with a possibly empty
// list must test it beforehand.
BoundsGrid::Box spatialBoxOf(const std::vector<Point2>& points) {
    BoundsGrid::Box box{points.front().x(), points.front().y(), points.front().x(), points.front().y()};
    for (const auto& p : points)
        box = {
            std::min(box.minX, p.x()), std::min(box.minY, p.y()), std::max(box.maxX, p.x()), std::max(box.maxY, p.y())};
    return box;
}

// The samples the spline hit test measures to, so the box holds every place
// the spline can be hit from.
BoundsGrid::Box splineSampleBox(const Spline2D& spline) {
    std::vector<Point2> samples;
    for (const auto& segment : spline.segments())
        for (int k = 0; k <= 10; ++k) samples.push_back(segment.point(k / 10.0));
    // The minimum lies above the maximum, so the box is inverted. It still takes a slot, which
    // keeps the later splines and arcs at their right numbers.
    if (samples.empty()) return {1, 1, 0, 0};  // never hit
    return spatialBoxOf(samples);
}

// Compares object identity, not geometry: another line at the same place doesn't count as this
// element.
bool candidateHasElement(const InferredIntersectionCandidate& candidate, const Element2D* element) {
    return candidate.source.first.get() == element || candidate.source.second.get() == element;
}

}  // namespace

// The observer captures the shared flag rather than the index, so a late emission never reaches a
// destroyed object. The release store pairs with the acquiring exchange in current().
SketchSpatialIndex::SketchSpatialIndex(const std::shared_ptr<SketchModel>& model) : model_(model) {
    if (auto design = model->design()) {
        design_ = design;
        // At once, not after the turn: a query may come before an emission
        // after the turn would (in the same turn as a solve, or from an event
        // served ahead of the posted emission), and must not answer from the
        // positions or constraints before the change.
        designObserver_ =
            design->willChange.connect([changed = designChanged_] { changed->store(true, std::memory_order_release); });
    }
}

SketchSpatialIndex::~SketchSpatialIndex() {
    if (auto design = design_.lock(); design && designObserver_) design->willChange.disconnect(*designObserver_);
}

// The returned reference is to the one stored snapshot, whose contents change at the next rebuild.
// When the model is gone, the last build is returned as it was.
const SketchSpatialIndex::Snapshot& SketchSpatialIndex::current() {
    auto model = model_.lock();
    if (!model) return snapshot_;
    // Taken out on its own line so the flag is cleared even if another reason already forces a
    // build, and cleared before the build reads anything, so a change announced meanwhile triggers
    // another build.
    const bool designChanged = designChanged_->exchange(false, std::memory_order_acq_rel);
    if (stale_ || designChanged || model->didChange.revision() != builtRevision_) rebuild(*model);
    return snapshot_;
}

void SketchSpatialIndex::rebuild(SketchModel& model) {
    stale_ = false;
    builtRevision_ = model.didChange.revision();
    ++buildCount_;
    Snapshot s;
    s.points = model.points();
    s.lines = model.lines();
    s.circles = model.circles();
    s.ellipses = model.ellipses();
    s.splines = model.splines();
    s.arcs = model.arcs();
    s.areas = model.areas();
    if (auto design = model.design()) {
        // The list is copied under the design's state lock; the rest of the build works on that
        // copy.
        const auto constraints = design->withStateLock([&] { return design->constraints(); });
        s.constraints.assign(constraints.begin(), constraints.end());
    }

    std::vector<BoundsGrid::Box> boxes;
    boxes.reserve(s.points.size());
    for (const auto& point : s.points) boxes.push_back(spatialBoxAround(point->p, 0));
    s.pointGrid = BoundsGrid(std::move(boxes));

    // The vector was moved from, so its contents are unspecified until it is cleared; only then
    // can it be filled again.
    boxes.clear();
    for (const auto& line : s.lines) boxes.push_back(spatialBoxOf({line->point1->p, line->point2->p}));
    // Each offset is the number of boxes so far. With 3 lines, 2 circles, 1 ellipse, no splines
    // and 1 arc, the offsets are 3, 5, 6 and 6, and item 4 is the second circle.
    s.circlesFrom = boxes.size();
    for (const auto& circle : s.circles)
        boxes.push_back(spatialBoxAround(circle->center->p, std::fabs(circle->radius)));
    s.ellipsesFrom = boxes.size();
    for (const auto& ellipse : s.ellipses) {
        // The ellipse hit test measures its implicit equation, which can
        // accept points a little outside the curve's own box; the circle
        // through the foci's midpoint with the larger semi-axis bounds it.
        const Point2 f1 = ellipse->focus1->p, f2 = ellipse->focus2->p, q = ellipse->point->p;
        // Half the sum of the distances to the foci is the larger semi-axis: foci (-3, 0) and (3,
        // 0) with a point at (0, 4) give (5 + 5) / 2 = 5.
        const double a = ((q - f1).norm() + (q - f2).norm()) / 2;
        boxes.push_back(spatialBoxAround((f1 + f2) / 2, a));
    }
    s.splinesFrom = boxes.size();
    for (const auto& spline : s.splines) boxes.push_back(splineSampleBox(*spline));
    s.arcsFrom = boxes.size();
    // An arc gets the box of its full circle, so a query may return it for places its sweep
    // doesn't reach.
    for (const auto& arc : s.arcs) boxes.push_back(spatialBoxAround(arc->center->p, arc->radius()));
    s.curveGrid = BoundsGrid(std::move(boxes));

    if (const auto service = model.areaRefresh().intersectionInferenceService())
        s.candidates = service->rawCandidates(s.lines, s.circles, s.ellipses, s.arcs, s.constraints, model.plane());
    boxes.clear();
    for (const auto& candidate : s.candidates) boxes.push_back(spatialBoxAround(candidate.point, 0));
    s.candidateGrid = BoundsGrid(std::move(boxes));

    // If several points share a 3D twin, the first in list order is kept; points without a twin
    // are left out.
    for (const auto& point : s.points)
        if (auto twin = point->point3D.lock()) s.pointByTwin.try_emplace(twin.get(), point);
    // Membership pairs hold the point first and the curve second, while the tangent maps are keyed
    // by curve first and line second. A lookup must follow the same order or it finds nothing.
    for (const auto& constraint : s.constraints) {
        const Constraint* c = constraint.get();
        if (const auto* onLine = constraintAs<PointLineCoincidentConstraint>(c)) {
            s.pointOnLine.insert({onLine->point.get(), onLine->line.get()});
        } else if (const auto* onCircle = constraintAs<PointOnCircleConstraint>(c)) {
            s.pointOnCircle.insert({onCircle->point.get(), onCircle->circle.get()});
        } else if (const auto* onEllipse = constraintAs<PointOnEllipseConstraint>(c)) {
            s.pointOnEllipse.insert({onEllipse->point.get(), onEllipse->ellipse.get()});
        } else if (auto circleTangent = constraintAs<CircleTangentLine>(constraint)) {
            // With repeated tangencies of one circle and line, the map keeps the first, but the
            // anchors of the later ones are still recorded below.
            s.circleTangents.try_emplace({circleTangent->circle.get(), circleTangent->line.get()}, circleTangent);
            if (circleTangent->anchorPoint) {
                s.tangentAnchors.insert(circleTangent->anchorPoint.get());
                s.circleAnchor.insert({circleTangent->anchorPoint.get(), circleTangent->circle.get()});
            }
        } else if (auto ellipseTangent = constraintAs<EllipseTangentLine>(constraint)) {
            s.ellipseTangents.try_emplace({ellipseTangent->ellipse.get(), ellipseTangent->line.get()}, ellipseTangent);
            if (ellipseTangent->anchorPoint) {
                s.tangentAnchors.insert(ellipseTangent->anchorPoint.get());
                s.ellipseAnchor.insert({ellipseTangent->anchorPoint.get(), ellipseTangent->ellipse.get()});
            }
        }
    }
    snapshot_ = std::move(s);
}

std::optional<InferredIntersectionCandidate> SketchSpatialIndex::Snapshot::nearestCandidate(
    const Point2& at, double tolerance, const Line2D* excludedLine) const {
    // Written as a negation so that a NaN tolerance is turned away along with zero and negative
    // ones.
    if (!(tolerance > 0)) return std::nullopt;
    // Duplicates are dropped among the candidates near the cursor, in list
    // order, as over the whole list: one that is dropped lies within 1e-6 of
    // one kept before it, so the margin brings in whatever decides its fate.
    thread_local std::vector<std::uint32_t> near;
    candidateGrid.query(spatialBoxAround(at, tolerance + 1e-5), near);
    std::vector<InferredIntersectionCandidate> nearby;
    nearby.reserve(near.size());
    for (const auto i : near) {
        BRENMOOR_CHECK(i < candidates.size(), "the candidate grid indexes the candidates it was built from");
        // The excluded line's crossings are dropped before duplicates are, so one of them can't
        // displace an equal crossing of two other curves.
        if (!excludedLine || !candidateHasElement(candidates[i], excludedLine)) nearby.push_back(candidates[i]);
    }
    std::optional<InferredIntersectionCandidate> best;
    double bestDistance = 0;
    for (auto& candidate : IntersectionInferenceService::dedupeCandidates(nearby)) {
        const double distance = (candidate.point - at).norm();
        // The box query also returns corners of the square and the margin, so the true distance
        // decides here. Only a strictly smaller distance replaces the best: with distances 3, 3
        // and 2.5 the third wins, with 3, 3 and 5 the first.
        if (!(distance <= tolerance) || (best && !(distance < bestDistance))) continue;
        best = std::move(candidate);
        bestDistance = distance;
    }
    return best;
}

// Items are candidates by box only; the caller maps each to its curve through the offsets and
// still has to measure the real distance.
void SketchSpatialIndex::Snapshot::curvesNear(const Point2& at, double halfWidth,
                                              std::vector<std::uint32_t>& items) const {
    curveGrid.query(spatialBoxAround(at, halfWidth), items);
    const std::size_t curveCount = arcsFrom + arcs.size();
    for (const auto item : items)
        BRENMOOR_CHECK(item < curveCount, "the curve grid indexes the curves it was built from");
}

}  // namespace brenmoor
