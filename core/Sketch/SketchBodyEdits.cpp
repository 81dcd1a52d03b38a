#include "Sketch/SketchBodyEdits.hpp"

#include <algorithm>
#include <regex>

#include "Commands/CADBodyCommandWriter.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BodyTopologyService.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/ProjectedPoint.hpp"
#include "Sketch/SketchBodyOperationsService.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/AsciiText.hpp"

namespace brenmoor {

SketchBodyEdits::SketchBodyEdits(SketchModel& model, Design& design, CADCommandLogger& logger,
                                 AreaBoundaryResolutionService& areaBoundaryResolutionService)
    : model_(model), bodyTopologyService_(std::make_unique<BodyTopologyService>()),
      bodyOperationsService_(std::make_unique<SketchBodyOperationsService>(
          design, logger, areaBoundaryResolutionService, *bodyTopologyService_)) {}

SketchBodyEdits::~SketchBodyEdits() = default;

namespace {

// Every body built on one is deleted with it, dependents first, each once.
std::vector<std::string> deletionOrder(const Design& design, const std::vector<std::string>& names) {
    std::vector<std::string> order;
    const auto add = [&](const std::string& name) {
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    };
    for (const auto& name : names) {
        if (!design.bodies().findBody(name)) continue;
        for (const auto& dependent : design.bodies().dependentBodyNames(name)) add(dependent);
        add(name);
    }
    return order;
}

void exportInputsLeftBy(Design& design, CADCommandLogger& logger, const std::string& made,
                        const std::vector<std::string>& deleted) {
    // A boolean made in the window, or a transform that hid its original,
    // left its inputs out of the export with a line each; the inputs it
    // shows again when it goes are exported again, in the window as in a run
    // of the script.
    for (const auto& input : design.bodies().inputBodyNamesOf(made)) {
        if (std::find(deleted.begin(), deleted.end(), input) != deleted.end()) continue;
        const auto body = design.bodies().findBody(input);
        if (body && logger.bodyCommands().takeBackExportLeftOut(input)) body->setShouldExport(true);
    }
}

}  // namespace

std::vector<std::string> SketchBodyEdits::deleteBodies(const std::vector<std::string>& names) {
    const auto owner = model_.design();
    if (!owner) return {};
    const auto deleted = deletionOrder(*owner, names);
    if (deleted.empty()) return {};
    const bool logs = model_.replay().isUILoggingEnabled();
    for (const auto& name : deleted) {
        owner->bodyVisibilityRequests().showInputsLeftBy(owner->bodies(), name, deleted);
        if (logs) exportInputsLeftBy(*owner, *model_.commandLogger(), name, deleted);
        owner->bodies().removeBody(name);
        if (logs) model_.commandLogger()->appendCommand("cad.delete_body(" + name + ")");
        AppLogger::log(AppLogLevel::info, AppLogCategory::design, "Deleted body '" + name + "'");
    }
    // The scene follows the design: the deleted bodies leave it after this turn.
    model_.didChange.markChanged();
    return deleted;
}

void SketchBodyEdits::materializeProjectedPoint(const ProjectedPoint& projected) {
    model_.initializeStateManagement();
    // The point is written once, as the projection below: its own definition
    // line would come back on a re-run as a second, free point.
    const bool writesLine = model_.replay().isUILoggingEnabled();
    const auto point = model_.replay().withInternalLoggingSuppressed([&] {
        return model_.geometryFactory().createPoint2D(projected.sketchPosition.x(), projected.sketchPosition.y(),
                                                      model_.plane(), std::nullopt, model_.currentSketchIndex());
    });
    if (!point) return;
    if (const auto twin = point->point3D.lock()) twin->fixAll();
    if (writesLine) {
        const std::string planeName = AsciiText::lowercased(
            model_.sketchStore().sketchNames().at(static_cast<std::size_t>(model_.currentSketchIndex())));
        // A shown sketch's point gets its name only now that it is picked.
        std::string sourceName = projected.sourceName;
        if (const auto source = projected.sourcePoint2D.lock(); sourceName.empty() && source) {
            sourceName = model_.naming().requireSymbolName(*source);
        }
        const std::string name = model_.commandLogger()->variableName(point, "pp");
        model_.commandLogger()->appendCommand(name + " = cad.project_point(point=" + topologyNameToPython(sourceName) +
                                              ", plane=" + CADCommandSerializer::pythonStringLiteral(planeName) + ")");
    }
    model_.updateAreaDetection(false);
    model_.didChange.markChanged();
}

std::string SketchBodyEdits::topologyNameToPython(const std::string& name) {
    // Longer suffixes first: "_pos_h1_v2" also ends in "_h1_v2".
    static const std::regex suffixes[] = {
        std::regex(R"(_pos_h\d+_v\d+$)"), std::regex(R"(_neg_h\d+_v\d+$)"), std::regex(R"(_pos_v\d+$)"),
        std::regex(R"(_neg_v\d+$)"),      std::regex(R"(_h\d+_v\d+$)"),     std::regex(R"(_v\d+$)"),
    };
    for (const auto& suffix : suffixes) {
        std::smatch match;
        if (!std::regex_search(name, match, suffix)) continue;
        const auto at = static_cast<std::size_t>(match.position(0));
        return name.substr(0, at) + "." + name.substr(at + 1);
    }
    return name;
}

}  // namespace brenmoor
