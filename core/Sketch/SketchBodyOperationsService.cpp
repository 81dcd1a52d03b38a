/*
 * Builds bodies from selected areas and enters them into the design. For extrusions and
 * revolutions the areas are grouped by connection, and each group becomes a profile region with an
 * intent that can be written to the script; a loft composes one region per side instead. A body
 * gets its field, then its topology points, then its script line if one is wanted, and joins the
 * design's bodies last. Extrusion prepares all its groups before entering the first, while
 * revolution finishes one group before starting the next. Failures are reported by throwing, and
 * the helpers for lines take back points and driving variables when writing fails.
 */
#include "Sketch/SketchBodyOperationsService.hpp"

#include <algorithm>
#include <exception>

#include "Commands/BodySizeBounds.hpp"
#include "Commands/CADBodyCommandWriter.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/LoftValidation.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/RevolveAxisSide.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/LeafProfiles.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

// The region a group of areas makes: for one area the area itself, for
// several their merge with the plane's areas it encloses as holes, so the
// body made now has the profile the next run finds from the intent.
struct SketchBodyOperationsService::GroupRegion {
    DetectedArea region;
    std::shared_ptr<const RegionIntent> intent;
};

// The region is the union that shapes this side of the loft, while the intents stay separate, one
// per selected face in the order of selection, for the recipes and the script line.
struct SketchBodyOperationsService::ComposedLoftSide {
    ComposedRegion region;
    std::vector<RegionIntent> intents;
};

namespace {
// Used for both refusals of a group: when its areas do not merge and when no intent can be built
// from the result.
const char* const kUndirectedRegion =
    "Cannot derive a directed boundary loop for the selected region — boundary elements may be unnamed or the "
    "merged boundary is open";
}  // namespace

// Pairs each connected group with the adapter of its first area, and the body made from the group
// takes its script name through that adapter.
auto SketchBodyOperationsService::groups(const Adapters& selectedAreas) const
    -> std::vector<std::pair<std::vector<DetectedArea>, std::shared_ptr<Area2DAdapter>>> {
    std::vector<DetectedArea> areas;
    areas.reserve(selectedAreas.size());
    for (const auto& adapter : selectedAreas) areas.push_back(adapter->detectedArea);
    // The adapter of an area's id; a later adapter of the same id wins.
    auto adapterOf = [&](const Uuid& id) {
        for (auto it = selectedAreas.rbegin(); it != selectedAreas.rend(); ++it) {
            if ((*it)->detectedArea.id == id) return *it;
        }
        // A fallback for an id that no adapter has. It needs a non-empty selection, which the
        // extrusion and the revolution both check before coming here.
        return selectedAreas.front();
    };
    std::vector<std::pair<std::vector<DetectedArea>, std::shared_ptr<Area2DAdapter>>> out;
    for (auto& group : areaBoundaryResolutionService_.groupConnectedAreas(areas)) {
        // Read before the group is moved into the result on the next line, which would leave no
        // first area to look at.
        auto naming = adapterOf(group.front().id);
        out.emplace_back(std::move(group), std::move(naming));
    }
    return out;
}

auto SketchBodyOperationsService::groupRegion(const std::vector<DetectedArea>& group, const SketchContext& sketch,
                                              const NameProvider& elementNameProvider) const -> GroupRegion {
    // A single area skips the merge and always gives a region, so the check below can only refuse
    // a group of several.
    std::optional<DetectedArea> region =
        group.size() == 1 ? std::optional<DetectedArea>(group.front())
                          : areaBoundaryResolutionService_.mergedDetectedArea(group, &sketch.allDetectedAreas);
    if (!region) throw CADCommandError::invalidReference(kUndirectedRegion);
    // The intent is built from the final region together with the areas it came from, using the
    // element names the provider gives.
    auto intent =
        areaBoundaryResolutionService_.buildLoopRegionIntent(*region, group, sketch.elementsByID, elementNameProvider);
    if (!intent) throw CADCommandError::invalidReference(kUndirectedRegion);
    return {std::move(*region), std::make_shared<const RegionIntent>(std::move(*intent))};
}

// Makes the variable that drives a body's distance or angle and fixes it at the requested value.
// dropVariable is the counterpart that takes it back.
VarRef SketchBodyOperationsService::fixedVariable(double value) {
    const VarRef ref = design_.variables().makeVarRef(value);
    design_.variables().fixVar(ref);
    return ref;
}

