/*
 * Reflects lines, circles, ellipses and arcs across a sketch line and ties the original points to
 * their twins with symmetry constraints. mirrorElements filters the input, collects each defining
 * point once, creates a reflected twin for it, and only then rebuilds the curves on those twins.
 * The map from a source point's object id to its twin links the steps, so it has to be full before
 * mirroredCopy reads it. The constraints work on the 3D counterparts and come after all the
 * geometry; merging, area detection and solving finish the operation.
 */
#include <unordered_map>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandLoggerError.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/OptimizationService.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Services/SketchConstraintOrchestrationService.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchEdits.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

// Has to agree with mirrorDefiningPoints and mirroredCopy: a kind let through here but unknown
// there has no defining points and ends in the check that takes whatever is left for an arc.
bool isMirrorableElement(const Element2D& element) {
    const auto kind = element.kind();
    return kind == Element2DKind::line || kind == Element2DKind::circle || kind == Element2DKind::ellipse ||
           kind == Element2DKind::arc;
}

// These are the points whose reflection fixes the curve. A circle gives only its center, since its
// radius is a plain number that mirroredCopy carries over. An unhandled kind gives an empty list.
std::vector<std::shared_ptr<Point2D>> mirrorDefiningPoints(const Element2D& element) {
    if (const auto* line = elementAs<Line2D>(&element)) return {line->point1, line->point2};
    if (const auto* circle = elementAs<Circle2D>(&element)) return {circle->center};
    if (const auto* ellipse = elementAs<Ellipse2D>(&element)) {
        return {ellipse->focus1, ellipse->focus2, ellipse->point};
    }
    if (const auto* arc = elementAs<Arc2D>(&element)) return {arc->center, arc->startPoint, arc->endPoint};
    return {};
}

// Each point once, by identity: a shared corner gets one twin.
std::vector<std::shared_ptr<Point2D>> uniqueMirrorDefiningPoints(
    const std::vector<std::shared_ptr<Element2D>>& elements) {
    std::vector<std::shared_ptr<Point2D>> points;
    for (const auto& element : elements) {
        for (const auto& point : mirrorDefiningPoints(*element)) {
            // Compares pointers, not coordinates, so two separate points at one place both stay
            // and get a twin each. Lines A-B and B-C that share the object B give A, B, C, in
            // order of first appearance.
            if (std::find(points.begin(), points.end(), point) == points.end()) points.push_back(point);
        }
    }
    return points;
}

void warnMirror(AppLogLevel level, AppLogCategory category, const std::string& message) {
    AppLogger::log(level, category, message);
}

using MirrorTwinMap = std::unordered_map<ObjectId, std::shared_ptr<Point2D>>;

// The copy on the twins, or nothing when a twin is missing.
std::shared_ptr<Element2D> mirroredCopy(const Element2D& source, const MirrorTwinMap& twins) {
    // Looks up by the source point's object id, the key mirrorElements stores under. A missing
    // entry comes back as null, so the caller can give up on this one curve.
    const auto twin = [&](const std::shared_ptr<Point2D>& point) -> std::shared_ptr<Point2D> {
        auto found = twins.find(point->objectId());
        return found == twins.end() ? nullptr : found->second;
    };
    const auto all = [](std::initializer_list<std::shared_ptr<Point2D>> points) {
        return std::all_of(points.begin(), points.end(), [](const auto& p) { return p != nullptr; });
    };
    if (const auto* line = elementAs<Line2D>(&source)) {
        auto a = twin(line->point1), b = twin(line->point2);
        if (!all({a, b})) return nullptr;
        auto copy = Line2D::create(a, b);
        copy->isConstruction = line->isConstruction;
        return copy;
    }
    if (const auto* circle = elementAs<Circle2D>(&source)) {
        auto c = twin(circle->center);
        if (!c) return nullptr;
        // A reflection keeps lengths, so the radius is taken over unchanged.
        auto copy = Circle2D::create(c, circle->radius);
        copy->isConstruction = circle->isConstruction;
        return copy;
    }
    if (const auto* ellipse = elementAs<Ellipse2D>(&source)) {
        auto f1 = twin(ellipse->focus1), f2 = twin(ellipse->focus2), p = twin(ellipse->point);
        if (!all({f1, f2, p})) return nullptr;
        auto copy = Ellipse2D::create(f1, f2, p);
        copy->isConstruction = ellipse->isConstruction;
        return copy;
    }
    // Arcs come last, without a branch of their own, because isMirrorableElement has already kept
    // out everything but the four kinds.
    const auto* arcSource = elementAs<Arc2D>(&source);
    BRENMOOR_CHECK(arcSource, "only mirrorable elements are copied");
    const auto& arc = *arcSource;
    // Start and end keep their roles, so the direction flag must flip. A counterclockwise quarter
    // from (1,0) to (0,1) about the origin, mirrored across the y axis, starts at (-1,0), ends at
    // (0,1) and runs clockwise.
    auto c = twin(arc.center), s = twin(arc.startPoint), e = twin(arc.endPoint);
    if (!all({c, s, e})) return nullptr;
    // A reflection turns the direction round.
    auto copy = Arc2D::create(c, s, e, !arc.clockwise);
    copy->isConstruction = arc.isConstruction;
    return copy;
}

