// The loft command: a profile on one sketch plane blended into a profile on
// another.

#include "Commands/BodyCommands.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Design/Bodies/BodyTopologyService.hpp"
#include "Design/Bodies/LoftValidation.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

namespace {

// Each recipe owns its own copy of the intent, so the recipes stay valid after the command is
// gone.
std::vector<BodyRegionRecipe> recipesOf(const std::vector<RegionIntent>& intents, int planeIndex) {
    std::vector<BodyRegionRecipe> recipes;
    recipes.reserve(intents.size());
    for (const auto& intent : intents) {
        recipes.emplace_back(std::make_shared<const RegionIntent>(intent), planeIndex);
    }
    return recipes;
}

}  // namespace

// Resolves both planes, unites the regions of each side into a profile, then builds body, field
// and topology in that order. The body joins the design last, so a throw on the way leaves no
// unfinished loft there.
void BodyCommands::executeLoft(const CADCommand::Loft& command) {
    const auto design = execution_.requireDesign();
    if (command.startRegionIntents.empty() || command.endRegionIntents.empty()) {
        throw CADCommandError::invalidReference("Loft requires at least one region on each plane");
    }
    // Both planes are resolved before any region, so a bad end plane name is reported ahead of a
    // bad start region. The end plane itself is kept beside its index because the topology step
    // takes it.
    const int startPlaneIndex = execution_.resolvePlane(command.startPlaneName, *design).first;
    const auto [endPlaneIndex, endPlane] = execution_.resolvePlane(command.endPlaneName, *design);
    const auto model = execution_.sketchModel();
    if (!model) throw CADCommandError::invalidReference("No sketch model available for Loft area detection");

    // One side's regions united into one connected profile.
    const auto composeSide = [&](const std::vector<RegionIntent>& intents, int planeIndex, const std::string& label) {
        std::vector<DetectedArea> areas;
        areas.reserve(intents.size());
        for (const auto& intent : intents) {
            areas.push_back(
                resolveDetectedArea(planeIndex, intent, "Loft (" + label + ")", *design, model->bodyEdits()));
        }
        // No result means the faces do not form one region. Two faces lying apart on the sketch
        // are refused, while a single selected face goes through the same call as a list of one.
        auto composed = AreaBoundaryResolutionService().composeUnion(areas);
        if (!composed) {
            throw CADCommandError::invalidReference(
                "Loft " + label + " profile must be one connected region — the selected faces form disjoint regions.");
        }
        return std::move(*composed);
    };
    // The start side is finished first: when both sides are wrong, the message is about the start.
    auto start = composeSide(command.startRegionIntents, startPlaneIndex, "start");
    auto end = composeSide(command.endRegionIntents, endPlaneIndex, "end");

    const auto body = LoftedBody::create(Uuid(), command.name, SketchProfile::of(startPlaneIndex, std::move(start)),
                                         SketchProfile::of(endPlaneIndex, std::move(end)));
    body->startRegionRecipes = recipesOf(command.startRegionIntents, startPlaneIndex);
    body->endRegionRecipes = recipesOf(command.endRegionIntents, endPlaneIndex);
    // Validation reads the profiles from the body, so it follows create; it precedes the field and
    // the topology, which are built from the same body.
    LoftValidation::validate(*body, *design);

    body->edgeRadius = command.edgeRadius;
    // The field is constructed from the body, so its profiles must already be in place. The radius
    // stays a double on the body and is narrowed to float for the field alone.
    body->setSdf(
        std::make_shared<SDFLoftedPolygon>(*body, *design, std::nullopt, static_cast<float>(command.edgeRadius)));
    applyMeshSettings(*body, command.exportBody, command.quality);
    BodyTopologyService().generateLoftTopology(
        *body, command.name, *endPlane, endPlaneIndex, *design, topologyPointBinder());

    design->bodies().addBody(body);
    context_.setVariable(command.name, body);
    AppLogger::log(AppLogLevel::info, AppLogCategory::design,
                   "Lofted body '" + command.name + "' created between planes '" + command.startPlaneName + "' and '" +
                       command.endPlaneName + "'");
}

}  // namespace brenmoor
