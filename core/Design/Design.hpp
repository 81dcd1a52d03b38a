#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ranges>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "Design/Bodies/BodyHandle.hpp"
#include "Design/ConstraintGroups.hpp"
#include "Design/LevenbergMarquardtSolver.hpp"
#include "Design/MeshQuality.hpp"
#include "Design/Meshing/MeshExportEntry.hpp"
#include "Design/Meshing/MeshValidationReport.hpp"
#include "Design/SolveScope.hpp"
#include "Design/VariableTable.hpp"
#include "Utilities/ChangeSignal.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/FlatHashSet.hpp"
#include "Utilities/ObjectId.hpp"
#include "Utilities/OwnedRecursiveMutex.hpp"
#include "Utilities/PublishedList.hpp"
#include "Utilities/Signal.hpp"
#include "Utilities/Uuid.hpp"

namespace brenmoor {

class Element3D;
class Constraint;
class Point3D;
class Vector3D;
class Plane3D;
class Body;
class ExtrudedBody;
class RevolvedBody;
class LoftedBody;
class MultiLoftedBody;
class BooleanBody;
class TransformedBody;
class ComponentInstanceBody;
class InstancePart;
class SDFEvaluable;
class Circle3D;
class ConstraintController;

using RefSet = std::unordered_set<VarRef>;

// The parametric model of one document: the variable table keyed by
// reference, the fixed and driving reference sets, the element and constraint
// lists, the reference system and the sketch planes. Everything else holds
// references into it. Changes to the table, the sets and the lists are made
// under the recursive stateLock; changes are announced through objectWillChange.
class Design : public std::enable_shared_from_this<Design> {
public:
    // A new design with its fixed origin and axes (references 0-11) and the
    // standard planes "XY", "YZ", "ZX".
    static std::shared_ptr<Design> create();
    ~Design();
    Design(const Design&) = delete;
    Design& operator=(const Design&) = delete;

    OwnedRecursiveMutex& stateLock() const { return stateLock_; }
    bool holdsStateLock() const { return stateLock_.isHeldByCurrentThread(); }
    template <typename Body>
    auto withStateLock(Body&& body) -> decltype(body()) {
        std::lock_guard lock(stateLock_);
        return body();
    }

    // Variables and references.
    VarRef makeVarRef(double initialValue);
    std::optional<double> variableValue(VarRef ref) const;
    void setVariableValue(VarRef ref, double value);
    void fixVar(VarRef ref);
    void unfixVar(VarRef ref);
    bool isVariableFixed(VarRef ref) const;
    void markVarDriving(VarRef ref);
    void clearVarDriving(VarRef ref);
    bool isVariableDriving(VarRef ref) const;
    VarRef nextRef() const;

    // Direct access for the solver and snapshots; hold stateLock while using
    // (checked in Debug builds).
    const VariableTable& vars() const {
        expectStateLock();
        return vars_;
    }
    VariableTable& mutableVars() {
        expectStateLock();
        forgetSolvedState();
        noteValueChange();
        return vars_;
    }
    const RefSet& fixedRefs() const {
        expectStateLock();
        return fixedRefs_;
    }
    const RefSet& drivingRefs() const {
        expectStateLock();
        return drivingRefs_;
    }
    // Replaces the table and both sets at once, under the lock.
    void replaceVariableState(VariableTable vars, RefSet fixedRefs, RefSet drivingRefs);

    // Drops each listed reference that nothing uses any more.
    void removeUnusedRefs(const std::vector<VarRef>& refs);
    // Drops every reference of the table that nothing uses.
    void cleanUnusedRefs();

    // Holders outside the element, constraint and body lists (named script
    // variables) contribute the references they still read, so the cleanups
    // keep them.
    using ReferenceHolder = std::function<void(RefSet& inUse)>;
    ObjectId addReferenceHolder(ReferenceHolder holder);
    void removeReferenceHolder(ObjectId id);
    // Every reference some element, constraint, body or holder uses.
    RefSet referencesInUse() const;
    // The unknowns of a solve: every reference the constraints read, less the
    // fixed and driving ones, ascending. Hold stateLock while using.
    std::vector<VarRef> freeReferences(const std::vector<std::shared_ptr<Constraint>>& constraints) const;