// Passes on the store's answer, and false makes mirrorElements stop. The unchecked cast at the end
// relies on mirroredCopy building nothing but these four kinds.
bool addMirroredCopy(SketchModel& model, const std::shared_ptr<Element2D>& copy, int sketchIndex) {
    if (auto line = elementAs<Line2D>(copy)) return model.sketchStore().addScriptLine(line, sketchIndex);
    if (auto circle = elementAs<Circle2D>(copy)) return model.sketchStore().addScriptCircle(circle, sketchIndex);
    if (auto ellipse = elementAs<Ellipse2D>(copy)) return model.sketchStore().addScriptEllipse(ellipse, sketchIndex);
    return model.sketchStore().addScriptArc(std::static_pointer_cast<Arc2D>(copy), sketchIndex);
}

// A replayed mirror leaves nothing the script names; its copies and twins
// are bound as <source>_mirror (then _mirror_2, …), as trim pieces are.
void nameMirroredObject(CADCommandLogger& logger, Element2D& source, Element2D& copy) {
    // An unnamed source gives its copy no name, and a copy that already has one keeps it.
    const auto sourceName = logger.existingVariableName(source);
    if (!sourceName || logger.existingVariableName(copy)) return;
    std::string name = *sourceName + "_mirror";
    // Counting starts at 2 because the plain name is the first. With l1_mirror and l1_mirror_2
    // taken, the copy of l1 becomes l1_mirror_3.
    for (int i = 2; logger.hasScriptSymbol(name); ++i) name = *sourceName + "_mirror_" + std::to_string(i);
    logger.setDerivedVariableName(copy, name);
}

}  // namespace

