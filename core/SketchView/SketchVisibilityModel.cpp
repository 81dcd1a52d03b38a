/*
 * Projects other sketches and bodies of a design into the plane being edited, as polylines to draw
 * and as points to pick. Sketches are projected synchronously from their stored elements. Body
 * outlines are sampled on a worker pool and come back through the main queue, where a request
 * number decides whether the result still counts. Toggling changes a set of visible names or
 * indices, and the projection stores are then filled from those sets. When the sketch model
 * reports its plane contents replaced, the stores are emptied and computed again from the same
 * sets.
 */
#include "SketchView/SketchVisibilityModel.hpp"

#include <cmath>
#include <numbers>
#include <unordered_set>
#include <utility>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BodyTopology.hpp"
#include "Design/Bodies/ContourToSpline.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/MarchingSquares.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

namespace {

using VisibilityPolyline = SketchVisibilityModel::Polyline;

// The 1 in the fourth place makes the matrix's translation apply. The third coordinate is dropped,
// so a point off the current plane still gets a position on it.
Eigen::Vector2d worldIntoSketch(const Eigen::Matrix4d& world2sketch, const Point3D& point) {
    return (world2sketch * Eigen::Vector4d(point.x(), point.y(), point.z(), 1)).head<2>();
}

// A source plane position into the current plane, through the whole
// homogeneous world vector.
struct SourceToCurrent {
    Eigen::Matrix4d matrix;

