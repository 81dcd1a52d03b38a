/*
 * Detects structural changes to the design by comparing a text summary of it with the last
 * accepted one. Rebaselining accepts the present structure, and an audit compares against it and
 * flags a difference through the logger. While a run is in flight neither touches the stored
 * summary: a rebaseline is only noted, and the first audit after the run settles it.
 */
#include "Commands/ScriptModelConsistencyAuditor.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Design.hpp"

namespace brenmoor {

namespace {
// Sorted so that the order of the bodies does not matter: B, A and A, B both give [A,B]. Taken by
// value because it is sorted in place.
std::string sortedNameList(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty()) joined += ',';
        joined += name;
    }
    return "[" + joined + "]";
}
}  // namespace

ScriptModelConsistencyAuditor::ScriptModelConsistencyAuditor(std::shared_ptr<Design> design,
                                                             std::shared_ptr<CADCommandLogger> commandLogger,
                                                             ExecutionCheck isExecutionInFlight)
    : design_(std::move(design)), commandLogger_(std::move(commandLogger)),
      isExecutionInFlight_(std::move(isExecutionInFlight)) {}

std::string ScriptModelConsistencyAuditor::structuralFingerprint() const {
    // Under the lock: the lists are read while a background solve or mesh
    // result may be writing them.
    std::lock_guard lock(design_->stateLock());
    // Bodies and instances enter by name, the rest by count: four elements, two constraints, three
    // planes and bodies B and A give e4|c2|p3|b[A,B]|i[].
    std::vector<std::string> bodyNames;
    for (const auto& body : design_->bodies().allBodies()) bodyNames.push_back(body->name());
    std::vector<std::string> instanceNames;
    for (const auto& instance : design_->bodies().componentInstances()) instanceNames.push_back(instance->name());
    // The first piece a string of its own: GCC 12 takes a literal added to a temporary string for an overlapping copy
    // (-Wrestrict) at -O3.
    return std::string("e") + std::to_string(design_->elements().size()) + "|c" +
           std::to_string(design_->constraints().size()) + "|p" +
           std::to_string(design_->referenceSystem().list().size()) + "|b" + sortedNameList(std::move(bodyNames)) +
           "|i" + sortedNameList(std::move(instanceNames));
}

void ScriptModelConsistencyAuditor::rebaseline() {
    // Taking the summary in the middle of a run would fix a half-built structure as the expected
    // one.
    if (isExecutionInFlight_()) {
        pendingRebaseline_ = true;
        return;
    }
    pendingRebaseline_ = false;
    expectedFingerprint_ = structuralFingerprint();
}

void ScriptModelConsistencyAuditor::auditAfterModelSettled() {
    if (isExecutionInFlight_()) return;
    auto current = structuralFingerprint();
    // With no baseline, or one still owed, there is nothing valid to compare with, so the current
    // structure is accepted without a report.
    if (pendingRebaseline_ || !expectedFingerprint_) {
        pendingRebaseline_ = false;
        expectedFingerprint_ = std::move(current);
        return;
    }
    if (current == *expectedFingerprint_) return;
    // The baseline moves on before the report, so the next audit of the same structure stays
    // silent. The current text is copied, not moved, as the message still needs it.
    const auto previous = std::exchange(*expectedFingerprint_, current);
    commandLogger_->flagUnrecordedEdits("model structure changed with no script activity (expected " + previous +
                                        " \u2192 saw " + current + ")");
}

// The next audit outside a run then takes whatever it finds as the new baseline.
void ScriptModelConsistencyAuditor::reset() {
    expectedFingerprint_.reset();
    pendingRebaseline_ = false;
}

}  // namespace brenmoor
