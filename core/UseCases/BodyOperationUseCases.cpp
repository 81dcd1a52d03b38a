/*
 * Builds new bodies from what is selected in the scene. Offset, transform and boolean follow one
 * path: read the selected names, leave when they do not fit, fetch the fields, take a fresh name,
 * add the body with its field to the design, log the script line, then hide inputs and clear the
 * selection. The loft leaves construction to the sketch model and then looks for the body it
 * added. Meshes that must be computed go through generateMeshes, so the design changes before the
 * mesh exists.
 */
#include "UseCases/BodyOperationUseCases.hpp"

#include <map>
#include <set>

#include "Commands/BodySizeBounds.hpp"
#include "Commands/CADBodyCommandWriter.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandLoggerError.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/BodyMeshGenerationJob.hpp"
#include "Sketch/SketchBodyEdits.hpp"
#include "Sketch/SketchBodyMeshing.hpp"
#include "Sketch/SketchModel.hpp"
#include "UseCases/FreshSymbolName.hpp"
#include "UseCases/UseCaseScene.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

namespace {

// The areas' keys grouped by plane, planes in the order they first appear.
struct LoftAreaGroups {
    std::vector<std::int64_t> planes;
    std::map<std::int64_t, std::vector<std::string>> keys;
};

LoftAreaGroups groupLoftAreas(const std::vector<AreaSelectionID>& areaIDs) {
    LoftAreaGroups groups;
    for (const auto& area : areaIDs) {
        // operator[] makes an empty list for a plane not seen before, so empty keys mark its first
        // appearance. Areas on planes 4, 1, 4 give planes {4, 1} and two keys under 4; the map
        // alone would order them 1, 4 and swap the loft's start and end.
        auto& keys = groups.keys[area.planeIndex];
        if (keys.empty()) groups.planes.push_back(area.planeIndex);
        keys.push_back(area.areaKey);
    }
    return groups;
}

std::string userDescription(const std::exception& error) {
    // Errors reach here as std::exception from any layer or library; ours carry a user-facing text.
    if (const auto* own = dynamic_cast<const BrenmoorError*>(&error)) return own->description();
    return error.what();
}

}  // namespace

BodyOperationUseCases::BodyOperationUseCases(std::shared_ptr<Design> design, std::shared_ptr<SketchModel> sketchModel,
                                             std::shared_ptr<UseCaseScene> sceneModel)
    : design_(std::move(design)), sketchModel_(std::move(sketchModel)), sceneModel_(std::move(sceneModel)) {}

bool BodyOperationUseCases::areasOnDifferentPlanes(const std::vector<AreaSelectionID>& areaIDs) const {
    std::set<std::int64_t> planes;
    // The set drops repeats: areas on planes 0, 0 and 2 count as two planes, and pass if the
    // design has at least three.
    for (const auto& area : areaIDs) planes.insert(area.planeIndex);
    const auto planeCount = static_cast<std::int64_t>(design_->referenceSystem().list().size());
    if (planes.size() != 2) return false;
    for (auto index : planes) {
        if (index < 0 || index >= planeCount) return false;
    }
    return true;
}

