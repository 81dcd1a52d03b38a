/*
 * Prepares the trim of one curve near a picked location and leaves the cutting to
 * SketchTrimWorkflowService. trimElement settles the curve's script name, lists the curves that
 * may cut it and fills a context with callbacks, through which the service finds, stores,
 * constrains and names geometry in the model. The callbacks hold the model weakly and do nothing
 * once it is gone. The helpers before trimElement are the bodies of the less simple callbacks.
 */
#include <cmath>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/SketchTrimWorkflowService.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchEdits.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchPointConstraints.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

namespace {

// The curves that may cut the element: lines, circles, arcs, ellipses and
// splines of the active plane in list order, the element itself left out.
std::vector<std::shared_ptr<Element2D>> trimCuttingCurves(const SketchModel& model, const Element2D& element) {
    // The result is a list of its own, so it does not change while the trim adds and removes
    // curves in the store.
    std::vector<std::shared_ptr<Element2D>> curves;
    const auto append = [&](const auto& list) {
        for (const auto& entry : list) {
            // Compared by address: a curve meets itself everywhere and would give no usable cut.
            if (entry.get() != &element) curves.push_back(entry);
        }
    };
    append(model.lines());
    append(model.circles());
    append(model.arcs());
    append(model.ellipses());
    append(model.splines());
    return curves;
}

// The script name a written trim line uses: the element's definition (or its
// ref binding) is written first when the script lacks it.
std::optional<std::string> requiredTrimName(SketchModel& model, Element2D& element) {
    // Only lines, circles and arcs get a name this way. For other kinds the result is empty and
    // trimElement keeps its fallback name.
    if (auto* line = elementAs<Line2D>(&element)) return model.naming().requireSymbolName(*line);
    if (auto* circle = elementAs<Circle2D>(&element)) return model.naming().requireSymbolName(*circle);
    if (auto* arc = elementAs<Arc2D>(&element)) return model.naming().requireSymbolName(*arc);
    return std::nullopt;
}

// The first point of the active plane within the tolerance, in list order.
std::shared_ptr<Point2D> firstTrimPointNear(const SketchModel& model, const Point2& location, double tolerance) {
    for (const auto& point : model.points()) {
        // The first hit wins, not the nearest. With tolerance 1, a point 0.9 away is returned even
        // if a later one is only 0.1 away.
        if ((point->p - location).norm() <= tolerance) return point;
    }
    return nullptr;
}

void bindTrimCutPoint(SketchModel& model, const std::shared_ptr<Point2D>& point,
                      const std::shared_ptr<Element2D>& element) {
    // Pinning comes first and happens for each cut point; the constraint that holds it on the
    // cutting curve is added only when there is such a curve.
    model.counterparts3D().ensurePointPinnedToActivePlane(point);
    if (!element) return;
    // Exact kinds: a cut against a spline is only pinned.
    visitElement(element, Overloaded{
                              [&](const std::shared_ptr<Line2D>& line) {
                                  SketchPointConstraints::ensurePointLineCoincidentConstraint(model, point, line, true);
                              },
                              [&](const std::shared_ptr<Circle2D>& circle) {
                                  SketchPointConstraints::ensurePointOnCircleConstraint(model, point, circle, true);
                              },
                              [&](const std::shared_ptr<Arc2D>& arc) {
                                  SketchPointConstraints::ensurePointOnArc(model, point, arc);
                              },
                              [&](const std::shared_ptr<Ellipse2D>& ellipse) {
                                  SketchPointConstraints::ensurePointOnEllipseConstraint(model, point, ellipse, true);
                              },
                              [](const std::shared_ptr<Spline2D>&) {},
                              [](const std::shared_ptr<Point2D>&) {},
                              [](const std::shared_ptr<Area2DAdapter>&) {},
                          });
}

void nameDerivedPointIfUnnamed(CADCommandLogger& logger, Point2D& point, const std::string& name) {
    // An end point may be shared with other geometry and so already have a name, from any of three
    // sources. Renaming it would break the link to what the script calls it.
    if (point.scriptSymbolName || logger.existingVariableName(point) || logger.findVariableNameBy3DRef(point)) {
        return;
    }
    logger.setDerivedVariableName(point, name);
}

// The first piece inherits the trimmed element's name; further pieces take
// name_<index>, raised past names the script or the registry already hold.
// End points without a name are named after their piece.
void assignTrimFragmentName(CADCommandLogger& logger, const std::string& base, Element2D& fragment, int index) {
    std::string name = base;
    if (index == 0) {
        logger.setVariableName(fragment, base);
    } else {
        // The search starts at the piece's own index and has no upper bound. For base l1 and index
        // 1, with l1_1 taken, the piece becomes l1_2.
        for (int i = index;; ++i) {
            name = base + "_" + std::to_string(i);
            if (!logger.hasScriptSymbol(name)) break;
        }
        logger.setDerivedVariableName(fragment, name);
    }
    // The end points build on the name finally chosen, not on the base: a line piece l1_2 gets
    // l1_2_p1 and l1_2_p2. For pieces of other kinds no points are named.
    if (auto* arc = elementAs<Arc2D>(&fragment)) {
        nameDerivedPointIfUnnamed(logger, *arc->startPoint, name + "_start");
        nameDerivedPointIfUnnamed(logger, *arc->endPoint, name + "_end");
    } else if (auto* line = elementAs<Line2D>(&fragment)) {
        nameDerivedPointIfUnnamed(logger, *line->point1, name + "_p1");
        nameDerivedPointIfUnnamed(logger, *line->point2, name + "_p2");
    }
}

}  // namespace

