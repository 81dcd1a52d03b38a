/*
 * Holds a design's elements, constraints, variables and bodies behind one lock and runs the solver
 * over them. Edits replace the published lists under that lock, keep the id sets and
 * point-on-plane counts in step, and announce the change. optimizeConstraints first tries to
 * answer from the state recorded by the last successful solve, checking just the constraints that
 * are new or read moved values and solving their groups where the scope allows. Otherwise it drops
 * duplicates, solves the whole design and records a fresh state. The private steps of a solve take
 * no lock themselves and rely on the one optimizeConstraints holds.
 */
#include "Design/Design.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <tuple>

#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Constraints/ConstraintController.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Vector3D.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor {

std::shared_ptr<Design> Design::create() {
    std::shared_ptr<Design> design(new Design());
    // The shared pointer already owns the design here, so shared_from_this works while the
    // reference system is built.
    design->referenceSystem_.buildReferenceSystem();
    design->referenceSystem_.buildStandardPlanes();
    return design;
}

Design::~Design() = default;

std::shared_ptr<ConstraintController> Design::constraintController() {
    // The lock covers both the test and the creation, so two threads asking at once get the same
    // controller.
    std::lock_guard lock(stateLock_);
    if (!constraintController_) constraintController_ = ConstraintController::create(shared_from_this());
    return constraintController_;
}

// MARK: Document state

void Design::setWorkingDirectory(std::optional<std::filesystem::path> folder) {
    {
        std::lock_guard lock(stateLock_);
        workingDirectory_ = std::move(folder);
    }
    announceChange();
}

std::optional<std::filesystem::path> Design::workingDirectory() const {
    std::lock_guard lock(stateLock_);
    // Returned as a copy made under the lock, so the caller never reads the member while another
    // thread replaces it.
    return workingDirectory_;
}

std::optional<LevenbergMarquardtSolver::SolveReport> Design::lastSolveReport() const {
    std::lock_guard lock(stateLock_);
    return lastSolveReport_;
}

// The change is marked at once on the calling thread, but willChange is sent on the main thread.
// The queued task holds a weak pointer, so it neither keeps the design alive nor runs for one
// already gone.
void Design::announceValueChanges() {
    didChange.markChanged();
    if (MainQueue::isMainThread()) {
        willChange.send();
        return;
    }
    std::weak_ptr<Design> weak = weak_from_this();
    MainQueue::post([weak] {
        if (auto design = weak.lock()) design->willChange.send();
    });
}

// MARK: Elements and constraints

void Design::addElement(const std::shared_ptr<Element3D>& element) {
    std::lock_guard lock(stateLock_);
    // An element already held is ignored, without any notification.
    if (elementIds_.contains(element->objectId())) return;
    willChange.send();
    noteValueChange();
    elements_.modify([&](auto& list) { list.push_back(element); });
    elementIds_.insert(element->objectId());
    didChange.markChanged();
}

bool Design::containsElement(const Element3D& element) const {
    std::lock_guard lock(stateLock_);
    return elementIds_.contains(element.objectId());
}

void Design::addConstraint(const std::shared_ptr<Constraint>& constraint) {
    {
        std::lock_guard lock(stateLock_);
        if (constraintIds_.contains(constraint->objectId())) return;
        constraints_.modify([&](auto& list) { list.push_back(constraint); });
        constraintIds_.insert(constraint->objectId());
        // The count goes up once when an id enters constraintIds_ and down once when it leaves, so
        // the two must be changed together.
        countPointOnPlane(*constraint, 1);
        noteValueChange();
        // Removing a constraint does not lower this mark. A mark that is too high merely costs
        // hasPointOnCircleConstraint a scan and cannot make its answer wrong.
        newestConstraintId_ = std::max(newestConstraintId_, constraint->objectId());
    }
    announceChange();
}

void Design::changeConstraint(const std::function<void()>& change) {
    {
        std::lock_guard lock(stateLock_);
        // Forgotten before the callback runs, so a change that throws halfway leaves no recorded
        // state to answer from.
        forgetSolvedState();
        noteValueChange();
        change();
    }
    announceChange();
}

