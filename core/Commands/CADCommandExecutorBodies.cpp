// The command executor's body commands and the lookup of bodies by name.

#include <algorithm>

#include "Commands/BodyParametricSignature.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CommandSketchBodies.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Design/Bodies/BodyTopologyService.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

// The first kind the value converts to; a name holds one value, so at most
// one kind can match.
template <typename... Kinds>
std::shared_ptr<Body> firstBody(const CADCommandContext& context, const std::string& name) {
    // The fold over the comma runs left to right, and once a body is found the conditional skips
    // the remaining lookups. The result is null when the name is unbound or holds something other
    // than the listed kinds.
    std::shared_ptr<Body> found;
    ((found = found ? found : std::static_pointer_cast<Body>(context.variable<Kinds>(name))), ...);
    return found;
}

}  // namespace

std::shared_ptr<Body> CADCommandExecutor::resolveBody(const std::string& name) const {
    // A new body class must join this list, or its bodies cannot be found by name even though they
    // are bound.
    return firstBody<ExtrudedBody, RevolvedBody, LoftedBody, MultiLoftedBody, BooleanBody, TransformedBody,
                     ComponentInstanceBody>(context_, name);
}

std::shared_ptr<const SDFEvaluable> CADCommandExecutor::resolveBodySDF(const std::string& name) const {
    const auto body = resolveBody(name);
    // A missing body and a body without a field both end in the error below, so callers get a
    // non-null field.
    if (auto field = body ? body->sdf() : nullptr) return field;
    throw CADCommandError::invalidReference("Body '" + name + "' not found or has no SDF");
}

// Gathers what a body made from a sketch region needs. The shared pointers in the result keep the
// design and the sketch model alive while the command runs.
CADCommandExecutor::BodyExecutionContext CADCommandExecutor::resolveBodyExecutionContext(const std::string& planeName,
                                                                                         const std::string& operation) {
    auto design = requireDesign();
    const int planeIndex = resolvePlane(planeName, *design).first;
    auto model = sketchModel();
    // An executor may be built without a sketch model, and then there are no sketch areas to
    // detect; the operation's name goes into the message.
    if (!model) {
        throw CADCommandError::invalidReference("No sketch model available for " + operation + " area detection");
    }
    return {std::move(design), planeIndex, std::move(model)};
}

DimensionBindingResult CADCommandExecutor::resolveDimensionValue(const CommandValue& value, Design& design) {
    // Whichever alternative the value holds is wrapped as an untyped value and passed to the other
    // overload, so both kinds of input share one resolution.
    return resolveDimensionValue(std::visit([](const auto& held) { return CADUntypedValue(held); }, value), design);
}

void CADCommandExecutor::applyMeshSettings(Body& body, bool exportBody, const std::optional<std::string>& quality) {
    body.setShouldExport(exportBody);
    // Without a quality in the command the body keeps the one it has.
    if (quality) body.setMeshQuality(fromRaw<MeshQuality>(*quality));
}

std::function<void(const std::shared_ptr<Point3D>&, const std::string&)> CADCommandExecutor::topologyPointBinder() {
    // The lambda holds the executor by pointer, so it must be used while the executor lives, as
    // executeExtrude does within its own call.
    return
        [this](const std::shared_ptr<Point3D>& point, const std::string& name) { context_.setVariable(name, point); };
}

DetectedArea CADCommandExecutor::resolveDetectedArea(int planeIndex, const RegionIntent& regionIntent,
                                                     const std::string& operation, const Design& design,
                                                     CommandSketchModel& sketchModel) {
    try {
        return sketchModel.bodyEdits().resolveRegionArea(
            planeIndex, regionIntent, operation, design, context_.variableValues());
    } catch (const CADCommandError& error) {
        const std::string note = sampledSectionNote(regionIntent);
        // Only an invalid reference with a fitting note is reworded; any other error goes on as
        // the same object.
        if (note.empty() || error.kind() != CADCommandError::Kind::invalidReference) throw;
        // Built from message(), which lacks the kind's prefix; the full description would make the
        // text read "Invalid reference: " twice.
        throw CADCommandError::invalidReference(error.message() + note);
    }
}