void SketchEdits::trimElement(const std::shared_ptr<Element2D>& element, const Point2& nearPoint) {
    if (!element) return;
    // Read before logging is suppressed at the end and handed to the service in the context, so
    // the service need not ask again during the trim.
    const bool shouldLog = model_.replay().isUILoggingEnabled();
    std::string elementName = "unknown";
    if (shouldLog) {
        // A written line must name something the script defines.
        try {
            // Asking for the name may add a definition to the script, so it is done before the
            // trim line. If it fails, the trim ends here with the geometry untouched.
            if (auto name = requiredTrimName(model_, *element)) elementName = *name;
        } catch (const CADRuntimeError& error) {
            AppLogger::log(AppLogLevel::warning, AppLogCategory::sketch, std::string("Trim: ") + error.what());
            return;
        }
    } else if (auto name = model_.commandLogger()->existingVariableName(*element)) {
        // With logging off, only a name that already exists is used and nothing is written to the
        // script.
        elementName = *name;
    }

    std::weak_ptr<SketchModel> weakModel = model_.weak_from_this();
    // Wraps an action on the model into a callback that first checks that the model still exists.
    // The action is copied into the callback, so it outlives this helper. Its result is dropped,
    // which suits the callbacks that return nothing.
    const auto withModel = [weakModel](auto action) {
        return [weakModel, action](auto&&... arguments) {
            if (auto model = weakModel.lock()) action(*model, arguments...);
        };
    };
    SketchTrimWorkflowService::Context context;
    context.design = model_.design();
    context.plane = model_.plane();
    context.sketch2world = model_.frame().sketch2world;
    context.elementName = elementName;
    context.allElements = trimCuttingCurves(model_, *element);
    context.shouldLogUIOperations = shouldLog;
    // Written out by hand because this callback has to return a point, which withModel cannot do.
    // A lost model reads as no point nearby.
    context.findNearbyExistingPoint = [weakModel](const Point2& location, double tolerance) {
        auto model = weakModel.lock();
        return model ? firstTrimPointNear(*model, location, tolerance) : nullptr;
    };
    context.removeElement = withModel([](SketchModel& m, const auto& e) { m.edits().removeElement(e); });
    context.addPointToStorage = withModel([](SketchModel& m, const auto& p) { m.sketchStore().addPointToStorage(p); });
    context.addLineToStorage = withModel([](SketchModel& m, const auto& l) { m.sketchStore().addLineToStorage(l); });
    context.addArcToStorage = withModel([](SketchModel& m, const auto& a) { m.sketchStore().addArcToStorage(a); });
    context.ensurePointOnArc = withModel(
        [](SketchModel& m, const auto& p, const auto& a) { SketchPointConstraints::ensurePointOnArc(m, p, a); });
    context.addTrimConstraint =
        withModel([](SketchModel& m, const auto& p, const auto& e) { bindTrimCutPoint(m, p, e); });
    // The base name is captured by value, so all pieces of one trim build on the same name and
    // only the index tells them apart.
    context.assignFragmentName = withModel([elementName](SketchModel& m, const auto& fragment, int index) {
        assignTrimFragmentName(*m.commandLogger(), elementName, *fragment, index);
    });
    context.logTrim = withModel([](SketchModel& m, const std::string& name, const Point2& near) {
        m.commandLogger()->sketchEdits().logTrim(name, near);
    });
    context.updateAreaDetection = withModel([](SketchModel& m) { m.updateAreaDetection(false); });

    // The callbacks store and constrain through the usual model calls. With internal logging
    // suppressed around the whole trim, those steps do not log themselves as separate commands
    // beside the one trim line.
    model_.replay().withInternalLoggingSuppressed(
        [&] { SketchTrimWorkflowService().trim(element, nearPoint, context); });
}

}  // namespace brenmoor