void Design::removeConstraint(const std::shared_ptr<Constraint>& constraint) {
    {
        std::lock_guard lock(stateLock_);
        constraints_.modify(
            [&](auto& list) { std::erase_if(list, [&](const auto& c) { return c.get() == constraint.get(); }); });
        // The count falls only if the id was still registered, so removing the same constraint
        // twice lowers it once.
        if (constraintIds_.erase(constraint->objectId()) > 0) countPointOnPlane(*constraint, -1);
        noteValueChange();
        variables_.cleanUnusedRefs();
    }
    announceChange();
}

// Takes out the element alone; constraints that hold it stay in the list.
void Design::removeElementOnly(const std::shared_ptr<Element3D>& element) {
    std::lock_guard lock(stateLock_);
    const auto& list = elements_.current();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.get() == element.get(); });
    if (it == list.end()) return;
    // Kept as an offset because modify may work on a different vector from the one searched, where
    // this iterator would be invalid.
    const auto position = it - list.begin();
    willChange.send();
    elements_.modify([&](auto& elements) { elements.erase(elements.begin() + position); });
    elementIds_.erase(element->objectId());
    ++elementRemovals_;
    noteValueChange();
    // The point index remembers only how many elements it has covered. With 10 covered, removing
    // one and adding another gives 10 again, and pointsOf would miss the new one unless the index
    // starts over.
    if (solvedState_) {
        solvedState_->pointsByRef.clear();
        solvedState_->indexedElements = 0;
    }
    didChange.markChanged();
}

void Design::removeElementWithDirectConstraints(const std::shared_ptr<Element3D>& element) {
    {
        std::lock_guard lock(stateLock_);
        const Element3D* target = element.get();
        constraints_.modify([&](auto& list) {
            std::erase_if(list, [&](const std::shared_ptr<Constraint>& c) {
                // Matches elements the constraint names directly, by address. A constraint on a
                // line is not dropped when one of the line's end points is removed.
                auto held = c->directElements();
                bool holds = std::find(held.begin(), held.end(), target) != held.end();
                // Changing the counts inside the predicate works because erase_if calls it exactly
                // once for each entry.
                if (holds && constraintIds_.erase(c->objectId()) > 0) countPointOnPlane(*c, -1);
                return holds;
            });
        });
        const auto& list = elements_.current();
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.get() == target; });
        // The constraints above are dropped even when the element itself is not in the list.
        if (it != list.end()) {
            const auto position = it - list.begin();
            elements_.modify([&](auto& elements) { elements.erase(elements.begin() + position); });
            elementIds_.erase(element->objectId());
            ++elementRemovals_;
        }
        noteValueChange();
        variables_.cleanUnusedRefs();
    }
    announceChange();
}

std::vector<std::shared_ptr<Constraint>> Design::constraintsSnapshot() const {
    std::lock_guard lock(stateLock_);
    // The returned vector shares ownership, so the caller can walk it without the lock while
    // others edit the design.
    return constraints_.current();
}

void Design::ensurePointOnPlane(const std::shared_ptr<Point3D>& point, const std::shared_ptr<Plane3D>& plane) {
    std::lock_guard lock(stateLock_);
    // Presence of the key is enough, as countPointOnPlane erases entries that reach zero. The lock
    // is held through the creation, so no other thread can add the same pair in between.
    if (pointOnPlaneCounts_.find({point->objectId(), plane->objectId()}) != pointOnPlaneCounts_.end()) return;
    PointOnPlane::create(shared_from_this(), point, plane);
}

void Design::countPointOnPlane(const Constraint& constraint, int change) {
    const auto* onPlane = constraintAs<PointOnPlane>(&constraint);
    if (!onPlane || !onPlane->point || !onPlane->plane) return;
    const std::pair key{onPlane->point->objectId(), onPlane->plane->objectId()};
    // Two constraints on the same pair count 2; removing one leaves 1, and the pair is still known
    // to be constrained.
    if ((pointOnPlaneCounts_[key] += change) <= 0) pointOnPlaneCounts_.erase(key);
}

bool Design::hasPointOnCircleConstraint(const std::shared_ptr<Point3D>& point,
                                        const std::shared_ptr<Circle3D>& circle) const {
    std::lock_guard lock(stateLock_);
    // A constraint is made after the elements it holds, so one older than
    // the circle cannot hold it: identities compare far cheaper than a cast.
    const ObjectId circleId = circle->objectId();
    if (newestConstraintId_ < circleId) return false;
    for (const auto& constraint : constraints_.current()) {
        if (constraint->objectId() < circleId) continue;
        auto* onCircle = constraintAs<PointOnCircleConstraint>(constraint.get());
        if (onCircle && onCircle->point.get() == point.get() && onCircle->circle.get() == circle.get()) return true;
    }
    return false;
}

