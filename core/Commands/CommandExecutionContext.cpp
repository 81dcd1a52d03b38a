/*
 * Keeps what the commands of one script run share, and turns names, dimension values and solver
 * outcomes into planes, bodies, bindings or errors. beginCommand sets the script line first;
 * constraints, produced names and element calls noted afterwards are filed under it. A solve goes
 * through optimizeConstraintsOrThrow to applySolveReport, which throws on a failed update and
 * turns an exhausted iteration budget into a warning that names the lines noted earlier. The table
 * of element origins is shared by pointer and replaced or copied before a change while another
 * holder exists.
 */
#include "Commands/CommandExecutionContext.hpp"

#include <algorithm>

#include "Commands/CADCommandError.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BodyKinds.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/ConflictingConstraints.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/OptimizationService.hpp"
#include "Design/SketchDiagnosticsService.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/AsciiText.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

// Symbols and solver service are made from the same design, so names resolve in the design that
// the solves move. The sketch model is held weakly: it may end before this context, and its users
// must check the locked pointer.
CommandExecutionContext::CommandExecutionContext(const std::shared_ptr<Design>& design,
                                                 std::weak_ptr<CommandSketchModel> sketchModel)
    : symbols_(design), optimizationService_(OptimizationService::create(design)),
      sketchModel_(std::move(sketchModel)) {}

CommandExecutionContext::~CommandExecutionContext() = default;

void CommandExecutionContext::beginCommand(std::optional<std::int64_t> line,
                                           const std::optional<std::string>& producedName) {
    // A command without a line clears the current one, so that constraints noted under it are not
    // blamed on the command before. Its name is then not recorded either, and an older entry for
    // that name stays.
    commandLine_ = line;
    if (commandLine_ && producedName) producedLines_[*producedName] = *commandLine_;
}

void CommandExecutionContext::noteConstraintLine(ObjectId constraint) {
    if (commandLine_) constraintLines_[constraint] = *commandLine_;
}

void CommandExecutionContext::beginElementCall(std::string_view method) {
    if (!commandLine_) return;
    elementOrigin_ = ScriptOrigin{*commandLine_, method, elementCallsPerLine_[{*commandLine_, method}]++};
}

namespace {

// What the solve before a body says it was doing.
constexpr std::string_view kBuildingABody = "building a body";

// The solves that take the sketch up again as the commands left it: the one
// before a body and the one the script asks for. A conflict they meet that a
// command already reported is that command's fault, told once.
bool takesUpAgain(const std::string& what) {
    // The match is by exact text. A solve that reworded its description would no longer count as
    // taking the sketch up again, and would report a known conflict a second time.
    return what == kBuildingABody || what == CommandExecutionContext::ensuringConvergence;
}

}  // namespace

void CommandExecutionContext::solveUnsettledGroups() {
    const auto design = symbols_.design();
    if (!design || !design->hasUnsettledGroups()) return;
    const auto report = optimizeConstraintsOrThrow(*design, std::string(kBuildingABody));
    // The 2D sketches are refreshed from the design after a solve that iterated; with zero
    // iterations, or without a model, there is nothing to carry over.
    if (const auto model = sketchModel(); model && report.iterations > 0) model->syncAllSketches3Dto2D();
}

// For callers that cannot go on without a design; solveUnsettledGroups and conflictingLinesNote
// ask the symbols instead and return quietly when there is none.
std::shared_ptr<Design> CommandExecutionContext::requireDesign() const {
    auto design = symbols_.design();
    if (!design) throw CADCommandError::noDesign();
    return design;
}

namespace {

// The three standard planes come first in the design's plane names; the rest are the sketch planes
// a script made, which the message lists so that a misspelt name can be put right.
std::string unknownPlaneMessage(const std::string& name, const std::vector<std::string>& planeNames) {
    constexpr std::size_t standardPlaneCount = 3;
    std::string sketchPlanes;
    // With the names xy, yz, zx, base and lid the loop starts at index 3 and gives "base, lid".
    // With three names or fewer it does not run, and the shorter message is used.
    for (std::size_t i = standardPlaneCount; i < planeNames.size(); ++i) {
        sketchPlanes += (sketchPlanes.empty() ? "" : ", ") + planeNames[i];
    }
    if (sketchPlanes.empty())
        return "Unknown plane: " + name + " (planes are xy, yz and zx; there are no sketch planes)";
    return "Unknown plane: " + name + " (planes are xy, yz, zx and the sketch planes: " + sketchPlanes + ")";
}

}  // namespace

