/*
 * Cuts a body with a plane, or projects a body or a point onto one, and leaves the result as
 * sketch geometry under script names. A body request first tries the exact road, which places
 * points and lines at once. Otherwise it comes back as two halves that share one contour list:
 * work fills the list and finish reads it, so work has to be over before finish is called. The
 * direct commands run both halves in a row on the calling thread. Everything cut from a body is
 * placed through one builder, which hides whether a sketch model or the bare design receives it.
 */
#include <algorithm>
#include <atomic>
#include <limits>

#include "Commands/CADCommandError.hpp"
#include "Commands/CommandSketchContent.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Commands/SectionCommands.hpp"
#include "Commands/SketchElementCommands.hpp"
#include "Design/Bodies/AnalyticalSection.hpp"
#include "Design/Bodies/ContourToSpline.hpp"
#include "Design/Bodies/MarchingSquares.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Elements/SplinePolygon.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

namespace {

// Counts used when the script gives none; they go through the same limit checks as given ones.
constexpr std::int64_t defaultSectionResolution = 200;
constexpr std::int64_t defaultDepthSamples = 64;
// Beyond these a grid allocates more than a machine holds long before it
// finishes: the command refuses them instead.
constexpr std::int64_t maxSectionResolution = 4096;
constexpr std::int64_t maxDepthSamples = 1024;
constexpr std::int64_t minSectionResolution = 3;
constexpr std::int64_t minDepthSamples = 1;

void logDesignInfo(const std::string& message) { AppLogger::log(AppLogLevel::info, AppLogCategory::design, message); }

// Fewer cells than three across a body or no depth samples find no outline
// at all: such a count is refused, not answered with an empty result.
int checkedGridCount(const std::string& command, const std::string& what, std::optional<std::int64_t> given,
                     std::int64_t fallback, std::int64_t least, std::int64_t limit) {
    // The comparisons are made in 64 bits, before the narrowing at the end, so a huge count is
    // refused instead of wrapping into a small valid one. For a section's resolution, no value
    // becomes 200, 3 and 4096 pass, and 2 and 4097 throw.
    const std::int64_t value = given.value_or(fallback);
    if (value > limit) {
        throw CADCommandError::executionFailed(command + "() " + what + " must be at most " + std::to_string(limit) +
                                               ", got " + std::to_string(value));
    }
    if (value < least) {
        throw CADCommandError::executionFailed(command + "() " + what + " must be between " + std::to_string(least) +
                                               " and " + std::to_string(limit) + ", got " + std::to_string(value));
    }
    return static_cast<int>(value);
}

// The builders below place fixed points and lines on one plane, through the
// sketch model when there is one, else straight into the design.
class SectionGeometryBuilder {
public:
    // The sketch model is asked for once, here, so everything one builder places goes the same
    // road. The execution context is held by reference and must outlive the builder.
    SectionGeometryBuilder(CommandExecutionContext& execution, std::shared_ptr<Design> design,
                           std::shared_ptr<Plane3D> plane, int planeIndex)
        : execution_(execution), design_(std::move(design)), plane_(std::move(plane)), planeIndex_(planeIndex),
          model_(execution.sketchModel()) {}

    // No name: the point stays out of the symbol table (the sketch model
    // names it only when the user draws).
    std::shared_ptr<Point2D> fixedPoint(const Eigen::Vector2d& at, const std::string& name) const {
        std::shared_ptr<Point2D> point;
        if (model_) {
            // A null point is taken to mean that the model has no sketch at this plane index, and
            // it is reported before anything below uses the point.
            point = model_->content().createScriptPoint2D(at.x(), at.y(), plane_, name, planeIndex_);
            if (!point) SketchElementCommands::throwMissingSketch(planeIndex_);
        } else {
            point = Point2D::create(at.x(), at.y());
            // The conversion is not given the name, so it is set on the point itself first; an
            // unnamed point skips this.
            if (!name.empty()) point->scriptSymbolName = name;
            SketchElementCommands::convertIntoDesign(*point, design_, plane_);
        }
        // The point is held in place through its 3D twin. One without a twin is still bound and
        // returned.
        if (const auto twin = point->point3D.lock()) twin->fixAll();
        if (!name.empty()) execution_.symbols().setVariable(name, point);
        return point;
    }

