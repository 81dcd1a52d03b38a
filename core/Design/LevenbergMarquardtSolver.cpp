#include "Design/LevenbergMarquardtSolver.hpp"

#include <Eigen/Cholesky>
#include <Eigen/Core>
#include <Eigen/OrderingMethods>
#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/FillReducingOrdering.hpp"
#include "Design/LinearAlgebraChoice.hpp"
#include "Design/ResidualTarget.hpp"
#include "Design/SolvingThreadReads.hpp"
#include "Design/SupernodalCholesky.hpp"
#include "Platform/LargeBuffers.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

namespace {

using ConstraintList = std::vector<std::shared_ptr<Constraint>>;
using LinearAlgebra = LevenbergMarquardtSolver::Settings::LinearAlgebra;
using SparseFactorisation = LevenbergMarquardtSolver::Settings::SparseFactorisation;
// The lists of a large sketch's Jacobian and normal equations run to
// megabytes: they start on huge pages, which spares the first solve
// thousands of page faults.
template <class T>
using LargeList = LargeBuffers::Buffer<T>;

// Vectors over a large sketch's free columns, each written whole before it
// is read: backed at once rather than by a page fault per small page.
template <class... Vectors>
void backWhole(Vectors&... vectors) {
    (LargeBuffers::prefault(vectors.data(), static_cast<std::size_t>(vectors.size()) * sizeof(double)), ...);
}

struct UpdateResult {
    bool success = true;
    std::optional<std::string> message;
    // Asked to stop in a pause before every constraint was updated.
    bool stopped = false;
};

// Updates the constraints [begin, end) in order and stops at the first one
// that throws or ends with a non-finite error.
UpdateResult updateRange(const ConstraintList& constraints, std::size_t begin, std::size_t end, bool logFailures) {
    for (std::size_t c = begin; c < end; ++c) {
        const auto& constraint = constraints[c];
        std::optional<std::string> message;
        try {
            constraint->update();
            if (!std::isfinite(constraint->error())) {
                message = "Constraint " + constraint->typeName() + " produced non-finite error.";
            }
        } catch (const std::exception& e) {
            message = "Constraint " + constraint->typeName() + " update failed: " + e.what();
        } catch (...) {
            message = "Constraint " + constraint->typeName() + " update failed: unknown error";
        }
        if (message) {
            if (logFailures) AppLogger::log(AppLogLevel::warning, AppLogCategory::solver, *message);
            return {false, message};
        }
    }
    return {};
}

UpdateResult updateAll(const ConstraintList& constraints, bool logFailures) {
    return updateRange(constraints, 0, constraints.size(), logFailures);
}

double totalError(const ConstraintList& constraints) {
    double sum = 0;
    for (const auto& constraint : constraints) sum += constraint->error();
    return sum;
}

// Maps a free reference to its column. References are handed out densely, so
// a flat table over their range is the usual case; a hash map covers stray
// references far outside it.
class FreeIndex {
public:
    explicit FreeIndex(const std::vector<VarRef>& sortedRefs) {
        if (sortedRefs.empty()) return;
        // One column per variable: a reference listed twice would split its
        // derivatives over two columns.
        BRENMOOR_EXPENSIVE_CHECK(std::adjacent_find(sortedRefs.begin(), sortedRefs.end(),
                                                    [](VarRef a, VarRef b) { return !(a < b); }) == sortedRefs.end(),
                                 "the solver's free variables are sorted and distinct");
        first_ = sortedRefs.front();
        auto range = offset(sortedRefs.back());
        if (range <= 4 * sortedRefs.size() + 4096) {
            flat_.assign(static_cast<std::size_t>(range) + 1, -1);
            for (std::size_t i = 0; i < sortedRefs.size(); ++i) flat_[offset(sortedRefs[i])] = static_cast<int>(i);
            useFlat_ = true;
        } else {
            for (std::size_t i = 0; i < sortedRefs.size(); ++i) hashed_.emplace(sortedRefs[i], static_cast<int>(i));
        }
    }
    // The column of ref, or -1 when it is not free.
    int operator()(VarRef ref) const {
        if (useFlat_) {
            if (ref < first_ || offset(ref) >= flat_.size()) return -1;
            return flat_[offset(ref)];
        }
        auto it = hashed_.find(ref);
        return it == hashed_.end() ? -1 : it->second;
    }

private:
    // Distance from the first free reference; unsigned so that the whole
    // 64-bit range of references cannot overflow.
    unsigned long long offset(VarRef ref) const {
        return static_cast<unsigned long long>(rawRef(ref)) - static_cast<unsigned long long>(rawRef(first_));
    }

    VarRef first_{};
    bool useFlat_ = false;
    std::vector<int> flat_;
    std::unordered_map<VarRef, int> hashed_;
};

// The constraints' Jacobian rows over the free columns, flat: each row's
// columns and derivatives in the order its constraint wrote them.
class FreeJacobian {
public:
    void capture(const ConstraintList& constraints, const FreeIndex& index) {
        // The first capture sizes the lists at once: grown entry by entry,
        // they cost a large sketch's first solve milliseconds with the
        // design's lock held.
        if (columns_.capacity() == 0) reserve(constraints);
        rowsPerConstraint_.clear();
        rowStart_.assign(1, 0);
        columns_.clear();
        derivatives_.clear();
        for (const auto& constraint : constraints) {
            const auto& rows = constraint->jacobianRows();
            rowsPerConstraint_.push_back(rows.size());
            for (const auto& row : rows) {
                for (const auto& [ref, derivative] : row) {
                    int column = index(ref);
                    if (column < 0) continue;
                    columns_.push_back(column);
                    derivatives_.push_back(derivative);
                }
                rowStart_.push_back(columns_.size());
            }
        }
    }

    // g = Jᵀr for the constraints' current residuals; false when a
    // constraint's number of residuals changed since the capture.
    bool gradient(const ConstraintList& constraints, Eigen::VectorXd& g) const {
        g.setZero();
        std::size_t row = 0;
        for (std::size_t c = 0; c < constraints.size(); ++c) {
            const auto& residuals = constraints[c]->residuals();
            if (residuals.size() != rowsPerConstraint_[c]) return false;
            for (std::size_t q = 0; q < rowsPerConstraint_[c]; ++q, ++row) {
                for (std::size_t e = rowStart_[row]; e < rowStart_[row + 1]; ++e) {
                    g[columns_[e]] += residuals[q] * derivatives_[e];
                }
            }
        }
        return true;
    }

