// One full constraint solve of generated sketches of growing size, from a
// perturbed start: chains and grids of points on "XY" joined by lines whose
// lengths are driving dimensions. A sketch with thousands of constraints must
// still solve interactively. The linear algebra is chosen automatically, or
// forced dense or sparse for comparison, and the sparse factorisation
// chosen automatically or forced to Eigen's simplicial one beside it.
// Arguments: shape 0 chain, 1 grid, 2 conflicting grid; algebra 0
// automatic, 1 dense, 2 sparse; factorisation 0 automatic, 1 simplicial,
// 2 supernodal. Besides the
// time, each size reports the largest residual left after the solve (in
// millimetres for the length and plane residuals of these sketches) and the
// factorisations it made.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Design/Constraints/Constraint.hpp"
#include "GeneratedSketches.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;
using namespace brenmoor::bench;

namespace {

using LinearAlgebra = LevenbergMarquardtSolver::Settings::LinearAlgebra;
using SparseFactorisation = LevenbergMarquardtSolver::Settings::SparseFactorisation;

double largestResidual(const Design& design) {
    double largest = 0;
    for (const auto& constraint : design.constraints()) {
        for (double r : constraint->residuals()) largest = std::max(largest, std::abs(r));
    }
    return largest;
}

void solveSketch(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    auto shape = static_cast<Shape>(state.range(0));
    auto size = static_cast<int>(state.range(1));
    auto mode = static_cast<LinearAlgebra>(state.range(2));
    Sketch sketch = makeSketch(shape, size);
    LevenbergMarquardtSolver::Settings settings;
    settings.linearAlgebra = mode;
    settings.sparseFactorisation = static_cast<SparseFactorisation>(state.range(3));

    LevenbergMarquardtSolver::SolveReport report;
    for (auto _ : state) {
        state.PauseTiming();
        sketch.design->variables().replaceVariableState(sketch.start, sketch.fixedRefs, sketch.drivingRefs);
        state.ResumeTiming();
        std::lock_guard lock(sketch.design->stateLock());
        report = LevenbergMarquardtSolver::solve(*sketch.design, settings);
        benchmark::DoNotOptimize(report);
    }
    state.counters["constraints"] = static_cast<double>(sketch.design->constraints().size());
    state.counters["solverIterations"] = report.iterations;
    state.counters["factorisations"] = report.factorisations;
    state.counters["converged"] = report.termination == LevenbergMarquardtSolver::TerminationReason::converged;
    state.counters["finalError"] = report.finalError;
    state.counters["maxResidual"] = largestResidual(*sketch.design);
}

// Sizes give about 10, 100, 1,000, 5,000, 10,000 and 100,000 constraints
// (the chain of 50,000 points and the 180 × 180 grid), with the chains of
// 1,366 and 7,500 points (about 2,700 and 15,000 constraints) that once
// stopped short of a solution; the dense factorisation is compared up to
// 1,000. The largest grid and chain are solved with the simplicial
// factorisation too.
void sizes(benchmark::internal::Benchmark* b) {
    const auto automatic = static_cast<int>(SparseFactorisation::automatic);
    const std::vector<std::pair<Shape, std::vector<int>>> shapes{
        {chain, {5, 50, 500, 1366, 2500, 5000, 7500, 50000}}, {grid, {2, 6, 18, 41, 58, 180}}};
    // Over-constrained sketches of about 100 and 1,000 constraints: the worst case.
    for (int size : {4, 12}) b->Args({conflicting, size, static_cast<int>(LinearAlgebra::automatic), automatic});
    for (const auto& [shape, counts] : shapes) {
        for (std::size_t i = 0; i < counts.size(); ++i) {
            b->Args({shape, counts[i], static_cast<int>(LinearAlgebra::automatic), automatic});
            if (i >= 1 && i <= 2) {
                b->Args({shape, counts[i], static_cast<int>(LinearAlgebra::dense), automatic});
                b->Args({shape, counts[i], static_cast<int>(LinearAlgebra::sparse), automatic});
            }
            if (i + 1 == counts.size()) {
                b->Args({shape, counts[i], static_cast<int>(LinearAlgebra::automatic),
                         static_cast<int>(SparseFactorisation::simplicial)});
            }
        }
    }
    b->ArgNames({"shape", "size", "algebra", "factorisation"});
}

}  // namespace

BENCHMARK(solveSketch)->Apply(sizes)->Unit(benchmark::kMillisecond);