    void setWorkingDirectory(std::optional<std::filesystem::path> folder);
    std::optional<std::filesystem::path> workingDirectory() const;
    void markLiveDocumentModel() { isLiveDocumentModel_ = true; }
    bool isLiveDocumentModel() const { return isLiveDocumentModel_; }
    std::optional<LevenbergMarquardtSolver::SolveReport> lastSolveReport() const;

    // Sends objectWillChange on the main thread: at once when called there,
    // otherwise posted, holding the design weakly.
    void notifyObserversOnMainThread();
    Signal<> objectWillChange;

    // Elements and constraints, in order of registration. Readable from any
    // thread without the lock: each call answers a complete list, as it was
    // last published, that stays valid while the answer is held.
    ListSnapshot<std::shared_ptr<Element3D>> elements() const { return elements_.snapshot(); }
    ListSnapshot<std::shared_ptr<Constraint>> constraints() const { return constraints_.snapshot(); }
    void addElement(const std::shared_ptr<Element3D>& element);
    // Whether this very element (by identity) is in the element list.
    bool containsElement(const Element3D& element) const;
    void addConstraint(const std::shared_ptr<Constraint>& constraint);
    void removeConstraint(const std::shared_ptr<Constraint>& constraint);
    // Runs a change of a registered constraint's own fields under the lock;
    // the next solve starts afresh.
    void changeConstraint(const std::function<void()>& change);
    void removeElementOnly(const std::shared_ptr<Element3D>& element);
    void removeElementWithDirectConstraints(const std::shared_ptr<Element3D>& element);
    std::vector<std::shared_ptr<Constraint>> constraintsSnapshot() const;
    // Binds the point to the plane once.
    void ensurePointOnPlane(const std::shared_ptr<Point3D>& point, const std::shared_ptr<Plane3D>& plane);
    // Whether a point-on-circle constraint ties exactly this point to exactly this circle.
    bool hasPointOnCircleConstraint(const std::shared_ptr<Point3D>& point,
                                    const std::shared_ptr<Circle3D>& circle) const;

    // One solve under the lock; the report is kept. Given shouldStop, the
    // solve lets the lock go while it factors and yields it to waiting
    // threads at its other pauses (see LevenbergMarquardtSolver's pause), and
    // stops (TerminationReason::stopped) once shouldStop answers true or the
    // design's structure changed meanwhile; a stopped solve announces
    // nothing, the caller solves again. With
    // SolveScope::changedGroups, after a solve that met every constraint,
    // appended constraints that do not hold yet are solved together with
    // the groups of variables they join, and nothing else moves.
    LevenbergMarquardtSolver::SolveReport optimizeConstraints(int maxIterations, double tolerance,
                                                              std::function<void(int, double)> progress = nullptr,
                                                              SolveScope scope = SolveScope::wholeDesign,
                                                              std::function<bool()> shouldStop = nullptr);
    // The free variables of the groups the last solve took, when it took
    // groups only; none after a solve of the whole design.
    const std::optional<std::vector<VarRef>>& lastSolvedGroupRefs() const { return lastSolvedGroupRefs_; }
    // How many times an element left the design: sketch elements read back
    // through an index of their twins' variables rebuild it then.
    std::uint64_t elementRemovals() const { return elementRemovals_; }
    // Counts the changes of what a sketch reads back from 3D: a variable's
    // value, the element, constraint and plane lists. A reader that kept the
    // count of its last reading knows that reading again would give the same.
    // Readable from any thread without the lock.
    std::uint64_t valueRevision() const { return valueRevision_.load(std::memory_order_acquire); }
    // Whether a group solve left constraints unmet that only a solve of the
    // whole design takes up again.
    bool hasUnsettledGroups() const;