    // Every entry of JᵀJ's upper triangle, row by row, as visit(i, j, product)
    // with i ≤ j: the order in which the normal equations sum them.
    template <typename Visit>
    void forEachProduct(Visit&& visit) const {
        for (std::size_t row = 0; row + 1 < rowStart_.size(); ++row) {
            for (std::size_t a = rowStart_[row]; a < rowStart_[row + 1]; ++a) {
                const int i = columns_[a];
                const double da = derivatives_[a];
                for (std::size_t b = rowStart_[row]; b < rowStart_[row + 1]; ++b) {
                    const int j = columns_[b];
                    if (i > j) continue;
                    visit(i, j, da * derivatives_[b]);
                }
            }
        }
    }

    // Where each row's entries start (one past the last row's at the end),
    // and their columns.
    const LargeList<std::size_t>& rowStart() const { return rowStart_; }
    const LargeList<int>& columns() const { return columns_; }
    // Becomes a copy of `other`.
    void copyFrom(const FreeJacobian& other) {
        LargeBuffers::assignWhole(rowsPerConstraint_, other.rowsPerConstraint_);
        LargeBuffers::assignWhole(rowStart_, other.rowStart_);
        LargeBuffers::assignWhole(columns_, other.columns_);
        LargeBuffers::assignWhole(derivatives_, other.derivatives_);
    }
    // Whether the rows name these columns, in this order.
    bool hasColumns(const LargeList<std::size_t>& rowStart, const LargeList<int>& columns) const {
        return rowStart_ == rowStart && columns_ == columns;
    }

private:
    void reserve(const ConstraintList& constraints) {
        std::size_t rows = 0;
        std::size_t entries = 0;
        for (const auto& constraint : constraints) {
            for (const auto& row : constraint->jacobianRows()) {
                ++rows;
                entries += row.size();
            }
        }
        LargeBuffers::reserveWhole(rowsPerConstraint_, constraints.size());
        LargeBuffers::reserveWhole(rowStart_, rows + 1);
        LargeBuffers::reserveWhole(columns_, entries);
        LargeBuffers::reserveWhole(derivatives_, entries);
    }

    LargeList<std::size_t> rowsPerConstraint_;
    LargeList<std::size_t> rowStart_;
    LargeList<int> columns_;
    LargeList<double> derivatives_;
};

// Below this many columns every sparse step is factored afresh: reusing a
// factorisation pays only where one costs far more than a few solves with it.
constexpr int kReuseColumns = 20000;
// Multiplications of a factorisation from which its reuse pays (the grids of
// a large sketch need billions, a chain of any length a few million).
constexpr double kReuseCost = 2e8;
// Conjugate-gradient iterations with a reused factorisation before the step
// is factored afresh: each costs two triangular solves with the factor.
constexpr int kReuseIterations = 30;
// With the supernodal factorisation a step costs about as much as fifteen
// such iterations: after a step that needed more than this many, the
// factorisation has drifted too far from the damped matrix, and the next
// step is factored afresh. The count includes the first iteration, the
// factorisation's own solution.
constexpr int kStaleIterations = 9;

// The normal equations N δ = g over the free variables (upper triangle of N)
// with their damped Cholesky solve, dense or sparse. A large sparse system
// whose factorisation is costly may solve a step by conjugate gradients
// preconditioned with an earlier step's factorisation instead: the damping
// and the Jacobian change little from step to step, so a few iterations
// solve the step as closely as the damped phase needs.
class NormalEquations {
public:
    // Sizes the equations for n free variables; storage and ordering of the
    // same shape stay for reuse, a factorisation of an earlier solve never
    // serves (a solve's steps depend on its own values only). `reuse` allows
    // the reuse of factorisations: always when forced, else for large
    // systems whose factorisation is costly. `factorisation` chooses the
    // sparse factorisation as the settings do.
    void prepare(int n, bool dense, std::optional<bool> reuse, SparseFactorisation factorisation) {
        reuse_ = reuse;
        factorReady_ = false;
        factorisations_ = 0;
        if (!SupernodalCholesky::available()) factorisation = SparseFactorisation::simplicial;
        if (factorisation != factorisation_) analyzed_ = false;
        factorisation_ = factorisation;
        if (n == n_ && dense == dense_) return;
        n_ = n;
        dense_ = dense;
        g = Eigen::VectorXd::Zero(n);
        analyzed_ = false;
        assembled_ = false;
        patternOuter_.clear();
        patternInner_.clear();
        if (dense_) {
            denseN_ = Eigen::MatrixXd::Zero(n, n);
            sparseN_ = {};
            sparseA_ = {};
        } else {
            denseN_ = {};
            denseA_ = {};
            sparseN_.resize(n, n);
            sparseA_.resize(n, n);
        }
    }

    bool isDense() const { return dense_; }
    // The factorisations made since prepare.
    int factorisations() const { return factorisations_; }

    // g = Jᵀr and N = JᵀJ over the free columns, from the constraints' rows:
    // gather reads the constraints, assemble then finishes the sparse matrix
    // from what gather collected, touching nothing of the design.
    void gather(const ConstraintList& constraints, const FreeIndex& index) {
        jacobian_.capture(constraints, index);
        const bool counted = jacobian_.gradient(constraints, g);
        BRENMOOR_CHECK(counted, "the rows just captured match the residuals");
        if (!dense_) return;
        denseN_.setZero();
        jacobian_.forEachProduct([&](int i, int j, double product) { denseN_(i, j) += product; });
    }
    // The Jacobian of the last gather.
    const FreeJacobian& jacobian() const { return jacobian_; }

    // Writes N's values in place; its pattern and the place of every product
    // in it are worked out again only when the rows name other columns.
    void assemble() {
        if (dense_) return;
        if (!assembled_ || !jacobian_.hasColumns(plannedRowStart_, plannedColumns_)) planAssembly();
        double* values = sparseN_.valuePtr();
        // Every product's place was reached first by its first product
        // (or, on the diagonal, by the zero that reserves it), which
        // assigns; later ones add, in the order of the rows.
        for (int i = 0; i < n_; ++i) values[diagonal_[i]] = 0.0;
        const int* slot = slots_.data();
        jacobian_.forEachProduct([&](int, int, double product) {
            const int place = *slot++;
            if (place < 0) {
                values[~place] = product;
            } else {
                values[place] += product;
            }
        });
    }

    // δ for the current g from the factorisation of the last successful
    // solveDamped, which factored its matrix (solved without a tolerance).
    void solveFactored(Eigen::VectorXd& delta) const {
        if (dense_) {
            delta = denseLLT_.solve(g);
        } else {
            solveWithFactor(g, delta);
        }
    }

