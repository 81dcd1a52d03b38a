#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Utilities/EnumText.hpp"

namespace brenmoor {

class Constraint;
class Design;
class Point3D;

// Moves a design's free variables so that its constraints hold as closely as
// possible. The caller holds the design's stateLock for the whole solve,
// except where Settings::pause lets it go.
class LevenbergMarquardtSolver {
public:
    enum class TerminationReason { converged, maxIterations, noConstraints, noFreeVariables, updateFailed, stopped };

    struct Settings {
        int maxIterations = 200;
        double tolerance = 1e-8;
        double initialLambda = 1e-3;
        double lambdaIncrease = 10;
        double lambdaDecrease = 0.33;
        double minLambda = 1e-12;
        double maxLambda = 1e12;
        int maxCholeskyRetries = 5;
        double regularizationWeight = 1e-6;
        bool verbose = false;
        std::function<void(int iteration, double error)> progressHandler;
        // Given (a background solve), called with the design's lock held
        // where the solve can let others at the design: before its setup, at
        // the start of each iteration and of each closing refinement step,
        // between the refinement's halvings of a step, every few hundred
        // constraints of an update for values it has not just set itself,
        // and around each factorisation. It runs `work` (the solver's own
        // arithmetic, touching nothing of the design; may be empty), with
        // the lock let go while it lasts or at least yielded to waiting
        // threads, and answers false to end the solve there (stopped), the
        // variables at the last accepted step. Values others change
        // meanwhile count from there on: the next trial is judged against
        // the error where it then starts.
        std::function<bool(const std::function<void()>& work)> pause;

        // How the damped normal equations are factored. Small or densely
        // coupled systems use a dense Cholesky factorisation, large sparse
        // ones (sketches with thousands of constraints) a sparse one; both
        // give the same steps up to rounding. The largest, whose
        // factorisation is costly (grids of tens of thousands of
        // constraints), solve most steps iteratively instead, by conjugate
        // gradients preconditioned with an earlier step's factorisation:
        // steps that differ from the factored ones within the tolerance of
        // the iteration. Tests and benchmarks force one; `iterative` reuses
        // factorisations at any size, `sparse` never does.
        enum class LinearAlgebra { automatic, dense, sparse, iterative };
        LinearAlgebra linearAlgebra = LinearAlgebra::automatic;
        // Which sparse Cholesky factorisation serves: the large costly
        // systems (those that reuse factorisations) take the supernodal one
        // where the program has it, the others the simplicial one. Tests
        // and benchmarks force either; a program without the supernodal
        // factorisation takes the simplicial one whatever is asked.
        enum class SparseFactorisation { automatic, simplicial, supernodal };
        SparseFactorisation sparseFactorisation = SparseFactorisation::automatic;
    };

    struct SolveReport {
        TerminationReason termination = TerminationReason::noConstraints;
        int iterations = 0;
        double finalError = 0;
        std::optional<std::string> message;
        // Cholesky factorisations of the damped normal equations the solve
        // made (steps solved iteratively need none of their own).
        int factorisations = 0;
    };

    static SolveReport solve(Design& design, const Settings& settings);
    static SolveReport solve(Design& design) { return solve(design, Settings{}); }
    // Solves only the given constraints of the design, in their order: one
    // group that shares no free variable with the other constraints, which
    // stay as they are. The residual target measures the group's points.
    static SolveReport solve(Design& design, const Settings& settings,
                             const std::vector<std::shared_ptr<Constraint>>& constraints,
                             const std::vector<const Point3D*>& points);

private:
    // `points` measures the sketch for the residual target; without them,
    // every point of the design does.
    static SolveReport solveConstraints(Design& design, const Settings& settings,
                                        const std::vector<std::shared_ptr<Constraint>>& constraints,
                                        const std::vector<const Point3D*>* points);
};

template <>
struct EnumTextTable<LevenbergMarquardtSolver::TerminationReason> {
    using R = LevenbergMarquardtSolver::TerminationReason;
    static constexpr EnumText<R> entries[] = {
        {R::converged, "converged"},         {R::maxIterations, "maxIterations"},
        {R::noConstraints, "noConstraints"}, {R::noFreeVariables, "noFreeVariables"},
        {R::updateFailed, "updateFailed"},   {R::stopped, "stopped"},
    };
};

}  // namespace brenmoor