    // Takes endpoints that are already placed, so two lines given the same point object stay
    // joined there. Nothing is returned: the line is found again through its name in the symbol
    // table, which is how bindToFirstLine gets at it.
    void line(const std::shared_ptr<Point2D>& from, const std::shared_ptr<Point2D>& to, const std::string& name) const {
        std::shared_ptr<Line2D> made;
        if (model_) {
            made = model_->content().createScriptLine2D(from, to, plane_, name, planeIndex_);
            if (!made) SketchElementCommands::throwMissingSketch(planeIndex_);
        } else {
            made = Line2D::create(from, to);
            SketchElementCommands::placeDirectly(*made, name, design_, plane_);
        }
        execution_.symbols().setVariable(name, made);
    }

    // A closed chain of straight spans through the points: every control
    // point a corner without handles.
    void closedPolyline(const std::vector<Eigen::Vector2d>& positions, const std::string& name) const {
        // The traced points are placed without names, so an outline of several hundred points adds
        // just the spline's own names to the symbol table.
        std::vector<std::shared_ptr<Point2D>> points;
        points.reserve(positions.size());
        for (const auto& position : positions) points.push_back(fixedPoint(position, {}));
        std::shared_ptr<Spline2D> spline;
        if (model_) {
            spline = model_->content().createScriptSpline2D(points, true, plane_, name, planeIndex_);
            if (!spline) SketchElementCommands::throwMissingSketch(planeIndex_);
        } else {
            spline = Spline2D::create(points, true);
            SketchElementCommands::placeDirectly(*spline, name, design_, plane_);
        }
        // Runs once the spline is placed, on both roads alike, so the corners do not depend on how
        // the spline came into the design.
        SplinePolygon::makeCorners(*spline);
        execution_.symbols().setVariable(name, spline);
        // For an outline 's' this binds 's_3d' as well; without a 3D spline that name is left as
        // it was.
        if (spline->spline3D) execution_.symbols().setVariable(name + "_3d", spline->spline3D);
    }

    CommandExecutionContext& execution() const { return execution_; }