    double diagonal(int i) const { return dense_ ? denseN_(i, i) : sparseN_.valuePtr()[diagonal_[i]]; }
    void addToDiagonal(int i, double value) {
        if (dense_) {
            denseN_(i, i) += value;
        } else {
            sparseN_.valuePtr()[diagonal_[i]] += value;
        }
    }

    // Solves (N + λ diag(D)) δ = g by Cholesky factorisation. A factorisation
    // that fails or leaves a non-finite factor counts as failed, as a NaN
    // pivot does in LAPACK. With a positive tolerance a system that allows
    // it first tries conjugate gradients preconditioned by the last
    // factorisation, until the residual falls to that fraction of |g|.
    bool solveDamped(double lambda, const Eigen::VectorXd& scaling, Eigen::VectorXd& delta, double tolerance = 0) {
        if (dense_) {
            denseA_ = denseN_;
            for (int i = 0; i < n_; ++i) denseA_(i, i) += lambda * scaling[i];
            denseLLT_.compute(denseA_);
            ++factorisations_;
            if (denseLLT_.info() != Eigen::Success) return false;
            if (!denseLLT_.matrixLLT().diagonal().allFinite()) return false;
            delta = denseLLT_.solve(g);
            return true;
        }
        std::copy(sparseN_.valuePtr(), sparseN_.valuePtr() + sparseN_.nonZeros(), sparseA_.valuePtr());
        for (int i = 0; i < n_; ++i) sparseA_.valuePtr()[diagonal_[i]] += lambda * scaling[i];
        if (tolerance > 0 && reuses() && !stale() && iterate(delta, tolerance)) return true;
        return factorize(delta);
    }

    Eigen::VectorXd g;

private:
    // Factors the damped matrix and solves with it.
    bool factorize(Eigen::VectorXd& delta) {
        factorReady_ = false;
        iterations_ = 0;
        if (!analyzed_) analyze();
        if (supernodalActive_) {
            ++factorisations_;
            if (!supernodal_.factorize(sparseA_)) return false;
            factorReady_ = true;
            supernodal_.solve(g, delta);
            return true;
        }
        sparseLLT_.factorize(sparseA_);
        ++factorisations_;
        if (sparseLLT_.info() != Eigen::Success) return false;
        const auto& factor = sparseLLT_.matrixL().nestedExpression();
        const double* values = factor.valuePtr();
        for (Eigen::Index k = 0; k < factor.nonZeros(); ++k) {
            if (!std::isfinite(values[k])) return false;
        }
        if (!factorCost_) {
            const int* outer = factor.outerIndexPtr();
            double cost = 0;
            for (int j = 0; j < n_; ++j)
                cost += static_cast<double>(outer[j + 1] - outer[j]) * (outer[j + 1] - outer[j]);
            factorCost_ = cost;
        }
        factorReady_ = true;
        delta = sparseLLT_.solve(g);
        return true;
    }

    // Orders and analyses the damped matrix's pattern for the chosen
    // factorisation. Left to choose, a large system is analysed for the
    // supernodal factorisation, which it keeps when the factor is costly;
    // a cheap one (a long chain) is analysed again for the simplicial one.
    void analyze() {
        supernodalActive_ = false;
        factorCost_.reset();
        const bool large = n_ >= kReuseColumns;
        if (factorisation_ == SparseFactorisation::supernodal ||
            (factorisation_ == SparseFactorisation::automatic && large)) {
            supernodal_.analyze(sparseA_);
            supernodalActive_ = factorisation_ == SparseFactorisation::supernodal || supernodal_.cost() >= kReuseCost;
            if (supernodalActive_) factorCost_ = supernodal_.cost();
        }
        if (!supernodalActive_) sparseLLT_.analyzePattern(sparseA_);
        analyzed_ = true;
    }

    void solveWithFactor(const Eigen::VectorXd& b, Eigen::VectorXd& x) const {
        if (supernodalActive_) {
            supernodal_.solve(b, x);
        } else {
            x = sparseLLT_.solve(b);
        }
    }

    // The conjugate gradients' preconditioner: the supernodal factor in
    // single precision, whose solve moves half the memory (the iterations
    // themselves stay in double).
    void precondition(const Eigen::VectorXd& b, Eigen::VectorXd& x) const {
        if (supernodalActive_) {
            supernodal_.precondition(b, x);
        } else {
            solveWithFactor(b, x);
        }
    }

    // Whether the last step's iterations show the supernodal factorisation
    // too far from the damped matrix to serve another step cheaply.
    bool stale() const { return supernodalActive_ && iterations_ > kStaleIterations; }

    // Whether a factorisation of this system may serve later steps.
    bool reuses() const {
        if (!factorReady_) return false;
        if (reuse_) return *reuse_;
        return n_ >= kReuseColumns && factorCost_ && *factorCost_ >= kReuseCost;
    }

    // Conjugate gradients on the damped matrix, preconditioned by the last
    // factorisation and started from zero, so that the first iterate is the
    // factorisation's solution at its best scale for a solve (starting
    // from that solution itself costs one more solve for no better
    // iterates); false when the residual does not fall below tolerance·|g|
    // within kReuseIterations or the matrix shows a direction of no
    // curvature (a singular system, which the factorisation then reports).
    bool iterate(Eigen::VectorXd& x, double tolerance) {
        const auto matrix = sparseA_.selfadjointView<Eigen::Upper>();
        const double limit = tolerance * g.norm();
        iterations_ = 0;
        x.setZero(n_);
        residual_ = g;
        // A zero gradient needs no step; one that is not finite has none.
        if (!(residual_.norm() > limit)) return g.allFinite();
        precondition(residual_, direction_);
        double rho = residual_.dot(direction_);
        for (int k = 0; k < kReuseIterations; ++k) {
            iterations_ = k + 1;
            product_.noalias() = matrix * direction_;
            const double curvature = direction_.dot(product_);
            if (!(curvature > 0) || !(rho > 0)) return false;
            const double alpha = rho / curvature;
            x += alpha * direction_;
            residual_ -= alpha * product_;
            if (!(residual_.norm() > limit)) return x.allFinite();
            precondition(residual_, preconditioned_);
            const double next = residual_.dot(preconditioned_);
            direction_ = preconditioned_ + (next / rho) * direction_;
            rho = next;
        }
        return false;
    }

