/*
 * Trims one named sketch element and then brings the script's variables back in line with the
 * sketch. The name is looked up as a line, a circle or an arc, and nothing is trimmed unless one
 * of them matches. After the trim the old name is dropped, and the published elements that have a
 * name in the logger are bound again.
 */
#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"

namespace brenmoor {

void CADCommandExecutor::executeTrim(const std::string& elementName, const Eigen::Vector2d& nearPoint) {
    const auto model = sketchModel();
    if (!model) throw CADCommandError::noDesign();
    std::shared_ptr<Element2D> element = context_.variable<Line2D>(elementName);
    if (!element) element = context_.variable<Circle2D>(elementName);
    if (!element) element = context_.variable<Arc2D>(elementName);
    if (!element) throw CADCommandError::invalidReference("Cannot find trimmable element '" + elementName + "'");
    model->trimElement(element, nearPoint);
    syncNamedSketchContextVariables(elementName, *model);
}

void CADCommandExecutor::syncNamedSketchContextVariables(const std::optional<std::string>& removing,
                                                         CommandSketchModel& model) {
    // The trimmed element's name goes before the rebinding, so it ends up bound only if a
    // published element still carries it; removed afterwards, it would take a fresh binding with
    // it.
    if (removing) context_.removeVariable(*removing);
    auto& logger = *model.commandLogger();
    const auto lists = model.publishedSketchElements();
    const auto bind = [&](const auto& list) {
        for (const auto& element : list) {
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
