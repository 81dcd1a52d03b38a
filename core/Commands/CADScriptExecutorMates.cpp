// Assembly mates: coincident and align mates move an instance at once; solved
// mates add constraints over the instance's placement variables, solved
// together after the replay.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/MateRotation.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Constraints/InstanceMateConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/OptimizationService.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/EnumText.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

Eigen::Vector3d mateTargetPosition(const Point3D& point) { return {point.x(), point.y(), point.z()}; }

}  // namespace

// Tries the name exactly as written first, so a point bound under the dotted spelling wins over an
// anchor. The result is null when neither spelling yields a point, and each mate command turns
// that into its own validation error.
std::shared_ptr<Point3D> CADScriptExecutor::resolveMateTarget(const std::string& name) const {
    if (auto point = elementAs<Point3D>(executor_->context().resolveElement3D(name))) return point;
    // Without a dot the underscored spelling would be the same name, and the second lookup would
    // only repeat the failed one.
    if (name.find('.') == std::string::npos) return nullptr;
    // inst1.top names the anchor bound as inst1_top.
    std::string underscored = name;
    // Every dot is replaced, not just the first: a.b.top becomes a_b_top.
    std::replace(underscored.begin(), underscored.end(), '.', '_');
    return elementAs<Point3D>(executor_->context().resolveElement3D(underscored));
}

// The first instance with this name wins. An unknown name throws instead of giving null, so
// callers use the result without testing it.
std::shared_ptr<ComponentInstanceBody> CADScriptExecutor::findMatedInstance(const std::string& name) const {
    for (const auto& instance : design_->bodies().componentInstances()) {
        if (instance->name() == name) return instance;
    }
    throw CADRuntimeError::validation("Mate references unknown instance '" + name + "'.");
}

// The returned reference points at the frame held in componentFrames_, so it is good only as long
// as that entry stays in the map.
const ComponentFrame& CADScriptExecutor::builtFrameOf(const ComponentInstanceBody& instance) const {
    const auto found = componentFrames_.find(instance.componentName);
    if (found == componentFrames_.end()) {
        throw CADRuntimeError::validation("Mate: component '" + instance.componentName + "' is not built.");
    }
    return *found->second;
}

// Moves the instance by translation alone, leaving its rotation as it is. Every lookup that can
// refuse the command comes before the transform is touched, so a refused mate leaves the instance
// where it was.
void CADScriptExecutor::executeMate(const CADCommand::MateCoincident& command) {
    const auto instance = findMatedInstance(command.instanceName);
    const auto anchor = instance->anchors.find(command.anchorName);
    if (anchor == instance->anchors.end()) {
        throw CADRuntimeError::validation("Instance '" + command.instanceName + "' has no exported anchor '" +
                                          command.anchorName + "'.");
    }
    const auto target = resolveMateTarget(command.targetPointName);
    if (!target) throw CADRuntimeError::validation("Mate target point '" + command.targetPointName + "' not found.");
    const ComponentFrame& frame = builtFrameOf(*instance);
    // The anchor's current position is taken from the target plus offset: anchor (1,0,0), target
    // (5,2,0) and offset (0,0,1) give a shift of (4,2,1). It has to be computed before the
    // transform is reapplied, because that clears the anchors map and ends the life of this
    // iterator.
    const Eigen::Vector3d shift = mateTargetPosition(*target) + command.offset - mateTargetPosition(*anchor->second);
    // Multiplying on the left applies the shift after the present transform, along the world axes.
    // On the right, the instance's own rotation and scale would distort it.
    reapplyInstanceTransform(*instance, frame, MateRotation::translationMatrix(shift) * instance->transform);
    AppLogger::info(AppLogCategory::design, "Mate: '" + command.instanceName + "." + command.anchorName + "' → '" +
                                                command.targetPointName + "'.");
}

