// The one Cholesky factorisation of a large sketch's damped normal equations,
// the step that dominates the solve of a big grid, with the candidate
// factorisations and fill-reducing orderings side by side: Eigen's simplicial
// factorisation (what the solver uses) and, where SuiteSparse is installed,
// CHOLMOD's supernodal one with AMD, METIS and nested dissection. The matrix
// is JᵀJ + λ·diag(JᵀJ) of the generated grid at its perturbed start.
// Arguments: grid size (58 gives about 10,000 constraints, 180 about
// 97,000); factorisation 0 Eigen simplicial AMD, 1 CHOLMOD AMD, 2 CHOLMOD
// METIS, 3 CHOLMOD nested dissection, 4 Eigen simplicial with the solver's
// own nested dissection. Each row reports the ordering's
// analysis time once, the factor's entries and multiplications, and the time of one numeric
// factorisation with the analysis reused, as the solver reuses it.
#include <benchmark/benchmark.h>

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <unordered_map>
#include <vector>

#ifdef BRENMOOR_BENCH_CHOLMOD
#include <Eigen/CholmodSupport>
#endif

#include "Design/Constraints/Constraint.hpp"
#include "Design/NestedDissection.hpp"
#include "GeneratedSketches.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;
using namespace brenmoor::bench;

namespace {

using SparseMatrix = Eigen::SparseMatrix<double>;

enum Factorisation {
    eigenAmd = 0,
    cholmodAmd = 1,
    cholmodMetis = 2,
    cholmodNestedDissection = 3,
    eigenNestedDissection = 4
};

// The upper triangle of JᵀJ over the free variables, damped as the solver's
// first trial is.
SparseMatrix dampedNormalMatrix(int size) {
    Sketch sketch = makeSketch(grid, size);
    Design& design = *sketch.design;
    std::lock_guard lock(design.stateLock());
    const auto& constraints = design.constraints();
    for (const auto& constraint : constraints) constraint->update();
    const std::vector<VarRef> freeRefs = design.variables().freeReferences(constraints);
    std::unordered_map<VarRef, int> column;
    for (std::size_t i = 0; i < freeRefs.size(); ++i) column.emplace(freeRefs[i], static_cast<int>(i));
    const int n = static_cast<int>(freeRefs.size());
    std::vector<Eigen::Triplet<double>> entries;
    for (int i = 0; i < n; ++i) entries.emplace_back(i, i, 0.0);
    std::vector<std::pair<int, double>> row;
    for (const auto& constraint : constraints) {
        for (const auto& jacobianRow : constraint->jacobianRows()) {
            row.clear();
            for (const auto& [ref, derivative] : jacobianRow) {
                auto it = column.find(ref);
                if (it != column.end()) row.emplace_back(it->second, derivative);
            }
            for (const auto& [i, a] : row) {
                for (const auto& [j, b] : row) {
                    if (i <= j) entries.emplace_back(i, j, a * b);
                }
            }
        }
    }
    SparseMatrix matrix(n, n);
    matrix.setFromTriplets(entries.begin(), entries.end());
    for (int i = 0; i < n; ++i) matrix.coeffRef(i, i) += 1e-6 + 1e-3 * std::max(matrix.coeff(i, i), 1e-12);
    matrix.makeCompressed();
    return matrix;
}

double secondsOf(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <typename Solver>
void run(benchmark::State& state, Solver& solver, const SparseMatrix& matrix) {
    state.counters["analysisSeconds"] = secondsOf([&] { solver.analyzePattern(matrix); });
    bool succeeded = true;
    for (auto _ : state) {
        solver.factorize(matrix);
        succeeded = succeeded && solver.info() == Eigen::Success;
    }
    state.counters["succeeded"] = succeeded;
}

// The factor's entries and the multiplications of its numeric
// factorisation (the sum of its columns' squared lengths).
template <typename Solver>
void countFactor(benchmark::State& state, const Solver& solver) {
    const auto& factor = solver.matrixL().nestedExpression();
    double flops = 0;
    for (Eigen::Index j = 0; j < factor.outerSize(); ++j) {
        const double length = factor.outerIndexPtr()[j + 1] - factor.outerIndexPtr()[j];
        flops += length * length;
    }
    state.counters["factorEntries"] = static_cast<double>(factor.nonZeros());
    state.counters["factorFlops"] = flops;
}

void factoriseNormalEquations(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    const SparseMatrix matrix = dampedNormalMatrix(static_cast<int>(state.range(0)));
    state.counters["unknowns"] = static_cast<double>(matrix.rows());
    const auto choice = static_cast<Factorisation>(state.range(1));
    if (choice == eigenAmd) {
        Eigen::SimplicialLLT<SparseMatrix, Eigen::Upper> solver;
        run(state, solver, matrix);
        countFactor(state, solver);
        return;
    }
    if (choice == eigenNestedDissection) {
        Eigen::SimplicialLLT<SparseMatrix, Eigen::Upper, NestedDissectionOrdering> solver;
        run(state, solver, matrix);
        countFactor(state, solver);
        return;
    }
#ifdef BRENMOOR_BENCH_CHOLMOD
    Eigen::CholmodSupernodalLLT<SparseMatrix, Eigen::Upper> solver;
    solver.cholmod().print = 0;
    solver.cholmod().nmethods = 1;
    solver.cholmod().method[0].ordering = choice == cholmodAmd     ? CHOLMOD_AMD
                                          : choice == cholmodMetis ? CHOLMOD_METIS
                                                                   : CHOLMOD_NESDIS;
    run(state, solver, matrix);
    state.counters["factorEntries"] = solver.cholmod().lnz;
#else
    state.SkipWithError("built without SuiteSparse's CHOLMOD");
#endif
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int size : {58, 180}) {
        for (int choice : {eigenAmd, eigenNestedDissection, cholmodAmd, cholmodMetis, cholmodNestedDissection})
            b->Args({size, choice});
    }
    b->ArgNames({"size", "factorisation"});
}

}  // namespace

BENCHMARK(factoriseNormalEquations)->Apply(sizes)->Unit(benchmark::kMillisecond);