void BodyOperationUseCases::loft(const std::vector<AreaSelectionID>& areaIDs) {
    const auto groups = groupLoftAreas(areaIDs);
    // Only the number of planes is tested here, not their range as in areasOnDifferentPlanes.
    if (groups.planes.size() != 2) return;
    // Cleared before the attempt, so the selection is gone even when the loft fails. The groups
    // hold their own copies of the keys.
    sceneModel_->clearAreaSelection();
    sceneModel_->updateAreaHighlights();
    const auto start = groups.planes[0];
    const auto end = groups.planes[1];
    // Counted beforehand because a longer list afterwards is the sign that a loft was added.
    const std::size_t loftsBefore = design_->bodies().loftedBodies().size();
    try {
        sketchModel_->bodyEdits().loftSelectedAreas(
            static_cast<int>(start), groups.keys.at(start), static_cast<int>(end), groups.keys.at(end));
    } catch (const std::exception& error) {
        const std::string message = "Loft failed: " + userDescription(error);
        AppLogger::error(AppLogCategory::design, message);
        // The error goes no further than the two logs: the caller sees a normal return.
        sketchModel_->commandLogger()->recordError(CADCommandLoggerError::unresolvedSymbol(message));
        return;
    }
    // A plane out of range builds nothing: no new body is then meshed. The
    // scene shows what the loft changed on the design's didChange.
    const auto& lofts = design_->bodies().loftedBodies();
    auto body = lofts.size() > loftsBefore ? lofts.back() : nullptr;
    // A body that already has a mesh needs no job, and one without a field has nothing to mesh.
    if (!body || body->mesh() || !body->sdf()) return;
    generateMeshes(
        {BodyMeshGenerationJob::of(*body, body->sdf(), body->meshQuality().value_or(design_->meshQuality))}, "Loft");
}

void BodyOperationUseCases::offsetSelectedBody(double distance) {
    const auto selected = sceneModel_->selectedBodyNames();
    // A zero offset would only repeat the source, so it makes no body.
    if (selected.size() != 1 || distance == 0) return;
    const std::string& source = selected.front();
    auto sourceSDF = design_->bodies().findSDF(source);
    if (!sourceSDF) return;
    // The script's rules, before anything is made: the line written runs again.
    BodySizeBounds::checkOffsetDistance(distance);
    // Has to run before sourceSDF is moved into the new field below. A throw from either check
    // leaves the design, the script and the selection as they were.
    BodySizeBounds::checkOffset(distance, sourceSDF);
    const std::string name = freshName("bool");
    // An offset is stored as a union with a single input; the SDFOffset set on it below is what
    // gives it its own shape.
    auto body = BooleanBody::create(Uuid(), name, CSGOperation::union_, {source});
    auto field = std::make_shared<const SDFOffset>(std::move(sourceSDF), static_cast<float>(distance));
    body->setSdf(field);
    design_->bodies().addBody(body);
    auto& logger = *sketchModel_->commandLogger();
    if (!logger.isSuspended()) logger.bodyCommands().logOffset(name, source, distance);
    hideInput(source);
    clearBodySelection();
    generateMeshes({BodyMeshGenerationJob(body->id(), name, field, design_->meshQuality)}, "Offset");
}

void BodyOperationUseCases::applyTransform(const BodyTransformSpec& spec, bool hideOriginal) {
    const auto selected = sceneModel_->selectedBodyNames();
    if (selected.size() != 1) return;
    const std::string& source = selected.front();
    auto sourceBody = design_->bodies().findBody(source);
    auto sourceSDF = sourceBody ? sourceBody->sdf() : nullptr;
    if (!sourceSDF) return;
    // Computed once and used for the body, its field and the copied mesh, so that the three agree.
    const Eigen::Matrix4d matrix = spec.matrix(*design_);
    const std::string name = freshName("tbody");
    auto body = TransformedBody::create(Uuid(), name, source, spec, matrix);
    body->setSdf(std::make_shared<const SDFTransformed>(std::move(sourceSDF), matrix, spec.minScale()));
    design_->bodies().addBody(body);
    auto& logger = *sketchModel_->commandLogger();
    if (!logger.isSuspended()) logger.bodyCommands().logTransform(name, source, spec);
    // The copy never waits for the mesher: the source's mesh moves with it.
    if (auto mesh = sourceBody->mesh()) {
        // The validation is carried over from the source, not computed again. When the source has
        // no mesh yet, the copy starts without one too, and no job is queued here.
        body->setMesh(std::make_shared<const ExtrudedMesh>(TransformedBody::transformedMesh(*mesh, matrix)));
        body->setMeshValidation(sourceBody->meshValidation());
    }
    if (hideOriginal) hideInput(source);
    // The scene draws the new body, mesh included, on the design's didChange
    // after this turn.
    clearBodySelection();
}