    // Read right to left: source plane to world, then world to current plane. Multiplying once
    // here leaves a single matrix product per sample.
    SourceToCurrent(const PlaneFrame& source, const PlaneFrame& current)
        : matrix(current.world2sketch * source.sketch2world) {}
    Eigen::Vector2d operator()(double x, double y) const { return (matrix * Eigen::Vector4d(x, y, 0, 1)).head<2>(); }
};

// The centre is read from its 3D point and brought back into the source plane, whereas arcs and
// ellipses use the stored 2D positions. Sampling happens in the source plane and each sample is
// mapped afterwards, so a circle on a tilted plane comes out foreshortened.
VisibilityPolyline sampledCircle(const Circle2D& circle, const PlaneFrame& source, const SourceToCurrent& map) {
    Eigen::Vector3d world(0, 0, 0);
    if (const auto centre = circle.center->point3D.lock()) world = {centre->x(), centre->y(), centre->z()};
    const Eigen::Vector2d c = source.toSketch(world);
    VisibilityPolyline samples;
    // The bound is inclusive: 49 samples at 7.5 degree steps, the last one back at the first,
    // which closes the polyline.
    for (int k = 0; k <= 48; ++k) {
        const double angle = k * 2 * std::numbers::pi / 48;
        samples.push_back(map(c.x() + circle.radius * std::cos(angle), c.y() + circle.radius * std::sin(angle)));
    }
    return samples;
}

VisibilityPolyline sampledArc(const Arc2D& arc, const SourceToCurrent& map) {
    const Eigen::Vector2d c = arc.center->p;
    const Eigen::Vector2d s = arc.startPoint->p;
    const Eigen::Vector2d e = arc.endPoint->p;
    const double a0 = std::atan2(s.y() - c.y(), s.x() - c.x());
    // The raw difference of two atan2 angles can have the wrong sign for the arc's direction, so
    // the next two lines add or take a full turn. From 170 to -170 degrees the difference is -340:
    // a clockwise arc keeps it, a counterclockwise one becomes +20.
    double sweep = std::atan2(e.y() - c.y(), e.x() - c.x()) - a0;
    if (arc.clockwise && sweep > 0) sweep -= 2 * std::numbers::pi;
    if (!arc.clockwise && sweep < 0) sweep += 2 * std::numbers::pi;
    // The start point alone sets the radius; the end point contributes only its angle.
    const double r = (s - c).norm();
    VisibilityPolyline samples;
    for (int k = 0; k <= 32; ++k) {
        const double angle = a0 + sweep * k / 32;
        samples.push_back(map(c.x() + r * std::cos(angle), c.y() + r * std::sin(angle)));
    }
    return samples;
}

// Derives the axes from the two foci and a point on the curve. With foci (-3,0) and (3,0) and the
// point (0,4), both distances are 5, so a = 5, h = 3 and b = sqrt(25 - 9) = 4.
VisibilityPolyline sampledEllipse(const Ellipse2D& ellipse, const SourceToCurrent& map) {
    const Eigen::Vector2d f1 = ellipse.focus1->p;
    const Eigen::Vector2d f2 = ellipse.focus2->p;
    const Eigen::Vector2d q = ellipse.point->p;
    const double a = std::max(((f1 - q).norm() + (f2 - q).norm()) / 2, 0.000001);
    const double h = (f2 - f1).norm() / 2;
    // The floor keeps the root real when the point lies on the segment between the foci and
    // rounding could push the difference below zero; b is then 0.001 and the ellipse is drawn
    // almost flat.
    const double b = std::sqrt(std::max(a * a - h * h, 0.000001));
    const double phi = std::atan2(f2.y() - f1.y(), f2.x() - f1.x());
    const Eigen::Vector2d m = (f1 + f2) / 2;
    VisibilityPolyline samples;
    for (int k = 0; k <= 48; ++k) {
        const double t = k * 2 * std::numbers::pi / 48;
        const double x = m.x() + a * std::cos(t) * std::cos(phi) - b * std::sin(t) * std::sin(phi);
        const double y = m.y() + a * std::cos(t) * std::sin(phi) + b * std::sin(t) * std::cos(phi);
        samples.push_back(map(x, y));
    }
    return samples;
}

VisibilityPolyline sampledSpline(const Spline2D& spline, const SourceToCurrent& map) {
    // Eight intervals per control point, with at least four points counted: two control points
    // give 32 intervals and 33 samples, six give 48 and 49.
    const int n = 8 * std::max(static_cast<int>(spline.controlPoints().size()), 4);
    VisibilityPolyline samples;
    for (int k = 0; k <= n; ++k) {
        const Point2 point = spline.point(double(k) / n);
        samples.push_back(map(point.x(), point.y()));
    }
    return samples;
}

// One path per projected element: lines, circles, arcs, ellipses, splines.
std::vector<VisibilityPolyline> projectedSketchPaths(const SketchElementLists& storage, const PlaneFrame& source,
                                                     const PlaneFrame& current) {
    const SourceToCurrent map(source, current);
    std::vector<VisibilityPolyline> paths;
    // The map is affine, so a line needs only its two ends. A line whose 3D end points are no
    // longer alive adds no path, so positions in the result do not match positions in the storage.
    for (const auto& line : storage.lines) {
        const auto start = line->point1->point3D.lock();
        const auto end = line->point2->point3D.lock();
        if (start && end) {
            paths.push_back(
                {worldIntoSketch(current.world2sketch, *start), worldIntoSketch(current.world2sketch, *end)});
        }
    }
    for (const auto& circle : storage.circles) paths.push_back(sampledCircle(*circle, source, map));
    for (const auto& arc : storage.arcs) paths.push_back(sampledArc(*arc, map));
    for (const auto& ellipse : storage.ellipses) paths.push_back(sampledEllipse(*ellipse, map));
    for (const auto& spline : storage.splines) paths.push_back(sampledSpline(*spline, map));
    return paths;
}

// A sketch point's registered name, without registering one.
std::string registeredPointName(CADCommandLogger* logger, Point2D& point) {
    // Without a logger, or for a point never registered, the name is empty. Callers must treat an
    // empty name as no identity, since many points can share it.
    if (!logger) return {};
    return logger->existingVariableName(point).value_or(std::string());
}

void appendSketchPoints(const SketchElementLists& storage, const Eigen::Matrix4d& currentW2S, CADCommandLogger* logger,
                        std::vector<ProjectedPoint>& into) {
    for (const auto& point : storage.points) {
        const auto point3D = point->point3D.lock();
        if (!point3D) continue;
        into.push_back({worldIntoSketch(currentW2S, *point3D), point3D, registeredPointName(logger, *point), point});
    }
}

// The number is the position in the vector, so a stem of "A_v" gives "A_v0", "A_v1" and so on, and
// reordering the points renames them. The last field stays empty because these vertices have no 2D
// sketch point. The pointers are dereferenced unchecked and must not be null.
void appendTopologyPointsNamed(const std::vector<std::shared_ptr<Point3D>>& points, const std::string& stem,
                               const Eigen::Matrix4d& currentW2S, std::vector<ProjectedPoint>& into) {
    for (std::size_t k = 0; k < points.size(); ++k) {
        into.push_back({worldIntoSketch(currentW2S, *points[k]), points[k], stem + std::to_string(k), {}});
    }
}

// Far-end vertices of the bodies built on one sketch: extrusions (with their
// negative end when symmetric), then revolutions, then lofts.
void appendTopologyPoints(const Design& design, int sketchIndex, const Eigen::Matrix4d& currentW2S,
                          std::vector<ProjectedPoint>& into) {
    // Null both for a body without topology and for one built on another sketch, so the loops
    // below skip the two cases alike.
    auto topologyOn = [&](const Body& body) -> const BodyTopology* {
        const auto& topology = body.topology();
        return topology && topology->sourcePlaneIndex == sketchIndex ? &*topology : nullptr;
    };
    for (const auto& body : design.bodies().extrudedBodies()) {
        const BodyTopology* topology = topologyOn(*body);
        if (!topology) continue;
        // The direction picks only the suffix of the far end; the negative end is added whenever
        // its points exist. A symmetric body "A" gives "A_pos_v0" and, with those points,
        // "A_neg_v0"; otherwise the far end is "A_v0".
        const bool symmetric = body->direction == ExtrusionDirection::symmetric;
        appendTopologyPointsNamed(
            topology->farEndPoints, body->name() + (symmetric ? "_pos_v" : "_v"), currentW2S, into);
        if (topology->negativeEndPoints) {
            appendTopologyPointsNamed(*topology->negativeEndPoints, body->name() + "_neg_v", currentW2S, into);
        }
    }
    for (const auto& body : design.bodies().revolvedBodies()) {
        if (const BodyTopology* topology = topologyOn(*body)) {
            appendTopologyPointsNamed(topology->farEndPoints, body->name() + "_v", currentW2S, into);
        }
    }
    for (const auto& body : design.bodies().loftedBodies()) {
        if (const BodyTopology* topology = topologyOn(*body)) {
            appendTopologyPointsNamed(topology->farEndPoints, body->name() + "_v", currentW2S, into);
        }
    }
}

// The sign is tested first, so a negative index never reaches the store.
bool storedSketchIndex(const SketchModel& model, int index) {
    return index >= 0 && model.sketchStore().sketchStorage(index) != nullptr;
}

}  // namespace

