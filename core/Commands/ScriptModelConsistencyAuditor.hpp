#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brenmoor {

class CADCommandLogger;
class Design;

// Notices changes of the model's structure that neither a script run nor a
// recorded edit explains, and flags them through the command logger. It keeps
// the structural fingerprint it expects: "e<elements>|c<constraints>|p<planes>
// |b[<body names>]|i[<instance names>]", names sorted as text. Moving points,
// changing dimensions or solving changes no fingerprint. Main thread only.
class ScriptModelConsistencyAuditor {
public:
    using ExecutionCheck = std::function<bool()>;

    ScriptModelConsistencyAuditor(std::shared_ptr<Design> design, std::shared_ptr<CADCommandLogger> commandLogger,
                                  ExecutionCheck isExecutionInFlight);

    // Accepts the current structure as expected; during a run, owes it until
    // the run is over.
    void rebaseline();
    // Compares with the expected structure and reports a difference once.
    void auditAfterModelSettled();
    // No expectation, nothing owed.
    void reset();

    std::string structuralFingerprint() const;
    const std::optional<std::string>& expectedFingerprint() const { return expectedFingerprint_; }
    bool pendingRebaseline() const { return pendingRebaseline_; }

private:
    std::shared_ptr<Design> design_;
    std::shared_ptr<CADCommandLogger> commandLogger_;
    ExecutionCheck isExecutionInFlight_;
    std::optional<std::string> expectedFingerprint_;
    bool pendingRebaseline_ = false;
};

}  // namespace brenmoor