// Undoes fixedVariable in reverse order: the variable is unfixed first and then handed over for
// removal as unused.
void SketchBodyOperationsService::dropVariable(VarRef ref) {
    design_.variables().unfixVar(ref);
    design_.variables().removeUnusedRefs({ref});
}

// Called before the topology is generated, so that when the sketch context cannot be logged there
// are no points to take back yet, only the driving variable. Without a line to write it does
// nothing.
void SketchBodyOperationsService::prepareLine(bool writesLine, VarRef driving) {
    if (!writesLine) return;
    try {
        commandLogger_.ensureSketchContextLogged();
    } catch (...) {
        dropVariable(driving);
        throw;
    }
}

// Passed to the topology service, which reports each point with its name; the name is registered
// for that very point, so the script can refer to it.
BodyTopologyService::RegisterPoint SketchBodyOperationsService::pointNamer() {
    return [this](const std::shared_ptr<Point3D>& point, const std::string& name) {
        commandLogger_.symbolRegistry().setVariableName(ModelObjectRef(*point), name);
    };
}

// Runs the writer, and if it throws, removes the body's topology points and their variables before
// passing the error on. The callers add the body to the design only afterwards, so there is no
// body entry to undo.
void SketchBodyOperationsService::writeLine(const BodyWithTopology& body, std::optional<VarRef> driving,
                                            const std::function<void()>& write) {
    try {
        write();
    } catch (...) {
        if (body.topology()) {
            const auto points = body.topology()->allPoints();
            std::vector<VarRef> refs;
            for (const auto& point : points) {
                // Removes the point but not its coordinates. Their references are collected, three
                // per point (8 points give 24), and removed together once all points are gone,
                // when none of these points uses them any more.
                design_.removeElementOnly(point);
                refs.insert(refs.end(), {point->refX, point->refY, point->refZ});
            }
            design_.variables().removeUnusedRefs(refs);
        }
        // A loft has no driving variable and passes none.
        if (driving) dropVariable(*driving);
        throw;
    }
}

std::vector<std::shared_ptr<ExtrudedBody>> SketchBodyOperationsService::extrudeSelectedAreas(
    const Adapters& selectedAreas, const ExtrudeRequest& request, const SketchContext& sketch,
    const NameProvider& elementNameProvider, bool shouldLogUIOperations) {
    std::vector<std::shared_ptr<ExtrudedBody>> bodies;
    if (selectedAreas.empty()) return bodies;
    // The script's own rules, before anything is made: the line written
    // must run again. A radius of 0 or less is written as none.
    BodySizeBounds::checkExtrusionArguments(
        request.distance, std::max(request.edgeRadius, 0.0), request.offset, request.draft);
    // Decided once for all groups: a line needs both the caller's wish and a logger that is not
    // suspended.
    const bool writesLine = shouldLogUIOperations && !commandLogger_.isSuspended();
    // Every group's body is built and checked before any joins the design
    // or writes its line, so a refusal leaves the model as it was.
    struct Prepared {
        std::shared_ptr<ExtrudedBody> body;
        // Kept beside the body so that a later refusal can take the variable back.
        VarRef distance;
        std::shared_ptr<const RegionIntent> intent;
    };
    std::vector<Prepared> prepared;
    // A group whose region cannot be written ends the work there, after the
    // groups before it are made, as their lines are.
    std::exception_ptr regionFailure;
    try {
        for (const auto& [group, naming] : groups(selectedAreas)) {
            std::optional<GroupRegion> resolved;
            try {
                resolved = groupRegion(group, sketch, elementNameProvider);
            } catch (const CADCommandError&) {
                // Only a command error from resolving the region is put off like this. Any other
                // exception, as well as a refusal by the size check below, reaches the outer
                // handler, which gives up every prepared group.
                regionFailure = std::current_exception();
                break;
            }
            auto& [region, intent] = *resolved;
            const VarRef distance = fixedVariable(request.distance);
            const std::string name = commandLogger_.symbolRegistry().variableName(ModelObjectRef(*naming), "body");
            auto body = ExtrudedBody::create(
                Uuid(), name, SketchProfile::of(sketch.sketchIndex, region), distance, request.direction);
            // Recorded before the field is made and checked, so that if either step throws, the
            // handler below finds this group's distance among those to drop.
            prepared.push_back({body, distance, intent});
            // Keeps the intent with the plane's index, from which a later re-evaluation can find
            // the profile again.
            body->regionRecipe = BodyRegionRecipe(intent, sketch.sketchIndex);
            body->edgeRadius = request.edgeRadius;
            body->offset = request.offset;
            body->draftDegrees = request.draft;
            // Made after radius, offset and draft are set, since the field is derived from the
            // body as it stands. The size check that follows needs this field.
            body->setSdf(body->makeSDF(design_));
            BodySizeBounds::checkExtrusion(
                *body->sdf(), request.draft, LeafProfiles::resolvedQuality(std::nullopt, std::nullopt, design_));
        }
    } catch (...) {
        // If the second of two groups is refused, the distances of both are dropped, and neither
        // body has reached the design's list.
        for (const auto& made : prepared) dropVariable(made.distance);
        throw;
    }
    // From here on the groups are entered one after the other, and a failure no longer undoes
    // those already entered.
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        auto& [body, distance, intent] = prepared[i];
        const std::string& name = body->name();
        try {
            prepareLine(writesLine, distance);
            bodyTopologyService_.generateExtrudeTopology(*body, name, *sketch.plane, sketch.sketchIndex,
                                                         body->curvedBoundary, body->boundary, design_, pointNamer());
            if (writesLine) {
                writeLine(*body, distance, [&] {
                    commandLogger_.bodyCommands().tryLogExtrusion(name, sketch.planeName, *intent, request.distance,
                                                                  request.direction, std::nullopt, request.edgeRadius,
                                                                  request.offset, request.draft);
                });
            }
        } catch (...) {
            // With three groups and a failure at index 1, the distance of group 2 is dropped here
            // and group 0 stays in the design. If it was the line that failed, prepareLine or
            // writeLine has already taken back the distance of group 1.
            for (std::size_t rest = i + 1; rest < prepared.size(); ++rest) dropVariable(prepared[rest].distance);
            throw;
        }
        // Comes after the line is written, so a body whose line failed never appears among the
        // design's bodies.
        design_.bodies().addBody(body);
        // The words a run of the line gives: the radius is the profile's to
        // bound, so the window says where it rounds as the run does.
        if (const auto note = BodySizeBounds::edgeRadiusCapNote(*body->sdf(), request.edgeRadius))
            AppLogger::warning(AppLogCategory::design, "Body '" + name + "': " + *note);
        // The last use of this pointer in the loop; the name and the field were needed up to the
        // note above.
        bodies.push_back(std::move(body));
    }
    // Raised only after the groups before the unresolved one are in the design, where the caller
    // can still find them although it gets no return value.
    if (regionFailure) std::rethrow_exception(regionFailure);
    return bodies;
}

