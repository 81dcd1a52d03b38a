// The revolve command: a sketch region swept about a 2D line of the script.

#include "Commands/BodyCommands.hpp"
#include "Commands/BodyParametricSignature.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Design/Bodies/BodyTopologyService.hpp"
#include "Design/Bodies/RevolveAxisSide.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

// Axis ends closer than this give the axis no direction: the field would
// silently turn about another axis.
constexpr double minimumAxisLength = 1e-9;

}  // namespace

// Checks the axis before it resolves the region, and the region against the axis before it builds
// anything. The body is added to the design last, after field, signature and topology.
void BodyCommands::executeRevolve(const CADCommand::Revolve& command) {
    const auto [design, planeIndex, model] = resolveBodyExecutionContext(command.planeName, "Revolve");
    const auto angle = execution_.resolveDimensionValue(command.angle, *design);
    // The body is given the reference, not this number, which serves the signature and the log. A
    // reference without a value counts as a full turn of 360.
    const double angleValue = design->variables().variableValue(angle.ref).value_or(360.0);

    // The line's own plane coordinates serve, whichever plane it lies on.
    const auto axis = context_.variable<Line2D>(command.axisLine);
    if (!axis) throw CADCommandError::invalidReference("Axis line '" + command.axisLine + "' not found");
    // Copies of the end points as they stand now; moving the line's points later does not change
    // these two.
    const Eigen::Vector2d axisPoint1 = axis->point1->p;
    const Eigen::Vector2d axisPoint2 = axis->point2->p;
    // Ends at (0, 0) and (0, 1e-10) are refused, since their distance of 1e-10 is within the
    // limit.
    if ((axisPoint2 - axisPoint1).norm() <= minimumAxisLength) {
        throw CADCommandError::invalidReference("Axis line '" + command.axisLine + "' has zero length");
    }
    auto area = resolveDetectedArea(planeIndex, command.regionIntent, "Revolve", *design, model->bodyEdits());
    // Must run while area still holds its outlines: they are moved into the profile just below.
    if (RevolveAxisSide::profileCrossesAxis(area.boundary, area.curvedBoundary, axisPoint1, axisPoint2)) {
        throw CADCommandError::executionFailed(RevolveAxisSide::crossingMessage(command.axisLine));
    }

    const auto body = RevolvedBody::create(
        Uuid(), command.name, SketchProfile::of(planeIndex, std::move(area)), axisPoint1, axisPoint2, angle.ref);
    body->edgeRadius = command.edgeRadius;
    body->axisLineName = command.axisLine;
    body->regionRecipe = BodyRegionRecipe(std::make_shared<const RegionIntent>(command.regionIntent), planeIndex);
    // Built from the body, so profile, axis and angle have to be in it by now.
    body->setSdf(
        std::make_shared<SDFRevolvedPolygon>(*body, *design, std::nullopt, static_cast<float>(command.edgeRadius)));
    // Boundary and holes are read from the body because area has been moved from. The signature
    // takes the angle's present value, not its reference.
    body->parametricSignature = BodyParametricSignature::revolve(
        body->boundary, body->holes, planeIndex, *design, axisPoint1, axisPoint2, angleValue, command.edgeRadius);
    applyMeshSettings(*body, command.exportBody, command.quality);

    // The index is checked by at(), which throws for a plane outside the list instead of reading
    // beyond it.
    BodyTopologyService().generateRevolveTopology(
        *body, command.name, *design->referenceSystem().list().at(static_cast<std::size_t>(planeIndex)), planeIndex,
        body->curvedBoundary, body->boundary, *design, topologyPointBinder());
    design->bodies().addBody(body);
    context_.setVariable(command.name, body);
    AppLogger::log(
        AppLogLevel::info, AppLogCategory::design,
        "Revolved body '" + command.name + "' created (angle=" + NumericFormatting::pythonRepr(angleValue) + "°)");
}

}  // namespace brenmoor
