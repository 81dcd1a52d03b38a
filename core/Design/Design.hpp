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

#include "Design/Bodies/BodyList.hpp"
#include "Design/Bodies/BodyVisibilityRequests.hpp"
#include "Design/ConstraintGroups.hpp"
#include "Design/LevenbergMarquardtSolver.hpp"
#include "Design/MeshQuality.hpp"
#include "Design/Meshing/MeshExportEntry.hpp"
#include "Design/Meshing/MeshValidationReport.hpp"
#include "Design/ReferenceSystem.hpp"
#include "Design/SolveScope.hpp"
#include "Design/VariableBook.hpp"
#include "Utilities/ChangeSignal.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/FlatHashMap.hpp"
#include "Utilities/FlatHashSet.hpp"
#include "Utilities/ObjectId.hpp"
#include "Utilities/ObjectIdHash.hpp"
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

// The parametric model of one document: its variables (VariableBook), the
// element and constraint lists and their solve, the reference system and the
// sketch planes (ReferenceSystem) and the bodies (BodyList). Everything else
// holds references into it. Changes to the variables and the lists are made
// under the recursive stateLock; every change is announced by didChange.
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

    // The variables and their references.
    VariableBook& variables() { return variables_; }
    const VariableBook& variables() const { return variables_; }

    void setWorkingDirectory(std::optional<std::filesystem::path> folder);
    std::optional<std::filesystem::path> workingDirectory() const;
    void markLiveDocumentModel() { isLiveDocumentModel_ = true; }
    bool isLiveDocumentModel() const { return isLiveDocumentModel_; }
    std::optional<LevenbergMarquardtSolver::SolveReport> lastSolveReport() const;

    // Every change of the design (its elements, constraints, planes, bodies
    // and working directory, and the values a solve or a placement settled)
    // is announced by one didChange after the main-queue turn, on the main
    // thread; a change made on another thread posts the emission, which
    // nothing sends once the design is gone. Views read the design there.
    ChangeSignal didChange;
    // Sent at once, on the changing thread, with each change of the element,
    // constraint and body lists (before an element or a body changes them,
    // after a constraint did) and after the working directory changed, and on
    // the main thread when values are announced. Only for an observer that
    // cannot wait for didChange: a cache a query reads in the same turn.
    Signal<> willChange;
    // Announces values written without an announcement of their own (a
    // solve's, a placement's): didChange, and willChange on the main thread,
    // at once when called there, otherwise posted, holding the design weakly.
    void announceValueChanges();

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
    // Runs `trial`, whose solves may move any value, then puts every value
    // and what the last solve knew back as they were: trial solves leave no
    // trace. The caller holds the stateLock.
    void withValuesRestored(const std::function<void()>& trial);

    // Back to a new design's state, keeping the last report, the mesh quality,
    // the working directory and the live-document mark.
    void clearAllGeometry();

    // Made on first access and kept for the design's lifetime.
    std::shared_ptr<ConstraintController> constraintController();

    // The reference system and the sketch planes.
    ReferenceSystem& referenceSystem() { return referenceSystem_; }
    const ReferenceSystem& referenceSystem() const { return referenceSystem_; }

    // Read on the main thread after didChange.
    BodyList& bodies() { return bodies_; }
    const BodyList& bodies() const { return bodies_; }
    // Where commands and edits ask the views to hide or show a body; the
    // views keep which bodies are hidden.
    BodyVisibilityRequests& bodyVisibilityRequests() { return bodyVisibilityRequests_; }
    const BodyVisibilityRequests& bodyVisibilityRequests() const { return bodyVisibilityRequests_; }

    // Moves planes onto their defining points and topology points onto their
    // bodies' current shapes.
    void refreshDerivedGeometry();

    MeshQuality meshQuality = MeshQuality::standard;
    // Off, SolveScope::changedGroups solves the whole design as well: the
    // comparison for group solves.
    bool solveChangedGroupsOnly = true;

private:
    Design() = default;
    friend class ReferenceSystem;
    friend class VariableBook;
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
    // A change already made: willChange at once, didChange after the turn.
    void announceChange() {
        willChange.send();
        didChange.markChanged();
    }
    // The pauses of a background solve.
    std::function<bool(const std::function<void()>&)> pauseForOthers(std::function<bool()> shouldStop);
    mutable OwnedRecursiveMutex stateLock_;
    std::optional<LevenbergMarquardtSolver::SolveReport> lastSolveReport_;
    std::optional<std::filesystem::path> workingDirectory_;
    PublishedList<std::shared_ptr<Element3D>> elements_;
    FlatHashSet<ObjectId, ObjectIdHash> elementIds_;
    PublishedList<std::shared_ptr<Constraint>> constraints_;
    FlatHashSet<ObjectId, ObjectIdHash> constraintIds_;
    // How many point-on-plane constraints bind each (point, plane) pair:
    // binding every point of a long sketch asks once per point, and a walk
    // over the constraints per question would make that quadratic.
    struct PointPlaneHash {
        std::size_t operator()(const std::pair<ObjectId, ObjectId>& key) const {
            return static_cast<std::size_t>(key.first * 0x9E3779B97F4A7C15ull + key.second);
        }
    };
    FlatHashMap<std::pair<ObjectId, ObjectId>, int, PointPlaneHash> pointOnPlaneCounts_;
    void countPointOnPlane(const Constraint& constraint, int change);
    // The largest identity a constraint ever had here (removals leave it):
    // no constraint holds an element younger than this.
    ObjectId newestConstraintId_{};
    std::optional<SolvedState> solvedState_;
    std::optional<std::vector<VarRef>> lastSolvedGroupRefs_;
    std::uint64_t elementRemovals_ = 0;
    std::atomic<std::uint64_t> valueRevision_{0};
    bool isLiveDocumentModel_ = false;
    std::shared_ptr<ConstraintController> constraintController_;

    VariableBook variables_{*this, stateLock_};
    ReferenceSystem referenceSystem_{*this};
    BodyList bodies_{*this};
    BodyVisibilityRequests bodyVisibilityRequests_;
};

}  // namespace brenmoor