// Keeps the first constraint for each key and drops later ones. The returned keys cover the
// remaining list and become the recorded state's duplicateKeys.
std::unordered_set<std::string> Design::removeDuplicateConstraints() {
    // The list is replaced only when something goes: readers without the
    // lock keep their snapshot either way.
    const auto& list = constraints_.current();
    std::unordered_set<std::string> seen;
    seen.reserve(list.size());
    std::vector<bool> duplicate(list.size(), false);
    bool any = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (seen.insert(list[i]->duplicateKey()).second) continue;
        duplicate[i] = true;
        any = true;
        if (constraintIds_.erase(list[i]->objectId()) > 0) countPointOnPlane(*list[i], -1);
    }
    if (!any) return seen;
    constraints_.modify([&](auto& constraints) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < constraints.size(); ++i) {
            // For A, B, A, C the third is flagged and C moves into its place, giving A, B, C.
            // Until the first gap a pointer is moved onto itself, which shared_ptr leaves
            // unchanged.
            if (!duplicate[i]) constraints[kept++] = std::move(constraints[i]);
        }
        constraints.resize(kept);
    });
    return seen;
}

bool Design::hasUnsettledGroups() const {
    std::lock_guard lock(stateLock_);
    // Without a recorded state the answer is false, so false does not mean that the design is
    // solved.
    return solvedState_ && !solvedState_->unsettled.empty();
}

void Design::withValuesRestored(const std::function<void()>& trial) {
    std::lock_guard lock(stateLock_);
    // Saves the variable values, the solved state and the last group's variables. Changes the
    // trial makes to the element or constraint lists are not undone here.
    VariableTable values = variables_.vars_;
    auto solvedState = std::move(solvedState_);
    auto lastSolvedGroupRefs = lastSolvedGroupRefs_;
    // Moving from an optional leaves it holding an emptied value, so it must be reset for the
    // trial to start with no recorded state.
    solvedState_.reset();
    const auto restore = [&] {
        variables_.vars_ = std::move(values);
        solvedState_ = std::move(solvedState);
        lastSolvedGroupRefs_ = std::move(lastSolvedGroupRefs);
        noteValueChange();
    };
    // A trial ended by an error (a stopped run) leaves no trace either.
    try {
        trial();
    } catch (...) {
        restore();
        throw;
    }
    restore();
}

std::optional<LevenbergMarquardtSolver::SolveReport> Design::answerFromSolvedState(
    int maxIterations, double tolerance, const std::function<void(int, double)>& progress, SolveScope scope) {
    // An empty result tells optimizeConstraints to run the full solve. A state checked against
    // another tolerance proves nothing for this one, so the values must be equal.
    if (!solvedState_ || solvedState_->tolerance != tolerance) return std::nullopt;
    const auto& list = constraints_.current();
    const bool groupsOnly = scope == SolveScope::changedGroups && solveChangedGroupsOnly;
    // The whole design asked for: groups left unmet take the full solve.
    if (!groupsOnly && !solvedState_->unsettled.empty()) return std::nullopt;
    // The state refers to constraints by their position, which a shorter list no longer matches.
    if (list.size() < solvedState_->constraintCount) return std::nullopt;
    // With nothing appended and nothing moved, a repeated request takes the full solve.
    if (list.size() == solvedState_->constraintCount && solvedState_->moved.empty()) return std::nullopt;
    double errorChange = 0;
    if (!movedValuesStillHold(*solvedState_, tolerance, errorChange)) return std::nullopt;
    std::vector<std::string> keys;
    std::vector<std::size_t> unmet;
    // Entries from constraintCount on are the appended ones: with 10 recorded and 12 in the list,
    // 10 and 11 are checked.
    for (std::size_t i = solvedState_->constraintCount; i < list.size(); ++i) {
        auto& constraint = *list[i];
        try {
            constraint.update();
        } catch (...) {
            return std::nullopt;  // the full solve reports the failure
        }
        // Written as a negated comparison so that an error that is not a number counts as unmet.
        if (!(constraint.error() < tolerance)) {
            if (!groupsOnly) return std::nullopt;
            unmet.push_back(i);
        }
        keys.push_back(constraint.duplicateKey());
        // A repeat of a constraint already solved needs the full solve, which removes duplicates
        // first.
        if (solvedState_->duplicateKeys.contains(keys.back())) return std::nullopt;
        errorChange += constraint.error();
    }
    for (auto& key : keys) {
        // Catches a key that occurs twice among the new constraints. The full solve that follows
        // discards the state these keys went into.
        if (!solvedState_->duplicateKeys.insert(std::move(key)).second) return std::nullopt;
    }
    LevenbergMarquardtSolver::SolveReport report{
        LevenbergMarquardtSolver::TerminationReason::converged, 0, 0, std::nullopt};
    if (!unmet.empty()) {
        report = solveGroups(unmet, maxIterations, tolerance, errorChange, progress);
    } else if (progress) {
        progress(0, solvedState_->error + errorChange);
    }
    auto& state = *solvedState_;
    // If the reader index is not built yet, movedValuesStillHold builds it later from the whole
    // recorded range, these constraints included.
    if (state.readersBuilt) {
        for (std::size_t i = state.constraintCount; i < list.size(); ++i) {
            for (auto ref : list[i]->allRefs()) state.readers[ref].push_back(i);
        }
    }
    // Only variables made since the solve can be read by the new constraints.
    state.constraintCount = list.size();
    state.nextRef = variables_.nextRef_;
    state.moved.clear();
    state.error += errorChange;
    // The report carries the error of the whole design, even when a few groups were all that was
    // solved.
    report.finalError = state.error;
    return report;
}