// Only anchor 1 is brought onto a point; anchor 2 just sets the direction. With anchors 10 apart
// and targets 25 apart, anchor 2 ends 10 along the line from target 1 towards target 2, shifted by
// the offset, because a rotation keeps lengths.
void CADScriptExecutor::executeMateAlign(const CADCommand::MateAlign& command) {
    const auto instance = findMatedInstance(command.instanceName);
    const auto anchor1 = instance->anchors.find(command.anchor1);
    const auto anchor2 = instance->anchors.find(command.anchor2);
    if (anchor1 == instance->anchors.end() || anchor2 == instance->anchors.end()) {
        throw CADRuntimeError::validation("Instance '" + command.instanceName + "' is missing anchor '" +
                                          command.anchor1 + "' or '" + command.anchor2 + "'.");
    }
    const auto target1 = resolveMateTarget(command.target1);
    const auto target2 = resolveMateTarget(command.target2);
    if (!target1 || !target2) {
        throw CADRuntimeError::validation("Mate-align targets '" + command.target1 + "'/'" + command.target2 +
                                          "' not found.");
    }
    const ComponentFrame& frame = builtFrameOf(*instance);
    const Eigen::Vector3d a1 = mateTargetPosition(*anchor1->second);
    const Eigen::Vector3d p1 = mateTargetPosition(*target1);
    const Eigen::Vector3d u = mateTargetPosition(*anchor2->second) - a1;
    const Eigen::Vector3d w = mateTargetPosition(*target2) - p1;
    // Two points at one place give no direction to align.
    if (u.norm() <= 1e-9) {
        throw CADRuntimeError::validation("Mate-align anchors '" + command.anchor1 + "' and '" + command.anchor2 +
                                          "' of instance '" + command.instanceName +
                                          "' are at the same place: they give no direction to align.");
    }
    // The limit is an absolute distance, tested on the unscaled difference, so points that are
    // very close but further apart than this still count as a direction.
    if (w.norm() <= 1e-9) {
        throw CADRuntimeError::validation("Mate-align targets '" + command.target1 + "' and '" + command.target2 +
                                          "' are at the same place: they give no direction to align to.");
    }
    // The product that follows reads from right to left: the present transform, anchor 1 to the
    // origin, the rotation, then the origin to target 1 plus offset. With a1 = (2,0,0), p1 =
    // (0,5,0) and no offset, anchor 1 goes to (0,0,0), is unmoved by the rotation and ends at
    // (0,5,0).
    const Eigen::Matrix4d rotation = MateRotation::rotationAligning(u, w);
    // The instance turns about anchor 1, which then lands on target 1.
    const Eigen::Matrix4d matrix = MateRotation::translationMatrix(p1 + command.offset) * rotation *
                                   MateRotation::translationMatrix(-a1) * instance->transform;
    reapplyInstanceTransform(*instance, frame, matrix);
    AppLogger::info(AppLogCategory::design, "Mate-align: '" + command.instanceName + "' [" + command.anchor1 + "→" +
                                                command.anchor2 + "] onto [" + command.target1 + "→" + command.target2 +
                                                "].");
}

// Nothing moves here: the command only adds a constraint, and solveAssemblyMates later finds the
// placement that suits all of them.
void CADScriptExecutor::executeSolvedMate(const CADCommand::Mate& command) {
    const auto instance = findMatedInstance(command.instanceName);
    // The solve needs the anchor in the instance's own coordinates, since its world position
    // changes with the placement variables. The immediate mates read the world positions in
    // anchors instead.
    const auto local = instance->anchorLocals.find(command.anchorName);
    if (local == instance->anchorLocals.end()) {
        throw CADRuntimeError::validation("Instance '" + command.instanceName + "' has no exported anchor '" +
                                          command.anchorName + "'.");
    }
    const auto target = resolveMateTarget(command.targetPointName);
    if (!target) throw CADRuntimeError::validation("Mate target point '" + command.targetPointName + "' not found.");
    // The six variables are made once, by the instance's first solved mate. Later mates on it
    // share them, so that all its constraints pull on one placement.
    if (!instance->placementDOFs) {
        // The solve turns and moves the instance from where it stands, keeping
        // its own rotation, scale and mirror.
        const Eigen::Vector3d t = instance->transform.col(3).head<3>();
        // The translation starts from the transform's last column and the angles from 0, which
        // together with the kept 3x3 part reproduces the present transform as the starting point.
        instance->placementDOFs =
            InstancePlacementDOFs{design_->variables().makeVarRef(t.x()),   design_->variables().makeVarRef(t.y()),
                                  design_->variables().makeVarRef(t.z()),   design_->variables().makeVarRef(0),
                                  design_->variables().makeVarRef(0),       design_->variables().makeVarRef(0),
                                  instance->transform.topLeftCorner<3, 3>()};
    }
    const InstancePlacementDOFs& dofs = *instance->placementDOFs;
    // The fixed 3x3 part is multiplied into the anchor beforehand, leaving only rotation and
    // translation to the solve. With a scale of 2, a local anchor (1,0,0) is passed as (2,0,0).
    InstanceMateConstraint::create(
        design_, dofs.tx, dofs.ty, dofs.tz, dofs.rx, dofs.ry, dofs.rz, dofs.linear * local->second, target);
    AppLogger::info(AppLogCategory::design, "Solved mate: '" + command.instanceName + "." + command.anchorName +
                                                "' → '" + command.targetPointName + "'.");
}