// A loop that names the exact lines (`s_l0`…) of a section or projection
// that was sampled: those names do not exist, and the message says which do.
std::string CADCommandExecutor::sampledSectionNote(const RegionIntent& regionIntent) const {
    std::vector<const RegionIntent::Loop*> loops{&regionIntent.outerLoop()};
    if (regionIntent.holeLoops()) {
        for (const auto& hole : *regionIntent.holeLoops()) loops.push_back(&hole);
    }
    for (const auto* loop : loops) {
        for (const auto& entry : *loop) {
            // A name that resolves is not the cause of the failure, so only unresolved ones are
            // examined.
            if (context_.resolveElement2D(entry.name)) continue;
            const auto mark = entry.name.rfind('_');
            // Guarantees at least one character after the underscore, so tail[0] below exists:
            // "s_" gives mark 1, and 3 exceeds its size of 2.
            if (mark == std::string::npos || mark + 2 > entry.name.size()) continue;
            const std::string tail = entry.name.substr(mark + 1);
            if ((tail[0] != 'l' && tail[0] != 'p') ||
                !std::all_of(tail.begin() + 1, tail.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                continue;
            }
            // For "my_cut_p12" the last underscore is at 6, the tail is "p12" and the key looked
            // up is "my_cut"; underscores within the section's own name do no harm.
            const auto sampled = sampledSections_.find(entry.name.substr(0, mark));
            if (sampled == sampledSections_.end()) continue;
            std::string names;
            for (const auto& name : sampled->second) names += (names.empty() ? "" : ", ") + name;
            return " ('" + sampled->first + "' was sampled, not cut exactly: its outlines are closed splines named " +
                   names + ")";
        }
    }
    // An empty note tells resolveDetectedArea to pass the original error on.
    return {};
}

// Resolves plane, distance and region first, then fills in the body, and registers it last, so a
// failure on the way adds no body to the design here.
void CADCommandExecutor::executeExtrude(const CADCommand::Extrude& command) {
    const auto [design, planeIndex, model] = resolveBodyExecutionContext(command.planeName, "Extrude");
    const auto distance = resolveDimensionValue(command.distance, *design);
    // The body keeps the reference to its distance; this number, 0.0 if the reference has no
    // value, serves the signature and the log.
    const double distanceValue = design->variables().variableValue(distance.ref).value_or(0.0);
    auto area = resolveDetectedArea(planeIndex, command.regionIntent, "Extrude", *design, *model);

    const auto body = ExtrudedBody::create(
        Uuid(), command.name, SketchProfile::of(planeIndex, std::move(area)), distance.ref, command.direction);
    body->edgeRadius = command.edgeRadius;
    body->offset = command.offset;
    body->twistDegrees = command.twist;
    body->draftDegrees = command.draft;
    body->twistCenter = command.twistCenter;
    body->regionRecipe = BodyRegionRecipe(std::make_shared<const RegionIntent>(command.regionIntent), planeIndex);
    // Built from the body itself, so the offset, twist, draft and edge radius above must be set
    // before it.
    body->setSdf(
        std::make_shared<SDFExtrudedPolygon>(*body, *design, std::nullopt, static_cast<float>(command.edgeRadius)));
    // The signature gets a definite twist centre: the command's, or the centroid of the boundary
    // when none was given.
    body->parametricSignature = BodyParametricSignature::extrude(
        body->boundary, body->holes, planeIndex, *design, distanceValue, command.direction, command.edgeRadius,
        command.twist, body->twistCenter.value_or(ExtrudedBody::polygonCentroid(body->boundary)), command.offset,
        command.draft);
    applyMeshSettings(*body, command.exportBody, command.quality);

    // A negative plane index becomes a huge size_t, so at() throws for it as for one past the end,
    // and execute reports that as executionFailed.
    BodyTopologyService().generateExtrudeTopology(
        *body, command.name, *design->referenceSystem().list().at(static_cast<std::size_t>(planeIndex)), planeIndex,
        body->curvedBoundary, body->boundary, *design, topologyPointBinder());
    design->bodies().addBody(body);
    context_.setVariable(command.name, body);
    AppLogger::log(AppLogLevel::info, AppLogCategory::design,
                   "Extruded body '" + command.name +
                       "' created (distance=" + NumericFormatting::pythonRepr(distanceValue) +
                       ", direction=" + rawValue(command.direction) + ")");
}

}  // namespace brenmoor