std::pair<int, std::shared_ptr<Plane3D>> CommandExecutionContext::resolvePlane(const std::string& name,
                                                                               const Design& design) {
    const std::string wanted = AsciiText::lowercased(name);
    int index = -1;
    // The standard names are matched before the design's list, so "ZX" gives index 2 whatever that
    // list holds, and a sketch plane of the same name cannot shadow it.
    if (wanted == "xy") {
        index = 0;
    } else if (wanted == "yz") {
        index = 1;
    } else if (wanted == "zx") {
        index = 2;
    } else {
        const auto& names = design.referenceSystem().names();
        // The first match wins: of two planes named "Lid" and "lid", the one with the lower index
        // is returned for either spelling.
        const auto found = std::find_if(names.begin(), names.end(), [&](const std::string& candidate) {
            return AsciiText::lowercased(candidate) == wanted;
        });
        if (found == names.end()) throw CADCommandError::invalidReference(unknownPlaneMessage(name, names));
        index = static_cast<int>(found - names.begin());
    }
    const auto& planes = design.referenceSystem().list();
    // The index comes from a fixed name or from the list of names, but is used on the list of
    // planes, so it is checked against that list's own size. It cannot be -1 here, since each
    // branch above sets it or throws, and the cast therefore does not wrap.
    if (static_cast<std::size_t>(index) >= planes.size()) {
        throw CADCommandError::invalidReference("Plane index " + std::to_string(index) + " out of range");
    }
    return {index, planes[static_cast<std::size_t>(index)]};
}

int CommandExecutionContext::currentSketchIndex(const CommandSketchModel& sketchModel) const {
    const auto& name = symbols_.currentSketchName();
    return name ? sketchModel.sketchIndex(*name) : sketchModel.currentSketchIndex();
}

void CommandExecutionContext::recordSolverWarning(const std::string& warning) {
    // Warnings are compared as whole texts. Solver warnings contain the residual and the iteration
    // count, so the same sketch failing with another residual adds a second entry.
    if (std::find(solverWarnings_.begin(), solverWarnings_.end(), warning) == solverWarnings_.end()) {
        solverWarnings_.push_back(warning);
    }
}

std::optional<std::int64_t> CommandExecutionContext::scriptLineOf(const std::string& name) const {
    auto found = producedLines_.find(name);
    if (found == producedLines_.end()) return std::nullopt;
    return found->second;
}

void CommandExecutionContext::noteOrigin(const Element3D& twin) {
    // Outside an element call no origin is set, and the table is left alone, which also avoids
    // copying a shared one for nothing.
    if (elementOrigin_) writableElementOrigins()[twin.objectId()] = *elementOrigin_;
}

void CommandExecutionContext::forgetElementOrigins() {
    elementCallsPerLine_.clear();
    if (elementOrigins_.use_count() > 1) {
        elementOrigins_ = std::make_shared<ScriptOrigins>();
    } else {
        elementOrigins_->clear();
    }
}

ScriptOrigins& CommandExecutionContext::writableElementOrigins() {
    // Copy on write. The use count can be trusted for this because the class stays on one thread.
    // Take the reference anew for each change: once elementOrigins() has handed the table out
    // again, writing through an older reference would alter what the holder sees.
    if (elementOrigins_.use_count() > 1) elementOrigins_ = std::make_shared<ScriptOrigins>(*elementOrigins_);
    return *elementOrigins_;
}

void CommandExecutionContext::reserveForMoreNamedCommands(std::size_t count) {
    producedLines_.reserve(producedLines_.size() + count);
    elementCallsPerLine_.reserve(elementCallsPerLine_.size() + count);
    // Fetched through the writable accessor so that the room is made in the table later notes
    // write to. With 1000 origins and a count of 500, there is room for 1500.
    ScriptOrigins& origins = writableElementOrigins();
    origins.reserve(origins.size() + count);
}

CommandExecutionContext::SolveReport CommandExecutionContext::optimizeConstraintsOrThrow(Design&,
                                                                                         const std::string& what,
                                                                                         SolveScope scope) {
    OptimizationSettings settings;
    settings.maxIterations = 200;
    // conflictingLinesNote judges constraints with the same 1e-8. Change them together, or a solve
    // could stop short of a tolerance that the search for conflicts already takes as met.
    settings.convergenceThreshold = 1e-8;
    settings.scope = scope;
    return applySolveReport(optimizationService_->optimize(settings, what, true), what);
}

