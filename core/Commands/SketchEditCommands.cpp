/*
 * Trims, fillets and mirrors named sketch elements by handing them to the sketch model's own
 * edits, then brings the symbol table back in line, since an edit can replace the objects that
 * script names stand for. Trim and mirror do this by walking the elements the sketch publishes,
 * while fillet binds its names straight from the result of the edit. The commands here need a
 * sketch model and throw without one.
 */
#include "Commands/SketchEditCommands.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CommandSketchContent.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

void SketchEditCommands::executeTrim(const std::string& elementName, const Eigen::Vector2d& nearPoint) {
    const auto model = execution_.sketchModel();
    if (!model) throw CADCommandError::noDesign();
    // The types are tried in turn until one fits. A name bound to another kind, such as an ellipse
    // or a spline, ends in the same error as an unbound one.
    std::shared_ptr<Element2D> element = context_.variable<Line2D>(elementName);
    if (!element) element = context_.variable<Circle2D>(elementName);
    if (!element) element = context_.variable<Arc2D>(elementName);
    if (!element) throw CADCommandError::invalidReference("Cannot find trimmable element '" + elementName + "'");
    model->content().trimElement(element, nearPoint);
    // The trimmed name is dropped before the rebinding. It comes back if the logger still has a
    // published element under it; otherwise it stays unbound instead of leading to the element
    // from before the trim.
    syncNamedSketchContextVariables(elementName, *model);
}

void SketchEditCommands::executeFillet(const std::string& name, const std::string& line1Name,
                                       const std::string& line2Name, double radius) {
    const auto model = execution_.sketchModel();
    if (!model) throw CADCommandError::noDesign();
    // Throws by itself when the name is neither a line nor an arc, so both legs are non-null when
    // they reach the edit.
    const auto resolveLeg = [&](const std::string& legName) -> std::shared_ptr<Element2D> {
        if (auto line = context_.variable<Line2D>(legName)) return line;
        if (auto arc = context_.variable<Arc2D>(legName)) return arc;
        throw CADCommandError::invalidReference("Cannot find line or arc '" + legName + "' to fillet");
    };
    const auto leg1 = resolveLeg(line1Name);
    const auto leg2 = resolveLeg(line2Name);
    const auto outcome = model->content().filletCorner(leg1, leg2, radius, name);
    // On failure no name has been rebound yet, so both leg names still stand for the legs they
    // had.
    if (!outcome) {
        throw CADCommandError::executionFailed("Fillet failed: '" + line1Name + "' and '" + line2Name +
                                               "' must share an endpoint and radius " +
                                               NumericFormatting::pythonRepr(radius) + " must fit both legs");
    }
    // The edit hands back a replacement for each leg. Without these two bindings, later commands
    // using the leg names would work on the legs from before the fillet.
    context_.setVariable(line1Name, outcome->replacement1);
    context_.setVariable(line2Name, outcome->replacement2);
    const auto& arc = outcome->arc;
    context_.setVariable(name, arc);
    if (arc->arc3D) context_.setVariable(name + "_3d", arc->arc3D);
    // The arc's points get names derived from its own: a fillet 'f' can be followed up through
    // 'f_start', 'f_end' and 'f_center'.
    context_.setVariable(name + "_start", arc->startPoint);
    context_.setVariable(name + "_end", arc->endPoint);
    context_.setVariable(name + "_center", arc->center);
}

void SketchEditCommands::executeMirror(const std::vector<std::string>& elementNames,
                                       const std::string& symmetryLineName) {
    const auto model = execution_.sketchModel();
    if (!model) throw CADCommandError::noDesign();
    const auto axis = context_.variable<Line2D>(symmetryLineName);
    if (!axis)
        throw CADCommandError::invalidReference("mirror() symmetry line '" + symmetryLineName + "' was not found");
    if (elementNames.empty()) throw CADCommandError::executionFailed("mirror() requires at least one source element");
    std::vector<std::shared_ptr<Element2D>> elements;
    // The list is resolved completely before the edit, so one bad name among several means that
    // none of them is mirrored.
    for (const auto& elementName : elementNames) {
        std::shared_ptr<Element2D> element = context_.variable<Line2D>(elementName);
        if (!element) element = context_.variable<Circle2D>(elementName);
        if (!element) element = context_.variable<Ellipse2D>(elementName);
        if (!element) element = context_.variable<Arc2D>(elementName);
        if (!element) {
            throw CADCommandError::invalidReference("mirror() element '" + elementName +
                                                    "' not found or unsupported (expected line/circle/ellipse/arc)");
        }
        elements.push_back(std::move(element));
    }
    // A command has no view behind it: only points at one place merge.
    if (!model->content().mirrorElements(elements, axis, false, false, 0)) {
        throw CADCommandError::executionFailed("mirror() failed to create mirrored geometry");
    }
    // No name is dropped, as the sources keep theirs; the pass picks up the published elements
    // that the logger has a name for.
    syncNamedSketchContextVariables(std::nullopt, *model);
}

void SketchEditCommands::syncNamedSketchContextVariables(const std::optional<std::string>& removing,
                                                         CommandSketchModel& model) {
    if (removing) context_.removeVariable(*removing);
    auto& logger = *model.commandLogger();
    const auto lists = model.content().publishedSketchElements();
    const auto bind = [&](const auto& list) {
        for (const auto& element : list) {
            // The logger decides which name belongs to an element. One it has no name for is
            // passed over and gets none here.
            if (auto name = logger.existingVariableName(*element)) context_.setVariable(*name, element);
        }
    };
    bind(lists.points);
    bind(lists.lines);
    bind(lists.circles);
    bind(lists.ellipses);
    bind(lists.arcs);
    bind(lists.splines);
}

}  // namespace brenmoor