    // The name the whole result answers to: its first line, when there is one.
    void bindToFirstLine(const std::string& name) const {
        // Looks the line up by name, so it has to run after the lines are placed: for 's' it finds
        // 's_l0' and binds 's' to the same object. If no such line is bound, the name is left
        // alone.
        if (const auto first = execution_.symbols().variable<Line2D>(name + "_l0"))
            execution_.symbols().setVariable(name, first);
    }

private:
    CommandExecutionContext& execution_;
    std::shared_ptr<Design> design_;
    std::shared_ptr<Plane3D> plane_;
    int planeIndex_;
    std::shared_ptr<CommandSketchModel> model_;
};

std::string contourName(const std::string& base, std::size_t index) {
    // The first contour keeps the bare name: a section 's' with three contours gives 's', 's_1'
    // and 's_2'.
    return index == 0 ? base : base + "_" + std::to_string(index);
}

// A section or projection placed as `contours` traced splines (none: cut
// exactly), so that a loop naming its exact lines can be told why.
void noteSampledSection(CommandExecutionContext& execution, const std::string& name, std::size_t contours) {
    auto& sampledSections = execution.sampledSections();
    // Zero is the mark of an exact cut: the entry goes, so that a name sampled earlier and now cut
    // exactly no longer counts as sampled.
    if (contours == 0) {
        sampledSections.erase(name);
        return;
    }
    std::vector<std::string>& outlines = sampledSections[name];
    // A name used again finds its old entry here; without clearing, the outlines of the earlier
    // run would stay in front of the new ones.
    outlines.clear();
    for (std::size_t i = 0; i < contours; ++i) outlines.push_back(contourName(name, i));
}

void createLinesFromSectionContours(const std::vector<SectionContour>& contours, const std::string& baseName,
                                    const SectionGeometryBuilder& build) {
    for (std::size_t i = 0; i < contours.size(); ++i) {
        const std::string name = contourName(baseName, i);
        const auto& vertices = contours[i].vertices;
        // For an empty open contour the unsigned size() - 1 below would wrap to a huge count. The
        // skipped contour still uses up its index, so the names of later ones do not shift.
        if (vertices.empty()) continue;
        std::vector<std::shared_ptr<Point2D>> points;
        for (std::size_t j = 0; j < vertices.size(); ++j) {
            points.push_back(build.fixedPoint(vertices[j].position, name + "_p" + std::to_string(j)));
        }
        const std::size_t lineCount = contours[i].isClosed ? points.size() : points.size() - 1;
        for (std::size_t j = 0; j < lineCount; ++j) {
            build.line(points[j], points[(j + 1) % points.size()], name + "_l" + std::to_string(j));
        }
        build.bindToFirstLine(name);
    }
}

void createLinesFromProjection(const AnalyticalSection::ProjectionResult& result, const std::string& baseName,
                               const SectionGeometryBuilder& build) {
    // points[j] is made from result.points[j]; the lookup below relies on the two lists running in
    // step.
    std::vector<std::shared_ptr<Point2D>> points;
    for (std::size_t j = 0; j < result.points.size(); ++j) {
        points.push_back(build.fixedPoint(result.points[j], baseName + "_p" + std::to_string(j)));
    }
    // Edges carry coordinates, not indices, so each end is matched to the first point nearer than
    // 1e-5, the limit being on the squared distance. A gap of 0.000003 squares to 9e-12 and
    // matches; one of 0.00002 squares to 4e-10 and does not.
    const auto findPoint2D = [&](const Eigen::Vector2d& at) -> std::shared_ptr<Point2D> {
        for (std::size_t j = 0; j < result.points.size(); ++j) {
            if ((result.points[j] - at).squaredNorm() < 1e-10) return points[j];
        }
        return nullptr;
    };
    for (std::size_t i = 0; i < result.edges.size(); ++i) {
        const auto from = findPoint2D(result.edges[i].first);
        const auto to = findPoint2D(result.edges[i].second);
        // The line's number is the edge's index, so an edge with an unmatched end leaves a gap in
        // the names instead of moving the later ones.
        if (from && to) build.line(from, to, baseName + "_l" + std::to_string(i));
    }
    build.bindToFirstLine(baseName);
}

void createSplinesFromContours(const std::vector<ContourToSpline::Polyline>& contours, const std::string& baseName,
                               const SectionGeometryBuilder& build) {
    for (std::size_t i = 0; i < contours.size(); ++i) build.closedPolyline(contours[i], contourName(baseName, i));
}

// The three script names of one request, kept as copies because the placing half may run after the
// command's own arguments are gone.
struct SectionNames {
    std::string name;
    std::string bodyName;
    std::string planeName;
};

// The sampled road's result: closed polylines of the grid's zero level.
std::vector<ContourToSpline::Polyline> traceGrid(const MarchingSquares::Grid& grid) {
    return ContourToSpline::processContours(MarchingSquares::extractContours(grid), grid.cellSize);
}

// The sampled road's end: the traced contours as splines, or a warning when
// there is none. The run's warnings reach a headless render's output, the
// log the window's.
void placeTracedContours(const std::vector<ContourToSpline::Polyline>& contours, const std::string& what,
                         const SectionNames& names, const SectionGeometryBuilder& build) {
    // Finding no outline is a warning, not an error: the command ends normally, and neither the
    // symbol table nor the record of sampled sections changes.
    if (contours.empty()) {
        const std::string message =
            what + " produced no contours for body '" + names.bodyName + "' at plane '" + names.planeName + "'";
        AppLogger::log(AppLogLevel::warning, AppLogCategory::design, message);
        build.execution().recordSolverWarning(message);
        return;
    }
    createSplinesFromContours(contours, names.name, build);
    // Recorded after the splines are placed, so a placing that throws adds no outlines that were
    // never bound.
    noteSampledSection(build.execution(), names.name, contours.size());
    logDesignInfo(what + " '" + names.name + "' created " + std::to_string(contours.size()) +
                  " contour(s) from body '" + names.bodyName + "'");
}

// Places the exact section or outline of an untwisted, undrafted, sharp
// extrusion; false when the field is none or the plane misses it that way.
bool placeAnalytical(const SDFEvaluable& field, const Plane3D& plane, bool projection, const SectionNames& names,
                     const SectionGeometryBuilder& build) {
    // False from here means that nothing has been placed: each check that can fail comes before
    // the first point is made. The caller depends on this when it falls back to sampling.
    const auto* prism = AnalyticalSection::straightPrism(field);
    if (!prism) return false;
    if (projection) {
        const auto result = AnalyticalSection::projectExtruded(*prism, plane);
        if (result.edges.empty()) return false;
        createLinesFromProjection(result, names.name, build);
        logDesignInfo("Projection '" + names.name + "' created " + std::to_string(result.points.size()) +
                      " point(s) and " + std::to_string(result.edges.size()) + " line(s) from body '" + names.bodyName +
                      "'");
        return true;
    }
    const auto contours = AnalyticalSection::sectionExtruded(*prism, plane);
    if (contours.empty()) return false;
    // Done before the lines are placed, to drop the outlines a sampled section of the same name
    // may have left.
    noteSampledSection(build.execution(), names.name, 0);
    createLinesFromSectionContours(contours, names.name, build);
    logDesignInfo("Section '" + names.name + "' created " + std::to_string(contours.size()) +
                  " analytical contour(s) from extruded body '" + names.bodyName + "'");
    return true;
}

}  // namespace