    // Back to a new design's state, keeping the last report, the mesh quality,
    // the working directory and the live-document mark.
    void clearAllGeometry();

    // Made on first access and kept for the design's lifetime.
    std::shared_ptr<ConstraintController> constraintController();

    // Reference system and sketch planes.
    std::shared_ptr<Point3D> origin() const { return origin_; }
    std::shared_ptr<Vector3D> xAxis() const { return xAxis_; }
    std::shared_ptr<Vector3D> yAxis() const { return yAxis_; }
    std::shared_ptr<Vector3D> zAxis() const { return zAxis_; }
    const std::vector<std::shared_ptr<Plane3D>>& sketchPlanes() const { return sketchPlanes_; }
    const std::vector<std::string>& sketchPlaneNames() const { return sketchPlaneNames_; }
    const std::vector<std::shared_ptr<Plane3D>>& sketches() const { return sketchPlanes_; }
    // The plane at a sketch index; none for an index outside the list.
    std::shared_ptr<Plane3D> sketchPlaneAt(std::int64_t index) const;
    // Appends the plane and its name; returns its sketch index.
    int addSketchPlane(const std::shared_ptr<Plane3D>& plane, const std::string& name);
    std::shared_ptr<Plane3D> sketchXY() const { return sketchPlanes_.at(0); }
    std::shared_ptr<Plane3D> sketchYZ() const { return sketchPlanes_.at(1); }
    std::shared_ptr<Plane3D> sketchZX() const { return sketchPlanes_.at(2); }

    // MARK: Body list
    // One list of bodies of every kind, grouped by kind in the order of
    // BodyHandle's alternatives and in order of addition within a kind: the
    // order export, the scene and name lookups have always used. Names need
    // not be unique: lookups resolve clashes by that order. A view reads the
    // list on the main thread after didChange, which follows every main-queue
    // turn that added, removed or cleared bodies (objectWillChange still comes
    // before each change, for observers that need the old list).
    ChangeSignal didChange;
    const std::vector<BodyHandle>& bodies() const { return bodies_; }
    // The bodies of one kind, in list order.
    template <class B>
    std::vector<std::shared_ptr<B>> bodiesOfKind() const {
        std::vector<std::shared_ptr<B>> out;
        for (const auto& handle : bodies_) {
            if (const auto* body = std::get_if<std::shared_ptr<B>>(&handle)) out.push_back(*body);
        }
        return out;
    }
    // The same read in place, for loops on hot paths: nothing is copied, and
    // the view is valid until the list changes.
    template <class B>
    auto bodiesOfKindView() const {
        return bodies_ | std::views::filter([](const BodyHandle& handle) {
                   return std::holds_alternative<std::shared_ptr<B>>(handle);
               }) |
               std::views::transform([](const BodyHandle& handle) -> const std::shared_ptr<B>& {
                   return std::get<std::shared_ptr<B>>(handle);
               });
    }
    std::vector<std::shared_ptr<ExtrudedBody>> extrudedBodies() const { return bodiesOfKind<ExtrudedBody>(); }
    std::vector<std::shared_ptr<RevolvedBody>> revolvedBodies() const { return bodiesOfKind<RevolvedBody>(); }
    std::vector<std::shared_ptr<LoftedBody>> loftedBodies() const { return bodiesOfKind<LoftedBody>(); }
    std::vector<std::shared_ptr<MultiLoftedBody>> multiLoftedBodies() const { return bodiesOfKind<MultiLoftedBody>(); }
    std::vector<std::shared_ptr<BooleanBody>> booleanBodies() const { return bodiesOfKind<BooleanBody>(); }
    std::vector<std::shared_ptr<TransformedBody>> transformedBodies() const { return bodiesOfKind<TransformedBody>(); }
    std::vector<std::shared_ptr<ComponentInstanceBody>> componentInstances() const {
        return bodiesOfKind<ComponentInstanceBody>();
    }

