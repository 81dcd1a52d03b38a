// Planning a run against the last successful one, and the two paths that
// apply a run to the live model instead of rebuilding it.
#include <algorithm>
#include <exception>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/CommandDependencyGraph.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Commands/IncrementalExecutionPlanner.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/SketchDiagnosticsService.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

namespace {

// Rethrows the captured exception so the catch clauses can sort it by type. BrenmoorError is tried
// before std::exception so that its own description() is used, and a thrown value of neither type
// still yields a text instead of escaping.
std::string incrementalFailureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const BrenmoorError& failure) {
        return failure.description();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error";
    }
}

}  // namespace

// Chooses one of three ways to run. The plan is logged before incrementalExecutionEnabled_ is
// tested, so with that switch off the log can name an incremental plan while startReplay does the
// work.
void CADScriptExecutor::planAndExecute(const std::shared_ptr<Run>& run) {
    // The signatures serve the plan only: a long script's keys are not kept
    // alongside its model.
    run->plan = IncrementalExecutionPlanner::plan(*run->commands, CommandDependencyGraph::signatures(*run->commands),
                                                  lastSuccessfulRun_, incrementalFingerprint());
    // With freedom left in the sketch, an edited value can be met by more than one shape. A solve
    // starting from the live geometry could then settle on a different one than a replay, so the
    // plan is swapped for a full replay. The test order matters for cost: the diagnosis runs just
    // for solve plans.
    if (std::holds_alternative<ExecutionPlan::IncrementalSolve>(run->plan.value) && hasFreeDegreesOfFreedom())
        run->plan = ExecutionPlan{ExecutionPlan::FullReplay{"value edit in an under-constrained sketch"}};
    AppLogger::info(AppLogCategory::script, "Execution plan: " + run->plan.summary());
    if (!incrementalExecutionEnabled_ || std::holds_alternative<ExecutionPlan::FullReplay>(run->plan.value)) {
        startReplay(run);
    } else if (std::holds_alternative<ExecutionPlan::IncrementalBodies>(run->plan.value)) {
        startIncrementalBodies(run);
    } else {
        startIncrementalSolve(run);
    }
}

bool CADScriptExecutor::hasFreeDegreesOfFreedom() const {
    // The state lock is held for the whole diagnosis, as it reads the live design.
    std::lock_guard lock(design_->stateLock());
    const auto diagnostics =
        SketchDiagnosticsService::diagnose(*design_, 1e-8, [](const Constraint&) { return std::string(); });
    return std::holds_alternative<SketchDiagnostics::UnderConstrained>(diagnostics.classification);
}

// Joins the names of the live bodies in sorted order, so the order in which the design holds them
// does not count: bodies "b" and "a" give "a,b". Repeated names are kept, so a second "a" gives
// "a,a,b" and a changed number of bodies shows too.
std::string CADScriptExecutor::incrementalFingerprint() const {
    std::vector<std::string> names;
    for (const auto& body : design_->bodies().handles()) names.push_back(asBody(body)->name());
    std::sort(names.begin(), names.end());
    std::string fingerprint;
    for (std::size_t i = 0; i < names.size(); ++i) fingerprint += (i == 0 ? "" : ",") + names[i];
    return fingerprint;
}

// Guards every stage of both incremental paths. A step that fails ends in a full replay, and a
// cancelled one is passed on to the caller. Work posted for a later turn is outside this try
// block, which is why each posted function wraps itself again. The lead must end in an open
// bracket, since the message closes it after the error text.
void CADScriptExecutor::incrementalStep(const std::shared_ptr<Run>& run, const char* failureLead, const RunStep& step) {
    try {
        step();
    } catch (...) {
        const auto error = std::current_exception();
        // Script mode is left before the two cases part, so a cancelled run does not leave the
        // sketch model in it either.
        leaveScriptExecutionMode();
        if (isCancellation(error)) throw;
        // The full replay rebuilds the whole model, so whatever the path
        // changed before it failed is repaired.
        AppLogger::warning(AppLogCategory::script,
                           std::string(failureLead) + incrementalFailureText(error) + "); escalating to full replay.");
        // Until now the index counted dirty commands or value edits, a position that means nothing
        // in the full command list.
        run->nextCommand = 0;
        startReplay(run);
    }
}

// ---- Changed body commands -------------------------------------------------