LevenbergMarquardtSolver::SolveReport Design::solveGroups(const std::vector<std::size_t>& unmet, int maxIterations,
                                                          double tolerance, double& errorChange,
                                                          const std::function<void(int, double)>& progress) {
    const auto& list = constraints_.current();
    auto& groups = solvedState_->groups;
    if (!groups) groups.emplace();
    const auto isFree = [this](VarRef ref) {
        return !variables_.fixedRefs_.count(ref) && !variables_.drivingRefs_.count(ref);
    };
    // Adds just the constraints the groups have not seen; on the first call that is the whole
    // list.
    for (std::size_t i = groups->size(); i < list.size(); ++i) groups->add(i, list[i]->allRefs(), isFree);
    const std::vector<std::size_t> members = groups->groupsOf(unmet);
    std::vector<std::shared_ptr<Constraint>> group;
    double before = 0;
    for (std::size_t i : members) {
        group.push_back(list[i]);
        before += list[i]->error();
    }
    auto freeRefs = variables_.freeReferences(group);
    const auto points = pointsOf(*solvedState_, freeRefs);
    std::vector<const Point3D*> measured;
    // The solver gets raw pointers, so the shared ones in points must live until the solve
    // returns.
    for (const auto& point : points) measured.push_back(point.get());
    LevenbergMarquardtSolver::Settings settings;
    settings.maxIterations = maxIterations;
    settings.tolerance = tolerance;
    settings.progressHandler = progress;
    // The solver takes the table through mutableVars, which forgets the
    // state: the other groups keep their values, so it stays true.
    SolvedState kept = std::move(*solvedState_);
    const auto report = LevenbergMarquardtSolver::solve(*this, settings, group, measured);
    solvedState_ = std::move(kept);
    double after = 0;
    bool settled = report.termination == LevenbergMarquardtSolver::TerminationReason::converged;
    for (const auto& constraint : group) {
        after += constraint->error();
        // Convergence of the group as a whole is not enough; each member must also be within
        // tolerance.
        if (!(constraint->error() < tolerance)) settled = false;
    }
    errorChange += after - before;
    auto& unsettled = solvedState_->unsettled;
    std::vector<std::size_t> remaining;
    // Both lists must be in ascending order. With 2, 5, 9 unsettled and members 5, 7 this leaves
    // 2, 9; if the solve fails, the merge below gives 2, 5, 7, 9.
    std::set_difference(
        unsettled.begin(), unsettled.end(), members.begin(), members.end(), std::back_inserter(remaining));
    if (!settled) {
        std::vector<std::size_t> merged;
        std::merge(remaining.begin(), remaining.end(), members.begin(), members.end(), std::back_inserter(merged));
        remaining = std::move(merged);
    }
    unsettled = std::move(remaining);
    lastSolvedGroupRefs_ = std::move(freeRefs);
    return report;
}