    // Announce, then insert after the last body of its kind; no check for the
    // same object, id or name.
    void addBody(BodyHandle body);
    // Announce, detach what the body placed in the design (a body's topology
    // points, an instance's anchor points; their references go unless
    // something still uses them), then drop every entry of its kind with the
    // body's id.
    void removeBody(const BodyHandle& body);
    // Detaches the anchor points from the design; the instance's map stays
    // as it is (the caller empties it before placing new anchors).
    void freeInstanceAnchors(const std::shared_ptr<ComponentInstanceBody>& instance);
    // Removes the first body of that name (instance parts are not searched);
    // dependents stay. Nothing happens when no body has the name.
    void removeBody(const std::string& named);
    // Stably sorts the bodies of each kind by `rank`, smallest first: bodies
    // rebuilt in place of removed ones go back where the script defines them.
    void orderBodies(const std::function<std::size_t(const Body&)>& rank);

    // Queries read the lists without the lock (main thread).
    std::vector<std::shared_ptr<InstancePart>> instanceParts() const;
    // Every meshable body: the list without the instances, then the
    // instances' parts.
    std::vector<std::shared_ptr<Body>> allBodies() const;
    // allBodies without the transformed bodies, whose meshes are carried over.
    std::vector<std::shared_ptr<Body>> dualContouredBodies() const;
    std::shared_ptr<Body> findBody(const std::string& named) const;
    std::shared_ptr<Body> findBody(const Uuid& id) const;
    std::shared_ptr<const SDFEvaluable> findSDF(const std::string& named) const;
    std::shared_ptr<const ExtrudedMesh> findMesh(const std::string& named) const;
    std::optional<MeshValidationReport> findMeshValidation(const std::string& named) const;
    // Boolean and transformed bodies that depend on the named body, directly
    // or through each other; those further down the chain come first.
    std::vector<std::string> dependentBodyNames(const std::string& of) const;
    // One entry per exported body that has a mesh, in allBodies order.
    std::vector<MeshExportEntry> allMeshExports() const;
    // Moves planes onto their defining points and topology points onto their
    // bodies' current shapes.
    void refreshDerivedGeometry();

    MeshQuality meshQuality = MeshQuality::standard;
    // Off, SolveScope::changedGroups solves the whole design as well: the
    // comparison for group solves.
    bool solveChangedGroupsOnly = true;

private:
    Design() = default;
    void expectStateLock() const {
        BRENMOOR_EXPENSIVE_CHECK(stateLock_.isHeldByCurrentThread(), "the design's stateLock must be held here");
    }
    void buildReferenceSystem();
    void buildStandardPlanes();
    // Keeps the first constraint of each duplicate key and answers the keys.
    std::unordered_set<std::string> removeDuplicateConstraints();

