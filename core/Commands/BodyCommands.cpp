// The region-based body commands and the steps they share.

#include <algorithm>
#include <cmath>

#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/BodyCommands.hpp"
#include "Commands/BodyParametricSignature.hpp"
#include "Commands/BodySizeBounds.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CommandSketchBodies.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Design/Bodies/BodyTopologyService.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/LeafProfiles.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

// The plane is resolved in the design before the sketch model is asked for. The result shares
// ownership of both, so they stay alive while the command runs.
BodyCommands::BodyExecutionContext BodyCommands::resolveBodyExecutionContext(const std::string& planeName,
                                                                             const std::string& operation) {
    auto design = execution_.requireDesign();
    const int planeIndex = execution_.resolvePlane(planeName, *design).first;
    auto model = execution_.sketchModel();
    if (!model) {
        throw CADCommandError::invalidReference("No sketch model available for " + operation + " area detection");
    }
    return {std::move(design), planeIndex, std::move(model)};
}

// Without a quality word the body's mesh quality is left alone. executeExtrude calls this before
// its size check, because that check reads the quality set here.
void BodyCommands::applyMeshSettings(Body& body, bool exportBody, const std::optional<std::string>& quality) {
    body.setShouldExport(exportBody);
    if (quality) body.setMeshQuality(fromRaw<MeshQuality>(*quality));
}

// The binder captures this object, so it must not be kept longer than the object lives.
std::function<void(const std::shared_ptr<Point3D>&, const std::string&)> BodyCommands::topologyPointBinder() {
    return
        [this](const std::shared_ptr<Point3D>& point, const std::string& name) { context_.setVariable(name, point); };
}

DetectedArea BodyCommands::resolveDetectedArea(int planeIndex, const RegionIntent& regionIntent,
                                               const std::string& operation, const Design& design,
                                               CommandSketchBodies& bodies) {
    try {
        return bodies.resolveRegionArea(planeIndex, regionIntent, operation, design, context_.variableValues());
    } catch (const CADCommandError& error) {
        // The note only adds to the message of an invalid reference. With no note, or an error of
        // another kind, the bare throw passes the original error on unchanged.
        const std::string note = execution_.sampledSectionNote(regionIntent);
        if (note.empty() || error.kind() != CADCommandError::Kind::invalidReference) throw;
        throw CADCommandError::invalidReference(error.message() + note);
    }
}

// Values are checked first, then the region is found, the body filled in and its size checked;
// only then are topology points made and the body added to the design and bound to its name. Keep
// that order: when a check throws, no half-made body is left behind.
void BodyCommands::executeExtrude(const CADCommand::Extrude& command) {
    const auto [design, planeIndex, model] = resolveBodyExecutionContext(command.planeName, "Extrude");
    const auto distance = execution_.resolveDimensionValue(command.distance, *design);
    // A reference without a value counts as 0 and is refused just below. The range test there is a
    // negated <=, so NaN, which fails every such comparison, is refused as well.
    const double distanceValue = design->variables().variableValue(distance.ref).value_or(0.0);
    // A literal was checked as the command was read; a variable's value is
    // known only now.
    if (distanceValue == 0 || !(std::abs(distanceValue) <= ArgumentNumberRules::workingRange)) {
        throw CADCommandError::executionFailed("extrude(): distance must not be 0 and lie within ±1000000 mm, not " +
                                               NumericFormatting::serialize(distanceValue));
    }
    // Catches what the first test lets through: 0.0005 is neither 0 nor out of range but is
    // thinner than 0.001. A distance of -5 passes both, as its size is 5.
    if (const auto problem = ArgumentNumberRules::thicknessProblem(distanceValue)) {
        throw CADCommandError::executionFailed("extrude(): distance " + *problem);
    }
    auto area = resolveDetectedArea(planeIndex, command.regionIntent, "Extrude", *design, model->bodyEdits());

    const auto body = ExtrudedBody::create(
        Uuid(), command.name, SketchProfile::of(planeIndex, std::move(area)), distance.ref, command.direction);
    body->edgeRadius = command.edgeRadius;
    body->offset = command.offset;
    body->twistDegrees = command.twist;
    body->draftDegrees = command.draft;
    body->twistCenter = command.twistCenter;
    // The recipe gets its own copy of the region intent, because the command is only borrowed for
    // this call.
    body->regionRecipe = BodyRegionRecipe(std::make_shared<const RegionIntent>(command.regionIntent), planeIndex);
    // Built from the body itself, so the radius, offset, twist and draft are set on it beforehand.
    body->setSdf(
        std::make_shared<SDFExtrudedPolygon>(*body, *design, std::nullopt, static_cast<float>(command.edgeRadius)));
    // Takes the distance's present value, where the body holds the reference. Without a twist
    // center the boundary's centroid is used for the signature, while the body's own field stays
    // unset.
    body->parametricSignature = BodyParametricSignature::extrude(
        body->boundary, body->holes, planeIndex, *design, distanceValue, command.direction, command.edgeRadius,
        command.twist, body->twistCenter.value_or(ExtrudedBody::polygonCentroid(body->boundary)), command.offset,
        command.draft);
    applyMeshSettings(*body, command.exportBody, command.quality);
    // Stands before the topology step, so that a body refused here has bound no points to script
    // names.
    BodySizeBounds::checkExtrusion(
        *body->sdf(), command.draft, LeafProfiles::resolvedQuality(std::nullopt, body->meshQuality(), *design));

    // The checked at() throws on an index outside the plane list instead of reading past it.
    BodyTopologyService().generateExtrudeTopology(
        *body, command.name, *design->referenceSystem().list().at(static_cast<std::size_t>(planeIndex)), planeIndex,
        body->curvedBoundary, body->boundary, *design, topologyPointBinder());
    design->bodies().addBody(body);
    context_.setVariable(command.name, body);
    if (const auto note = BodySizeBounds::edgeRadiusCapNote(*body->sdf(), command.edgeRadius)) {
        const auto line = execution_.commandLine();
        execution_.recordSolverWarning("Body '" + command.name + "'" +
                                       (line ? " (script line " + std::to_string(*line) + ")" : std::string()) + ": " +
                                       *note);
    }
    AppLogger::log(AppLogLevel::info, AppLogCategory::design,
                   "Extruded body '" + command.name +
                       "' created (distance=" + NumericFormatting::pythonRepr(distanceValue) +
                       ", direction=" + rawValue(command.direction) + ")");
}

}  // namespace brenmoor
