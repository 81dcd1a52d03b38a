/*
 * Turns areas picked on sketch planes into extruded, revolved and lofted bodies. Extrusion and
 * revolution take a snapshot of the active plane, pass it to the body operations service, which
 * adds the bodies to the design, and then request their meshes, also for the bodies that were made
 * before a failure. The loft first finds its areas again by content key on two stored planes and
 * leaves meshing to its caller. Boundary elements are named through a provider that looks up
 * existing script names and creates none.
 */
#include "Sketch/SketchBodyEdits.hpp"

#include <algorithm>
#include <cstddef>
#include <string>

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/AreaDetection/AreaContentKey.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Services/SketchGeometryElements.hpp"
#include "Sketch/SketchBodyMeshing.hpp"
#include "Sketch/SketchBodyOperationsService.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AsciiText.hpp"

namespace brenmoor {

namespace {

using AreaAdapters = std::vector<std::shared_ptr<Area2DAdapter>>;

// The areas with the given keys, in the keys' order (a key given twice gives
// its area twice). A key that finds no area fails: the faces were picked on
// a sketch that has changed since.
AreaAdapters resolveLoftSide(const std::vector<std::string>& keys, const AreaAdapters& areas,
                             const std::string& sideLabel) {
    // The keys are computed once and stay parallel to the areas, so the position of a key found
    // here is also the index of its area below.
    std::vector<std::string> areaKeys;
    areaKeys.reserve(areas.size());
    for (const auto& area : areas) areaKeys.push_back(areaContentKey(area->detectedArea));
    AreaAdapters resolved;
    for (const auto& key : keys) {
        auto found = std::find(areaKeys.begin(), areaKeys.end(), key);
        // When two areas have the same content key, the first in the plane's order is taken.
        if (found != areaKeys.end()) resolved.push_back(areas[static_cast<std::size_t>(found - areaKeys.begin())]);
    }
    // Checked after the loop so that the message counts every missing face: with 3 keys of which 1
    // finds no area, 2 < 3 holds and the text says "1 of 3 not found".
    if (resolved.size() < keys.size()) {
        throw CADCommandError::invalidReference("Loft " + sideLabel + " faces changed since they were picked (" +
                                                std::to_string(keys.size() - resolved.size()) + " of " +
                                                std::to_string(keys.size()) + " not found); pick them again.");
    }
    return resolved;
}

// The bodies appended to a design list after its first `before` entries: what
// the groups before a failing one left in the design.
template <typename BodyList>
std::vector<std::shared_ptr<Body>> bodiesAppendedSince(const BodyList& list, std::size_t before) {
    // Relies on new bodies being appended at the end of the list: with 4 entries before and 6 now,
    // entries 4 and 5 are returned. If nothing was added the result is empty, and the mesh request
    // made with it does nothing.
    std::vector<std::shared_ptr<Body>> appended;
    for (std::size_t i = before; i < list.size(); ++i) appended.push_back(list[i]);
    return appended;
}

// The active plane as the body operations see it.
SketchBodyOperationsService::SketchContext activeSketchContext(const SketchModel& model) {
    SketchBodyOperationsService::SketchContext context;
    context.sketchIndex = model.currentSketchIndex();
    context.plane = model.plane();
    // The name is read without a bounds check, so the current sketch index must be a valid
    // position in the list of names.
    context.planeName =
        AsciiText::lowercased(model.sketchStore().sketchNames()[static_cast<std::size_t>(context.sketchIndex)]);
    context.elementsByID = SketchGeometryElements::elementMapByID(
        model.lines(), model.circles(), model.ellipses(), model.splines(), model.arcs(), true);
    // All areas of the plane go along, not just the selected ones, because merging a group looks
    // among them for enclosed areas to keep as holes.
    for (const auto& area : model.areas()) context.allDetectedAreas.push_back(area->detectedArea);
    return context;
}

// Only names the script already has: a region never names an element.
SketchBodyOperationsService::NameProvider existingNames(const std::shared_ptr<CADCommandLogger>& logger) {
    // The logger is captured as a shared pointer by value, so the returned provider keeps it
    // alive.
    return [logger](const Element2D& element) {
        // The registry only reads the element's identity and stamped name.
        return logger->existingVariableName(const_cast<Element2D&>(element));
    };
}

}  // namespace

std::vector<std::shared_ptr<ExtrudedBody>> SketchBodyEdits::extrudeAreas(const AreaAdapters& areas, double distance,
                                                                         ExtrusionDirection direction,
                                                                         double edgeRadius, double offset,
                                                                         double draftDegrees) {
    const auto owner = model_.design();
    if (areas.empty() || !owner) return {};
    // If the service throws, its return value is lost; the length of the design's list from before
    // the call is then the only way to tell which bodies were made.
    const std::size_t before = owner->bodies().extrudedBodies().size();
    std::vector<std::shared_ptr<ExtrudedBody>> bodies;
    try {
        bodies = bodyOperationsService_->extrudeSelectedAreas(
            areas, {distance, direction, edgeRadius, offset, draftDegrees}, activeSketchContext(model_),
            existingNames(model_.commandLogger()), model_.replay().isUILoggingEnabled());
    } catch (...) {
        // The earlier groups' bodies are already in the design at this point and would stay
        // without a mesh if the error simply passed through.
        model_.bodyMeshing().generateBodyMeshesAsync(
            bodiesAppendedSince(owner->bodies().extrudedBodies(), before), "Extrude");
        throw;
    }
    // Meshing takes pointers to the base class, and a vector of derived pointers does not convert
    // by itself, so the pointers are copied into a new vector.
    model_.bodyMeshing().generateBodyMeshesAsync(
        std::vector<std::shared_ptr<Body>>(bodies.begin(), bodies.end()), "Extrude");
    return bodies;
}

std::vector<std::shared_ptr<RevolvedBody>> SketchBodyEdits::revolveAreas(const AreaAdapters& areas, Line2D& axisLine,
                                                                         double angleDegrees, double edgeRadius) {
    const auto owner = model_.design();
    if (areas.empty() || !owner) return {};
    // Tries the name stamped on the line, then the registry's name for it, then one found through
    // its 3D reference, and only then makes a new one with the prefix "l". The service calls this
    // after its edge radius check, so a radius refused there leaves the axis unnamed.
    auto axisName = [this, &axisLine] {
        if (auto name = SketchNaming::readScriptSymbolName(&axisLine)) return *name;
        if (auto name = model_.commandLogger()->existingVariableName(axisLine)) return *name;
        if (auto name = model_.commandLogger()->findVariableNameBy3DRef(axisLine)) return *name;
        return model_.commandLogger()->variableName(axisLine, "l");
    };
    const std::size_t before = owner->bodies().revolvedBodies().size();
    std::vector<std::shared_ptr<RevolvedBody>> bodies;
    try {
        bodies = bodyOperationsService_->revolveSelectedAreas(
            areas, axisLine, angleDegrees, edgeRadius, activeSketchContext(model_), axisName,
            existingNames(model_.commandLogger()), model_.replay().isUILoggingEnabled());
    } catch (...) {
        model_.bodyMeshing().generateBodyMeshesAsync(
            bodiesAppendedSince(owner->bodies().revolvedBodies(), before), "Revolve");
        throw;
    }
    model_.bodyMeshing().generateBodyMeshesAsync(
        std::vector<std::shared_ptr<Body>>(bodies.begin(), bodies.end()), "Revolve");
    return bodies;
}

void SketchBodyEdits::loftSelectedAreas(int startPlaneIndex, const std::vector<std::string>& startAreaKeys,
                                        int endPlaneIndex, const std::vector<std::string>& endAreaKeys) {
    const SketchPlaneStorage* start = model_.sketchStore().sketchStorage(startPlaneIndex);
    const SketchPlaneStorage* end = model_.sketchStore().sketchStorage(endPlaneIndex);
    // The end index is also held against the list of sketches, because the end plane is
    // dereferenced from that list below and a storage entry alone does not prove it is there.
    if (!start || !end || endPlaneIndex >= static_cast<int>(model_.sketchStore().sketches().size())) return;
    if (startAreaKeys.empty() || endAreaKeys.empty()) return;
    // Both sides are resolved before anything is built or named.
    auto startAreas = resolveLoftSide(startAreaKeys, start->areas, "start");
    auto endAreas = resolveLoftSide(endAreaKeys, end->areas, "end");
    // Bundles what the service needs of one plane: its index, lower-case name, resolved areas,
    // elements by id and the name lookup. The index must already be checked, as it is used
    // directly on the list of names.
    auto side = [this](int index, const SketchPlaneStorage& storage, AreaAdapters adapters) {
        return SketchBodyOperationsService::LoftSide{
            index, AsciiText::lowercased(model_.sketchStore().sketchNames()[static_cast<std::size_t>(index)]),
            std::move(adapters), SketchGeometryElements::elementMapByID(storage, true),
            existingNames(model_.commandLogger())};
    };
    // Only the end plane goes along as an object, since the service generates the loft's topology
    // points with it.
    bodyOperationsService_->loftSelectedAreas(
        side(startPlaneIndex, *start, std::move(startAreas)), side(endPlaneIndex, *end, std::move(endAreas)),
        *model_.sketchStore().sketches()[static_cast<std::size_t>(endPlaneIndex)]);
}

}  // namespace brenmoor
