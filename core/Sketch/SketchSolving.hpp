#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Design/SketchDiagnostics.hpp"

namespace brenmoor {

class SketchModel;

// The sketch model's solves of the design's constraints in the background,
// the diagnostics that follow them, and the count of the model's running
// computations (published by the model as isComputing). Main thread only;
// owned by its sketch model.
//
// Owns: the latest background solve until it is applied, the count of
// running computations and the published results (diagnostics, progress
// line, isComputing), announced through the model's didChange. isComputing
// holds exactly while the count is above zero.
class SketchSolving {
public:
    explicit SketchSolving(SketchModel& model) : model_(model) {}
    SketchSolving(const SketchSolving&) = delete;
    SketchSolving& operator=(const SketchSolving&) = delete;

    // Solves the design's constraints in the background and, on the main
    // thread, brings the sketches (every plane with syncAllSketches), the
    // bodies and the diagnostics up to the result before the completion runs.
    // A request while a solve runs replaces it: the running solve stops at
    // its next pause and a solve of the latest state, queued at once, follows
    // it; after that one every waiting completion runs once. The solve lets
    // the design's lock go at short intervals, so an edit never waits for a
    // whole solve. The model counts as computing meanwhile.
    void optimizeConstraintsAsync(bool syncAllSketches, std::function<void()> completion = nullptr);
    // For a synchronous operation on the main thread that solves the design
    // itself (a point drag, a fillet, a mirror): the running background solve
    // stops at its next pause without being waited for, so the caller's
    // next lock of the design waits at most one iteration. No follow-up
    // solve runs for the requests made so far; once the caller's turn of the
    // main queue is over the sketches are brought up to the design and their
    // completions run. A later request solves again. Nothing when no
    // background solve runs.
    void supersedeBackgroundSolve();
    // A solve in flight stops at its next pause and is never applied (the
    // model is going).
    void stopBackgroundSolve();
    // Diagnoses the design under its lock and publishes the result; nothing
    // in script mode.
    void refreshSketchDiagnostics();
    // Whether the diagnostics follow every change of the design (an editor
    // shows them), not only the ends of background solves and drags.
    void setDiagnosesEveryChange(bool follows) { diagnosesEveryChange_ = follows; }
    // After a change of the design, or the end of a script run: diagnoses
    // again when the diagnostics follow every change, something changed
    // since the last diagnosis, and no script run, background solve or drag
    // is under way (each of those diagnoses at its end).
    void refreshSketchDiagnosticsAfterChange();
    // "Solving — iteration <iteration + 1>, error <error, one decimal>".
    static std::string solverProgressLine(int iteration, double error);
    // isComputing holds while any computation of the model runs: each begin
    // is ended once, by its own completion.
    void beginComputation();
    void endComputation();

    // Published by the model.
    const std::optional<SketchDiagnostics>& sketchDiagnostics() const { return sketchDiagnostics_; }
    const std::optional<std::string>& solverProgressText() const { return solverProgressText_; }
    bool isComputing() const { return isComputing_; }
    // Shows the running solve's progress line (its worker posts it to the
    // main thread); none clears it.
    void publishSolverProgress(std::optional<std::string> text);

private:
    struct BackgroundSolve;
    // Queues a solve of the latest state; a running one is replaced and its
    // requests carried over.
    std::shared_ptr<BackgroundSolve> startBackgroundSolve();
    void finishBackgroundSolve(const std::shared_ptr<BackgroundSolve>& solve, bool stopped);

    SketchModel& model_;
    int activeComputations_ = 0;
    bool diagnosesEveryChange_ = false;
    // The design's value revision the published diagnostics describe.
    std::optional<std::uint64_t> diagnosedRevision_;
    // The latest background solve queued, until it is applied.
    std::shared_ptr<BackgroundSolve> runningSolve_;
    std::optional<SketchDiagnostics> sketchDiagnostics_;
    std::optional<std::string> solverProgressText_;
    bool isComputing_ = false;
};

}  // namespace brenmoor