std::vector<std::shared_ptr<RevolvedBody>> SketchBodyOperationsService::revolveSelectedAreas(
    const Adapters& selectedAreas, const Line2D& axisLine, double angleDegrees, double edgeRadius,
    const SketchContext& sketch, const std::function<std::string()>& axisLineNameProvider,
    const NameProvider& elementNameProvider, bool shouldLogUIOperations) {
    std::vector<std::shared_ptr<RevolvedBody>> bodies;
    if (selectedAreas.empty()) return bodies;
    // Checked before the axis name is asked for, because asking may give the line a new script
    // name.
    BodySizeBounds::checkEdgeRadius("revolve", edgeRadius);
    const bool writesLine = shouldLogUIOperations && !commandLogger_.isSuspended();
    const Eigen::Vector2d axisPoint1 = axisLine.point1->p;
    const Eigen::Vector2d axisPoint2 = axisLine.point2->p;
    // Asked once, so all groups of this call share the same axis name in their bodies, lines and
    // messages.
    const std::string axisName = axisLineNameProvider();
    // Each group is finished before the next is resolved: if the second of three fails, the first
    // body stays with its line and the third is never tried.
    for (const auto& [group, naming] : groups(selectedAreas)) {
        const auto [region, intent] = groupRegion(group, sketch, elementNameProvider);
        // A profile lying on both sides of its axis would sweep through itself. It is refused
        // before this group's variable and body name are made.
        if (RevolveAxisSide::profileCrossesAxis(region.boundary, region.curvedBoundary, axisPoint1, axisPoint2)) {
            throw CADCommandError::executionFailed(RevolveAxisSide::crossingMessage(axisName));
        }
        const VarRef angle = fixedVariable(angleDegrees);
        const std::string name = commandLogger_.symbolRegistry().variableName(ModelObjectRef(*naming), "rbody");
        auto body = RevolvedBody::create(
            Uuid(), name, SketchProfile::of(sketch.sketchIndex, region), axisPoint1, axisPoint2, angle);
        body->regionRecipe = BodyRegionRecipe(intent, sketch.sketchIndex);
        // The body keeps the axis both as two positions on the plane and by name; the script line
        // refers to it by name.
        body->axisLineName = axisName;
        body->edgeRadius = edgeRadius;
        body->setSdf(body->makeSDF(design_));
        prepareLine(writesLine, angle);
        // A whole number of turns gets no points; the service knows.
        bodyTopologyService_.generateRevolveTopology(*body, name, *sketch.plane, sketch.sketchIndex,
                                                     body->curvedBoundary, body->boundary, design_, pointNamer());
        if (writesLine) {
            // The same intent that went into the recipe is written to the line, so both describe
            // one profile.
            writeLine(*body, angle, [&] {
                commandLogger_.bodyCommands().tryLogRevolution(
                    name, sketch.planeName, *intent, axisName, angleDegrees, std::nullopt, edgeRadius);
            });
        }
        design_.bodies().addBody(body);
        bodies.push_back(std::move(body));
    }
    return bodies;
}