std::vector<std::shared_ptr<const Point3D>> Design::pointsOf(SolvedState& state, const std::vector<VarRef>& refs) {
    const auto& elements = elements_.current();
    // Fewer elements than were indexed means some were removed, so the index is rebuilt from the
    // start.
    if (elements.size() < state.indexedElements) {
        state.pointsByRef.clear();
        state.indexedElements = 0;
    }
    for (std::size_t i = state.indexedElements; i < elements.size(); ++i) {
        if (std::shared_ptr<const Point3D> point = elementAs<Point3D>(elements[i])) {
            for (VarRef ref : point->allRefs()) state.pointsByRef[ref] = point;
        }
    }
    state.indexedElements = elements.size();
    std::vector<std::shared_ptr<const Point3D>> points;
    std::unordered_set<const Point3D*> seen;
    for (VarRef ref : refs) {
        const auto found = state.pointsByRef.find(ref);
        if (found == state.pointsByRef.end()) continue;
        auto point = found->second.lock();
        // A point that took other variables since (a merge) no longer counts.
        if (!point || (point->refX != ref && point->refY != ref && point->refZ != ref)) continue;
        // A point with several of its variables among refs is found once for each, but returned
        // once.
        if (seen.insert(point.get()).second) points.push_back(std::move(point));
    }
    return points;
}

bool Design::movedValuesStillHold(SolvedState& state, double tolerance, double& errorChange) {
    if (state.moved.empty()) return true;
    const auto& list = constraints_.current();
    // Maps each variable to the constraints that read it. Built on first need, so solves with no
    // moved values skip the cost.
    if (!state.readersBuilt) {
        for (std::size_t i = 0; i < state.constraintCount; ++i) {
            for (auto ref : list[i]->allRefs()) state.readers[ref].push_back(i);
        }
        state.readersBuilt = true;
    }
    std::vector<std::size_t> affected;
    for (auto ref : state.moved) {
        const auto found = state.readers.find(ref);
        if (found != state.readers.end()) affected.insert(affected.end(), found->second.begin(), found->second.end());
    }
    // A constraint that reads several moved variables is then evaluated once.
    std::sort(affected.begin(), affected.end());
    affected.erase(std::unique(affected.begin(), affected.end()), affected.end());
    for (auto i : affected) {
        auto& constraint = *list[i];
        // Read ahead of update, which replaces the stored error; the difference keeps the design's
        // total right without summing it again.
        const double before = constraint.error();
        try {
            constraint.update();
        } catch (...) {
            return false;
        }
        if (!(constraint.error() < tolerance)) return false;
        errorChange += constraint.error() - before;
    }
    return true;
}

void Design::recordSolvedState(const LevenbergMarquardtSolver::SolveReport& report, double tolerance,
                               std::unordered_set<std::string> duplicateKeys) {
    // Dropped first, so each early return below leaves no state rather than an outdated one.
    solvedState_.reset();
    // No constraints hold trivially: constraints appended next are solved by
    // their groups as after any converged solve.
    using Termination = LevenbergMarquardtSolver::TerminationReason;
    if (report.termination != Termination::converged && report.termination != Termination::noConstraints) return;
    const auto& list = constraints_.current();
    for (const auto& constraint : list) {
        // A converged solve may still leave a single constraint over tolerance, and one such is
        // enough to record nothing.
        if (!(constraint->error() < tolerance)) return;
    }
    SolvedState state;
    state.tolerance = tolerance;
    state.constraintCount = list.size();
    state.nextRef = variables_.nextRef_;
    state.error = report.finalError;
    state.duplicateKeys = std::move(duplicateKeys);
    solvedState_ = std::move(state);
}