std::shared_ptr<SketchVisibilityModel> SketchVisibilityModel::create(const std::shared_ptr<SketchModel>& model) {
    BRENMOOR_CHECK(model, "a visibility model needs a sketch model");
    std::shared_ptr<SketchVisibilityModel> visibility(new SketchVisibilityModel(model));
    // Connected here and not in the constructor, because a weak pointer to the object exists only
    // once a shared pointer owns it. The slot holds it weakly, so the connection does not keep
    // this object alive.
    visibility->replacedConnection_ =
        model->planeContentsReplaced.connect([weak = std::weak_ptr<SketchVisibilityModel>(visibility)] {
            if (const auto self = weak.lock()) self->invalidateAll();
        });
    return visibility;
}

// Dereferences the model, so the check in create must come first.
SketchVisibilityModel::SketchVisibilityModel(const std::shared_ptr<SketchModel>& model)
    : design_(model->design()), sketchModel_(model) {}

SketchVisibilityModel::~SketchVisibilityModel() {
    // The signal belongs to the model; if the model is gone, there is nothing left to disconnect
    // from.
    if (const auto model = sketchModel_.lock()) model->planeContentsReplaced.disconnect(replacedConnection_);
}

void SketchVisibilityModel::toggleSketch(int index) {
    if (visibleSketchIndices_.erase(index) != 0) {
        sketchProjectionPaths_.erase(index);
        // Projected points do not record which sketch they came from, so hiding one rebuilds the
        // list from the sketches still visible.
        rebuildProjectedPoints();
    } else {
        // An index without a stored sketch joins the set too; it projects nothing now, but a later
        // invalidateAll tries it again.
        visibleSketchIndices_.insert(index);
        recomputeSketchProjection(index);
    }
    didChange.markChanged();
}

