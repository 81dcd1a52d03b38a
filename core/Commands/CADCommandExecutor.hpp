#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandContext.hpp"
#include "Commands/CommandValue.hpp"
#include "Commands/LiteralDimension.hpp"
#include "Commands/ScriptOrigin.hpp"
#include "Commands/ScriptVariableSyncService.hpp"
#include "Design/Constraints/DimensionBindingService.hpp"
#include "Design/LevenbergMarquardtSolver.hpp"
#include "Design/SolveScope.hpp"
#include "Utilities/FlatHashMap.hpp"
#include "Utilities/ObjectId.hpp"

namespace brenmoor {

class Body;
class CommandSketchModel;
class Design;
class Element2D;
class Element3D;
class OptimizationService;
class Plane3D;
class Point3D;
class CADScriptSceneModel;
class SDFEvaluable;
struct DetectedArea;

// Applies parsed commands one at a time to a design, binding what they make
// to their script names and solving when a command asks for it. The script
// runtime owns one per document and one per component frame and hands it a
// replay's commands in script order. Main thread only.
class CADCommandExecutor {
public:
    using SolveReport = LevenbergMarquardtSolver::SolveReport;

    // Without a sketch model (a headless run, or a test) geometry goes
    // straight into the design and stays out of any sketch.
    explicit CADCommandExecutor(const std::shared_ptr<Design>& design,
                                std::weak_ptr<CommandSketchModel> sketchModel = {});
    ~CADCommandExecutor();
    CADCommandExecutor(const CADCommandExecutor&) = delete;
    CADCommandExecutor& operator=(const CADCommandExecutor&) = delete;

    // The one entry point of a replay. A typed error of the command keeps its
    // class and description and gains the command's script line; anything
    // else becomes executionFailed. What the command changed before it failed
    // stays: restoring a good state is the script runtime's task.
    void execute(const CADCommand& command);
    // The dimension the last constraint command bound to a plain number;
    // none when its value was a variable or an expression.
    const std::optional<LiteralDimension>& lastLiteralDimension() const { return lastLiteralDimension_; }

    // A command whose long part may take minutes (the sampled section or
    // projection of a large grid) in two halves: `work` runs on a worker
    // and returns early once `stopped` is set; `finish` then places what it
    // found, on the main thread. Errors of either half are the command's, as
    // from execute.
    struct BackgroundPart {
        std::function<void(const std::atomic<bool>& stopped)> work;
        std::function<void()> finish;
    };
    // The command's long part, prepared on the main thread; none for a
    // command that runs whole through execute.
    std::optional<BackgroundPart> beginInBackground(const CADCommand& command);

    // Distinct warnings of the current run (solves that did not converge,
    // bodies kept stale), in the order first seen.
    const std::vector<std::string>& solverWarnings() const { return solverWarnings_; }
    void recordSolverWarning(const std::string& warning);
    void clearSolverWarnings() {
        solverWarnings_.clear();
        unsolvedSketches_.clear();
    }
    // The warnings of solves that ended short of a solution (constraints in
    // conflict or out of reach), a subset of `solverWarnings`: geometry
    // built on such a sketch is not the geometry the script describes.
    const std::vector<std::string>& unsolvedSketches() const { return unsolvedSketches_; }
    // A section or projection placed as `contours` traced splines (none: cut
    // exactly), so that a loop naming its exact lines can be told why.
    void noteSampledSection(const std::string& name, std::size_t contours);
    // The script line of the command that made the named object, if known.
    std::optional<std::int64_t> scriptLineOf(const std::string& name) const;
    // Where the sketch elements of the script's run were made, handed to the
    // command logger with the names; a full replay starts them afresh.
    void forgetElementOrigins();

    // The sketch model, read afresh for every command; none when it is gone.
    std::shared_ptr<CommandSketchModel> sketchModel() const { return sketchModel_.lock(); }
    // The sketch the current sketch name selects in the model (its current
    // one for an unknown name), or the model's current sketch when no name
    // is set.
    int currentSketchIndex(const CommandSketchModel& sketchModel) const;
    // The sketch model's 3D scene; none without either (a headless run).
    std::shared_ptr<CADScriptSceneModel> sceneModel() const;

