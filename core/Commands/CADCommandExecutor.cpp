#include "Commands/CADCommandExecutor.hpp"

#include <algorithm>
#include <iterator>

#include "Commands/CADCommandError.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Commands/CommandSketchPlanes.hpp"
#include "Commands/CommandSketchSync.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/OptimizationService.hpp"
#include "Design/SketchDiagnosticsService.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/AsciiText.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

CADCommandExecutor::CADCommandExecutor(const std::shared_ptr<Design>& design,
                                       std::weak_ptr<CommandSketchModel> sketchModel)
    : context_(design), optimizationService_(OptimizationService::create(design)),
      sketchModel_(std::move(sketchModel)) {}

CADCommandExecutor::~CADCommandExecutor() = default;

void CADCommandExecutor::execute(const CADCommand& command) {
    if (deferredSolve_ && !runsBeforePendingSolve(command)) settleDeferredSolve();
    runAsCommand(command, [this, &command] {
        // The first constraint command of a batch measures the design as it
        // stands (what came since the last solve holds: plain geometry
        // only), so that the batch's solve takes only the groups its
        // constraints join, as each command's own solve would. Groups left
        // unmet stay for the body or the convergence that asks for them.
        const auto design = context_.design();
        if (defersConstraintSolves_ && !deferredSolve_ && command.kind() == CADCommand::Case::constraint && design &&
            !design->hasUnsettledGroups()) {
            optimizeConstraintsOrThrow(
                *design, "applying constraint " + command.as<CADCommand::Constraint>().type, SolveScope::changedGroups);
        }
        if (buildsBody(command.kind())) solveUnsettledGroups();
        dispatch(command);
    });
}

std::optional<CADCommandExecutor::BackgroundPart> CADCommandExecutor::beginInBackground(const CADCommand& command) {
    if (deferredSolve_ && !runsBeforePendingSolve(command)) settleDeferredSolve();
    std::optional<BackgroundPart> part;
    runAsCommand(command, [&] {
        using C = CADCommand;
        if (command.kind() == C::Case::section) {
            const auto& s = command.as<C::Section>();
            part = beginSampledSection(s.name, s.bodyName, s.planeName, s.resolution, std::nullopt, false);
        } else if (command.kind() == C::Case::project) {
            const auto& p = command.as<C::Project>();
            part = beginSampledSection(p.name, p.bodyName, p.planeName, p.resolution, p.depthSamples, true);
        }
    });
    if (!part) return std::nullopt;
    // The worker's failure surfaces in the finishing half, with the command's line.
    auto failure = std::make_shared<std::exception_ptr>();
    BackgroundPart wrapped;
    wrapped.work = [work = std::move(part->work), failure](const std::atomic<bool>& stopped) {
        try {
            work(stopped);
        } catch (...) {
            *failure = std::current_exception();
        }
    };
    wrapped.finish = [this, command, finish = std::move(part->finish), failure] {
        runAsCommand(command, [&] {
            if (*failure) std::rethrow_exception(*failure);
            finish();
        });
    };
    return wrapped;
}

void CADCommandExecutor::runAsCommand(const CADCommand& command, const std::function<void()>& body) {
    if (!MainQueue::isMainThread()) {
        auto error = CADCommandError::executionFailed("Command executor used off the main thread");
        error.setScriptLine(command.scriptLine());
        throw error;
    }
    commandLine_ = command.scriptLine();
    if (commandLine_) {
        if (auto produced = command.producedName()) producedLines_[*produced] = *commandLine_;
    }
    attributeErrorsTo(command.scriptLine(), body);
}

void CADCommandExecutor::attributeErrorsTo(std::optional<std::int64_t> line, const std::function<void()>& body) {
    try {
        body();
    } catch (BrenmoorError& error) {
        if (line) error.setScriptLine(line);
        throw;
    } catch (const std::exception& error) {
        auto failure = CADCommandError::executionFailed(error.what());
        failure.setScriptLine(line);
        throw failure;
    }
}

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
            return !metadata || metadata->type.find("Tangent") == std::string::npos;
        }
        default: return false;
    }
}