void SketchVisibilityModel::toggleBody(const std::string& name) {
    if (visibleBodyNames_.erase(name) != 0) {
        bodyProjectionPolylines_.erase(name);
        rebuildProjectedPoints();
    } else {
        visibleBodyNames_.insert(name);
        // The outline arrives in a later main-queue turn, so observers are first told of the
        // visible name without it.
        recomputeBodyProjection(name);
    }
    didChange.markChanged();
}

void SketchVisibilityModel::invalidateAll() {
    bodyProjectionPolylines_.clear();
    sketchProjectionPaths_.clear();
    projectedPoints_.clear();
    // Sketches are back when this method returns, whereas each body has no outline until its
    // worker result lands.
    for (const auto& name : visibleBodyNames_) recomputeBodyProjection(name);
    for (int index : visibleSketchIndices_) recomputeSketchProjection(index);
    didChange.markChanged();
}

std::optional<ProjectedPoint> SketchVisibilityModel::hitTestProjectedPoint(const Eigen::Vector2d& location,
                                                                           double tolerance) const {
    const ProjectedPoint* nearest = nullptr;
    // Squared distances avoid a root per point. With a tolerance of 0.5 the limit starts at 0.25;
    // a point 0.3 away lowers it to 0.09, and a later one at the same distance is not below that
    // and loses.
    double nearestSquared = tolerance * tolerance;
    for (const auto& point : projectedPoints_) {
        const double squared = (point.sketchPosition - location).squaredNorm();
        if (squared < nearestSquared) {
            nearest = &point;
            nearestSquared = squared;
        }
    }
    if (!nearest) return std::nullopt;
    // Returns a copy, so the result outlives the next rebuild of the list.
    return *nearest;
}

void SketchVisibilityModel::recomputeSketchProjection(int index) {
    const auto model = sketchModel_.lock();
    const auto design = design_.lock();
    if (!model || !design || !storedSketchIndex(*model, index)) return;
    const SketchElementLists& storage = *model->sketchStore().sketchStorage(index);
    const PlaneFrame current = model->plane()->localFrame();
    const PlaneFrame source = model->sketchStore().sketches().at(static_cast<std::size_t>(index))->localFrame();

    std::vector<ProjectedPoint> points;
    appendSketchPoints(storage, current.world2sketch, model->commandLogger().get(), points);
    appendTopologyPoints(*design, index, current.world2sketch, points);
    sketchProjectionPaths_[index] = projectedSketchPaths(storage, source, current);

    // Old entries of this sketch are found by name or by 3D point. Names catch body vertices,
    // which are not in the sketch's point list; pointers catch unnamed or renamed sketch points.
    // Empty names are left out, or every unnamed point of the other sketches would be erased as
    // well.
    std::unordered_set<std::string> names;
    for (const auto& point : points) {
        if (!point.sourceName.empty()) names.insert(point.sourceName);
    }
    std::unordered_set<const Point3D*> sources;
    for (const auto& point : storage.points) {
        if (const auto point3D = point->point3D.lock()) sources.insert(point3D.get());
    }
    std::erase_if(projectedPoints_, [&](const ProjectedPoint& point) {
        return names.contains(point.sourceName) || sources.contains(point.sourcePoint3D.get());
    });
    // The fresh points go to the end, while rebuildProjectedPoints orders by ascending sketch
    // index. The order decides ties in hitTestProjectedPoint.
    projectedPoints_.insert(projectedPoints_.end(), points.begin(), points.end());
    didChange.markChanged();
}