    // N's pattern from the columns of the gathered rows: every diagonal
    // entry (so damping and regularization always have a place to go) and
    // the upper triangle of each row's entries, rows sorted in each column.
    // Records where each product goes, marking (as ~place) the first to
    // reach its place. The ordering analysis is redone only when the
    // pattern differs from the one it was made for. Fresh memory costs a
    // large sketch more than the arithmetic here: the work lists stay
    // within the size of the Jacobian.
    void planAssembly() {
        const auto& rowStart = jacobian_.rowStart();
        const auto& columns = jacobian_.columns();
        // The rows that name each column.
        const auto columnCount = static_cast<std::size_t>(n_);
        std::vector<int> rowsOfStart = LargeBuffers::filledVector(columnCount + 1, 0);
        for (int column : columns) ++rowsOfStart[column + 1];
        for (int j = 0; j < n_; ++j) rowsOfStart[j + 1] += rowsOfStart[j];
        LargeList<int> rowsOf;
        LargeBuffers::reserveWhole(rowsOf, columns.size());
        rowsOf.resize(columns.size());
        {
            std::vector<int> next;
            LargeBuffers::reserveToFill(next, columnCount);
            next.assign(rowsOfStart.begin(), rowsOfStart.end() - 1);
            for (std::size_t row = 0; row + 1 < rowStart.size(); ++row) {
                for (std::size_t e = rowStart[row]; e < rowStart[row + 1]; ++e)
                    rowsOf[next[columns[e]]++] = static_cast<int>(row);
            }
        }
        // Column j holds its diagonal and every column i < j sharing a row with it.
        std::vector<int> outer = LargeBuffers::filledVector(columnCount + 1, 0);
        LargeList<int> inner;
        LargeBuffers::reserveWhole(inner, columns.size() + static_cast<std::size_t>(n_));
        std::vector<int> seenIn = LargeBuffers::filledVector(columnCount, -1);
        LargeBuffers::reserveToFill(diagonal_, columnCount);
        diagonal_.resize(columnCount);
        for (int j = 0; j < n_; ++j) {
            const std::size_t begin = inner.size();
            for (int k = rowsOfStart[j]; k < rowsOfStart[j + 1]; ++k) {
                const auto row = static_cast<std::size_t>(rowsOf[k]);
                for (std::size_t e = rowStart[row]; e < rowStart[row + 1]; ++e) {
                    const int i = columns[e];
                    if (i >= j || seenIn[i] == j) continue;
                    seenIn[i] = j;
                    inner.push_back(i);
                }
            }
            inner.push_back(j);
            std::sort(inner.begin() + static_cast<std::ptrdiff_t>(begin), inner.end());
            outer[j + 1] = static_cast<int>(inner.size());
            diagonal_[j] = outer[j + 1] - 1;
        }
        // Each product's place, in the order assemble visits them.
        LargeList<char> reached;
        LargeBuffers::reserveWhole(reached, inner.size());
        reached.assign(inner.size(), 0);
        for (int j = 0; j < n_; ++j) reached[diagonal_[j]] = 1;
        std::size_t products = 0;
        jacobian_.forEachProduct([&](int, int, double) { ++products; });
        slots_.clear();
        LargeBuffers::reserveWhole(slots_, products);
        jacobian_.forEachProduct([&](int i, int j, double) {
            const int* first = inner.data() + outer[j];
            const int* last = inner.data() + outer[j + 1];
            const int place = static_cast<int>(std::lower_bound(first, last, i) - inner.data());
            slots_.push_back(reached[place] ? place : ~place);
            reached[place] = 1;
        });

        setPattern(sparseN_, outer, inner);
        LargeBuffers::assignWhole(plannedRowStart_, rowStart);
        LargeBuffers::assignWhole(plannedColumns_, columns);
        assembled_ = true;

        if (!analyzed_ || patternOuter_ != outer || patternInner_ != inner) {
            setPattern(sparseA_, outer, inner);
            patternOuter_ = std::move(outer);
            patternInner_ = std::move(inner);
            analyzed_ = false;
            factorReady_ = false;
        }
    }

    // Gives matrix the pattern (outer, inner) with zero values. Its arrays
    // are advised for huge pages and backed at once before they are first
    // written.
    void setPattern(Eigen::SparseMatrix<double>& matrix, const std::vector<int>& outer, const LargeList<int>& inner) {
        const auto entries = static_cast<Eigen::Index>(inner.size());
        matrix.resize(n_, n_);
        matrix.resizeNonZeros(entries);
        for (const auto& [data, bytes] :
             {std::pair<const void*, std::size_t>{matrix.innerIndexPtr(), inner.size() * sizeof(int)},
              {matrix.valuePtr(), inner.size() * sizeof(double)}}) {
            LargeBuffers::adviseHugePages(data, bytes);
            LargeBuffers::prefault(data, bytes);
        }
        std::copy(outer.begin(), outer.end(), matrix.outerIndexPtr());
        std::copy(inner.begin(), inner.end(), matrix.innerIndexPtr());
        std::fill_n(matrix.valuePtr(), entries, 0.0);
    }

    int n_ = -1;
    bool dense_ = false;

    Eigen::MatrixXd denseN_;
    Eigen::MatrixXd denseA_;
    Eigen::LLT<Eigen::MatrixXd, Eigen::Upper> denseLLT_;