auto SketchBodyOperationsService::composeLoftSide(const LoftSide& side, const std::string& sideLabel) const
    -> ComposedLoftSide {
    std::vector<DetectedArea> areas;
    areas.reserve(side.adapters.size());
    for (const auto& adapter : side.adapters) areas.push_back(adapter->detectedArea);
    // Gives no region when the faces do not join into one, for example two faces lying apart; such
    // a side is refused as a whole.
    auto region = areaBoundaryResolutionService_.composeUnion(areas);
    if (!region) {
        throw CADCommandError::invalidReference("Loft " + sideLabel +
                                                " profile must be one connected region — the selected faces on this "
                                                "plane form disjoint regions.");
    }
    ComposedLoftSide composed{std::move(*region), {}};
    // Each face gets an intent of its own, with itself as the only source area, and a single face
    // without a directed loop refuses the whole side.
    for (const auto& area : areas) {
        auto intent = areaBoundaryResolutionService_.buildLoopRegionIntent(
            area, {area}, side.elementsByID, side.elementNameProvider);
        if (!intent) {
            throw CADCommandError::invalidReference("Cannot derive a directed boundary loop for a selected loft " +
                                                    sideLabel + " face");
        }
        composed.intents.push_back(std::move(*intent));
    }
    return composed;
}

void SketchBodyOperationsService::loftSelectedAreas(const LoftSide& start, const LoftSide& end,
                                                    const Plane3D& endPlane) {
    if (start.adapters.empty() || end.adapters.empty()) return;
    // The first area selected on the start side stands for the whole loft in the name registry.
    const std::string name =
        commandLogger_.symbolRegistry().variableName(ModelObjectRef(*start.adapters.front()), "lbody");
    auto startSide = composeLoftSide(start, "start");
    auto endSide = composeLoftSide(end, "end");
    const auto& s = startSide.region;
    const auto& e = endSide.region;
    auto body =
        LoftedBody::create(Uuid(), name, SketchProfile::of(start.planeIndex, s), SketchProfile::of(end.planeIndex, e));
    // The intents are copied into the recipes and not moved, because the script line below needs
    // the same lists again.
    for (const auto& intent : startSide.intents) {
        body->startRegionRecipes.emplace_back(std::make_shared<const RegionIntent>(intent), start.planeIndex);
    }
    for (const auto& intent : endSide.intents) {
        body->endRegionRecipes.emplace_back(std::make_shared<const RegionIntent>(intent), end.planeIndex);
    }
    // Validated before the field, the topology points and the line are made, so a loft refused
    // here adds none of them.
    LoftValidation::validate(*body, design_);
    body->setSdf(body->makeSDF(design_));
    // Unlike extrusion and revolution there is no flag from the caller; only a suspended logger
    // keeps the line from being written.
    const bool writesLine = !commandLogger_.isSuspended();
    // Called directly and not through prepareLine, since a loft has no driving variable to take
    // back on failure.
    if (writesLine) commandLogger_.ensureSketchContextLogged();
    bodyTopologyService_.generateLoftTopology(*body, name, endPlane, end.planeIndex, design_, pointNamer());
    if (writesLine) {
        // Without a driving variable, a failed write takes back only the topology points and their
        // coordinates.
        writeLine(*body, std::nullopt, [&] {
            commandLogger_.bodyCommands().tryLogLoft(
                name, start.planeName, startSide.intents, end.planeName, endSide.intents, std::nullopt, 0);
        });
    }
    design_.bodies().addBody(body);
}

}  // namespace brenmoor
