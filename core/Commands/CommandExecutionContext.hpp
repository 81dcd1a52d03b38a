#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Commands/CADCommandContext.hpp"
#include "Commands/CommandValue.hpp"
#include "Commands/LiteralDimension.hpp"
#include "Commands/ScriptOrigin.hpp"
#include "Design/Constraints/DimensionBindingService.hpp"
#include "Design/LevenbergMarquardtSolver.hpp"
#include "Design/SolveScope.hpp"
#include "Utilities/BitMixing.hpp"
#include "Utilities/FlatHashMap.hpp"
#include "Utilities/ObjectId.hpp"
#include "Utilities/ScriptNameHash.hpp"

namespace brenmoor {

class Body;
class CommandSketchModel;
class Design;
class Element3D;
class OptimizationService;
class Plane3D;
class SDFEvaluable;
class RegionIntent;

// What the command handlers of one executor share: the script's symbols,
// the design and sketch model they act on, the solves and the warnings they
// leave, and where in the script the running command stands. Main thread only.
class CommandExecutionContext {
public:
    using SolveReport = LevenbergMarquardtSolver::SolveReport;

    // Without a sketch model (a headless run, or a test) geometry goes
    // straight into the design and stays out of any sketch.
    CommandExecutionContext(const std::shared_ptr<Design>& design, std::weak_ptr<CommandSketchModel> sketchModel);
    ~CommandExecutionContext();
    CommandExecutionContext(const CommandExecutionContext&) = delete;
    CommandExecutionContext& operator=(const CommandExecutionContext&) = delete;

    CADCommandContext& symbols() { return symbols_; }
    const CADCommandContext& symbols() const { return symbols_; }
    std::shared_ptr<Design> requireDesign() const;

    // The sketch model, read afresh for every command; none when it is gone.
    std::shared_ptr<CommandSketchModel> sketchModel() const { return sketchModel_.lock(); }
    // The sketch the current sketch name selects in the model (its current
    // one for an unknown name), or the model's current sketch when no name
    // is set.
    int currentSketchIndex(const CommandSketchModel& sketchModel) const;
    // The plane named by the current sketch name (which the caller checked).
    std::shared_ptr<Plane3D> currentSketchPlane(const Design& design) const;
    // A plane name (any letter case) → its sketch plane index and plane:
    // "xy", "yz", "zx" first, then the design's plane names, lowest index
    // first. Reads no symbol table.
    static std::pair<int, std::shared_ptr<Plane3D>> resolvePlane(const std::string& name, const Design& design);
    // Only names bound in the symbol table are found, never the design's lists.
    std::shared_ptr<Body> resolveBody(const std::string& name) const;
    std::shared_ptr<const SDFEvaluable> resolveBodySDF(const std::string& name) const;

    // Binds a dimension value (number, scalar binding, variable name or
    // linear expression over the script's variables) to a design variable.
    DimensionBindingResult resolveDimensionValue(const CADUntypedValue& value, Design& design);
    // A body command's dimension (a number or a text) bound the same way.
    DimensionBindingResult resolveDimensionValue(const CommandValue& value, Design& design);

    // What the solve the script asks for with ensure_convergence() says it is doing.
    static constexpr std::string_view ensuringConvergence = "ensuring convergence";

    // The service of these solves (the assembly solve uses it too).
    OptimizationService& optimizationService() { return *optimizationService_; }
    // Solves the design (200 iterations, tolerance 1e-8). Running out of
    // iterations is a warning the run keeps; a failed update throws.
    // `what` says what the command was doing (`ensuringConvergence`).
    // A constraint command solves only the groups its constraints join.
    SolveReport optimizeConstraintsOrThrow(Design& design, const std::string& what,
                                           SolveScope scope = SolveScope::wholeDesign);
    // The policy of a finished solve, on its own.
    SolveReport applySolveReport(const SolveReport& report, const std::string& what);
    // Groups a constraint command left unmet are solved with the whole
    // design before a body is built from it.
    void solveUnsettledGroups();

    // Distinct warnings of the current run (solves that did not converge,
    // bodies kept stale), in the order first seen.
    const std::vector<std::string>& solverWarnings() const { return solverWarnings_; }
    void recordSolverWarning(const std::string& warning);
    void clearSolverWarnings() {
        solverWarnings_.clear();
        unsolvedSketches_.clear();
        unmetConflicts_.clear();
    }
    // The warnings of solves that ended short of a solution (constraints in
    // conflict or out of reach), a subset of `solverWarnings`: geometry
    // built on such a sketch is not the geometry the script describes.
    const std::vector<std::string>& unsolvedSketches() const { return unsolvedSketches_; }

