/*
 * Runs one parsed command at a time against a design: a pending constraint solve is settled first
 * when the command needs solved geometry, the command is announced to the shared execution
 * context, and dispatch passes its fields to the handler for its kind. Both execute and
 * beginInBackground go through runAsCommand, so the thread check and the attribution of errors are
 * the same for a whole command and for the two halves of a split one. The handlers work on one
 * execution context, which also holds the deferred solve between commands.
 */
#include "Commands/CADCommandExecutor.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "Commands/CADCommandError.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Design/Design.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor {

CADCommandExecutor::CADCommandExecutor(const std::shared_ptr<Design>& design,
                                       std::weak_ptr<CommandSketchModel> sketchModel)
    : execution_(design, std::move(sketchModel)) {}

CADCommandExecutor::~CADCommandExecutor() = default;

void CADCommandExecutor::execute(const CADCommand& command) {
    // Settled outside runAsCommand, before this command begins, so that a failing solve is
    // reported at the line of the constraint that left it pending and not at this one's.
    if (execution_.hasDeferredSolve() && !runsBeforePendingSolve(command)) settleDeferredSolve();
    runAsCommand(command, [this, &command] {
        // The first constraint command of a batch measures the design as it
        // stands (what came since the last solve holds: plain geometry
        // only), so that the batch's solve takes only the groups its
        // constraints join, as each command's own solve would. Groups left
        // unmet stay for the body or the convergence that asks for them.
        const auto design = context().design();
        // Applies to the first deferred constraint only: once a solve is pending, the design
        // already holds unsolved constraints and can no longer serve as the measured starting
        // point. With unsettled groups present the step is skipped too, since they are left for a
        // later solve.
        if (execution_.defersConstraintSolves() && !execution_.hasDeferredSolve() &&
            command.kind() == CADCommand::Case::constraint && design && !design->hasUnsettledGroups()) {
            execution_.optimizeConstraintsOrThrow(
                *design, "applying constraint " + command.as<CADCommand::Constraint>().type, SolveScope::changedGroups);
        }
        // Solved inside the command's own scope, so a failure here carries the body command's
        // line; it has to precede dispatch, which builds the body from the solved geometry.
        if (buildsBody(command.kind())) execution_.solveUnsettledGroups();
        dispatch(command);
    });
}

// Splits a sampled section or projection into work for another thread and a finish for the main
// thread. The preparation runs at once under runAsCommand, so its errors are thrown from this
// call, while those of the work wait for the finish.
std::optional<CommandBackgroundPart> CADCommandExecutor::beginInBackground(const CADCommand& command) {
    if (execution_.hasDeferredSolve() && !runsBeforePendingSolve(command)) settleDeferredSolve();
    std::optional<CommandBackgroundPart> part;
    runAsCommand(command, [&] {
        using C = CADCommand;
        // A plain section has no depth samples, hence the nullopt; the last argument is false for
        // a section and true for a projection, and is what tells the two apart in the shared call.
        if (command.kind() == C::Case::section) {
            const auto& s = command.as<C::Section>();
            part = sections_.beginSampledSection(s.name, s.bodyName, s.planeName, s.resolution, std::nullopt, false);
        } else if (command.kind() == C::Case::project) {
            const auto& p = command.as<C::Project>();
            part = sections_.beginSampledSection(p.name, p.bodyName, p.planeName, p.resolution, p.depthSamples, true);
        }
    });
    // Still empty after any other kind of command, which has then changed nothing through a
    // handler; the caller runs such a command through execute.
    if (!part) return std::nullopt;
    // The worker's failure surfaces in the finishing half, with the command's line.
    auto failure = std::make_shared<std::exception_ptr>();
    CommandBackgroundPart wrapped;
    // Both lambdas hold the same exception slot through the shared pointer; an exception_ptr
    // captured by value would be copied, and the finish would not see what the work stored. The
    // slot has no lock, so finish may run only after work has returned.
    wrapped.work = [work = std::move(part->work), failure](const std::atomic<bool>& stopped) {
        try {
            work(stopped);
        } catch (...) {
            *failure = std::current_exception();
        }
    };
    // The command is captured by value because the finish runs after this call has returned, when
    // the caller's reference may be gone. The executor itself is captured as a bare pointer and
    // must outlive the finish. Going through runAsCommand again announces the command anew and
    // repeats the thread check.
    wrapped.finish = [this, command, finish = std::move(part->finish), failure] {
        runAsCommand(command, [&] {
            // Rethrown inside the body, so that attributeErrorsTo adds the line as for any other
            // failure; the handler's finish is then skipped.
            if (*failure) std::rethrow_exception(*failure);
            finish();
        });
    };
    return wrapped;
}