// Runs both halves at once on the calling thread. A section has no depth, so none is passed.
void SectionCommands::executeSection(const std::string& name, const std::string& bodyName, const std::string& planeName,
                                     std::optional<std::int64_t> resolution) {
    const auto part = beginSampledSection(name, bodyName, planeName, resolution, std::nullopt, false);
    // This flag is never set, so the sampling runs to its end and the contour list is complete
    // when finish reads it.
    const std::atomic<bool> never{false};
    part.work(never);
    part.finish();
}

// Follows the same order as executeSection, with the depth count passed on for the projection
// grid.
void SectionCommands::executeProject(const std::string& name, const std::string& bodyName, const std::string& planeName,
                                     std::optional<std::int64_t> resolution, std::optional<std::int64_t> depthSamples) {
    const auto part = beginSampledSection(name, bodyName, planeName, resolution, depthSamples, true);
    const std::atomic<bool> never{false};
    part.work(never);
    part.finish();
}

// Names are resolved and counts checked here, before any sampling, so a wrong one throws from this
// call and not from the worker. The caller runs work first and finish after it, whichever road was
// taken.
CommandBackgroundPart SectionCommands::beginSampledSection(const std::string& name, const std::string& bodyName,
                                                           const std::string& planeName,
                                                           std::optional<std::int64_t> resolution,
                                                           std::optional<std::int64_t> depthSamples, bool projection) {
    const char* command = projection ? "project" : "section";
    const auto design = execution_.requireDesign();
    const auto field = execution_.resolveBodySDF(bodyName);
    const auto [planeIndex, plane] = execution_.resolvePlane(planeName, *design);
    // Checked before the road is chosen, so a resolution of 2 is refused even for an extrusion
    // that would be cut exactly without a grid.
    const int cells = checkedGridCount(
        command, "resolution", resolution, defaultSectionResolution, minSectionResolution, maxSectionResolution);
    // A section ignores the depth count, even one out of range, and carries 0, which its sampling
    // does not read.
    const int depth = projection ? checkedGridCount(command, "depth_samples", depthSamples, defaultDepthSamples,
                                                    minDepthSamples, maxDepthSamples)
                                 : 0;
    SectionNames names{name, bodyName, planeName};
    // Cut exactly here, on the main thread: the halves are empty, so that a
    // run neither executes the command again nor places its lines twice.
    if (placeAnalytical(
            *field, *plane, projection, names, SectionGeometryBuilder(execution_, design, plane, planeIndex)))
        return CommandBackgroundPart{[](const std::atomic<bool>&) {}, [] {}};

    // The grid is sampled and traced on a worker over what was read here;
    // the contours are placed on the plane afterwards on the main thread.
    auto contours = std::make_shared<std::vector<ContourToSpline::Polyline>>();
    CommandBackgroundPart part;
    // The frame is taken when the part is made, so the grid is laid out from the plane as it stood
    // then, even if the plane moves while the worker runs. The worker is handed neither the design
    // nor the sketch model.
    part.work = [field, frame = plane->localFrame(), cells, depth, projection,
                 contours](const std::atomic<bool>& stopped) {
        // The checks above let a depth of 1 through, and it is raised to 2 here. For the
        // resolution the floor changes nothing, as at least 3 cells were required.
        const auto grid = projection ? MarchingSquares::sampleProjectionGrid(
                                           *field, frame, std::max(cells, 2), std::max(depth, 2), &stopped)
                                     : MarchingSquares::sampleSectionGrid(*field, frame, cells, &stopped);
        // The sampler is given the same flag and may return early, so the grid of a stopped run is
        // not traced and the list stays empty. Calling finish after that would record the warning
        // about missing contours.
        if (!stopped.load()) *contours = traceGrid(grid);
    };
    // Holds this, so the SectionCommands object and its execution context must outlive the part.
    // The builder is made when finish runs and so uses the sketch model of that moment, not the
    // one present when the part was begun.
    part.finish = [this, design, plane = plane, planeIndex = planeIndex, projection, names = std::move(names),
                   contours] {
        placeTracedContours(*contours, projection ? "Projection" : "Section", names,
                            SectionGeometryBuilder(execution_, design, plane, planeIndex));
    };
    return part;
}