    FreeJacobian jacobian_;
    // The rows' columns that the pattern of sparseN_ and slots_ were made
    // for, and the place of each of their products in sparseN_'s values.
    LargeList<std::size_t> plannedRowStart_;
    LargeList<int> plannedColumns_;
    bool assembled_ = false;
    LargeList<int> slots_;
    Eigen::SparseMatrix<double> sparseN_;
    Eigen::SparseMatrix<double> sparseA_;
    std::vector<int> diagonal_;
    std::vector<int> patternOuter_;
    LargeList<int> patternInner_;
    bool analyzed_ = false;
    std::optional<bool> reuse_;
    int factorisations_ = 0;
    // The factorisation holds a finite factor, fit to precondition.
    bool factorReady_ = false;
    std::optional<double> factorCost_;
    Eigen::VectorXd residual_, direction_, product_, preconditioned_;
    Eigen::SimplicialLLT<Eigen::SparseMatrix<double>, Eigen::Upper, FillReducingOrdering> sparseLLT_;
    SparseFactorisation factorisation_ = SparseFactorisation::automatic;
    // The analysis (and so every factorisation) is the supernodal one.
    bool supernodalActive_ = false;
    // Conjugate-gradient iterations of the last step solved with a reused
    // factorisation.
    int iterations_ = 0;
    SupernodalCholesky supernodal_;
};

// The normal equations of this thread's last solve. Their storage and the
// ordering of their sparse factorisation serve the next solve of the same
// shape, which then skips the allocations and the ordering analysis: as
// costly as several iterations of a large sketch, and paid again by every
// solve that replaces a superseded one. A solve holds them while it runs, so
// one started on the same thread meanwhile makes its own.
thread_local std::unique_ptr<NormalEquations> keptNormalEquations;

// Hands a solve's normal equations back to its thread when the solve ends.
// Reports the factorisations the solve made on the way.
struct NormalEquationsKeeper {
    std::unique_ptr<NormalEquations>& equations;
    int& factorisations;
    ~NormalEquationsKeeper() {
        if (equations) factorisations = equations->factorisations();
        if (equations && !keptNormalEquations) keptNormalEquations = std::move(equations);
    }
};

// The caller's choice, or the automatic one.
bool chooseDense(LinearAlgebra choice, const ConstraintList& constraints, const std::vector<VarRef>& freeRefs) {
    if (choice == LinearAlgebra::dense) return true;
    if (choice == LinearAlgebra::sparse || choice == LinearAlgebra::iterative) return false;
    return LinearAlgebraChoice::prefersDense(constraints, freeRefs);
}

// Whether factorisations serve several steps: as the caller chose, or
// decided by the system's size and cost (no choice here).
std::optional<bool> chooseReuse(LinearAlgebra choice) {
    if (choice == LinearAlgebra::automatic) return std::nullopt;
    return choice == LinearAlgebra::iterative;
}

// How closely a damped step solved by conjugate gradients must satisfy its
// system: its residual at most this fraction of |g|. The damped phase only
// has to bring the error down, each step judged by the error it leaves;
// tighter steps cost iterations that the mechanisms of an under-constrained
// sketch (directions the constraints leave free, which change from step to
// step) make slow, for no fewer steps. The polish factors its steps.
constexpr double kStepTolerance = 0.3;

void logTrace(int k, double error, double lambda, bool accepted) {
    AppLogger::log(AppLogLevel::debug, AppLogCategory::solver,
                   "LM iter " + std::to_string(k) + ": error=" + NumericFormatting::formatScientific(error) + ", λ=" +
                       NumericFormatting::formatScientific(lambda) + ", accepted=" + (accepted ? "true" : "false"));
}

// How the solve stands after a pause.
enum class PauseOutcome { unchanged, valuesMoved, stop };

// Runs work (the solver's own arithmetic) through the caller's pause when it
// gave one, else in place, and tells whether others moved variables
// meanwhile or the solve is to stop.
PauseOutcome pauseFor(const LevenbergMarquardtSolver::Settings& settings, const VariableTable& vars,
                      const std::function<void()>& work = {}) {
    if (!settings.pause) {
        if (work) work();
        return PauseOutcome::unchanged;
    }
    const VariableTable before = vars;
    if (!settings.pause(work)) return PauseOutcome::stop;
    return vars == before ? PauseOutcome::unchanged : PauseOutcome::valuesMoved;
}

// Constraints updated between two pauses where the solve updates them for
// values it has not just moved itself (a trial's update has none: others
// must never see a trial's values).
constexpr std::size_t kUpdateChunk = 512;

// Updates every constraint as updateAll does, pausing every kUpdateChunk
// constraints. Values others move in a pause start the update over, so it
// ends current for the values as they then stand.
UpdateResult updateWithPauses(const LevenbergMarquardtSolver::Settings& settings, const ConstraintList& constraints,
                              const VariableTable& vars, bool logFailures) {
    if (!settings.pause) return updateAll(constraints, logFailures);
    std::size_t begin = 0;
    while (begin < constraints.size()) {
        if (begin > 0) {
            const auto outcome = pauseFor(settings, vars);
            if (outcome == PauseOutcome::stop) return {true, std::nullopt, true};
            if (outcome == PauseOutcome::valuesMoved) begin = 0;
        }
        const std::size_t end = std::min(begin + kUpdateChunk, constraints.size());
        auto result = updateRange(constraints, begin, end, logFailures);
        if (!result.success) return result;
        begin = end;
    }
    return {};
}

// Why a polish ended before its time: the solve was asked to stop, or the
// values others set meanwhile fail to update a constraint.
struct PolishInterruption {
    bool stopped = false;
    std::optional<std::string> failure;
};

// Steps of the polish after the damped iterations: a handful at most. Near
// a solution each Gauss–Newton step squares the relative error.
constexpr int kPolishSteps = 8;
// Damping of the polish relative to the average diagonal of JᵀJ: small enough
// that the step is the least-norm Gauss–Newton correction for all that the
// constraints determine, large enough that directions they leave free are
// factored safely. Raised when the factorisation fails nonetheless.
constexpr double kPolishDamping = 1e-10;
constexpr double kPolishDampingLimit = 1e-4;
// Residuals below this fraction of the sketch's bounding diagonal are
// rounding; the polish stops there instead of spending a step to find out.
constexpr double kRoundingLevel = 1e-13;
// How often a fresh step that does not lower the error is halved.
constexpr int kHalvings = 4;
// The frozen factorisation serves the next step only after a step that cut
// the error by this factor: the sign that the Jacobian hardly changes any
// more. Further away, steps with it would converge only linearly.
constexpr double kGoodReduction = 1e-4;
// The damped phase counts as stalled when its error has not at least halved
// over this many iterations: the pull toward the starting values then holds
// it short of the constraints, and only the polish removes the rest.
constexpr int kStallWindow = 5;
constexpr double kStallReduction = 0.5;

bool everyErrorBelow(const ConstraintList& constraints, double tolerance) {
    for (const auto& constraint : constraints) {
        if (!(constraint->error() < tolerance)) return false;
    }
    return true;
}

// Records this iteration's error and answers whether the last
// kStallWindow iterations failed to reduce the error meaningfully.
bool stalled(std::vector<double>& recentErrors, double error) {
    recentErrors.push_back(error);
    if (recentErrors.size() <= static_cast<std::size_t>(kStallWindow)) return false;
    double before = recentErrors[recentErrors.size() - 1 - kStallWindow];
    return !(error < kStallReduction * before);
}

// The Jacobian over the free columns as it stood at one polish step, so that
// the following steps can reuse that step's factorisation: g = J₀ᵀr lies in
// the row space of the frozen J₀, where the factorisation of J₀ᵀJ₀ + εI is
// well conditioned. (Jᵀr of the moved Jacobian would reach directions that
// J₀ leaves free, which the tiny ε would magnify.)
class FrozenJacobian {
public:
    void capture(const FreeJacobian& jacobian) {
        jacobian_.copyFrom(jacobian);
        valid_ = true;
    }

