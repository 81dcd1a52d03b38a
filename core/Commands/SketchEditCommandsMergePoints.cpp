/*
 * Merges one named sketch point into another on the current sketch. Both names are looked up in
 * the symbol table first; origin names still unbound are then sought in the sketch model and
 * bound, so that later commands find them directly. Only with both points in hand is the sketch's
 * plane resolved and the merge passed to the model.
 */
#include "Commands/CADCommandError.hpp"
#include "Commands/CommandSketchContent.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Commands/SketchEditCommands.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

namespace {

// Origin points come from the sketch model, not from script lines, so their
// names may be unbound; the lookup is exact ("origin_XY" is no name).
std::shared_ptr<Point2D> findOriginPointInSketchModel(const std::string& name, const CommandSketchContent& content) {
    // The map is kept in a local so that the iterator stays valid; the caller receives its own
    // shared pointer.
    const auto origins = content.allOriginPointsByName();
    const auto found = origins.find(name);
    if (found == origins.end()) {
        AppLogger::warning(AppLogCategory::command, "Origin point '" + name + "' not found");
        return nullptr;
    }
    AppLogger::debug(AppLogCategory::command, "Found origin point '" + name + "'");
    return found->second;
}

}  // namespace

void SketchEditCommands::executeMergePoints(const std::string& sourceName, const std::string& targetName) {
    AppLogger::info(AppLogCategory::command, "Executing merge_points('" + sourceName + "', '" + targetName + "')");
    const auto model = execution_.sketchModel();
    const auto design = context_.design();
    const auto& sketchName = context_.currentSketchName();
    // The model carries out the merge, while the design and the current sketch's name are needed
    // to find the plane.
    if (!model || !design || !sketchName) throw CADCommandError::invalidReference("No sketchModel/design available");

    const auto lookUp = [&](const std::string& name, const char* role) {
        auto point = context_.variable<Point2D>(name);
        AppLogger::debug(AppLogCategory::command, std::string("Initial lookup - ") + role + " '" + name +
                                                      "': " + (point ? "found" : "not found"));
        return point;
    };
    auto source = lookUp(sourceName, "source");
    auto target = lookUp(targetName, "target");
    // Fills the point in through the reference. One already found is left alone, and a name
    // without the 'origin_' prefix stays null for the check below. An origin bound here stays
    // bound even if the other point is missing and the command throws.
    const auto bindOrigin = [&](std::shared_ptr<Point2D>& point, const std::string& name) {
        if (point || !name.starts_with("origin_")) return;
        point = findOriginPointInSketchModel(name, model->content());
        if (!point) return;
        context_.setVariable(name, point);
        AppLogger::debug(AppLogCategory::command, "Found and registered origin point '" + name + "' from sketch model");
    };
    bindOrigin(source, sourceName);
    bindOrigin(target, targetName);
    if (!source || !target) {
        const auto status = [](const auto& point) { return point ? "✅ found" : "❌ missing"; };
        AppLogger::error(AppLogCategory::command, "Merge points failed - source '" + sourceName +
                                                      "': " + status(source) + ", target '" + targetName +
                                                      "': " + status(target));
        throw CADCommandError::invalidReference("Cannot find 2D points " + sourceName + " or " + targetName);
    }
    // The plane follows from the current sketch, not from the points; the plane index that comes
    // with it is not needed.
    const auto plane = execution_.resolvePlane(*sketchName, *design).second;
    if (!model->content().mergePointsWithoutLogging(source, target, plane)) {
        throw CADCommandError::executionFailed("Failed to merge points " + sourceName + " and " + targetName);
    }
    AppLogger::info(AppLogCategory::command, "Successfully merged points " + sourceName + " -> " + targetName);
}

}  // namespace brenmoor
