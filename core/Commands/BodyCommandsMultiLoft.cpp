// The multi-loft command: a solid through one sketch region per section.

#include "Commands/BodyCommands.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFMultiLoftedPolygon.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

// Gathers one outline per section, in the order the planes are named, and builds the solid from
// the three lists. The design receives the body only after its field and mesh settings are set.
void BodyCommands::executeMultiLoft(const CADCommand::MultiLoft& command) {
    const auto design = execution_.requireDesign();
    const std::size_t sections = command.planeNames.size();
    // Equal counts let the loop below use one index for both lists. With 3 planes and 2 regions,
    // regionIntents[2] would read past the end.
    if (sections < 2 || sections != command.regionIntents.size()) {
        throw CADCommandError::invalidReference(
            "Multi-loft requires ≥2 sections with one plane and one region each (got " + std::to_string(sections) +
            " planes, " + std::to_string(command.regionIntents.size()) + " regions)");
    }
    const auto model = execution_.sketchModel();
    if (!model) throw CADCommandError::invalidReference("No sketch model available for multi-loft area detection");

    // Parallel lists: entry i of each belongs to section i, so every pass must push exactly once
    // to all three.
    std::vector<int> planeIndices;
    std::vector<MultiLoftedBody::Polygon> boundaries;
    std::vector<std::optional<std::vector<BoundarySegment>>> curvedBoundaries;
    // Each plane is resolved just before its region, so a later bad plane
    // name is reported after the earlier regions resolved.
    for (std::size_t i = 0; i < sections; ++i) {
        const int planeIndex = execution_.resolvePlane(command.planeNames[i], *design).first;
        const auto& intent = command.regionIntents[i];
        // Sections count from 0 in messages: trouble in the second region is reported for "section
        // 1".
        auto area = resolveDetectedArea(
            planeIndex, intent, "Multi-loft (section " + std::to_string(i) + ")", *design, model->bodyEdits());
        planeIndices.push_back(planeIndex);
        boundaries.push_back(std::move(area.boundary));
        // A section without a curved outline still pushes its empty optional, which keeps the
        // later sections at their index.
        curvedBoundaries.push_back(std::move(area.curvedBoundary));
    }

    const auto body = MultiLoftedBody::create(
        Uuid(), command.name, std::move(planeIndices), std::move(boundaries), std::move(curvedBoundaries));
    body->edgeRadius = command.edgeRadius;
    // The field is built from the body, so this must follow create, which has taken over the
    // lists.
    body->setSdf(
        std::make_shared<SDFMultiLoftedPolygon>(*body, *design, std::nullopt, static_cast<float>(command.edgeRadius)));
    applyMeshSettings(*body, command.exportBody, command.quality);

    design->bodies().addBody(body);
    context_.setVariable(command.name, body);
    AppLogger::log(AppLogLevel::info, AppLogCategory::design,
                   "Multi-loft body '" + command.name + "' created through " + std::to_string(sections) + " sections");
}

}  // namespace brenmoor