    bool valid() const { return valid_; }
    void invalidate() { valid_ = false; }

    // g = J₀ᵀr for the current residuals; false (and no longer valid) when a
    // constraint's number of residuals changed since the capture.
    bool gradient(const ConstraintList& constraints, Eigen::VectorXd& g) {
        valid_ = jacobian_.gradient(constraints, g);
        return valid_;
    }

private:
    bool valid_ = false;
    FreeJacobian jacobian_;
};

// Finishes the damped iterations with Gauss–Newton steps on the constraints
// alone, without the pull toward the starting values that keeps the damped
// minimum slightly off the constraints. A fresh step solves
// (JᵀJ + ε·I) δ = Jᵀr with a tiny ε, the least-norm correction, so whatever
// the constraints leave free (dragged points, under-constrained sketches)
// stays where the damped phase put it. While steps remove most of the error
// the next one reuses the factorisation and the frozen Jacobian, which costs
// a fraction of a fresh step. A step is kept only when the total error
// falls. The polish stops once every residual is down to rounding, after a
// fresh step that does not help or helps little, or after a handful of
// steps. Expects the constraints updated for the current values and leaves
// them updated for the values it keeps; answers their total error.
// Factorisations run in the caller's pauses; values others move meanwhile
// drop the step and the frozen Jacobian.
double polish(const LevenbergMarquardtSolver::Settings& settings, const ConstraintList& constraints,
              VariableTable& vars, const std::vector<VarRef>& freeRefs, const FreeIndex& index, NormalEquations& system,
              double error, double diagonal, PolishInterruption& interruption) {
    const auto n = static_cast<int>(freeRefs.size());
    const double rounding = ResidualTarget::bound(diagonal, kRoundingLevel);
    Eigen::VectorXd scaling(n), delta(n), saved(n), candidate(n);
    backWhole(scaling, delta, saved, candidate);
    FrozenJacobian frozen;
    // Values others moved in a pause: the constraints are updated for them
    // and the step is dropped; false when they fail to update.
    auto pickUpMovedValues = [&] {
        auto refreshed = updateWithPauses(settings, constraints, vars, false);
        if (refreshed.stopped) {
            interruption.stopped = true;
            return false;
        }
        if (!refreshed.success) {
            interruption.failure = refreshed.message;
            return false;
        }
        error = totalError(constraints);
        frozen.invalidate();
        return true;
    };
    for (int step = 0; step < kPolishSteps; ++step) {
        WorkStop::check();
        const auto resumed = pauseFor(settings, vars);
        if (resumed == PauseOutcome::stop) {
            interruption.stopped = true;
            break;
        }
        if (resumed == PauseOutcome::valuesMoved && !pickUpMovedValues()) break;
        if (ResidualTarget::reached(constraints, rounding)) break;
        const bool fresh = !(frozen.valid() && frozen.gradient(constraints, system.g));
        if (fresh) {
            system.gather(constraints, index);
            frozen.capture(system.jacobian());
        }
        bool solved = true;
        const auto outcome = pauseFor(settings, vars, [&] {
            if (!fresh) {
                system.solveFactored(delta);
                return;
            }
            system.assemble();
            // Damping by a multiple of the identity, not by the diagonal: a
            // coordinate that the constraints barely see (a point between two
            // links in line, moved across them) must not look cheap to move,
            // or the step leaves the range where the constraints are nearly
            // linear.
            double average = 0;
            for (int i = 0; i < n; ++i) average += system.diagonal(i);
            scaling.setConstant(std::max(average / n, 1e-12));
            solved = false;
            for (double damping = kPolishDamping; !solved && damping <= kPolishDampingLimit; damping *= 100) {
                solved = system.solveDamped(damping, scaling, delta);
            }
        });
        if (outcome == PauseOutcome::stop) {
            interruption.stopped = true;
            break;
        }
        if (outcome == PauseOutcome::valuesMoved) {
            if (!pickUpMovedValues()) break;
            continue;
        }
        if (!solved) break;
        for (int i = 0; i < n; ++i) saved[i] = vars.valueOrZero(freeRefs[i]);
        // Far from a solution a full step may overshoot: a fresh step is
        // halved a few times before the polish gives up. Others get at the
        // design between the halvings, the values back where the step began.
        double newError = std::numeric_limits<double>::infinity();
        double fraction = 1;
        auto between = PauseOutcome::unchanged;
        for (int halving = 0; halving <= (fresh ? kHalvings : 0); ++halving, fraction /= 2) {
            if (halving > 0 && settings.pause) {
                for (int i = 0; i < n; ++i) vars.set(freeRefs[i], saved[i]);
                between = pauseFor(settings, vars);
                if (between != PauseOutcome::unchanged) break;
            }
            bool finite = true;
            for (int i = 0; i < n; ++i) {
                candidate[i] = saved[i] - fraction * delta[i];
                if (!std::isfinite(candidate[i])) finite = false;
            }
            if (!finite) continue;
            for (int i = 0; i < n; ++i) vars.set(freeRefs[i], candidate[i]);
            newError = updateAll(constraints, false).success ? totalError(constraints)
                                                             : std::numeric_limits<double>::infinity();
            if (newError < error) break;
        }
        if (between == PauseOutcome::stop) {
            updateAll(constraints, false);  // succeeded for these values before
            interruption.stopped = true;
            break;
        }
        if (between == PauseOutcome::valuesMoved) {
            if (!pickUpMovedValues()) break;
            continue;
        }
        if (newError < error) {
            // A step that removed little calls for a fresh factorisation.
            if (!(newError < kGoodReduction * error)) frozen.invalidate();
            error = newError;
            continue;
        }
        for (int i = 0; i < n; ++i) vars.set(freeRefs[i], saved[i]);
        updateAll(constraints, false);  // succeeded for these values before
        if (fresh) break;
        frozen.invalidate();
    }
    return error;
}

using SolveReport = LevenbergMarquardtSolver::SolveReport;

// The solve behind solveConstraints, counting its factorisations.
SolveReport solveCounting(Design& design, const LevenbergMarquardtSolver::Settings& settings,
                          const ConstraintList& constraints, const std::vector<const Point3D*>* points,
                          int& factorisations) {
    using Reason = LevenbergMarquardtSolver::TerminationReason;
    const int maxIterations = std::max(settings.maxIterations, 0);
    const int maxRetries = std::max(settings.maxCholeskyRetries, 0);

    if (constraints.empty()) return {Reason::noConstraints, 0, 0, std::nullopt};
    // Others waiting since the caller took the lock get in before the setup.
    if (settings.pause && !settings.pause({})) return {Reason::stopped, 0, totalError(constraints), std::nullopt};

    const std::vector<VarRef> freeRefs = design.variables().freeReferences(constraints);
    const int n = static_cast<int>(freeRefs.size());
    if (n == 0) return {Reason::noFreeVariables, 0, totalError(constraints), std::nullopt};
    const FreeIndex index(freeRefs);

    VariableTable& vars = design.variables().mutableVars();
    const SolvingThreadReads reads(design, vars);
    double error = totalError(constraints);
    double lambda = settings.initialLambda;
    const double weight = settings.regularizationWeight;
    const bool regularize = weight > 0;
    Eigen::VectorXd start;
    if (regularize) {
        start.resize(n);
        backWhole(start);
        for (int i = 0; i < n; ++i) start[i] = vars.valueOrZero(freeRefs[i]);
    }

    // Chosen once the first update has filled the Jacobian rows.
    std::unique_ptr<NormalEquations> normalEquations;
    const NormalEquationsKeeper keeper{normalEquations, factorisations};
    auto system = [&]() -> NormalEquations& {
        if (!normalEquations) {
            normalEquations = std::exchange(keptNormalEquations, nullptr);
            if (!normalEquations) normalEquations = std::make_unique<NormalEquations>();
            normalEquations->prepare(n, chooseDense(settings.linearAlgebra, constraints, freeRefs),
                                     chooseReuse(settings.linearAlgebra), settings.sparseFactorisation);
        }
        return *normalEquations;
    };
    // The damped phase may also end at the residual target; the polish
    // measures the sketch again where the damped phase left it.
    const auto isFree = [&](VarRef ref) { return index(ref) >= 0; };
    const auto measure = [&] {
        return points ? ResidualTarget::boundingDiagonal(design, *points, isFree)
                      : ResidualTarget::boundingDiagonal(design, isFree);
    };
    double target = ResidualTarget::bound(std::max(measure(), 1.0));
    PolishInterruption interruption;
    auto polished = [&](double from) {
        // Rounding goes by the sketch's actual extent: a sketch far below a
        // millimetre still deserves all its digits.
        double diagonal = measure();
        target = ResidualTarget::bound(std::max(diagonal, 1.0));
        return polish(settings, constraints, vars, freeRefs, index, system(), from, diagonal, interruption);
    };
    // The report of a polish that ended early, if it did.
    auto interrupted = [&](int iterations, double at) -> std::optional<SolveReport> {
        if (interruption.stopped) return SolveReport{Reason::stopped, iterations, at, std::nullopt};
        if (interruption.failure) return SolveReport{Reason::updateFailed, iterations, at, interruption.failure};
        return std::nullopt;
    };
    // The error where the solve stands after others moved values in a pause.
    auto refreshAfterPause = [&](int iterations) -> std::optional<SolveReport> {
        auto refreshed = updateWithPauses(settings, constraints, vars, false);
        if (refreshed.stopped) return SolveReport{Reason::stopped, iterations, error, std::nullopt};
        if (!refreshed.success) return SolveReport{Reason::updateFailed, iterations, error, refreshed.message};
        error = totalError(constraints);
        return std::nullopt;
    };
    Eigen::VectorXd scaling(n), delta(n), candidate(n), saved(n), pull(regularize ? n : 0);
    backWhole(scaling, delta, candidate, saved, pull);
    // Errors at the start of the recent iterations, for the stall test; the
    // early handover is tried once, and a polish that falls short leaves
    // values no worse, from which the damped phase carries on.
    std::vector<double> recentErrors;
    bool handoverTried = false;

    // An accepted step leaves the constraints updated for the values it
    // kept; the next iteration updates them again only when others moved
    // values in between.
    bool constraintsCurrent = false;
    for (int k = 0; k < maxIterations; ++k) {
        // A stopped run's solve ends here, its values left where they stand.
        WorkStop::check();
        const auto resumed = pauseFor(settings, vars);
        if (resumed == PauseOutcome::stop) return {Reason::stopped, k, error, std::nullopt};
        if (!std::exchange(constraintsCurrent, false) || resumed == PauseOutcome::valuesMoved) {
            auto updated = updateWithPauses(settings, constraints, vars, true);
            if (updated.stopped) return {Reason::stopped, k, error, std::nullopt};
            if (!updated.success) return {Reason::updateFailed, k, error, updated.message};
        }
        error = totalError(constraints);
        if (settings.progressHandler) settings.progressHandler(k, error);

        std::size_t residualCount = 0;
        for (const auto& constraint : constraints) residualCount += constraint->residuals().size();
        if (everyErrorBelow(constraints, settings.tolerance) || ResidualTarget::reached(constraints, target)) {
            if (settings.verbose) {
                AppLogger::log(AppLogLevel::info, AppLogCategory::solver,
                               "LM converged at iteration " + std::to_string(k) +
                                   ", error=" + NumericFormatting::formatScientific(error));
            }
            error = polished(error);
            if (auto report = interrupted(k, error)) return *report;
            return {Reason::converged, k + 1, error, std::nullopt};
        }
        if (residualCount == 0) return {Reason::converged, k + 1, error, std::nullopt};
        if (!handoverTried && stalled(recentErrors, error)) {
            handoverTried = true;
            error = polished(error);
            if (auto report = interrupted(k, error)) return *report;
            if (everyErrorBelow(constraints, settings.tolerance) || ResidualTarget::reached(constraints, target)) {
                if (settings.verbose) {
                    AppLogger::log(AppLogLevel::info, AppLogCategory::solver,
                                   "LM stalled at iteration " + std::to_string(k) +
                                       ", polished to error=" + NumericFormatting::formatScientific(error));
                }
                return {Reason::converged, k + 1, error, std::nullopt};
            }
        }

        // The step's equations: gathered from the constraints here, finished
        // and factored for the first trial in a pause.
        NormalEquations& equations = system();
        equations.gather(constraints, index);
        Eigen::VectorXd& g = equations.g;
        if (regularize) {
            for (int i = 0; i < n; ++i) pull[i] = vars.valueOrZero(freeRefs[i]) - start[i];
        }
        double gradientNorm = 0;
        std::optional<bool> firstFactored;
        const auto prepared = pauseFor(settings, vars, [&] {
            equations.assemble();
            if (regularize) {
                // The normal-equation form of one extra residual √w·(x − x0)
                // per free variable; it never counts in the error.
                double root = std::sqrt(weight);
                double s = root * root;
                for (int i = 0; i < n; ++i) {
                    equations.addToDiagonal(i, s);
                    g[i] += s * pull[i];
                }
            }
            for (int i = 0; i < n; ++i) scaling[i] = std::max(equations.diagonal(i), 1e-12);
            gradientNorm = g.stableNorm();
            if (!(gradientNorm < 1e-14)) firstFactored = equations.solveDamped(lambda, scaling, delta, kStepTolerance);
        });
        if (prepared == PauseOutcome::stop) return {Reason::stopped, k, error, std::nullopt};
        if (prepared == PauseOutcome::valuesMoved) {
            if (auto failed = refreshAfterPause(k)) return *failed;
        }

        if (gradientNorm < 1e-14) {
            if (settings.verbose) {
                AppLogger::log(AppLogLevel::info, AppLogCategory::solver,
                               "LM gradient vanished at iteration " + std::to_string(k));
            }
            break;
        }

        bool accepted = false;
        int failures = 0;
        // Raises λ after a failed or rejected trial; true when λ stayed the same.
        auto raiseLambda = [&] {
            double raised = std::min(lambda * settings.lambdaIncrease, settings.maxLambda);
            bool unchanged = raised == lambda;
            lambda = raised;
            return unchanged;
        };
        const int trialBudget = 4 * maxRetries;
        for (int trial = 0; trial < trialBudget; ++trial) {
            // Every trial of an iteration starts from the same values and
            // constraint updates depend only on the variables, so once λ stops
            // growing (at maxLambda) the remaining trials would repeat this one
            // exactly; their outcome is taken without computing them.
            const int remainingTrials = trialBudget - 1 - trial;
            bool factored = false;
            if (firstFactored) {
                factored = *std::exchange(firstFactored, std::nullopt);
            } else {
                const auto outcome = pauseFor(
                    settings, vars, [&] { factored = equations.solveDamped(lambda, scaling, delta, kStepTolerance); });
                if (outcome == PauseOutcome::stop) return {Reason::stopped, k, error, std::nullopt};
                if (outcome == PauseOutcome::valuesMoved) {
                    if (auto failed = refreshAfterPause(k)) return *failed;
                }
            }
            if (!factored) {
                ++failures;
                bool repeats = raiseLambda();
                if (failures >= maxRetries) break;
                if (repeats) {
                    failures = std::min(failures + remainingTrials, maxRetries);
                    break;
                }
                continue;
            }
            bool finite = true;
            for (int i = 0; i < n; ++i) {
                saved[i] = vars.valueOrZero(freeRefs[i]);
                candidate[i] = saved[i] - delta[i];
                if (!std::isfinite(candidate[i])) finite = false;
            }
            if (!finite) {
                if (raiseLambda()) break;
                continue;
            }
            for (int i = 0; i < n; ++i) vars.set(freeRefs[i], candidate[i]);

            auto trialUpdate = updateAll(constraints, false);
            double newError = trialUpdate.success ? totalError(constraints) : std::numeric_limits<double>::infinity();
            double predicted = 0;
            for (int i = 0; i < n; ++i) predicted += delta[i] * (g[i] + lambda * scaling[i] * delta[i]);

            if (predicted > 1e-30) {
                double rho = (error - newError) / predicted;
                if (rho > 0 && std::isfinite(newError)) {
                    if (rho > 0.75) {
                        lambda = std::max(lambda * settings.lambdaDecrease, settings.minLambda);
                    } else if (rho < 0.25) {
                        lambda = std::min(3 * lambda, settings.maxLambda);
                    }
                    if (settings.verbose && (k < 10 || k % 10 == 0)) logTrace(k, error, lambda, true);
                    accepted = true;
                    break;
                }
            }
            for (int i = 0; i < n; ++i) vars.set(freeRefs[i], saved[i]);
            if (raiseLambda()) break;
        }
        if (accepted) {
            constraintsCurrent = true;
            continue;
        }

        if (settings.verbose && (k < 10 || k % 10 == 0)) logTrace(k, error, lambda, false);
        if (failures >= maxRetries) {
            // The damped system cannot be factored: a short step down the
            // gradient instead. Non-finite values are never written.
            double step = 1e-4 / std::max(gradientNorm, 1e-12);
            bool finite = true;
            for (int i = 0; i < n; ++i) {
                candidate[i] = vars.valueOrZero(freeRefs[i]) - step * g[i];
                if (!std::isfinite(candidate[i])) finite = false;
            }
            if (finite) {
                for (int i = 0; i < n; ++i) vars.set(freeRefs[i], candidate[i]);
            }
        }
    }

    auto final = updateAll(constraints, true);
    if (!final.success) return {Reason::updateFailed, maxIterations, error, final.message};
    error = totalError(constraints);
    // Without a single iteration the caller asked for no movement at all.
    if (maxIterations == 0) return {Reason::maxIterations, maxIterations, error, std::nullopt};
    error = polished(error);
    if (auto report = interrupted(maxIterations, error)) return *report;
    bool solved = everyErrorBelow(constraints, settings.tolerance) || ResidualTarget::reached(constraints, target);
    return {solved ? Reason::converged : Reason::maxIterations, maxIterations, error, std::nullopt};
}

}  // namespace

LevenbergMarquardtSolver::SolveReport LevenbergMarquardtSolver::solve(Design& design, const Settings& settings) {
    // The caller holds the lock for the whole solve already; taking the
    // recursive lock again keeps a direct call just as safe.
    std::lock_guard lock(design.stateLock());
    return solveConstraints(design, settings, design.constraints(), nullptr);
}

LevenbergMarquardtSolver::SolveReport LevenbergMarquardtSolver::solve(Design& design, const Settings& settings,
                                                                      const ConstraintList& constraints,
                                                                      const std::vector<const Point3D*>& points) {
    std::lock_guard lock(design.stateLock());
    return solveConstraints(design, settings, constraints, &points);
}

LevenbergMarquardtSolver::SolveReport LevenbergMarquardtSolver::solveConstraints(
    Design& design, const Settings& settings, const ConstraintList& constraints,
    const std::vector<const Point3D*>* points) {
    int factorisations = 0;
    SolveReport report = solveCounting(design, settings, constraints, points, factorisations);
    report.factorisations = factorisations;
    return report;
}

}  // namespace brenmoor