    CADCommandContext& context() { return context_; }
    // The service of this executor's solves (the assembly solve uses it too).
    OptimizationService& optimizationService() { return *optimizationService_; }
    const CADCommandContext& context() const { return context_; }
    void refreshStandardPlanes() { context_.refreshStandardPlanes(); }
    void setVariable(const std::string& name, const CADUntypedValue& value) { context_.setVariable(name, value); }
    std::shared_ptr<Element3D> resolveElement3D(const std::string& name) const {
        return context_.resolveElement3D(name);
    }
    void removeVariable(const std::string& name) { context_.removeVariable(name); }

    // A plane name (any letter case) → its sketch plane index and plane:
    // "xy", "yz", "zx" first, then the design's plane names, lowest index
    // first. Reads no symbol table.
    static std::pair<int, std::shared_ptr<Plane3D>> resolvePlane(const std::string& name, const Design& design);

    // Solves the design (200 iterations, tolerance 1e-8). Running out of
    // iterations is a warning the run keeps; a failed update throws.
    // `what` says what the command was doing ("ensuring convergence").
    // A constraint command solves only the groups its constraints join.
    SolveReport optimizeConstraintsOrThrow(Design& design, const std::string& what,
                                           SolveScope scope = SolveScope::wholeDesign);
    // While on (a script's replay), a constraint command records its
    // constraints and leaves them unsolved: the first later command that
    // reads geometry (a body, a value, a region, "ensure convergence"), or
    // settleDeferredSolve at the end of the run, solves them together from
    // where the last solve left them. A connected sketch then replays with a
    // few solves instead of one growing solve per command. Off (the
    // default), every constraint command solves at once. Turning it off
    // settles what is pending.
    void setDefersConstraintSolves(bool defers);
    // A run that ended early: its pending solve goes with it, unsolved, and
    // constraint commands solve at once again.
    void abandonDeferredSolve() {
        deferredSolve_.reset();
        defersConstraintSolves_ = false;
    }
    bool defersConstraintSolves() const { return defersConstraintSolves_; }
    // Solves what deferred constraint commands left, as the last of them
    // would have: its warning names its type, its error its script line.
    // Nothing when no solve is pending.
    void settleDeferredSolve();
    bool hasDeferredSolve() const { return deferredSolve_.has_value(); }
    // Groups a constraint command left unmet are solved with the whole
    // design before a body is built from it.
    static bool buildsBody(CADCommand::Case kind);
    static std::optional<std::string_view> elementCallMethod(CADCommand::Case kind);
    void solveUnsettledGroups();
    // The policy of a finished solve, on its own.
    SolveReport applySolveReport(const SolveReport& report, const std::string& what);

    // Binds a dimension value (number, scalar binding, variable name or
    // linear expression over the script's variables) to a design variable.
    DimensionBindingResult resolveDimensionValue(const CADUntypedValue& value, Design& design);
    // A body command's dimension (a number or a text) bound the same way.
    DimensionBindingResult resolveDimensionValue(const CommandValue& value, Design& design);

    // Handlers, one per command.
    void executePoint3D(const std::string& name, double x, double y, double z);
    void executePoint2D(const std::string& name, double x, double y);
    void executeLine3D(const std::string& name, const std::string& p1, const std::string& p2);
    void executeLine2D(const std::string& name, const std::string& p1, const std::string& p2, bool isConstruction);
    void executePlane(const std::string& name, const PlaneType& type);
    void executeScalarVariable(const std::string& name, std::optional<double> initialValue, bool isFixed,
                               bool isDriving);
    void executeWithSketch(const std::string& planeName);
    void executeLabelOffset(const std::string& key, double dx, double dy);
    void executeEnsureConvergence();

    // Curves (CADCommandExecutorCurves.cpp). The 2D ones draw on the context's
    // current plane.
    void executeCircle3D(const std::string& name, const std::string& center, double radius);
    void executeCircle2D(const std::string& name, const std::string& center, double radius, bool isConstruction);
    void executeEllipse3D(const std::string& name, const std::string& focus1, const std::string& focus2,
                          const std::string& point);
    void executeEllipse2D(const std::string& name, const std::string& focus1, const std::string& focus2,
                          const std::string& point, bool isConstruction);
    // The anchor is a plane position.
    void executeCircleTangentPoint(const std::string& name, const std::string& circle, const std::string& line,
                                   const std::optional<Eigen::Vector2d>& anchor);
    void executeEllipseTangentPoint(const std::string& name, const std::string& ellipse, const std::string& line,
                                    const std::optional<Eigen::Vector2d>& anchor);
    void executeSpline2D(const std::string& name, const std::vector<std::string>& points, bool closed,
                         bool isConstruction);
    // Puts the end point on the circle through the start point first.
    void executeArc2D(const std::string& name, const std::string& center, const std::string& startPoint,
                      const std::string& endPoint, bool clockwise, bool isConstruction);