std::string CommandExecutionContext::conflictingLinesNote() const {
    const auto design = symbols_.design();
    if (!design) return {};
    // Looks up the line noteConstraintLine filed. A constraint made by a command without a line
    // has none, and so cannot be named in the note.
    const auto lineOf = [this](const Constraint& constraint) -> std::optional<std::int64_t> {
        auto found = constraintLines_.find(constraint.objectId());
        if (found == constraintLines_.end()) return std::nullopt;
        return found->second;
    };
    std::vector<std::int64_t> lines;
    const auto conflicting = ConflictingConstraints::find(
        *design, 1e-8, [&](const Constraint& constraint) { return lineOf(constraint).has_value(); });
    if (conflicting) {
        // Met after all from where the solve stopped: no conflict to name.
        if (conflicting->empty()) return {};
        for (const auto& constraint : *conflicting) {
            if (auto line = lineOf(*constraint)) lines.push_back(*line);
        }
    } else {
        // Too many to search: the constraints the solve left furthest off.
        const auto diagnostics = SketchDiagnosticsService::diagnose(*design, 1e-8, [&](const Constraint& constraint) {
            auto line = lineOf(constraint);
            return line ? std::to_string(*line) : std::string();
        });
        if (!std::holds_alternative<SketchDiagnostics::Conflicting>(diagnostics.classification)) return {};
        for (const auto& issue : diagnostics.worstConstraints) {
            // The label is the line number written as text by the callback above, so it converts
            // back without failing; constraints without a line carry an empty label and are passed
            // over.
            if (!issue.label.empty()) lines.push_back(std::stoll(issue.label));
        }
    }
    // Several constraints can share a line, and unique removes just neighbouring duplicates, so
    // the sort must come first: 14, 9, 14 becomes "9, 14". The fixed order also matters to
    // applySolveReport, which recognises a conflict by this text.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    // A conflict was found, but none of its constraints has a known line.
    if (lines.empty()) return " The constraints conflict.";
    std::string note = lines.size() == 1 ? " Conflicting constraint at script line "
                                         : " Conflicting constraints at script lines ";
    for (std::size_t i = 0; i < lines.size(); ++i) note += (i ? ", " : "") + std::to_string(lines[i]);
    return note + ".";
}

CommandExecutionContext::SolveReport CommandExecutionContext::applySolveReport(const SolveReport& report,
                                                                               const std::string& what) {
    using Termination = LevenbergMarquardtSolver::TerminationReason;
    switch (report.termination) {
        case Termination::maxIterations: {
            // Worked out before the warning is logged, since the note is both the end of the
            // message and the key under which the conflict is remembered.
            const std::string conflict = conflictingLinesNote();
            const std::string warning = "Constraint solver did not converge while " + what + " (residual error " +
                                        NumericFormatting::general(report.finalError, 3) + " after " +
                                        std::to_string(report.iterations) +
                                        " iterations). Geometry may not satisfy all constraints." + conflict;
            AppLogger::log(AppLogLevel::warning, AppLogCategory::solver, warning);
            // A sketch left unsolved is solved again before a body is built
            // on it or when the script asks for convergence: a conflict a
            // command already reported is one fault, and the run reports it
            // once, as the command that met it.
            if (!unmetConflicts_.insert(conflict).second && takesUpAgain(what)) return report;
            recordSolverWarning(warning);
            if (std::find(unsolvedSketches_.begin(), unsolvedSketches_.end(), warning) == unsolvedSketches_.end()) {
                unsolvedSketches_.push_back(warning);
            }
            return report;
        }
        case Termination::updateFailed:
            // Unlike running out of iterations, this ends the command: nothing is added to the
            // warnings, and the caller gets no report.
            throw CADCommandError::executionFailed("Constraint solver failed while " + what + ": " +
                                                   report.message.value_or("Unknown solver update failure."));
        case Termination::converged:
        case Termination::noConstraints:
        case Termination::noFreeVariables:
        // The executor's solves are never asked to stop.
        case Termination::stopped: return report;
    }
    // Each case above returns or throws; this serves a value outside the enumerators.
    return report;
}