    // After a solve that left every constraint within its tolerance, a later
    // solve whose only changes are appended constraints that already hold and
    // duplicate none, and values moved that every constraint reading them
    // still holds for, has nothing to move: it answers at once instead of
    // measuring the whole design again, which keeps replaying long sketches
    // linear. Appended constraints that do not hold may be solved with the
    // constraints of their groups alone (SolveScope::changedGroups): the
    // others share no free variable with them. A flag change on a variable
    // that existed at the solve, a removal, or the solver itself forgets the
    // state.
    struct SolvedState {
        double tolerance = 0;
        std::size_t constraintCount = 0;
        VarRef nextRef{};
        double error = 0;
        std::unordered_set<std::string> duplicateKeys;
        // Older variables whose values were written since.
        std::vector<VarRef> moved;
        // Which of the first constraintCount constraints read each variable;
        // built when a moved value first needs it.
        std::unordered_map<VarRef, std::vector<std::size_t>> readers;
        bool readersBuilt = false;
        // The constraints' groups, built when an appended constraint first
        // needs a group solve.
        std::optional<ConstraintGroups> groups;
        // Constraints of groups whose solve fell short, ascending.
        std::vector<std::size_t> unsettled;
        // The point of each coordinate variable, for the groups' residual
        // targets: the first indexedElements elements are in.
        std::unordered_map<VarRef, std::weak_ptr<const Point3D>> pointsByRef;
        std::size_t indexedElements = 0;
    };
    std::optional<LevenbergMarquardtSolver::SolveReport> answerFromSolvedState(
        int maxIterations, double tolerance, const std::function<void(int, double)>& progress, SolveScope scope);
    // Solves the groups of the appended constraints `unmet`; `errorChange`
    // gains the groups' change of error.
    LevenbergMarquardtSolver::SolveReport solveGroups(const std::vector<std::size_t>& unmet, int maxIterations,
                                                      double tolerance, double& errorChange,
                                                      const std::function<void(int, double)>& progress);
    // The live points with a coordinate among `refs`.
    std::vector<std::shared_ptr<const Point3D>> pointsOf(SolvedState& state, const std::vector<VarRef>& refs);
    // Measures again the older constraints that read a moved value; false
    // when one of them no longer holds. `errorChange` gains their change.
    bool movedValuesStillHold(SolvedState& state, double tolerance, double& errorChange);
    void recordSolvedState(const LevenbergMarquardtSolver::SolveReport& report, double tolerance,
                           std::unordered_set<std::string> duplicateKeys);
    // A value the recorded solve saw was written.
    void noteMovedVariable(VarRef ref) {
        if (!solvedState_ || rawRef(ref) >= rawRef(solvedState_->nextRef)) return;
        // Past this many, measuring the whole design again is as cheap.
        if (solvedState_->moved.size() >= 4096) return solvedState_.reset();
        solvedState_->moved.push_back(ref);
    }
    // A flag of a variable the recorded solve saw changed.
    void touchVariable(VarRef ref) {
        if (solvedState_ && rawRef(ref) < rawRef(solvedState_->nextRef)) solvedState_.reset();
    }
    void forgetSolvedState() { solvedState_.reset(); }
    void noteValueChange() { valueRevision_.fetch_add(1, std::memory_order_acq_rel); }
    // The pauses of a background solve.
    std::function<bool(const std::function<void()>&)> pauseForOthers(std::function<bool()> shouldStop);
    // Every change of the body list: under the state lock, announced before,
    // and recorded for didChange when `change` answers that a list changed.
    template <typename Change>
    void changeBodyLists(Change&& change);
    void detachPoints(const std::vector<std::shared_ptr<Point3D>>& points);
    void detachAnchors(const ComponentInstanceBody& instance);

    mutable OwnedRecursiveMutex stateLock_;
    std::optional<LevenbergMarquardtSolver::SolveReport> lastSolveReport_;
    VariableTable vars_;
    RefSet fixedRefs_;
    RefSet drivingRefs_;
    std::optional<std::filesystem::path> workingDirectory_;
    VarRef nextRef_{};
    PublishedList<std::shared_ptr<Element3D>> elements_;
    FlatHashSet<ObjectId> elementIds_;
    PublishedList<std::shared_ptr<Constraint>> constraints_;
    FlatHashSet<ObjectId> constraintIds_;
    // The largest identity a constraint ever had here (removals leave it):
    // no constraint holds an element younger than this.
    ObjectId newestConstraintId_{};
    std::optional<SolvedState> solvedState_;
    std::optional<std::vector<VarRef>> lastSolvedGroupRefs_;
    std::uint64_t elementRemovals_ = 0;
    std::atomic<std::uint64_t> valueRevision_{0};
    bool isLiveDocumentModel_ = false;
    std::shared_ptr<ConstraintController> constraintController_;
    std::map<ObjectId, ReferenceHolder> referenceHolders_;

    std::shared_ptr<Point3D> origin_;
    std::shared_ptr<Vector3D> xAxis_;
    std::shared_ptr<Vector3D> yAxis_;
    std::shared_ptr<Vector3D> zAxis_;
    std::vector<std::shared_ptr<Plane3D>> sketchPlanes_;
    std::vector<std::string> sketchPlaneNames_;

    std::vector<BodyHandle> bodies_;
};

}  // namespace brenmoor
