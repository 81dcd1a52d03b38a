/*
 * Carries out the sketch commands that define planes and scalar variables, switch the current
 * sketch and move dimension labels. Planes and variables are taken from or made in the design that
 * the execution hands out, then filed in the context under the command's name. The two sketch
 * commands work on the sketch model instead, and skip that work when there is none.
 */
#include <mutex>

#include "Commands/CADCommandError.hpp"
#include "Commands/CommandSketchContent.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Commands/SketchElementCommands.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Vector3D.hpp"

namespace brenmoor {

// ---- Planes and variables --------------------------------------------------

void SketchElementCommands::executePlane(const std::string& name, const PlaneType& type) {
    const auto design = execution_.requireDesign();
    std::shared_ptr<Plane3D> plane;
    // A standard plane is picked from the reference system's list by position, so that list must
    // hold xy, yz and zx in this order. The design's own plane is shared, not copied: two names
    // given to xy refer to one object.
    switch (type.kind) {
        case PlaneType::Kind::xy: plane = design->referenceSystem().list().at(0); break;
        case PlaneType::Kind::yz: plane = design->referenceSystem().list().at(1); break;
        case PlaneType::Kind::zx: plane = design->referenceSystem().list().at(2); break;
        case PlaneType::Kind::custom: {
            const auto origin = context_.variable<Point3D>(type.origin);
            const auto normal = context_.variable<Vector3D>(type.normal);
            // Either reference missing stops the command here, before a plane is made or the name
            // is set.
            if (!origin || !normal) {
                throw CADCommandError::invalidReference("Origin or normal not found for custom plane");
            }
            std::lock_guard lock(design->stateLock());
            plane = Plane3D::create(design, origin, normal);
            break;
        }
    }
    context_.setSymbol(name, CADSymbolValue(plane));
}

void SketchElementCommands::executeScalarVariable(const std::string& name, std::optional<double> initialValue,
                                                  bool isFixed, bool isDriving) {
    const auto design = execution_.requireDesign();
    // Checked before makeVarRef, so a refused command leaves no variable behind in the design.
    if (isFixed && isDriving) {
        throw CADCommandError::executionFailed(
            "variable '" + name +
            "' cannot be both fixed and driving: a driving variable is already pinned during solves but stays "
            "editable");
    }
    const VarRef ref = design->variables().makeVarRef(initialValue.value_or(0.0));
    {
        std::lock_guard lock(design->stateLock());
        if (isFixed) {
            design->variables().fixVar(ref);
        } else if (isDriving) {
            design->variables().markVarDriving(ref);
        }
    }
    context_.setScalarVariable(name, ref);
}

// ---- Sketch selection and view state ----------------------------------------

void SketchElementCommands::executeWithSketch(const std::string& planeName) {
    // The name is kept even when no sketch has it: the context's current
    // plane reads it too.
    context_.setCurrentSketch(planeName);
    const auto model = execution_.sketchModel();
    if (!model) return;
    const int target = execution_.currentSketchIndex(*model);
    const int current = model->currentSketchIndex();
    // Naming the sketch that is already current costs no snapshot and no restore.
    if (target == current) return;
    // The sketch being left is saved before the other is restored. Going from index 0 to 2 saves
    // 0, then restores 2; the other way round, the snapshot for 0 would be taken after the switch.
    model->saveSketchSnapshot(current);
    model->restoreSketchWithoutAreaDetection(target);
}

void SketchElementCommands::executeLabelOffset(const std::string& key, double dx, double dy) {
    // Offsets place dimension labels in a sketch view; a headless run has none.
    if (const auto model = execution_.sketchModel()) model->content().setDimensionLabelOffset(Size2{dx, dy}, key);
}

}  // namespace brenmoor