// Checks the thread, then announces the command, then runs the body. The announcement must come
// first because handlers read the current line and produced name from the execution context.
void CADCommandExecutor::runAsCommand(const CADCommand& command, const std::function<void()>& body) {
    if (!MainQueue::isMainThread()) {
        auto error = CADCommandError::executionFailed("Command executor used off the main thread");
        // This error is thrown before attributeErrorsTo is entered, so it has to be given its line
        // by hand.
        error.setScriptLine(command.scriptLine());
        throw error;
    }
    execution_.beginCommand(command.scriptLine(), command.producedName());
    attributeErrorsTo(command.scriptLine(), body);
}

void CADCommandExecutor::attributeErrorsTo(std::optional<std::int64_t> line, const std::function<void()>& body) {
    try {
        body();
    } catch (BrenmoorError& error) {
        // An unknown line leaves alone one the error may already carry; a known line replaces it.
        if (line) error.setScriptLine(line);
        // A bare throw passes on the same object with its derived class and the line just set.
        // Writing "throw error" would copy only the BrenmoorError part and lose the kind of a
        // CADCommandError.
        throw;
    } catch (const std::exception& error) {
        // Only the text of a foreign exception survives; its class is replaced by executionFailed.
        // Something thrown that is not a std::exception passes through both handlers unchanged.
        auto failure = CADCommandError::executionFailed(error.what());
        failure.setScriptLine(line);
        throw failure;
    }
}

// Answers true for commands that can join the batch without a solve. A wrong true lets a command
// read positions that the pending constraints have yet to move; a wrong false only costs an extra
// solve.
bool CADCommandExecutor::runsBeforePendingSolve(const CADCommand& command) {
    using K = CADCommand::Case;
    switch (command.kind()) {
        case K::point3D:
        case K::point2D:
        case K::line3D:
        case K::line2D:
        case K::circle3D:
        case K::circle2D:
        case K::ellipse3D:
        case K::ellipse2D:
        case K::withSketch: return true;
        case K::constraint: {
            // A tangent takes its side (or its touching point's first guess)
            // from the geometry as it stands when made.
            const auto metadata =
                ConstraintRegistry::shared().constraintMetadata(command.as<CADCommand::Constraint>().type);
            // The search is case-sensitive and runs on the registry's type, not on the script's
            // spelling. In a type such as "LineTangent" it finds index 4, so the answer is false
            // and the pending solve runs first. A type the registry does not know answers true and
            // forces no solve here.
            return !metadata || metadata->type.find("Tangent") == std::string::npos;
        }
        // Everything from here on ends the batch, even a comment or a label offset: a comment
        // between two constraints makes the first one solve before the second is recorded.
        case K::circleTangentPoint:
        case K::ellipseTangentPoint:
        case K::spline2D:
        case K::arc2D:
        case K::plane:
        case K::scalarVariable:
        case K::mergePoints:
        case K::updateObjects:
        case K::labelOffset:
        case K::extrude:
        case K::revolve:
        case K::loft:
        case K::multiLoft:
        case K::boolean:
        case K::offset:
        case K::transformBody:
        case K::setExport:
        case K::setColor:
        case K::setCellSize:
        case K::deleteBody:
        case K::componentBegin:
        case K::componentExport:
        case K::componentExportPoint:
        case K::instance:
        case K::mateCoincident:
        case K::mateAlign:
        case K::mate:
        case K::createSketchPlane:
        case K::section:
        case K::project:
        case K::projectPoint:
        case K::trim:
        case K::fillet:
        case K::mirror:
        case K::comment:
        case K::ensureConvergence:
        case K::componentEnd: return false;
    }
    std::abort();  // every enumerator returns above
}

void CADCommandExecutor::setDefersConstraintSolves(bool defers) {
    // Settled while deferral is still on; if the solve throws, the switch below is not reached and
    // the setting stays as it was.
    if (!defers) settleDeferredSolve();
    execution_.setDefersConstraintSolves(defers);
}

void CADCommandExecutor::settleDeferredSolve() {
    auto& deferred = execution_.deferredSolve();
    if (!deferred) return;
    // The pending solve is taken out before it runs, so a solve that throws is not tried again by
    // the next command. The reset is needed because an optional whose value was moved from still
    // counts as holding one.
    const CommandExecutionContext::DeferredSolve pending = std::move(*deferred);
    deferred.reset();
    const auto saved = execution_.commandLine();
    execution_.setCommandLine(pending.line);
    const struct Restore {
        CommandExecutionContext& execution;
        std::optional<std::int64_t> saved;
        ~Restore() { execution.setCommandLine(saved); }
    } restore{execution_, saved};
    // Calls attributeErrorsTo directly and not runAsCommand, since no new command begins:
    // beginCommand must not be told of the constraint a second time.
    attributeErrorsTo(pending.line, [&] { constraints_.solveAppliedConstraints(pending.type); });
}