// The solved values live only in the design's variables until the last loop writes them back as
// transforms. Without any solved mate it returns before running the optimizer.
void CADScriptExecutor::solveAssemblyMates() {
    std::vector<std::shared_ptr<ComponentInstanceBody>> mated;
    for (const auto& instance : design_->bodies().componentInstances()) {
        if (instance->placementDOFs) mated.push_back(instance);
    }
    if (mated.empty()) return;
    // This replaces constraints, so it has to come before the optimizer runs.
    letAnchorTargetsMoveWithTheirInstances(mated);
    OptimizationSettings settings;
    settings.maxIterations = 200;
    settings.convergenceThreshold = 1e-8;
    const auto report = executor_->execution().optimizationService().optimize(settings, "solving assembly mates", true);
    AppLogger::info(AppLogCategory::design, "Solved " + std::to_string(mated.size()) +
                                                " mated instance(s): " + rawValue(report.termination) + " (err " +
                                                NumericFormatting::formatScientific(report.finalError, 2) + ").");
    // Running out of iterations is reported but is no failure: the placements reached so far are
    // still applied below.
    if (report.termination == LevenbergMarquardtSolver::TerminationReason::maxIterations) {
        const std::string warning = "Assembly mate solve did not converge (residual error " +
                                    NumericFormatting::general(report.finalError, 3) + " after " +
                                    std::to_string(report.iterations) +
                                    " iterations). Instance placements may not satisfy all mates.";
        AppLogger::warning(AppLogCategory::solver, warning);
        executor_->execution().recordSolverWarning(warning);
    }
    for (const auto& instance : mated) {
        const auto frame = componentFrames_.find(instance->componentName);
        // An instance whose component has no frame is skipped and keeps its transform, where
        // builtFrameOf would throw.
        if (frame == componentFrames_.end()) continue;
        const InstancePlacementDOFs& dofs = *instance->placementDOFs;
        const auto read = [this](VarRef ref) { return design_->variables().variableValue(ref).value_or(0); };
        const auto rotation =
            InstanceMateConstraint::eulerRotationAndDerivatives(read(dofs.rx), read(dofs.ry), read(dofs.rz));
        Eigen::Matrix4d matrix = Eigen::Matrix4d::Identity();
        // The solved rotation goes to the left of the kept part, matching the premultiplied
        // anchors given to the constraints. In the other order, a non-uniform scale would put the
        // anchors somewhere other than where the solve placed them.
        matrix.topLeftCorner<3, 3>() = rotation.r * dofs.linear;
        matrix.col(3).head<3>() = Eigen::Vector3d(read(dofs.tx), read(dofs.ty), read(dofs.tz));
        reapplyInstanceTransform(*instance, *frame->second, matrix);
    }
}

// A solved mate onto an anchor of an instance that the solve moves as well
// would meet the anchor where it stood before the solve: such a mate becomes
// one over both instances' placements.
void CADScriptExecutor::letAnchorTargetsMoveWithTheirInstances(
    const std::vector<std::shared_ptr<ComponentInstanceBody>>& mated) {
    // Anchors are keyed by the address of their point. The addresses hold throughout, since the
    // instances' anchors are cleared only when the transforms are reapplied after the solve.
    std::map<const Point3D*, InstanceMateConstraint::MovingTarget> movingAnchors;
    for (const auto& instance : mated) {
        const InstancePlacementDOFs& dofs = *instance->placementDOFs;
        for (const auto& [anchorName, point] : instance->anchors) {
            const auto local = instance->anchorLocals.find(anchorName);
            if (local == instance->anchorLocals.end()) continue;
            movingAnchors[point.get()] = {
                dofs.tx, dofs.ty, dofs.tz, dofs.rx, dofs.ry, dofs.rz, dofs.linear * local->second};
        }
    }
    for (const auto& constraint : design_->constraints()) {
        const auto mate = constraintAs<InstanceMateConstraint>(constraint);
        // A mate that already has a moving target covers both placements and must not be replaced
        // again.
        if (!mate || mate->movingTarget) continue;
        const auto moving = movingAnchors.find(mate->target.get());
        // A target that is no anchor of a mated instance stays put during the solve, so its mate
        // is left as it is.
        if (moving == movingAnchors.end()) continue;
        design_->removeConstraint(mate);
        // The replacement keeps the first instance's variables and local anchor, and adds the
        // target instance's placement, so either side can give way.
        InstanceMateConstraint::create(design_, mate->refTx, mate->refTy, mate->refTz, mate->refRx, mate->refRy,
                                       mate->refRz, mate->local, mate->target, moving->second);
    }
}

// Expects the complete new transform, not a change to the old one. Parts and anchors are made
// afresh from the component's frame, so they agree with the matrix.
void CADScriptExecutor::reapplyInstanceTransform(ComponentInstanceBody& body, const ComponentFrame& frame,
                                                 const Eigen::Matrix4d& matrix) {
    // The cast is unchecked and relies on the id belonging to a component instance. The old
    // anchors are freed before the body's own map is emptied.
    const auto shared = std::static_pointer_cast<ComponentInstanceBody>(design_->bodies().findBody(body.id()));
    if (shared) design_->bodies().freeInstanceAnchors(shared);
    body.anchors.clear();
    body.transform = matrix;
    body.parts = buildInstanceParts(frame, body.name(), matrix, body.specs, body.shouldExport());
    resolveInstanceAnchors(frame, body.name(), body, design_, *executor_);
}

}  // namespace brenmoor