void CADScriptExecutor::startIncrementalBodies(const std::shared_ptr<Run>& run) {
    incrementalStep(run, "Incremental execution failed (", [this, run] {
        // Set before the first change, so the flag already stands if a later line of this step
        // throws.
        runMutatedModel_ = true;
        run->literalDimensions = run->plan.keptLiteralDimensions;
        // Turned on for the whole path and turned off by leaveScriptExecutionMode, either after
        // the last command or in incrementalStep on failure.
        if (const auto sketchModel = executor_->execution().sketchModel()) sketchModel->setScriptExecutionMode(true);
        // All outdated bodies go before the first dirty command runs, so a command that makes a
        // body again does not meet the old one under the same name.
        for (const auto& name : std::get<ExecutionPlan::IncrementalBodies>(run->plan.value).removeBodyNames)
            removeBodyAndItsNames(name);
        run->nextCommand = 0;
        post(run, [this, run] { executeNextDirtyCommand(run); });
    });
}

// Runs one command per posted turn, with a cancellation check at the start of each. With two dirty
// commands, the first turn moves nextCommand from 0 to 1, the second from 1 to 2, and a third
// finds 2 equal to the size and finishes the run.
void CADScriptExecutor::executeNextDirtyCommand(const std::shared_ptr<Run>& run) {
    incrementalStep(run, "Incremental execution failed (", [this, run] {
        checkCancellation();
        const auto& dirty = std::get<ExecutionPlan::IncrementalBodies>(run->plan.value).dirtyCommands;
        if (run->nextCommand == dirty.size()) {
            // A plan that just removes bodies has no dirty commands and adds nothing that would
            // need sorting in.
            if (!dirty.empty()) orderBodiesByCommands(*run->commands);
            executor_->constraints().syncVariablesToCommandLogger();
            leaveScriptExecutionMode();
            finishIncrementalRun(run, true);
            return;
        }
        const auto next = [this, run] { post(run, [this, run] { executeNextDirtyCommand(run); }); };
        const CADCommand& command = dirty[run->nextCommand++];
        // Background work comes back after this function has returned, beyond the reach of its try
        // block. Passing wrap along gives that later part the same escalation to a replay.
        const auto wrap = [this, run](const RunStep& step) {
            incrementalStep(run, "Incremental execution failed (", step);
        };
        // A command taken by the background gets next as its continuation. Calling next here as
        // well would start a second chain over the same index.
        if (startInBackground(run, *executor_, command, next, wrap)) return;
        executor_->execute(command);
        next();
    });
}

// The names bound to the body's corner points go with it, as a replay
// without the body would never bind them.
void CADScriptExecutor::removeBodyAndItsNames(const std::string& name) {
    // The corners must be gathered before removeBody, while the body can still be found by name.
    // The raw pointers are compared and never dereferenced, so they may outlive the points.
    std::unordered_set<const Element3D*> corners;
    if (const auto body = design_->bodies().findBody(name); body && body->topology()) {
        for (const auto& point : body->topology()->allPoints()) corners.insert(point.get());
    }
    design_->bodies().removeBody(name);
    executor_->context().removeVariable(name);
    if (corners.empty()) return;
    // Names are collected first and removed afterwards, so the loop does not change the variables
    // it is walking over.
    std::vector<std::string> bound;
    for (const auto& [symbol, value] : executor_->context().variableValues()) {
        const auto* element = std::get_if<std::shared_ptr<Element3D>>(&value);
        if (element && corners.contains(element->get())) bound.push_back(symbol);
    }
    for (const auto& symbol : bound) executor_->context().removeVariable(symbol);
}

// The k-th body of a name belongs to the k-th command defining that name; a
// body no command defines stays after the body before it.
void CADScriptExecutor::orderBodiesByCommands(const std::vector<CADCommand>& commands) {
    // Example: commands 0 and 2 define A, command 1 defines B, and the bodies stand as B, A, X, A.
    // The ranks become 1, 0, 0 and 2, with X taking the rank of the A before it.
    std::unordered_map<std::string, std::vector<std::size_t>> producers;
    for (std::size_t index = 0; index < commands.size(); ++index) {
        if (auto name = commands[index].producedName()) producers[*name].push_back(index);
    }
    std::unordered_map<const Body*, std::size_t> rank;
    std::unordered_map<std::string, std::size_t> seen;
    // Bodies ahead of the first match get rank 0.
    std::size_t previous = 0;
    for (const auto& body : design_->bodies().allBodies()) {
        const auto found = producers.find(body->name());
        const std::size_t occurrence = seen[body->name()]++;
        // A body beyond the number of commands defining its name, such as a third A with two
        // producers, keeps the previous rank like an undefined one.
        if (found != producers.end() && occurrence < found->second.size()) previous = found->second[occurrence];
        rank[body.get()] = previous;
    }
    design_->bodies().orderBodies([&rank](const Body& body) {
        const auto found = rank.find(&body);
        return found == rank.end() ? std::size_t{0} : found->second;
    });
}