    // Sampled sections and projections by name, with their outlines' names.
    std::map<std::string, std::vector<std::string>>& sampledSections() { return sampledSections_; }
    // Why a loop's exact section lines are missing, when they are.
    std::string sampledSectionNote(const RegionIntent& regionIntent) const;

    // Where the command being executed stands in the script; the name it
    // produces is remembered with its line.
    void beginCommand(std::optional<std::int64_t> line, const std::optional<std::string>& producedName);
    std::optional<std::int64_t> commandLine() const { return commandLine_; }
    void setCommandLine(std::optional<std::int64_t> line) { commandLine_ = line; }
    // The script line of the command that made the named object, if known.
    std::optional<std::int64_t> scriptLineOf(const std::string& name) const;
    // The running command's line, kept for a constraint it made, so that a
    // conflict can point the user at it.
    void noteConstraintLine(ObjectId constraint);

    // The dimension the last constraint command bound to a plain number;
    // none when its value was a variable or an expression.
    const std::optional<LiteralDimension>& lastLiteralDimension() const { return lastLiteralDimension_; }
    void setLastLiteralDimension(std::optional<LiteralDimension> dimension) {
        lastLiteralDimension_ = std::move(dimension);
    }

    // The last constraint command whose solve waits (type and script line).
    struct DeferredSolve {
        std::string type;
        std::optional<std::int64_t> line;
    };
    bool defersConstraintSolves() const { return defersConstraintSolves_; }
    void setDefersConstraintSolves(bool defers) { defersConstraintSolves_ = defers; }
    std::optional<DeferredSolve>& deferredSolve() { return deferredSolve_; }
    bool hasDeferredSolve() const { return deferredSolve_.has_value(); }

    // Counted once per executed element call: its place among the line's
    // calls of its method finds the call in the script's text. The origin
    // holds until the call ends.
    void beginElementCall(std::string_view method);
    void endElementCall() { elementOrigin_.reset(); }
    // The running element command's origin, kept for the element's 3D twin.
    void noteOrigin(const Element3D& twin);
    // Where the sketch elements of the script's run were made, handed to the
    // command logger with the names; a full replay starts them afresh.
    std::shared_ptr<const ScriptOrigins> elementOrigins() const { return elementOrigins_; }
    void forgetElementOrigins();
    // Room for the lines and origins of count more naming commands without a
    // rehash.
    void reserveForMoreNamedCommands(std::size_t count);

private:
    // After a solve that fell short: the script lines of the constraints the
    // diagnostics find in conflict, as a sentence to append to the warning.
    std::string conflictingLinesNote() const;
    // The origins to change, copied first while the logger shares them.
    ScriptOrigins& writableElementOrigins();

    CADCommandContext symbols_;
    std::shared_ptr<OptimizationService> optimizationService_;
    std::weak_ptr<CommandSketchModel> sketchModel_;
    std::vector<std::string> solverWarnings_;
    std::vector<std::string> unsolvedSketches_;
    // The conflicts (their constraints' lines) unsolved solves met.
    std::set<std::string> unmetConflicts_;
    std::map<std::string, std::vector<std::string>> sampledSections_;
    // Where each constraint command's constraints and each named object came
    // from, so that warnings can point the user at their lines.
    std::optional<std::int64_t> commandLine_;
    std::unordered_map<ObjectId, std::int64_t> constraintLines_;
    std::optional<LiteralDimension> lastLiteralDimension_;
    bool defersConstraintSolves_ = false;
    std::optional<DeferredSolve> deferredSolve_;
    // One entry per named command: flat, without a node per name.
    FlatHashMap<std::string, std::int64_t, ScriptNameHash> producedLines_;
    // The running element command's origin, the element calls counted per
    // line and method, and the origins of the elements made.
    std::optional<ScriptOrigin> elementOrigin_;
    // A script of a million points has a million lines: hashed, without a
    // node per line. A run counts its lines in order: neighbouring lines
    // keep to neighbouring slots.
    struct LineAndMethodHash {
        static constexpr bool spreadsKeys = true;
        std::size_t operator()(const std::pair<std::int64_t, std::string_view>& key) const {
            return static_cast<std::size_t>(
                mixKeepingRuns(static_cast<std::uint64_t>(key.first), std::hash<std::string_view>{}(key.second)));
        }
    };
    FlatHashMap<std::pair<std::int64_t, std::string_view>, int, LineAndMethodHash> elementCallsPerLine_;
    std::shared_ptr<ScriptOrigins> elementOrigins_ = std::make_shared<ScriptOrigins>();
};

}  // namespace brenmoor