    // Bodies (CADCommandExecutorBodyProperties.cpp). Deletion takes the bodies
    // built on the named one with it.
    void executeDeleteBody(const std::string& bodyName);
    // The property commands find the body by its script name.
    void executeSetExport(const std::string& bodyName, bool value);
    void executeSetColor(const std::string& bodyName, const std::string& color,
                         const std::optional<std::string>& finish);
    // Only a positive, finite size; the body is meshed again at it.
    void executeSetCellSize(const std::string& bodyName, double cellSize);
    // Sections and projections of a body onto a plane as sketch geometry:
    // fixed points and lines for an untwisted, undrafted, sharp extrusion,
    // closed splines of straight spans for everything else
    // (CADCommandExecutorSections.cpp). A point projected onto a plane is a
    // fixed copy of where its source is now.
    void executeSection(const std::string& name, const std::string& bodyName, const std::string& planeName,
                        std::optional<std::int64_t> resolution);
    void executeProject(const std::string& name, const std::string& bodyName, const std::string& planeName,
                        std::optional<std::int64_t> resolution, std::optional<std::int64_t> depthSamples);
    void executeProjectPoint(const std::string& name, const std::string& pointName, const std::string& planeName);
    // The sampled road of a section or projection in halves (none when the
    // exact road of an extrusion answers).
    std::optional<BackgroundPart> beginSampledSection(const std::string& name, const std::string& bodyName,
                                                      const std::string& planeName,
                                                      std::optional<std::int64_t> resolution,
                                                      std::optional<std::int64_t> depthSamples, bool projection);
    // Merges the source sketch point into the target on the current sketch
    // without a script line; an unbound "origin_<plane>" name is found in
    // the sketch model and bound (CADCommandExecutorMergePoints.cpp).
    void executeMergePoints(const std::string& sourceName, const std::string& targetName);
    // A sketch plane through three points, following them when they move
    // (CADCommandExecutorSketchPlane.cpp).
    void executeCreateSketchPlane(const std::string& name, const std::string& point1, const std::string& point2,
                                  const std::string& point3);

    // ---- Constraints and edits (CADCommandExecutorConstraints.cpp) ----
    // A constraint's parameters after adaptation: texts became the objects,
    // scalar bindings or numbers they stand for.
    using ConstraintParameters = std::map<std::string, CADUntypedValue>;
    using RawConstraintParameters = std::map<std::string, CommandValue>;
    void executeConstraint(const std::string& type, const RawConstraintParameters& parameters);
    ConstraintParameters adaptedConstraintPayload(const RawConstraintParameters& parameters) const;
    // Refuses an element the design no longer holds, naming it as the script did.
    static void validateConstraintElementsAreLive(const ConstraintParameters& parameters,
                                                  const RawConstraintParameters& rawParameters, const Design& design,
                                                  const std::string& constraintType);
    // Binds the value under the first of the keys present.
    DimensionBindingResult resolveDimensionValue(const ConstraintParameters& parameters,
                                                 const std::vector<std::string>& keys, Design& design);
    void executeUpdateObjects(const std::map<std::string, std::map<std::string, double>>& changes);
    // The script line of a dimension, made from its elements' script names.
    using DimensionalLine = std::function<std::string(const std::vector<std::string>& names)>;
    // With UI logging on and every element named, appends the line;
    // otherwise writes nothing.
    void logDimensional(const std::vector<std::shared_ptr<Element3D>>& elements, CommandSketchModel* sketchModel,
                        const DimensionalLine& format);

    // After a run: the script's names reach the command logger, so that
    // later edits write lines in the script's own words. Never throws.
    void syncVariablesToCommandLogger();

