// Component instances: copies of a component frame's exported bodies placed
// by a transform, with the frame's exported points as fixed anchor points.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "Commands/BodySizeBounds.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Design/Meshing/BodyMeshRoad.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/Uuid.hpp"

namespace brenmoor {

namespace {

// What one exported body (or one part of an exported nested instance) gives.
struct InstancePartSource {
    // Tells the parts of one instance apart: it becomes the suffix of the part name when there are
    // several.
    std::string label;
    std::shared_ptr<const SDFEvaluable> sdf;
    // An empty optional here is passed on to the part as empty, not replaced by a default.
    std::optional<BodyAppearance> appearance;
    std::optional<MeshQuality> quality;
    std::optional<double> cellSize;
};

InstancePartSource instancePartSourceOf(const Body& body, std::string label) {
    return {std::move(label), body.sdf(), body.appearance(), body.meshQuality(), body.meshCellSize()};
}

// Lists the sources in export order. A nested instance gives one entry per part that has a field,
// any other body gives one. Names without a body or a field are passed over, so the result can be
// empty although the frame exports names, and callers must test for that.
std::vector<InstancePartSource> instancePartSources(const ComponentFrame& frame) {
    std::vector<InstancePartSource> sources;
    const Design& design = *frame.design;
    for (const std::string& bodyName : frame.exportedBodyNames) {
        const auto alias = frame.exportAliases.find(bodyName);
        const std::optional<std::string> exportName = alias == frame.exportAliases.end() ? std::nullopt
                                                                                         : std::optional(alias->second);
        std::shared_ptr<ComponentInstanceBody> nested;
        for (const auto& instance : design.bodies().componentInstances()) {
            if (instance->name() == bodyName) {
                nested = instance;
                break;
            }
        }
        if (nested) {
            // Parts without a field are dropped before counting, because the export alias may be
            // used just when a single part remains. A nested instance with three parts, one of
            // them with a field, gives that part the alias; with two fields both keep their own
            // names, as one alias could not tell them apart.
            std::vector<std::shared_ptr<InstancePart>> withField;
            for (const auto& part : nested->parts) {
                if (part->sdf()) withField.push_back(part);
            }
            for (const auto& part : withField) {
                const bool takesExportName = exportName && withField.size() == 1;
                sources.push_back(instancePartSourceOf(*part, takesExportName ? *exportName : part->name()));
            }
            continue;
        }
        const auto body = design.bodies().findBody(bodyName);
        if (!body) continue;
        // Fields of some bodies are built on first need.
        if (!body->sdf()) body->setSdf(body->makeSDF(design));
        if (!body->sdf()) continue;
        sources.push_back(instancePartSourceOf(*body, exportName.value_or(bodyName)));
    }
    return sources;
}

// The steps in the order an instance line reads them back (scale, rotate,
// mirror, translate; the turn about the component's own origin, the move
// after it), each kind keeping its own order: a placement made here is then
// the one its written line makes on every later run.
std::vector<BodyTransformSpec> inInstanceLineOrder(std::vector<BodyTransformSpec> specs) {
    // Lower ranks are applied first; a step of any other kind goes last.
    const auto rank = [](const BodyTransformSpec& spec) {
        using S = BodyTransformSpec;
        if (std::holds_alternative<S::Scale>(spec.step)) return 0;
        if (std::holds_alternative<S::Rotate>(spec.step)) return 1;
        if (std::holds_alternative<S::Mirror>(spec.step)) return 2;
        if (std::holds_alternative<S::Translate>(spec.step)) return 3;
        return 4;
    };
    // The sort must be stable, since two rotations generally give another result when swapped. A
    // request of translate, rotate A, scale, rotate B becomes scale, rotate A, rotate B,
    // translate.
    std::stable_sort(specs.begin(), specs.end(),
                     [&](const BodyTransformSpec& a, const BodyTransformSpec& b) { return rank(a) < rank(b); });
    return specs;
}

std::string instanceOperationLabels(const std::vector<BodyTransformSpec>& specs) {
    if (specs.empty()) return "identity";
    std::string labels;
    for (const auto& spec : specs) labels += (labels.empty() ? "" : "+") + spec.opLabel();
    return labels;
}

}  // namespace

Eigen::Matrix4d CADScriptExecutor::composedInstanceMatrix(const std::vector<BodyTransformSpec>& specs) const {
    Eigen::Matrix4d matrix = Eigen::Matrix4d::Identity();
    // Multiplying from the left makes the first step in the list act first on a point. A doubling
    // followed by a shift of 10 along x takes x = 1 to 12; the other order would give 22.
    for (const auto& spec : specs) matrix = spec.matrix(*design_) * matrix;
    return matrix;
}

// Builds the parts without touching any design or context, so a caller can build, inspect and
// discard them before deciding to place the instance. The result is empty when no exported body
// has a field.
std::vector<std::shared_ptr<InstancePart>> CADScriptExecutor::buildInstanceParts(
    const ComponentFrame& frame, const std::string& instanceName, const Eigen::Matrix4d& matrix,
    const std::vector<BodyTransformSpec>& specs, bool shouldExport) {
    // A distance field seen through a scaling transform needs a bound on how far lengths may
    // shrink. The product of the steps' smallest scales serves as that bound: steps of 0.5 and 0.8
    // give 0.4.
    double minScale = 1;
    for (const auto& spec : specs) minScale *= spec.minScale();
    const auto sources = instancePartSources(frame);
    std::vector<std::shared_ptr<InstancePart>> parts;
    parts.reserve(sources.size());
    for (const auto& source : sources) {
        // A lone part takes the instance's name as it is. With several, an instance "inst1" and
        // the labels "lid" and "base" give "inst1_lid" and "inst1_base".
        const std::string name = sources.size() == 1 ? instanceName : instanceName + "_" + source.label;
        auto part = InstancePart::create(Uuid::generate(), name, source.label,
                                         std::make_shared<const SDFTransformed>(source.sdf, matrix, minScale),
                                         source.quality, shouldExport);
        // The part also gets the untransformed field and the matrix separately, next to the
        // combined field it was created with. The component's field is shared by its instances,
        // not copied.
        part->setComponentField(source.sdf, matrix);
        part->setMeshCellSize(source.cellSize);
        part->setAppearance(source.appearance);
        parts.push_back(std::move(part));
    }
    return parts;
}

void CADScriptExecutor::resolveInstanceAnchors(const ComponentFrame& frame, const std::string& instanceName,
                                               ComponentInstanceBody& body, const std::shared_ptr<Design>& targetDesign,
                                               CADCommandExecutor& targetExecutor) {
    // The point names belong to the component, so they are looked up in the frame's own executor,
    // while the new anchors are created in the target design and bound in the target's context.
    for (const auto& [anchor, pointName] : frame.exportedPoints) {
        const auto point = elementAs<Point3D>(frame.executor->context().resolveElement3D(pointName));
        if (!point) {
            // An unresolved point costs the instance that one anchor; the placement itself goes
            // on.
            AppLogger::warning(AppLogCategory::design, "Instance '" + instanceName + "': exported point '" + pointName +
                                                           "' (anchor '" + anchor + "') did not resolve.");
            continue;
        }
        const Eigen::Vector3d local(point->x(), point->y(), point->z());
        // The component-space position is kept beside the placed point, so it can be read without
        // inverting the transform.
        body.anchorLocals[anchor] = local;
        // Applies the rotation and scale block, then the translation column. With a doubling and a
        // shift of (10, 0, 0), local (1, 0, 0) lands at (12, 0, 0).
        const Eigen::Vector3d world = body.transform.topLeftCorner<3, 3>() * local + body.transform.col(3).head<3>();
        const auto anchorPoint = Point3D::create(targetDesign, world.x(), world.y(), world.z());
        // The anchor's position follows from the placement, so a solve must not move it.
        anchorPoint->fixAll();
        targetExecutor.context().setVariable(instanceName + "_" + anchor, anchorPoint);
        body.anchors[anchor] = anchorPoint;
    }
}

// Shared by scripted and direct placement. Parts and anchors are filled in before addBody, so the
// design receives a complete instance. The caller must pass the matrix composed from the same
// specs, as both are stored and nothing here compares them.
std::shared_ptr<ComponentInstanceBody> CADScriptExecutor::addInstance(
    const ComponentFrame& frame, const std::string& name, const std::vector<BodyTransformSpec>& specs,
    const Eigen::Matrix4d& matrix, std::vector<std::shared_ptr<InstancePart>> parts,
    const std::shared_ptr<Design>& targetDesign, CADCommandExecutor& targetExecutor) {
    auto body = ComponentInstanceBody::create(
        Uuid::generate(), name, frame.name, frame.displayName, frame.exportedBodyNames, specs, matrix);
    body->parts = std::move(parts);
    resolveInstanceAnchors(frame, name, *body, targetDesign, targetExecutor);
    targetDesign->bodies().addBody(body);
    // The cast stores the instance as a plain Body handle, the form in which the name is bound in
    // the context.
    targetExecutor.context().setVariable(name, std::static_pointer_cast<Body>(body));
    return body;
}

// Places an instance for a script command: in the frame given by into when a component contains
// another, or in the main design when it is null. The checks come before addInstance, so a command
// rejected by them adds nothing to the target.
void CADScriptExecutor::createComponentInstance(const CADCommand::Instance& command, ComponentFrame* into) {
    const auto found = componentFrames_.find(command.componentName);
    if (found == componentFrames_.end()) {
        throw CADRuntimeError::validation("Instance '" + command.name + "' references unknown component '" +
                                          command.componentName + "'.");
    }
    const ComponentFrame& frame = *found->second;
    if (frame.exportedBodyNames.empty()) {
        throw CADRuntimeError::validation("Component '" + command.componentName + "' exports no body to instance.");
    }
    const std::shared_ptr<Design>& targetDesign = into ? into->design : design_;
    CADCommandExecutor& targetExecutor = into ? *into->executor : *executor_;
    const Eigen::Matrix4d matrix = composedInstanceMatrix(command.specs);
    auto parts = buildInstanceParts(frame, command.name, matrix, command.specs, true);
    // Reached when names are exported but none of them leads to a body with a field.
    if (parts.empty()) {
        throw CADRuntimeError::validation("Component '" + command.componentName + "' exported bodies have no SDF.");
    }
    // Each placement step lies within the range; together they may not.
    for (const auto& part : parts) BodySizeBounds::checkWithinWorkingRange("instance", *part->sdf());
    // Counted now because the vector is moved away in the next call, and the log line needs the
    // number afterwards.
    const std::size_t partCount = parts.size();
    addInstance(frame, command.name, command.specs, matrix, std::move(parts), targetDesign, targetExecutor);
    const std::string where = into ? " in '" + into->name + "'" : "";
    AppLogger::info(AppLogCategory::design, "Instance '" + command.name + "' of '" + command.componentName + "'" +
                                                where + " (" + std::to_string(partCount) + " part(s), " +
                                                instanceOperationLabels(command.specs) + ") placed.");
}

// Places an instance outside a script run, using the frames left by an earlier one. Problems found
// here are logged and end the call, where createComponentInstance throws.
void CADScriptExecutor::placeComponentInstance(const std::string& componentName,
                                               const std::vector<BodyTransformSpec>& requested) {
    // A running script is changing the model and the frames itself, so the request is dropped.
    if (isExecutingScript_) return;
    const auto found = componentFrames_.find(componentName);
    if (found == componentFrames_.end() || found->second->exportedBodyNames.empty()) {
        AppLogger::warning(AppLogCategory::design, "Cannot place instance of '" + componentName +
                                                       "': run the script first so the component is built.");
        return;
    }
    const ComponentFrame& frame = *found->second;
    // Sorted before the matrix is composed, so the live placement and the written line share one
    // order of steps.
    const std::vector<BodyTransformSpec> specs = inInstanceLineOrder(requested);
    const Eigen::Matrix4d matrix = composedInstanceMatrix(specs);
    // A trial build under a temporary name, which is then discarded. It comes before the logger is
    // asked for a name, so a placement that cannot succeed does not use one up. The real build
    // follows once the name is known, since part names contain it.
    if (buildInstanceParts(frame, "inst_tmp", matrix, specs, true).empty()) {
        AppLogger::warning(
            AppLogCategory::design, "Cannot place instance of '" + componentName + "': exported bodies have no SDF.");
        return;
    }
    const auto sketchModel = executor_->execution().sketchModel();
    const std::shared_ptr<CADCommandLogger> logger = sketchModel ? sketchModel->commandLogger() : nullptr;
    const std::string name = logger ? logger->variableName(ModelObjectRef::freshKey(), "inst")
                                    : "inst" + std::to_string(design_->bodies().componentInstances().size() + 1);
    addInstance(frame, name, specs, matrix, buildInstanceParts(frame, name, matrix, specs, true), design_, *executor_);
    // A suspended logger gets no line, though the instance is still placed in the model.
    if (logger && !logger->isSuspended()) {
        logger->appendCommand(CADCommandSerializer::instance(name, componentName, specs));
    }
    // The new parts are meshed and shown after this turn.
    MainQueue::post([weakSelf = weak_from_this()] {
        const auto self = weakSelf.lock();
        if (!self) return;
        const BodyMeshRoad road = self->meshRoad();
        auto batch = road.prepare(self->collectMeshJobs(), self->meshAssigner());
        // The model is published once after prepare, without waiting for meshes still to be
        // generated, and again when those have been delivered. With nothing pending the first
        // publish is enough.
        self->publishWholeModelChange();
        if (!batch->hasPending()) return;
        // The callback holds the batch itself, keeping it alive until the results return, but
        // holds the executor weakly. Results that arrive after the executor is gone are dropped.
        road.generate(batch, [weakSelf, batch](std::vector<BodyMeshGenerationResult> results) {
            const auto owner = weakSelf.lock();
            if (!owner) return;
            owner->meshRoad().deliver(*batch, results);
            owner->publishWholeModelChange();
        });
    });
}

}  // namespace brenmoor