void CADCommandExecutor::setDefersConstraintSolves(bool defers) {
    if (!defers) settleDeferredSolve();
    defersConstraintSolves_ = defers;
}

void CADCommandExecutor::settleDeferredSolve() {
    if (!deferredSolve_) return;
    const DeferredSolve pending = std::move(*deferredSolve_);
    deferredSolve_.reset();
    const auto saved = std::exchange(commandLine_, pending.line);
    const struct Restore {
        std::optional<std::int64_t>& line;
        std::optional<std::int64_t> saved;
        ~Restore() { line = saved; }
    } restore{commandLine_, saved};
    attributeErrorsTo(pending.line, [&] { solveAppliedConstraints(pending.type); });
}

bool CADCommandExecutor::buildsBody(CADCommand::Case kind) {
    using K = CADCommand::Case;
    constexpr K bodies[] = {
        K::extrude, K::revolve, K::loft, K::multiLoft, K::boolean, K::transformBody, K::offset, K::instance};
    return std::find(std::begin(bodies), std::end(bodies), kind) != std::end(bodies);
}

void CADCommandExecutor::solveUnsettledGroups() {
    const auto design = context_.design();
    if (!design || !design->hasUnsettledGroups()) return;
    const auto report = optimizeConstraintsOrThrow(*design, "building a body");
    if (const auto model = sketchModel(); model && report.iterations > 0) model->sync().syncAllSketches3Dto2D();
}