    // ---- Trim, fillet and mirror (CADCommandExecutorSketchEdits.cpp) ----
    // Through the sketch model's own edits; lookups fail before any change.
    void executeTrim(const std::string& elementName, const Eigen::Vector2d& nearPoint);
    void executeFillet(const std::string& name, const std::string& line1Name, const std::string& line2Name,
                       double radius);
    void executeMirror(const std::vector<std::string>& elements, const std::string& symmetryLineName);
    // Binds the named elements of the model's current sketch again, points,
    // lines, circles, ellipses, arcs, splines in list order (a later one
    // winning), after dropping `removing`; other bindings stay.
    void syncNamedSketchContextVariables(const std::optional<std::string>& removing, CommandSketchModel& model);

    // ---- Bodies (CADCommandExecutorBodies.cpp) ----
    // Only names bound in the symbol table are found, never the design's lists.
    std::shared_ptr<Body> resolveBody(const std::string& name) const;
    std::shared_ptr<const SDFEvaluable> resolveBodySDF(const std::string& name) const;

    // The first step of the region-based body commands: the design, the
    // named plane's index and the sketch model whose faces give the profile.
    // The operation names the command in messages.
    struct BodyExecutionContext {
        std::shared_ptr<Design> design;
        int planeIndex = 0;
        std::shared_ptr<CommandSketchModel> sketchModel;
    };
    BodyExecutionContext resolveBodyExecutionContext(const std::string& planeName, const std::string& operation);
    // The one area of the plane the region intent names; an empty outer loop
    // or a loop that names no single region is an invalid reference.
    DetectedArea resolveDetectedArea(int planeIndex, const RegionIntent& regionIntent, const std::string& operation,
                                     const Design& design, CommandSketchModel& sketchModel);
    // Why a loop's exact section lines are missing, when they are.
    std::string sampledSectionNote(const RegionIntent& regionIntent) const;
    // A sketch region extruded by a distance the body keeps as a variable
    // reference; its topology points are bound beside it.
    void executeExtrude(const CADCommand::Extrude& command);
    // A region swept about a 2D line of the script by an angle the body
    // keeps as a variable reference (CADCommandExecutorRevolve.cpp).
    void executeRevolve(const CADCommand::Revolve& command);
    // A profile on one plane blended into a profile on another, each side
    // one connected union of its regions (CADCommandExecutorLoft.cpp).
    void executeLoft(const CADCommand::Loft& command);
    // A solid through one region per section, in order; section holes are
    // dropped (CADCommandExecutorMultiLoft.cpp).
    void executeMultiLoft(const CADCommand::MultiLoft& command);

    // ---- Booleans, offsets and transforms (CADCommandExecutorBooleans.cpp,
    // CADCommandExecutorTransforms.cpp) ----
    void executeBooleanOp(const std::string& name, CSGOperation operation, const std::vector<std::string>& bodyNames,
                          const std::optional<std::string>& quality, bool exportBody, BlendMode blendMode,
                          double blendRadius);
    void executeOffset(const std::string& name, const std::string& bodyName, double distance);
    void executeTransform(const std::string& name, const std::string& sourceBodyName, const BodyTransformSpec& spec,
                          const std::optional<std::string>& quality, bool exportBody);

    // After a replay and when geometry is finalized: the parametric bodies
    // follow the solved sketches, and the rebuilt ones lose their meshes so
    // the next meshing pass meshes them again
    // (CADCommandExecutorReevaluation.cpp). Nothing without a sketch model.
    void reevaluateBodyRecipes();