bool SketchEdits::mirrorElements(const std::vector<std::shared_ptr<Element2D>>& elements,
                                 const std::shared_ptr<Line2D>& symmetryLine, bool shouldLogCommands,
                                 bool optimizeAsynchronously, double pointMergeTolerance) {
    const auto owner = model_.design();
    if (!owner || !symmetryLine) return false;
    std::vector<std::shared_ptr<Element2D>> sources;
    for (const auto& element : elements) {
        // The symmetry line is left out as its own image would lie on itself. Its end points may
        // still belong to other sources and are then mirrored with them.
        if (element && element != symmetryLine && isMirrorableElement(*element)) sources.push_back(element);
    }
    if (sources.empty()) return false;
    // The constraints refer to the axis by its 3D line, so that must exist before any point is
    // created.
    model_.counterparts3D().ensure3DExists(symmetryLine);
    const auto axis3D = symmetryLine->line3D.lock();
    if (!axis3D) {
        warnMirror(
            AppLogLevel::warning, AppLogCategory::sketch, "Mirror failed: symmetry line has no 3D representation.");
        return false;
    }
    const auto points = uniqueMirrorDefiningPoints(sources);
    if (points.empty()) return false;
    model_.initializeStateManagement();
    const Eigen::Matrix4d sketch2world = model_.frame().sketch2world;
    const int sketchIndex = model_.currentSketchIndex();
    const bool namesCopies = model_.replay().isExecutingScript();

    MirrorTwinMap twins;
    const Point2 a = symmetryLine->point1->p;
    // Not normalised: the projection below divides by its squared length instead.
    const Point2 d = symmetryLine->point2->p - a;
    for (const auto& point : points) {
        // The test is on the squared length, so 1e-12 stands for an axis about 1e-6 long. It
        // guards the division by d.dot(d).
        if (d.dot(d) <= 1e-12) {
            warnMirror(AppLogLevel::warning, AppLogCategory::sketch, "Mirror failed: symmetry line is degenerate.");
            return false;
        }
        // Drops the point onto the axis and goes the same distance beyond. With a = (0,0), d =
        // (0,2) and the point (3,1), the factor is 2/4 = 0.5, the foot is (0,1) and the twin
        // (-3,1). A point on the axis is its own foot, so its twin lands on top of it.
        const Point2 foot = a + d * ((point->p - a).dot(d) / d.dot(d));
        auto twin = Point2D::create(2 * foot - point->p);
        twin->convert2Dto3D(owner, model_.plane(), sketch2world);
        model_.counterparts3D().ensurePointPinnedToActivePlane(twin);
        if (!model_.sketchStore().addScriptPoint(twin, sketchIndex)) return false;
        twins[point->objectId()] = twin;
        if (namesCopies) nameMirroredObject(*model_.commandLogger(), *point, *twin);
    }
    // Runs after all twins exist. Curves that share a point share its twin as well, so the
    // mirrored shape stays connected.
    for (const auto& source : sources) {
        auto copy = mirroredCopy(*source, twins);
        if (!copy) continue;
        copy->convert2Dto3D(owner, model_.plane(), sketch2world);
        if (!addMirroredCopy(model_, copy, sketchIndex)) return false;
        if (namesCopies) nameMirroredObject(*model_.commandLogger(), *source, *copy);
    }

    // One constraint for each point pair, not for each curve, so a corner shared by two lines is
    // tied only once.
    for (const auto& point : points) {
        const auto twin = twins.at(point->objectId());
        model_.counterparts3D().ensurePointPinnedToActivePlane(point);
        model_.counterparts3D().ensurePointPinnedToActivePlane(twin);
        const auto p3 = point->point3D.lock();
        const auto t3 = twin->point3D.lock();
        // A pair that shares one 3D point has nothing to constrain, and a pair lacking a
        // counterpart cannot be constrained.
        if (!p3 || !t3 || p3 == t3) continue;
        std::string line;
        if (shouldLogCommands) {
            try {
                // The names are resolved before the constraint is added, so a name that cannot be
                // had stops the mirror without leaving this constraint unlogged.
                line = "cad.symmetryline(p1=" + model_.naming().requireSymbolName(*point) +
                       ", p2=" + model_.naming().requireSymbolName(*twin) +
                       ", symmetryLine=" + model_.naming().requireSymbolName(*symmetryLine) + ")";
            } catch (const std::exception& error) {
                const auto converted = CADCommandLoggerError::from(error);
                model_.commandLogger()->recordError(converted);
                warnMirror(AppLogLevel::error, AppLogCategory::command,
                           "While handling mirror symmetry logging: " + converted.description());
                return false;
            }
        }
        try {
            model_.constraintOrchestrationService().addConstraint(
                "symmetryline",
                {{"p1", std::static_pointer_cast<Element3D>(p3)},
                 {"p2", std::static_pointer_cast<Element3D>(t3)},
                 {"symmetryLine", std::static_pointer_cast<Element3D>(axis3D)}},
                shouldLogCommands, [&] { return line; });
        } catch (const std::exception& error) {
            warnMirror(AppLogLevel::error, AppLogCategory::constraint,
                       std::string("Mirror failed while creating symmetry constraint: ") + error.what());
            return false;
        }
    }

    // Merging goes before area detection and solving, so that both work on the joined points.
    autoMergeOverlappingPoints(pointMergeTolerance);
    model_.updateAreaDetection(false);
    model_.didChange.markChanged();
    if (optimizeAsynchronously) {
        model_.solving().optimizeConstraintsAsync(true);
    } else {
        // The blocking path retires any background solve first, then solves and brings the 3D
        // result back to the sketches before returning to the caller.
        model_.solving().supersedeBackgroundSolve();
        model_.optimizationService()->optimize(OptimizationSettings{}, "mirror operation", true);
        model_.sync().syncAllSketches3Dto2D();
    }
    return true;
}

}  // namespace brenmoor