// ---- Value edits -----------------------------------------------------------

void CADScriptExecutor::startIncrementalSolve(const std::shared_ptr<Run>& run) {
    // The first edit is applied within this same step, not posted. A cancellation there passes
    // through two nested incrementalStep calls, so leaveScriptExecutionMode runs twice.
    incrementalStep(run, "Incremental solve failed (", [this, run] {
        runMutatedModel_ = true;
        run->literalDimensions = run->plan.keptLiteralDimensions;
        if (const auto sketchModel = executor_->execution().sketchModel()) sketchModel->setScriptExecutionMode(true);
        applyLiteralEdits(std::get<ExecutionPlan::IncrementalSolve>(run->plan.value).literals);
        run->nextCommand = 0;
        applyNextValueEdit(run);
    });
}

// Applies one edit per turn, then hands over to finishIncrementalSolve, whose errors are still
// caught by this step. An empty edit list goes straight to the finish, which is how a plan with
// literals alone is solved.
void CADScriptExecutor::applyNextValueEdit(const std::shared_ptr<Run>& run) {
    incrementalStep(run, "Incremental solve failed (", [this, run] {
        checkCancellation();
        const auto& edits = std::get<ExecutionPlan::IncrementalSolve>(run->plan.value).edits;
        if (run->nextCommand == edits.size()) {
            finishIncrementalSolve(run);
            return;
        }
        applyValueEdit(edits[run->nextCommand++]);
        post(run, [this, run] { applyNextValueEdit(run); });
    });
}

// Accepts two kinds of command: object updates go through the executor, while a scalar variable
// has its number written straight into the design. Anything else throws, which makes the caller's
// incrementalStep fall back to a replay.
void CADScriptExecutor::applyValueEdit(const CADCommand& edit) {
    if (edit.is<CADCommand::UpdateObjects>()) {
        executor_->execute(edit);
        return;
    }
    const auto* variable = edit.getIf<CADCommand::ScalarVariable>();
    if (!variable)
        throw CADCommandError::executionFailed("Non-value command routed to incremental solve: " + edit.opcode());
    // The new number is written to the existing variable behind the name, so whatever refers to
    // that variable stays attached to it.
    const auto binding = executor_->context().scalarVariable(variable->name);
    if (!variable->initialValue || !binding)
        throw CADCommandError::invalidReference("Variable '" + variable->name +
                                                "' has no live binding/value for incremental update");
    std::lock_guard lock(design_->stateLock());
    design_->variables().setVariableValue(binding->ref, *variable->initialValue);
}

// Each variable was made fixed for its number alone; a variable the model no
// longer holds means the model is not the one the plan was made for.
void CADScriptExecutor::applyLiteralEdits(const std::vector<ExecutionPlan::LiteralEdit>& literals) {
    std::lock_guard lock(design_->stateLock());
    // Check and write go literal by literal, so a throw on the third leaves the first two changed
    // until the replay rebuilds the model.
    for (const auto& literal : literals) {
        if (!design_->variables().variableValue(literal.ref) || !design_->variables().isVariableFixed(literal.ref))
            throw CADCommandError::invalidReference("A dimension's variable is gone from the model");
        design_->variables().setVariableValue(literal.ref, literal.value);
    }
}

// One solve covers all literals and edits together. The order counts: derived geometry is
// refreshed from the solved positions, and the 2D sketches are synced from 3D after that.
void CADScriptExecutor::finishIncrementalSolve(const std::shared_ptr<Run>& run) {
    executor_->execution().optimizeConstraintsOrThrow(*design_, "applying value edits");
    design_->refreshDerivedGeometry();
    const auto sketchModel = executor_->execution().sketchModel();
    if (sketchModel) sketchModel->syncAllSketches3Dto2D();
    executor_->constraints().syncVariablesToCommandLogger();
    leaveScriptExecutionMode();
    finishIncrementalRun(run, false);
}

// Exactly one of the two flags ends up true, telling which path ran. The finalizing is posted, so
// it runs outside the incrementalStep that led here.
void CADScriptExecutor::finishIncrementalRun(const std::shared_ptr<Run>& run, bool bodies) {
    lastRunUsedIncremental_ = bodies;
    lastRunUsedIncrementalSolve_ = !bodies;
    AppLogger::info(AppLogCategory::script, "Script executed successfully.");
    post(run, [this, run] { finalize(run); });
}

}  // namespace brenmoor