void BodyOperationUseCases::applyBoolean(CSGOperation operation, BlendMode blendMode, double blendRadius) {
    const auto selected = sceneModel_->selectedBodyNames();
    if (selected.size() < 2) return;
    // A blended seam joins exactly two bodies with a positive width.
    if (blendMode != BlendMode::sharp && (selected.size() != 2 || !(blendRadius > 0))) {
        // Falls back to a sharp seam instead of refusing: a blend of radius 3 over three bodies,
        // or of radius 0 over two, becomes sharp with radius 0.
        blendMode = BlendMode::sharp;
        blendRadius = 0;
    }
    std::vector<std::shared_ptr<const SDFEvaluable>> fields;
    for (const auto& name : selected) {
        // Bodies without a field are left out; at least two fields must remain to combine.
        if (auto field = design_->bodies().findSDF(name)) fields.push_back(std::move(field));
    }
    if (fields.size() < 2) return;
    if (blendMode != BlendMode::sharp) {
        const std::string function = "bool_" + std::string(rawValue(operation));
        // Both checks come before a name is taken or a body added, so a throw changes nothing.
        BodySizeBounds::checkBlendRadiusArgument(function, blendRadius);
        BodySizeBounds::checkBlendRadius(function, blendRadius, fields);
    }
    const std::string name = freshName("bool");
    // The inputs keep the order of selection here, in the field list and in the script line. A
    // difference depends on it, as later bodies are subtracted from the first.
    auto body = BooleanBody::create(Uuid(), name, operation, selected);
    body->blendMode = blendMode;
    body->blendRadius = static_cast<float>(blendRadius);
    // Comes after the blend mode and radius are set: the call passes only the fields, so the seam
    // can come only from the body.
    body->composeSDF(fields);
    design_->bodies().addBody(body);
    auto& logger = *sketchModel_->commandLogger();
    if (!logger.isSuspended())
        logger.bodyCommands().logBooleanOp(name, operation, selected, std::nullopt, blendMode, blendRadius);
    for (const auto& input : selected) hideInput(input);
    clearBodySelection();
    // A body left without a field stays in the design, but no mesh is requested for it.
    if (auto field = body->sdf()) {
        generateMeshes({BodyMeshGenerationJob(body->id(), name, std::move(field), design_->meshQuality)}, "Boolean");
    }
}

void BodyOperationUseCases::generateMeshes(std::vector<BodyMeshGenerationJob> jobs, const std::string& operationLabel) {
    // Holds the design weakly: a closed document keeps nothing alive.
    auto applyResult = [weakDesign = std::weak_ptr<Design>(design_)](const BodyMeshGenerationResult& result) {
        // The result may arrive after the document has closed or the body has been removed; false
        // then reports that it was not applied. The lookup goes by ID, which does not depend on
        // the name.
        auto design = weakDesign.lock();
        auto body = design ? design->bodies().findBody(result.bodyID) : nullptr;
        if (!body) return false;
        body->setMesh(result.mesh);
        body->setMeshValidation(result.validation);
        return true;
    };
    sketchModel_->bodyMeshing().generateBodyMeshesAsync(std::move(jobs), operationLabel, std::move(applyResult));
}

void BodyOperationUseCases::hideInput(const std::string& name) {
    design_->bodyVisibilityRequests().hide(name);
    // What the window hides it leaves out of its export, and so does the
    // script: a run of it exports what the window exports.
    if (auto body = design_->bodies().findBody(name)) body->setShouldExport(false);
    sketchModel_->commandLogger()->bodyCommands().setBodyExport(name, false);
}

void BodyOperationUseCases::clearBodySelection() {
    // The selection goes first, as highlights refreshed before it would still show the old one.
    sceneModel_->clearBodySelection();
    sceneModel_->updateBodyHighlights();
}

std::string BodyOperationUseCases::freshName(const std::string& prefix) const {
    // Both the logger and the design are consulted, since the name is used in the script and in
    // the model.
    return FreshSymbolName::take(*sketchModel_->commandLogger(), *design_, prefix);
}

}  // namespace brenmoor