DimensionBindingResult CommandExecutionContext::resolveDimensionValue(const CADUntypedValue& value, Design& design) {
    const CADCommandContext* context = &symbols_;
    try {
        return DimensionBindingService::resolveRuntimeValue(
            value, design, [context](const std::string& name) { return context->scalarVariable(name); });
    } catch (const BrenmoorError& error) {
        // Both kinds of failure leave as an invalid reference, so callers meet one error type.
        // BrenmoorError is caught first so that its description() is used instead of what().
        throw CADCommandError::invalidReference(error.description());
    } catch (const std::exception& error) {
        throw CADCommandError::invalidReference(error.what());
    }
}

std::shared_ptr<Plane3D> CommandExecutionContext::currentSketchPlane(const Design& design) const {
    // The sketch name must be set before the call, as it is dereferenced unchecked. A name that
    // fits no plane throws from resolvePlane.
    return resolvePlane(*symbols_.currentSketchName(), design).second;
}

namespace {

// The first kind the value converts to; a name holds one value, so at most
// one kind can match.
template <typename... Kinds>
std::shared_ptr<Body> firstBody(BodyClassList<Kinds...>, const CADCommandContext& context, const std::string& name) {
    // The fold tries the kinds in list order; once one matches, the conditional keeps it and skips
    // the remaining lookups. The result stays null when no kind matches.
    std::shared_ptr<Body> found;
    ((found = found ? found : std::static_pointer_cast<Body>(context.variable<Kinds>(name))), ...);
    return found;
}

}  // namespace

std::shared_ptr<Body> CommandExecutionContext::resolveBody(const std::string& name) const {
    // The empty list object just carries the body classes as template arguments. A class left out
    // of that list is not found here, even if a variable holds such a body.
    return firstBody(ListedBodyClasses{}, symbols_, name);
}

std::shared_ptr<const SDFEvaluable> CommandExecutionContext::resolveBodySDF(const std::string& name) const {
    const auto body = resolveBody(name);
    // A missing body and a body without a field end in the same error, so callers never receive
    // null.
    if (auto field = body ? body->sdf() : nullptr) return field;
    throw CADCommandError::invalidReference("Body '" + name + "' not found or has no SDF");
}

DimensionBindingResult CommandExecutionContext::resolveDimensionValue(const CommandValue& value, Design& design) {
    // Each alternative of the value is wrapped as an untyped one, which picks the other overload.
    // A new alternative needs such a conversion, or this does not compile.
    return resolveDimensionValue(std::visit([](const auto& held) { return CADUntypedValue(held); }, value), design);
}

// A loop that names the exact lines (`s_l0`…) of a section or projection
// that was sampled: those names do not exist, and the message says which do.
std::string CommandExecutionContext::sampledSectionNote(const RegionIntent& regionIntent) const {
    // Borrowed pointers, outer loop first and then the holes; the first entry that explains a
    // missing name ends the search.
    std::vector<const RegionIntent::Loop*> loops{&regionIntent.outerLoop()};
    if (regionIntent.holeLoops()) {
        for (const auto& hole : *regionIntent.holeLoops()) loops.push_back(&hole);
    }
    for (const auto* loop : loops) {
        for (const auto& entry : *loop) {
            if (symbols_.resolveElement2D(entry.name)) continue;
            const auto mark = entry.name.rfind('_');
            // Refuses a name with nothing after its last underscore, which keeps tail[0] valid
            // below: "cut_" has its mark at 3, and 5 exceeds the size 4.
            if (mark == std::string::npos || mark + 2 > entry.name.size()) continue;
            // "cut_a_l0" splits at the last underscore into "cut_a" and "l0", so section names may
            // contain underscores themselves. The tail must be l or p followed by digits; a bare
            // "l" passes too, since all_of holds for an empty range.
            const std::string tail = entry.name.substr(mark + 1);
            if ((tail[0] != 'l' && tail[0] != 'p') ||
                !std::all_of(tail.begin() + 1, tail.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                continue;
            }
            const auto sampled = sampledSections_.find(entry.name.substr(0, mark));
            if (sampled == sampledSections_.end()) continue;
            std::string names;
            for (const auto& name : sampled->second) names += (names.empty() ? "" : ", ") + name;
            return " ('" + sampled->first + "' was sampled, not cut exactly: its outlines are closed splines named " +
                   names + ")";
        }
    }
    return {};
}

}  // namespace brenmoor