LevenbergMarquardtSolver::SolveReport Design::optimizeConstraints(int maxIterations, double tolerance,
                                                                  std::function<void(int, double)> progress,
                                                                  SolveScope scope, std::function<bool()> shouldStop) {
    LevenbergMarquardtSolver::SolveReport report;
    {
        std::lock_guard lock(stateLock_);
        lastSolvedGroupRefs_.reset();
        if (auto answer = answerFromSolvedState(maxIterations, tolerance, progress, scope)) {
            report = *answer;
        } else {
            auto duplicateKeys = removeDuplicateConstraints();
            LevenbergMarquardtSolver::Settings settings;
            settings.maxIterations = maxIterations;
            settings.tolerance = tolerance;
            settings.progressHandler = std::move(progress);
            // Pausing applies to the full solve alone; an answer from the recorded state, group
            // solves included, runs without calling shouldStop.
            if (shouldStop) settings.pause = pauseForOthers(shouldStop);
            report = LevenbergMarquardtSolver::solve(*this, settings);
            if (report.termination == LevenbergMarquardtSolver::TerminationReason::stopped) {
                // A stopped solve leaves values partway, which must not serve as a solved state.
                forgetSolvedState();
            } else {
                recordSolvedState(report, tolerance, std::move(duplicateKeys));
            }
        }
        lastSolveReport_ = report;
        if (report.termination == LevenbergMarquardtSolver::TerminationReason::updateFailed) {
            AppLogger::log(
                AppLogLevel::error, AppLogCategory::solver, report.message.value_or("Unknown solver update failure."));
        }
        // A stopped solve is replaced by the one its caller starts next (or
        // by the caller's own), whose announcement covers the values this
        // one moved: observers do not catch up on a state about to change.
        if (report.termination != LevenbergMarquardtSolver::TerminationReason::stopped) announceValueChanges();
    }
    return report;
}

std::function<bool(const std::function<void()>&)> Design::pauseForOthers(std::function<bool()> shouldStop) {
    // What the solver took at its start: the unknowns, the constraints and
    // the fixed and driving sets. An edit that changes them ends the solve.
    // The solver holds a snapshot of the constraint list, so any change of
    // the list publishes a new one at another address.
    auto structure = [this] {
        const auto& v = variables_;
        // Editing just a variable's value alters none of these, so the solve carries on; adding a
        // variable or removing an element ends it.
        return std::tuple(rawRef(v.nextRef_), elementRemovals_, &constraints_.current(), v.vars_.size(),
                          v.fixedRefs_.size(), v.drivingRefs_.size());
    };
    // The structure is captured when this function is built, so it must be built under the lock,
    // just before the solve. The callback returns true to go on and false to stop.
    return
        [this, shouldStop = std::move(shouldStop), structure, before = structure()](const std::function<void()>& work) {
            // A solve already told to stop spares itself the work.
            if (shouldStop()) return false;
            if (work) {
                // The lock is free while the work runs, so other threads may edit the design;
                // hence both conditions are tested afterwards.
                stateLock_.unlockedDuring(work);
            } else {
                stateLock_.yieldToWaiters();
            }
            return !shouldStop() && structure() == before;
        };
}

void Design::clearAllGeometry() {
    {
        std::lock_guard lock(stateLock_);
        AppLogger::log(AppLogLevel::info, AppLogCategory::design, "Clearing 3D design data.");
        forgetSolvedState();
        elements_.modify([](auto& list) { list.clear(); });
        elementIds_.clear();
        ++elementRemovals_;
        noteValueChange();
        constraints_.modify([](auto& list) { list.clear(); });
        constraintIds_.clear();
        pointOnPlaneCounts_.clear();
        variables_.clear();
        // The whole design is announced once, below.
        bodies_.clear();
        AppLogger::log(
            AppLogLevel::info, AppLogCategory::design, "Reconfiguring reference system and standard sketches.");
        // The standard planes went with everything else. They are rebuilt before the lock is
        // released, so other threads that take it do not meet a design without them.
        referenceSystem_.buildReferenceSystem();
        referenceSystem_.buildStandardPlanes();
    }
    announceChange();
    AppLogger::log(AppLogLevel::info, AppLogCategory::design, "3D design data cleared and reconfigured.");
}

void Design::refreshDerivedGeometry() {
    // Loops over a copy of the list, so a change to the original during an update cannot
    // invalidate the iteration.
    for (const auto& plane : std::vector<std::shared_ptr<Plane3D>>(referenceSystem_.list()))
        plane->updateFromDefiningPoints();
    for (const auto& body : bodies_.allBodies()) {
        // Bodies without a topology have no positions to refresh and are skipped.
        if (body->topology()) body->updateTopologyPositions(*this);
    }
}

}  // namespace brenmoor
