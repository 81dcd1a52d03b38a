#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Design/LevenbergMarquardtSolver.hpp"
#include "Design/SolveScope.hpp"

namespace brenmoor {

class Design;
class SerialQueue;

// One solve request. Callers fill every field (the sketch model's background
// solve uses 200 iterations and 1e-8).
struct OptimizationSettings {
    int maxIterations = 200;
    double convergenceThreshold = 1e-8;
    // Carried with the request; the service does not read it.
    bool debugLogging = false;
    SolveScope scope = SolveScope::wholeDesign;
    // Asked between iterations (from the solving thread); true stops the
    // solve where it stands. With it the solve holds the design's lock one
    // iteration at a time, so that other threads get in between.
    std::function<bool()> shouldStop;
};

// Solves a design's constraints, synchronously on the caller's thread or in
// the background on a serial queue of its own. Each owner (the sketch model,
// the command executor) has its own service; the in-flight count and its
// warning concern only this service's background solves.
class OptimizationService : public std::enable_shared_from_this<OptimizationService> {
public:
    using Report = LevenbergMarquardtSolver::SolveReport;
    using Progress = std::function<void(int iteration, double error)>;
    using Completion = std::function<void(const Report&)>;

    static std::shared_ptr<OptimizationService> create(std::shared_ptr<Design> design);
    ~OptimizationService();
    OptimizationService(const OptimizationService&) = delete;
    OptimizationService& operator=(const OptimizationService&) = delete;

    const std::shared_ptr<Design>& design() const { return design_; }

    // Background solves queued or running.
    bool isBackgroundSolveInFlight() const;
    int backgroundSolveCount() const;

    // Solves on the calling thread and returns the report. Started off this
    // service's queue while a background solve is in flight, it warns first,
    // since it then waits on the design's lock.
    Report optimize(const OptimizationSettings& settings, const std::string& context, bool logUpdateFailures,
                    Progress progress = nullptr);

    // Starts the background queue's thread ahead of the first background
    // solve, so that its request returns at once too.
    void prepareBackgroundSolves();

    // Queues a solve and returns at once. The completion runs on the queue's
    // thread, after the in-flight count has dropped; callers move to the main
    // thread themselves. A solve whose service is gone by then does nothing;
    // one whose shouldStop already holds when its turn comes reports
    // `stopped` without touching the design.
    void optimizeInBackground(const OptimizationSettings& settings, const std::string& context, Progress progress,
                              Completion completion);

private:
    explicit OptimizationService(std::shared_ptr<Design> design);

    std::shared_ptr<Design> design_;
    std::unique_ptr<SerialQueue> backgroundQueue_;
    mutable std::mutex inFlightLock_;
    int backgroundSolveCount_ = 0;
};

}  // namespace brenmoor