void SectionCommands::executeProjectPoint(const std::string& name, const std::string& pointName,
                                          const std::string& planeName) {
    const auto design = execution_.requireDesign();
    // A 3D point under this name wins; otherwise a 2D point lends its 3D twin. A 2D point without
    // a twin ends in the same error as an unknown name.
    auto source = context_.variable<Point3D>(pointName);
    if (!source) {
        if (const auto point2D = context_.variable<Point2D>(pointName)) source = point2D->point3D.lock();
    }
    if (!source) throw CADCommandError::invalidReference("Cannot find 3D point '" + pointName + "'");
    const auto [planeIndex, plane] = execution_.resolvePlane(planeName, *design);
    const Eigen::Vector2d at = plane->localFrame().toSketch(source->toVector());

    const auto model = execution_.sketchModel();
    std::shared_ptr<Point2D> point;
    if (model) {
        point = model->content().createScriptPoint2D(at.x(), at.y(), plane, name, planeIndex);
        if (!point) SketchElementCommands::throwMissingSketch(planeIndex);
    } else {
        point = Point2D::create(at.x(), at.y());
        SketchElementCommands::placeDirectly(*point, name, design, plane);
    }
    const auto twin = point->point3D.lock();
    if (twin) {
        twin->fixAll();
        // Without a sketch model the twin is tied to the plane here, under the design's state
        // lock. The lock covers just this step and is released before the names are bound.
        if (!model) {
            std::lock_guard lock(design->stateLock());
            design->ensurePointOnPlane(twin, plane);
        }
    }
    context_.setVariable(name, point);
    // The '_3d' name is added here on the sketch model's road alone, and when there is a twin to
    // bind.
    if (model && twin) context_.setVariable(name + "_3d", twin);
    logDesignInfo("Projected point '" + name + "' from '" + pointName + "' onto plane '" + planeName + "'");
}

}  // namespace brenmoor