bool CADCommandExecutor::buildsBody(CADCommand::Case kind) {
    using K = CADCommand::Case;
    // Unlike the switches over the command kinds, this list gives no hint at compile time when a
    // kind is missing. A new kind that builds a body must be added here, or it would be built from
    // groups still left unmet.
    constexpr K bodies[] = {
        K::extrude, K::revolve, K::loft, K::multiLoft, K::boolean, K::transformBody, K::offset, K::instance};
    return std::find(std::begin(bodies), std::end(bodies), kind) != std::end(bodies);
}

// The script's method of the commands that make one sketch element.
std::optional<std::string_view> CADCommandExecutor::elementCallMethod(CADCommand::Case kind) {
    using K = CADCommand::Case;
    // The names are literals in static storage, so the returned views stay valid after the call.
    // The 3D elements are absent and therefore not counted as element calls.
    static constexpr std::pair<K, std::string_view> methods[] = {{K::point2D, "point2d"},
                                                                 {K::line2D, "line2d"},
                                                                 {K::circle2D, "circle2d"},
                                                                 {K::ellipse2D, "ellipse2d"},
                                                                 {K::arc2D, "arc2d"},
                                                                 {K::spline2D, "spline2d"},
                                                                 {K::circleTangentPoint, "circletangentline"},
                                                                 {K::ellipseTangentPoint, "ellipsetangentline"}};
    for (const auto& [each, method] : methods) {
        if (each == kind) return method;
    }
    return std::nullopt;
}