// Points come from visible sketches only, including the vertices of bodies built on them, whether
// or not those bodies are shown. The old list stays if the model or design is gone. It announces
// nothing, so callers mark the change themselves.
void SketchVisibilityModel::rebuildProjectedPoints() {
    const auto model = sketchModel_.lock();
    const auto design = design_.lock();
    if (!model || !design) return;
    const Eigen::Matrix4d currentW2S = model->plane()->localFrame().world2sketch;
    std::vector<ProjectedPoint> points;
    for (int index : visibleSketchIndices_) {
        if (!storedSketchIndex(*model, index)) continue;
        appendSketchPoints(
            *model->sketchStore().sketchStorage(index), currentW2S, model->commandLogger().get(), points);
        appendTopologyPoints(*design, index, currentW2S, points);
    }
    projectedPoints_ = std::move(points);
}

void SketchVisibilityModel::recomputeBodyProjection(const std::string& name) {
    const auto design = design_.lock();
    const auto body = design ? design->bodies().findBody(name) : nullptr;
    if (!body) return;
    // The shared pointer is handed to the worker, which keeps the field alive even if the body is
    // removed meanwhile.
    std::shared_ptr<const SDFEvaluable> field = body->sdf();
    const auto model = sketchModel_.lock();
    if (!field || !model) return;

    // The frame is read here, on the main thread: the worker touches no
    // design variable.
    const PlaneFrame frame = model->plane()->localFrame();
    // Recording the new number before the work is queued makes any request still running for this
    // body stale.
    const std::uint64_t request = nextBodyRequest_++;
    latestBodyRequest_[name] = request;
    isProjectingBody_.insert(name);
    WorkerPool& pool = workerPool_ ? *workerPool_ : WorkerPool::shared();
    pool.async([field = std::move(field), frame, name, request, weakSelf = weak_from_this()] {
        const MarchingSquares::Grid grid = MarchingSquares::sampleProjectionGrid(*field, frame, 100, 32);
        std::vector<VisibilityPolyline> polylines =
            ContourToSpline::chainSegments(MarchingSquares::extractContours(grid), 0.5 * grid.cellSize);
        // Without mutable the captured polylines would be const, and the move inside would copy
        // them.
        MainQueue::post([weakSelf, name, request, polylines = std::move(polylines)]() mutable {
            if (const auto self = weakSelf.lock()) self->applyBodyOutline(name, request, std::move(polylines));
        });
    });
}

void SketchVisibilityModel::applyBodyOutline(const std::string& name, std::uint64_t request,
                                             std::vector<Polyline> polylines) {
    // Only the newest request lands: an older one may belong to another plane,
    // and the newer one still running keeps the busy mark.
    const auto latest = latestBodyRequest_.find(name);
    // With requests 4 and 5 out for one body, 4 arriving first differs from 5 and is dropped;
    // arriving after 5 has landed, it finds no entry and is dropped too.
    if (latest == latestBodyRequest_.end() || latest->second != request) return;
    latestBodyRequest_.erase(latest);
    isProjectingBody_.erase(name);
    // The body may have been hidden while its outline was computed; the busy mark is cleared all
    // the same, but the outline is discarded.
    if (visibleBodyNames_.contains(name)) bodyProjectionPolylines_[name] = std::move(polylines);
    rebuildProjectedPoints();
    didChange.markChanged();
}

}  // namespace brenmoor