// The script's method of the commands that make one sketch element.
std::optional<std::string_view> CADCommandExecutor::elementCallMethod(CADCommand::Case kind) {
    using K = CADCommand::Case;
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
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
void CADCommandExecutor::dispatch(const CADCommand& command) {
    using C = CADCommand;
    // Counted here, once per executed call: its place among the line's calls
    // of its method finds the call in the script's text.
    if (const auto method = elementCallMethod(command.kind()); method && commandLine_) {
        elementOrigin_ = ScriptOrigin{*commandLine_, *method, elementCallsPerLine_[{*commandLine_, *method}]++};
    }
    const struct Done {
        std::optional<ScriptOrigin>& origin;
        ~Done() { origin.reset(); }
    } done{elementOrigin_};
    switch (command.kind()) {
        case C::Case::point3D: {
            const auto& p = command.as<C::Point3D>();
            return executePoint3D(p.name, p.x, p.y, p.z);
        }
        case C::Case::point2D: {
            const auto& p = command.as<C::Point2D>();
            return executePoint2D(p.name, p.x, p.y);
        }
        case C::Case::line3D: {
            const auto& l = command.as<C::Line3D>();
            return executeLine3D(l.name, l.p1, l.p2);
        }
        case C::Case::line2D: {
            const auto& l = command.as<C::Line2D>();
            return executeLine2D(l.name, l.p1, l.p2, l.isConstruction);
        }
        case C::Case::circleTangentPoint: {
            const auto& t = command.as<C::CircleTangentPoint>();
            return executeCircleTangentPoint(t.name, t.circle, t.line, t.anchor);
        }
        case C::Case::ellipseTangentPoint: {
            const auto& t = command.as<C::EllipseTangentPoint>();
            return executeEllipseTangentPoint(t.name, t.ellipse, t.line, t.anchor);
        }
        case C::Case::circle3D: {
            const auto& c = command.as<C::Circle3D>();
            return executeCircle3D(c.name, c.center, c.radius);
        }
        case C::Case::circle2D: {
            const auto& c = command.as<C::Circle2D>();
            return executeCircle2D(c.name, c.center, c.radius, c.isConstruction);
        }
        case C::Case::ellipse3D: {
            const auto& e = command.as<C::Ellipse3D>();
            return executeEllipse3D(e.name, e.focus1, e.focus2, e.point);
        }
        case C::Case::ellipse2D: {
            const auto& e = command.as<C::Ellipse2D>();
            return executeEllipse2D(e.name, e.focus1, e.focus2, e.point, e.isConstruction);
        }
        case C::Case::spline2D: {
            const auto& s = command.as<C::Spline2D>();
            return executeSpline2D(s.name, s.points, s.closed, s.isConstruction);
        }
        case C::Case::arc2D: {
            const auto& a = command.as<C::Arc2D>();
            return executeArc2D(a.name, a.center, a.startPoint, a.endPoint, a.clockwise, a.isConstruction);
        }
        case C::Case::plane: {
            const auto& p = command.as<C::Plane>();
            return executePlane(p.name, p.type);
        }
        case C::Case::setExport: {
            const auto& e = command.as<C::SetExport>();
            return executeSetExport(e.bodyName, e.value);
        }
        case C::Case::setColor: {
            const auto& c = command.as<C::SetColor>();
            return executeSetColor(c.bodyName, c.color, c.finish);
        }
        case C::Case::setCellSize: {
            const auto& c = command.as<C::SetCellSize>();
            return executeSetCellSize(c.bodyName, c.cellSize);
        }
        case C::Case::deleteBody: return executeDeleteBody(command.as<C::DeleteBody>().bodyName);
        case C::Case::createSketchPlane: {
            const auto& p = command.as<C::CreateSketchPlane>();
            return executeCreateSketchPlane(p.name, p.point1, p.point2, p.point3);
        }
        case C::Case::withSketch: return executeWithSketch(command.as<C::WithSketch>().planeName);
        case C::Case::scalarVariable: {
            const auto& v = command.as<C::ScalarVariable>();
            return executeScalarVariable(v.name, v.initialValue, v.isFixed, v.isDriving);
        }
        case C::Case::constraint: {
            const auto& c = command.as<C::Constraint>();
            return executeConstraint(c.type, c.parameters);
        }
        case C::Case::updateObjects: return executeUpdateObjects(command.as<C::UpdateObjects>().changes);
        case C::Case::labelOffset: {
            const auto& offset = command.as<C::LabelOffset>();
            return executeLabelOffset(offset.key, offset.dx, offset.dy);
        }
        case C::Case::comment: return;
        case C::Case::ensureConvergence: return executeEnsureConvergence();
        case C::Case::extrude: return executeExtrude(command.as<C::Extrude>());
        case C::Case::revolve: return executeRevolve(command.as<C::Revolve>());
        case C::Case::loft: return executeLoft(command.as<C::Loft>());
        case C::Case::multiLoft: return executeMultiLoft(command.as<C::MultiLoft>());
        case C::Case::boolean: {
            const auto& b = command.as<C::Boolean>();
            return executeBooleanOp(
                b.name, b.operation, b.bodyNames, b.quality, b.exportBody, b.blendMode, b.blendRadius);
        }
        case C::Case::offset: {
            const auto& o = command.as<C::Offset>();
            return executeOffset(o.name, o.bodyName, o.distance);
        }
        case C::Case::transformBody: {
            const auto& t = command.as<C::TransformBody>();
            return executeTransform(t.name, t.sourceBodyName, t.spec, t.quality, t.exportBody);
        }
        case C::Case::componentBegin:
        case C::Case::componentExport:
        case C::Case::componentExportPoint:
        case C::Case::instance:
        case C::Case::mateCoincident:
        case C::Case::mateAlign:
        case C::Case::mate:
        case C::Case::componentEnd:
            throw CADCommandError::executionFailed(
                "Component command must be handled by the script-executor frame router");
        case C::Case::section: {
            const auto& s = command.as<C::Section>();
            return executeSection(s.name, s.bodyName, s.planeName, s.resolution);
        }
        case C::Case::project: {
            const auto& p = command.as<C::Project>();
            return executeProject(p.name, p.bodyName, p.planeName, p.resolution, p.depthSamples);
        }
        case C::Case::projectPoint: {
            const auto& p = command.as<C::ProjectPoint>();
            return executeProjectPoint(p.name, p.pointName, p.planeName);
        }
        case C::Case::mergePoints: {
            const auto& m = command.as<C::MergePoints>();
            return executeMergePoints(m.sourcePoint, m.targetPoint);
        }
        case C::Case::trim: {
            const auto& t = command.as<C::Trim>();
            return executeTrim(t.elementName, t.nearPoint);
        }
        case C::Case::fillet: {
            const auto& f = command.as<C::Fillet>();
            return executeFillet(f.name, f.line1, f.line2, f.radius);
        }
        case C::Case::mirror: {
            const auto& m = command.as<C::Mirror>();
            return executeMirror(m.elements, m.symmetryLine);
        }
    }
}
#pragma GCC diagnostic pop

std::shared_ptr<Design> CADCommandExecutor::requireDesign() const {
    auto design = context_.design();
    if (!design) throw CADCommandError::noDesign();
    return design;
}

namespace {

// The three standard planes come first in the design's plane names; the rest are the sketch planes
// a script made, which the message lists so that a misspelt name can be put right.
std::string unknownPlaneMessage(const std::string& name, const std::vector<std::string>& planeNames) {
    constexpr std::size_t standardPlaneCount = 3;
    std::string sketchPlanes;
    for (std::size_t i = standardPlaneCount; i < planeNames.size(); ++i) {
        sketchPlanes += (sketchPlanes.empty() ? "" : ", ") + planeNames[i];
    }
    if (sketchPlanes.empty())
        return "Unknown plane: " + name + " (planes are xy, yz and zx; there are no sketch planes)";
    return "Unknown plane: " + name + " (planes are xy, yz, zx and the sketch planes: " + sketchPlanes + ")";
}

}  // namespace

std::pair<int, std::shared_ptr<Plane3D>> CADCommandExecutor::resolvePlane(const std::string& name,
                                                                          const Design& design) {
    const std::string wanted = AsciiText::lowercased(name);
    int index = -1;
    if (wanted == "xy") {
        index = 0;
    } else if (wanted == "yz") {
        index = 1;
    } else if (wanted == "zx") {
        index = 2;
    } else {
        const auto& names = design.referenceSystem().names();
        const auto found = std::find_if(names.begin(), names.end(), [&](const std::string& candidate) {
            return AsciiText::lowercased(candidate) == wanted;
        });
        if (found == names.end()) throw CADCommandError::invalidReference(unknownPlaneMessage(name, names));
        index = static_cast<int>(found - names.begin());
    }
    const auto& planes = design.referenceSystem().list();
    if (static_cast<std::size_t>(index) >= planes.size()) {
        throw CADCommandError::invalidReference("Plane index " + std::to_string(index) + " out of range");
    }
    return {index, planes[static_cast<std::size_t>(index)]};
}

int CADCommandExecutor::currentSketchIndex(const CommandSketchModel& sketchModel) const {
    const auto& name = context_.currentSketchName();
    return name ? sketchModel.planes().sketchIndex(*name) : sketchModel.currentSketchIndex();
}

void CADCommandExecutor::recordSolverWarning(const std::string& warning) {
    if (std::find(solverWarnings_.begin(), solverWarnings_.end(), warning) == solverWarnings_.end()) {
        solverWarnings_.push_back(warning);
    }
}

std::optional<std::int64_t> CADCommandExecutor::scriptLineOf(const std::string& name) const {
    auto found = producedLines_.find(name);
    if (found == producedLines_.end()) return std::nullopt;
    return found->second;
}

void CADCommandExecutor::noteOrigin(const Element3D& twin) {
    if (elementOrigin_) elementOrigins_[twin.objectId()] = *elementOrigin_;
}

void CADCommandExecutor::forgetElementOrigins() {
    elementCallsPerLine_.clear();
    elementOrigins_.clear();
}

// ---- Solving ----------------------------------------------------------------

void CADCommandExecutor::executeEnsureConvergence() {
    const auto design = requireDesign();
    const auto report = optimizeConstraintsOrThrow(*design, "ensuring convergence");
    if (report.termination == LevenbergMarquardtSolver::TerminationReason::maxIterations) return;
    AppLogger::log(AppLogLevel::info, AppLogCategory::constraint, "Constraint convergence ensured.");
}

CADCommandExecutor::SolveReport CADCommandExecutor::optimizeConstraintsOrThrow(Design&, const std::string& what,
                                                                               SolveScope scope) {
    OptimizationSettings settings;
    settings.maxIterations = 200;
    settings.convergenceThreshold = 1e-8;
    settings.scope = scope;
    return applySolveReport(optimizationService_->optimize(settings, what, true), what);
}

std::string CADCommandExecutor::conflictingLinesNote() const {
    const auto design = context_.design();
    if (!design) return {};
    const auto diagnostics = SketchDiagnosticsService::diagnose(*design, 1e-8, [this](const Constraint& constraint) {
        auto found = constraintLines_.find(constraint.objectId());
        return found == constraintLines_.end() ? std::string() : std::to_string(found->second);
    });
    if (!std::holds_alternative<SketchDiagnostics::Conflicting>(diagnostics.classification)) return {};
    std::vector<std::int64_t> lines;
    for (const auto& issue : diagnostics.worstConstraints) {
        if (!issue.label.empty()) lines.push_back(std::stoll(issue.label));
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    if (lines.empty()) return " The constraints conflict.";
    std::string note = lines.size() == 1 ? " Conflicting constraint at script line "
                                         : " Conflicting constraints at script lines ";
    for (std::size_t i = 0; i < lines.size(); ++i) note += (i ? ", " : "") + std::to_string(lines[i]);
    return note + ".";
}

CADCommandExecutor::SolveReport CADCommandExecutor::applySolveReport(const SolveReport& report,
                                                                     const std::string& what) {
    using Termination = LevenbergMarquardtSolver::TerminationReason;
    switch (report.termination) {
        case Termination::maxIterations: {
            const std::string warning =
                "Constraint solver did not converge while " + what + " (residual error " +
                NumericFormatting::general(report.finalError, 3) + " after " + std::to_string(report.iterations) +
                " iterations). Geometry may not satisfy all constraints." + conflictingLinesNote();
            AppLogger::log(AppLogLevel::warning, AppLogCategory::solver, warning);
            recordSolverWarning(warning);
            if (std::find(unsolvedSketches_.begin(), unsolvedSketches_.end(), warning) == unsolvedSketches_.end()) {
                unsolvedSketches_.push_back(warning);
            }
            return report;
        }
        case Termination::updateFailed:
            throw CADCommandError::executionFailed("Constraint solver failed while " + what + ": " +
                                                   report.message.value_or("Unknown solver update failure."));
        case Termination::converged:
        case Termination::noConstraints:
        case Termination::noFreeVariables:
        // The executor's solves are never asked to stop.
        case Termination::stopped: return report;
    }
    return report;
}

DimensionBindingResult CADCommandExecutor::resolveDimensionValue(const CADUntypedValue& value, Design& design) {
    const CADCommandContext* context = &context_;
    try {
        return DimensionBindingService::resolveRuntimeValue(
            value, design, [context](const std::string& name) { return context->scalarVariable(name); });
    } catch (const BrenmoorError& error) {
        throw CADCommandError::invalidReference(error.description());
    } catch (const std::exception& error) {
        throw CADCommandError::invalidReference(error.what());
    }
}

}  // namespace brenmoor