    // ---- Steps every 2D geometry command shares (CADCommandExecutorGeometry.cpp) ----
    // With a sketch model the element is made by `throughModel(model,
    // sketchIndex)`: the model's geometry factory names it and stores it in
    // the sketch the current sketch name selects. Without one by `directly()`,
    // usually through placeDirectly.
    template <typename ThroughModel, typename Directly>
    auto createSketchElement(ThroughModel&& throughModel, Directly&& directly) -> decltype(directly()) {
        if (const auto model = sketchModel()) {
            const int sketchIndex = currentSketchIndex(*model);
            if (auto element = throughModel(*model, sketchIndex)) return element;
            throwMissingSketch(sketchIndex);
        }
        return directly();
    }
    // The direct road: the element carries its script name and gets its 3D
    // twin through the plane's frame; no sketch storage sees it.
    template <typename Element>
    static void placeDirectly(Element& element, const std::string& name, const std::shared_ptr<Design>& design,
                              const std::shared_ptr<Plane3D>& plane) {
        element.scriptSymbolName = name;
        convertIntoDesign(element, design, plane);
    }
    // The closing step: the name for the element, name + "_3d" for its twin
    // when it has one.
    template <typename Element, typename Twin>
    void bindSketchElement(const std::string& name, const std::shared_ptr<Element>& element,
                           const std::shared_ptr<Twin>& twin) {
        context_.setVariable(name, element);
        if (!twin) return;
        context_.setVariable(name + "_3d", twin);
        noteOrigin(*twin);
    }
    // The running element command's origin, kept for the element's 3D twin.
    void noteOrigin(const Element3D& twin);
    static void convertIntoDesign(Element2D& element, const std::shared_ptr<Design>& design,
                                  const std::shared_ptr<Plane3D>& plane);
    [[noreturn]] static void throwMissingSketch(int sketchIndex);

private:
    // Runs `body` as the command: its script line noted, its errors given
    // the line.
    void runAsCommand(const CADCommand& command, const std::function<void()>& body);
    // Runs `body` with its errors given `line` (when known) as a command's are.
    static void attributeErrorsTo(std::optional<std::int64_t> line, const std::function<void()>& body);
    // Whether the command may run while constraints wait for their solve:
    // it makes geometry where the script places it or adds constraints
    // that read no position when made.
    static bool runsBeforePendingSolve(const CADCommand& command);
    // The constraint command's solve and the sketches' read-back.
    void solveAppliedConstraints(const std::string& type);
    struct ConstraintPayloadAdapter;

    // The steps the region-based body commands share
    // (CADCommandExecutorBodies.cpp): the export flag and, for an exact
    // quality word, the mesh quality; and a binder that puts each topology
    // point under the name the topology service gives it.
    static void applyMeshSettings(Body& body, bool exportBody, const std::optional<std::string>& quality);
    std::function<void(const std::shared_ptr<Point3D>&, const std::string&)> topologyPointBinder();
    static std::optional<std::string> variableName(const Element3D& element, CommandSketchModel& sketchModel);
    static void logDimensionalConstraintCommand(const std::string& line, CommandSketchModel& sketchModel);

    void dispatch(const CADCommand& command);
    // After a solve that fell short: the script lines of the constraints the
    // diagnostics find in conflict, as a sentence to append to the warning.
    std::string conflictingLinesNote() const;
    std::shared_ptr<Design> requireDesign() const;
    // The plane named by the current sketch name (which the caller checked).
    std::shared_ptr<Plane3D> currentSketchPlane(const Design& design) const;

    CADCommandContext context_;
    std::shared_ptr<OptimizationService> optimizationService_;
    std::weak_ptr<CommandSketchModel> sketchModel_;
    std::vector<std::string> solverWarnings_;
    std::vector<std::string> unsolvedSketches_;
    // Sampled sections and projections by name, with their outlines' names.
    std::map<std::string, std::vector<std::string>> sampledSections_;
    ScriptVariableSyncService variableSyncService_;
    // Where the command being executed stands in the script, and where each
    // constraint command's constraints and each named object came from, so
    // that warnings can point the user at their lines.
    std::optional<std::int64_t> commandLine_;
    std::unordered_map<ObjectId, std::int64_t> constraintLines_;
    std::optional<LiteralDimension> lastLiteralDimension_;
    // The last constraint command whose solve waits (type and script line).
    struct DeferredSolve {
        std::string type;
        std::optional<std::int64_t> line;
    };
    bool defersConstraintSolves_ = false;
    std::optional<DeferredSolve> deferredSolve_;
    // One entry per named command: flat, without a node per name.
    FlatHashMap<std::string, std::int64_t> producedLines_;
    // The running element command's origin, the element calls counted per
    // line and method, and the origins of the elements made.
    std::optional<ScriptOrigin> elementOrigin_;
    // A script of a million points has a million lines: hashed, without a
    // node per line.
    struct LineAndMethodHash {
        std::size_t operator()(const std::pair<std::int64_t, std::string_view>& key) const {
            return std::hash<std::int64_t>{}(key.first) * 31 + std::hash<std::string_view>{}(key.second);
        }
    };
    FlatHashMap<std::pair<std::int64_t, std::string_view>, int, LineAndMethodHash> elementCallsPerLine_;
    ScriptOrigins elementOrigins_;
};

}  // namespace brenmoor