// Every command case is listed below: a new case fails to compile until it
// is handled here.
void CADCommandExecutor::dispatch(const CADCommand& command) {
    using C = CADCommand;
    // Counted here, once per executed call: its place among the line's calls
    // of its method finds the call in the script's text.
    if (const auto method = elementCallMethod(command.kind())) execution_.beginElementCall(*method);
    // Each handled case returns straight out of the switch or throws, so a call placed after it
    // would not be reached; the destructor covers both ways out. It also runs for kinds that began
    // no element call, which endElementCall must accept.
    const struct Done {
        CommandExecutionContext& execution;
        ~Done() { execution.endElementCall(); }
    } done{execution_};
    switch (command.kind()) {
        case C::Case::point3D: {
            const auto& p = command.as<C::Point3D>();
            return sketchElements_.executePoint3D(p.name, p.x, p.y, p.z);
        }
        case C::Case::point2D: {
            const auto& p = command.as<C::Point2D>();
            return sketchElements_.executePoint2D(p.name, p.x, p.y);
        }
        case C::Case::line3D: {
            const auto& l = command.as<C::Line3D>();
            return sketchElements_.executeLine3D(l.name, l.p1, l.p2);
        }
        case C::Case::line2D: {
            const auto& l = command.as<C::Line2D>();
            return sketchElements_.executeLine2D(l.name, l.p1, l.p2, l.isConstruction);
        }
        case C::Case::circleTangentPoint: {
            const auto& t = command.as<C::CircleTangentPoint>();
            return sketchElements_.executeCircleTangentPoint(t.name, t.circle, t.line, t.anchor);
        }
        case C::Case::ellipseTangentPoint: {
            const auto& t = command.as<C::EllipseTangentPoint>();
            return sketchElements_.executeEllipseTangentPoint(t.name, t.ellipse, t.line, t.anchor);
        }
        case C::Case::circle3D: {
            const auto& c = command.as<C::Circle3D>();
            return sketchElements_.executeCircle3D(c.name, c.center, c.radius);
        }
        case C::Case::circle2D: {
            const auto& c = command.as<C::Circle2D>();
            return sketchElements_.executeCircle2D(c.name, c.center, c.radius, c.isConstruction);
        }
        case C::Case::ellipse3D: {
            const auto& e = command.as<C::Ellipse3D>();
            return sketchElements_.executeEllipse3D(e.name, e.focus1, e.focus2, e.point);
        }
        case C::Case::ellipse2D: {
            const auto& e = command.as<C::Ellipse2D>();
            return sketchElements_.executeEllipse2D(e.name, e.focus1, e.focus2, e.point, e.isConstruction);
        }
        case C::Case::spline2D: {
            const auto& s = command.as<C::Spline2D>();
            return sketchElements_.executeSpline2D(s.name, s.points, s.closed, s.isConstruction);
        }
        case C::Case::arc2D: {
            const auto& a = command.as<C::Arc2D>();
            return sketchElements_.executeArc2D(
                a.name, a.center, a.startPoint, a.endPoint, a.clockwise, a.isConstruction);
        }
        case C::Case::plane: {
            const auto& p = command.as<C::Plane>();
            return sketchElements_.executePlane(p.name, p.type);
        }
        case C::Case::setExport: {
            const auto& e = command.as<C::SetExport>();
            return bodies_.executeSetExport(e.bodyName, e.value);
        }
        case C::Case::setColor: {
            const auto& c = command.as<C::SetColor>();
            return bodies_.executeSetColor(c.bodyName, c.color, c.finish);
        }
        case C::Case::setCellSize: {
            const auto& c = command.as<C::SetCellSize>();
            return bodies_.executeSetCellSize(c.bodyName, c.cellSize);
        }
        case C::Case::deleteBody: return bodies_.executeDeleteBody(command.as<C::DeleteBody>().bodyName);
        case C::Case::createSketchPlane: {
            const auto& p = command.as<C::CreateSketchPlane>();
            return sketchEdits_.executeCreateSketchPlane(p.name, p.point1, p.point2, p.point3);
        }
        case C::Case::withSketch: return sketchElements_.executeWithSketch(command.as<C::WithSketch>().planeName);
        case C::Case::scalarVariable: {
            const auto& v = command.as<C::ScalarVariable>();
            return sketchElements_.executeScalarVariable(v.name, v.initialValue, v.isFixed, v.isDriving);
        }
        case C::Case::constraint: {
            const auto& c = command.as<C::Constraint>();
            return constraints_.executeConstraint(c.type, c.parameters);
        }
        case C::Case::updateObjects: return constraints_.executeUpdateObjects(command.as<C::UpdateObjects>().changes);
        case C::Case::labelOffset: {
            const auto& offset = command.as<C::LabelOffset>();
            return sketchElements_.executeLabelOffset(offset.key, offset.dx, offset.dy);
        }
        // Nothing to apply, but the command has still been announced and any pending solve settled
        // by the time control gets here.
        case C::Case::comment: return;
        case C::Case::ensureConvergence: return constraints_.executeEnsureConvergence();
        case C::Case::extrude: return bodies_.executeExtrude(command.as<C::Extrude>());
        case C::Case::revolve: return bodies_.executeRevolve(command.as<C::Revolve>());
        case C::Case::loft: return bodies_.executeLoft(command.as<C::Loft>());
        case C::Case::multiLoft: return bodies_.executeMultiLoft(command.as<C::MultiLoft>());
        case C::Case::boolean: {
            const auto& b = command.as<C::Boolean>();
            return bodies_.executeBooleanOp(
                b.name, b.operation, b.bodyNames, b.quality, b.exportBody, b.blendMode, b.blendRadius);
        }
        case C::Case::offset: {
            const auto& o = command.as<C::Offset>();
            return bodies_.executeOffset(o.name, o.bodyName, o.distance);
        }
        case C::Case::transformBody: {
            const auto& t = command.as<C::TransformBody>();
            return bodies_.executeTransform(t.name, t.sourceBodyName, t.spec, t.quality, t.exportBody);
        }
        case C::Case::componentBegin:
        case C::Case::componentExport:
        case C::Case::componentExportPoint:
        case C::Case::instance:
        case C::Case::mateCoincident:
        case C::Case::mateAlign:
        case C::Case::mate:
        case C::Case::componentEnd:
            // Thrown within runAsCommand, so the message reaches the user with the command's line.
            // These kinds need the caller to pick a frame first, which a single executor cannot
            // do.
            throw CADCommandError::executionFailed(
                "Component command must be handled by the script-executor frame router");
        // The undivided way for a section, and for the projection below: the whole cut is done
        // within this call, whereas beginInBackground prepares only the sampled variant.
        case C::Case::section: {
            const auto& s = command.as<C::Section>();
            return sections_.executeSection(s.name, s.bodyName, s.planeName, s.resolution);
        }
        case C::Case::project: {
            const auto& p = command.as<C::Project>();
            return sections_.executeProject(p.name, p.bodyName, p.planeName, p.resolution, p.depthSamples);
        }
        case C::Case::projectPoint: {
            const auto& p = command.as<C::ProjectPoint>();
            return sections_.executeProjectPoint(p.name, p.pointName, p.planeName);
        }
        // This edit and the trim, fillet and mirror below work on solved positions, because
        // runsBeforePendingSolve answers false for them and execute has settled the batch before.
        case C::Case::mergePoints: {
            const auto& m = command.as<C::MergePoints>();
            return sketchEdits_.executeMergePoints(m.sourcePoint, m.targetPoint);
        }
        case C::Case::trim: {
            const auto& t = command.as<C::Trim>();
            return sketchEdits_.executeTrim(t.elementName, t.nearPoint);
        }
        case C::Case::fillet: {
            const auto& f = command.as<C::Fillet>();
            return sketchEdits_.executeFillet(f.name, f.line1, f.line2, f.radius);
        }
        case C::Case::mirror: {
            const auto& m = command.as<C::Mirror>();
            return sketchEdits_.executeMirror(m.elements, m.symmetryLine);
        }
    }
}

}  // namespace brenmoor
