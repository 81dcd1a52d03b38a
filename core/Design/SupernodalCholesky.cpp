#include "Design/SupernodalCholesky.hpp"

#include "Utilities/Check.hpp"

#ifdef BRENMOOR_HAS_CHOLMOD
#include <cholmod.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/LargeBuffers.hpp"
#include "Platform/ProcessTuning.hpp"
#endif

namespace brenmoor {

#ifdef BRENMOOR_HAS_CHOLMOD

namespace {

// CHOLMOD's OpenMP runtime reads its settings as it loads, before main and
// before the program's own constructors: every program that factors with
// CHOLMOD (the window, the tests, the benchmarks) sets them where missing
// at its very start.
void startOpenMP(int, char** argv, char** envp) { ProcessTuning::restartWithOpenMPSettings(argv, envp); }
[[gnu::used, gnu::section(".preinit_array")]] void (*const openMPStart)(int, char**, char**) = &startOpenMP;

// CHOLMOD's view of an Eigen matrix whose upper triangle holds a symmetric
// one; it reads the arrays in place.
cholmod_sparse viewOf(const SupernodalCholesky::Matrix& upper) {
    BRENMOOR_CHECK(upper.isCompressed(), "the factored matrix is compressed");
    cholmod_sparse view{};
    view.nrow = static_cast<std::size_t>(upper.rows());
    view.ncol = static_cast<std::size_t>(upper.cols());
    view.nzmax = static_cast<std::size_t>(upper.nonZeros());
    view.p = const_cast<int*>(upper.outerIndexPtr());
    view.i = const_cast<int*>(upper.innerIndexPtr());
    view.x = const_cast<double*>(upper.valuePtr());
    view.stype = 1;
    view.itype = CHOLMOD_INT;
    view.xtype = CHOLMOD_REAL;
    view.dtype = CHOLMOD_DOUBLE;
    view.sorted = 1;
    view.packed = 1;
    return view;
}

cholmod_dense viewOf(const Eigen::VectorXd& vector) {
    cholmod_dense view{};
    view.nrow = static_cast<std::size_t>(vector.size());
    view.ncol = 1;
    view.nzmax = view.nrow;
    view.d = view.nrow;
    view.x = const_cast<double*>(vector.data());
    view.xtype = CHOLMOD_REAL;
    view.dtype = CHOLMOD_DOUBLE;
    return view;
}

// The factor of a large system takes tens of megabytes, first touched by
// its first factorisation. Touched in 4 KB pages, the page faults cost that
// factorisation about half its time: CHOLMOD's large blocks start on huge
// pages.
void* allocateZeroed(std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    if (!LargeBuffers::onWholeHugePages(count * size)) return std::calloc(count, size);
    void* block = LargeBuffers::allocateBlock(count * size);
    if (block) std::memset(block, 0, count * size);
    return block;
}

// SuiteSparse's allocation goes through the functions above. CHOLMOD runs a
// few OpenMP regions for each supernode, on the calling thread alone unless
// the user sized the runtime's teams, as the runtime is set when it starts: its settings hold for every
// library in the process (libb2, which Qt loads, numbers its hashing threads
// by the runtime), so the program changes none of them while it runs. The
// runtime's threads spin while they wait by default, which on a busy
// machine takes the processors from the threads that have the work: the
// window is started with OMP_WAIT_POLICY=passive unless the user chose a
// policy (cli/WindowLaunch), and the test command does the same.
void configureLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        SuiteSparse_config.malloc_func = LargeBuffers::allocateBlock;
        SuiteSparse_config.calloc_func = allocateZeroed;
    });
}

// The lower triangle of P·A·Pᵀ, where `upper` holds A's upper triangle and
// P eliminates column order[k] k-th, with rows sorted in each column; place[e]
// is where value e of `upper` goes in it.
cholmod_sparse* permutedLower(const SupernodalCholesky::Matrix& upper, const std::vector<int>& order,
                              std::vector<int>& place, cholmod_common& common) {
    const auto n = static_cast<int>(upper.cols());
    const auto entries = static_cast<std::size_t>(upper.nonZeros());
    std::vector<int> position(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) position[order[k]] = k;
    // Each entry's permuted row and column, first gathered by row, then
    // dealt out by column in row order, which leaves each column sorted.
    const int* outer = upper.outerIndexPtr();
    const int* inner = upper.innerIndexPtr();
    std::vector<int> rowStart(static_cast<std::size_t>(n) + 1, 0), columnStart(static_cast<std::size_t>(n) + 1, 0);
    auto permutedEntry = [&](int column, int e) {
        const int a = position[inner[e]];
        const int b = position[column];
        return std::pair{std::max(a, b), std::min(a, b)};
    };
    for (int column = 0; column < n; ++column) {
        for (int e = outer[column]; e < outer[column + 1]; ++e) {
            const auto [row, permutedColumn] = permutedEntry(column, e);
            ++rowStart[row + 1];
            ++columnStart[permutedColumn + 1];
        }
    }
    for (int k = 0; k < n; ++k) {
        rowStart[k + 1] += rowStart[k];
        columnStart[k + 1] += columnStart[k];
    }
    std::vector<int> byRow(entries);
    {
        std::vector<int> next(rowStart.begin(), rowStart.end() - 1);
        for (int column = 0; column < n; ++column) {
            for (int e = outer[column]; e < outer[column + 1]; ++e) byRow[next[permutedEntry(column, e).first]++] = e;
        }
    }
    // The column of each value of `upper`, to find it again from byRow.
    std::vector<int> columnOf(entries);
    for (int column = 0; column < n; ++column) {
        for (int e = outer[column]; e < outer[column + 1]; ++e) columnOf[e] = column;
    }

    cholmod_sparse* lower = cholmod_allocate_sparse(n, n, entries, 1, 1, -1, CHOLMOD_REAL, &common);
    if (!lower) return nullptr;
    auto* pointers = static_cast<int*>(lower->p);
    auto* rows = static_cast<int*>(lower->i);
    std::copy(columnStart.begin(), columnStart.end(), pointers);
    place.assign(entries, 0);
    std::vector<int> next(columnStart.begin(), columnStart.end() - 1);
    for (const int e : byRow) {
        const auto [row, permutedColumn] = permutedEntry(columnOf[e], e);
        const int at = next[permutedColumn]++;
        rows[at] = row;
        place[e] = at;
    }
    std::fill_n(static_cast<double*>(lower->x), entries, 0.0);
    return lower;
}

// A supernodal factor L in single precision, for solves that need float
// accuracy only: half the memory of the double factor, which such a large
// factor's solve spends its time reading. Each column is kept from its
// diagonal down, the supernodes' columns one after another: the upper
// triangles of their diagonal blocks, which CHOLMOD stores but no solve
// reads, are left out. A column's entries are contiguous, so a solve
// streams through the factor once each way, an axpy or a dot product a
// column, in a supernode's rows gathered into a small vector of its own.
class SingleFactor {
public:
    // Copies `factor`'s values; false when one of them does not fit a float
    // or a pivot rounds to zero.
    bool assign(const cholmod_factor& factor) {
        factor_ = &factor;
        const auto* super = static_cast<const int*>(factor.super);
        const auto* pi = static_cast<const int*>(factor.pi);
        const auto* px = static_cast<const int*>(factor.px);
        const auto* from = static_cast<const double*>(factor.x);
        start_.resize(factor.nsuper + 1);
        start_[0] = 0;
        for (std::size_t k = 0; k < factor.nsuper; ++k) {
            const std::size_t columns = super[k + 1] - super[k], rows = pi[k + 1] - pi[k];
            start_[k + 1] = start_[k] + columns * rows - columns * (columns - 1) / 2;
        }
        values_.clear();
        LargeBuffers::reserveWhole(values_, start_.back());
        values_.resize(start_.back());
        float* to = values_.data();
        bool finite = true;
        for (std::size_t k = 0; k < factor.nsuper; ++k) {
            const int columns = super[k + 1] - super[k], rows = pi[k + 1] - pi[k];
            for (int c = 0; c < columns; ++c) {
                const double* column = from + px[k] + static_cast<std::size_t>(c) * rows;
                finite &= static_cast<float>(column[c]) != 0.0f;
                for (int r = c; r < rows; ++r) {
                    *to = static_cast<float>(column[r]);
                    finite &= std::isfinite(*to++);
                }
            }
        }
        work_.resize(maxRows());
        return finite;
    }

    // Solves L·Lᵀ·x = b in place, in the factor's own order.
    void solve(float* x) {
        for (std::size_t k = 0; k < factor_->nsuper; ++k) forward(k, x);
        for (std::size_t k = factor_->nsuper; k-- > 0;) backward(k, x);
    }

private:
    using Vector = Eigen::Map<Eigen::VectorXf>;
    using ConstVector = Eigen::Map<const Eigen::VectorXf>;

    struct Node {
        int first, columns, rows;
        const int* rowIndices;
    };
    Node node(std::size_t k) const {
        const auto* super = static_cast<const int*>(factor_->super);
        const auto* pi = static_cast<const int*>(factor_->pi);
        return {super[k], super[k + 1] - super[k], pi[k + 1] - pi[k], static_cast<const int*>(factor_->s) + pi[k]};
    }
    std::size_t maxRows() const {
        int most = 0;
        for (std::size_t k = 0; k < factor_->nsuper; ++k) most = std::max(most, node(k).rows);
        return static_cast<std::size_t>(most);
    }

    // Solves with the supernode's columns and subtracts their product with
    // the solution from the rows below them.
    void forward(std::size_t k, float* x) {
        const Node n = node(k);
        float* w = work_.data();
        std::copy_n(x + n.first, n.columns, w);
        std::fill(w + n.columns, w + n.rows, 0.0f);
        const float* column = values_.data() + start_[k];
        for (int c = 0; c < n.columns; ++c) {
            const int length = n.rows - c;
            const float value = w[c] / column[0];
            w[c] = value;
            Vector(w + c + 1, length - 1).noalias() -= value * ConstVector(column + 1, length - 1);
            column += length;
        }
        // The rows below now hold minus their updates.
        std::copy_n(w, n.columns, x + n.first);
        for (int i = n.columns; i < n.rows; ++i) x[n.rowIndices[i]] += w[i];
    }

    // Solves with the transposed columns of the supernode, whose rows below
    // already hold their solution.
    void backward(std::size_t k, float* x) {
        const Node n = node(k);
        float* w = work_.data();
        std::copy_n(x + n.first, n.columns, w);
        for (int i = n.columns; i < n.rows; ++i) w[i] = x[n.rowIndices[i]];
        const float* column = values_.data() + start_[k + 1];
        for (int c = n.columns; c-- > 0;) {
            const int length = n.rows - c;
            column -= length;
            const float dot = ConstVector(column + 1, length - 1).dot(ConstVector(w + c + 1, length - 1));
            w[c] = (w[c] - dot) / column[0];
        }
        std::copy_n(w, n.columns, x + n.first);
    }

    const cholmod_factor* factor_ = nullptr;
    // Where each supernode's columns start in values_.
    std::vector<std::size_t> start_;
    LargeBuffers::Buffer<float> values_;
    std::vector<float> work_;
};

// b's entries in the elimination order `order`, as the solve's scalars.
template <class Scalar>
void gatherInOrder(const std::vector<int>& order, const Eigen::VectorXd& b, Scalar* to) {
    for (std::size_t k = 0; k < order.size(); ++k) to[k] = static_cast<Scalar>(b[order[k]]);
}

// x from a solution in the elimination order `order`.
template <class Scalar>
void scatterFromOrder(const std::vector<int>& order, const Scalar* from, Eigen::VectorXd& x) {
    x.resize(static_cast<Eigen::Index>(order.size()));
    for (std::size_t k = 0; k < order.size(); ++k) x[order[k]] = from[k];
}

}  // namespace

struct SupernodalCholesky::State {
    State() {
        configureLibrary();
        cholmod_start(&common);
        common.print = 0;
        common.error_handler = nullptr;
        common.supernodal = CHOLMOD_SUPERNODAL;
        common.nmethods = 1;
        // Neighbouring supernodes are merged more eagerly than CHOLMOD's
        // default (4, 16, 48 columns): on a large grid this halves their
        // number, and with it the per-supernode overhead and the small BLAS
        // calls, for a quarter less time per factorisation. The zeros it
        // stores slow each solve with the factor by under a tenth.
        common.nrelax[0] = 16;
        common.nrelax[1] = 48;
        common.nrelax[2] = 128;
        common.quick_return_if_not_posdef = 1;
    }
    ~State() {
        dropFactor();
        cholmod_free_dense(&solution, &common);
        cholmod_free_dense(&workY, &common);
        cholmod_free_dense(&workE, &common);
        cholmod_finish(&common);
    }
    void dropFactor() {
        if (factor) cholmod_free_factor(&factor, &common);
        cholmod_free_sparse(&permuted, &common);
        order.clear();
        place.clear();
        ordered = false;
        cost = 0;
        factored = false;
        singleReady = false;
    }
    // The factor in single precision, made once per factorisation; false
    // when one of its values does not fit a float.
    bool makeSingle() const {
        if (!singleReady) singleUsable = single.assign(*factor);
        singleReady = true;
        return singleUsable;
    }
    // Builds the permuted matrix of `upper` and analyses its factor.
    void analyzePermuted(const SupernodalCholesky::Matrix& upper) {
        permuted = permutedLower(upper, order, place, common);
        BRENMOOR_CHECK(permuted != nullptr, "CHOLMOD holds the permuted matrix");
        common.method[0].ordering = CHOLMOD_NATURAL;
        common.postorder = 0;
        factor = cholmod_analyze(permuted, &common);
        BRENMOOR_CHECK(factor != nullptr && factor->ordering == CHOLMOD_NATURAL,
                       "CHOLMOD analyses the permuted matrix in its own order");
    }

    mutable cholmod_common common{};
    // The factor of the permuted matrix, analysed in its own (natural)
    // order.
    cholmod_factor* factor = nullptr;
    // The elimination order: the column of the matrix eliminated k-th.
    std::vector<int> order;
    // The lower triangle of the matrix permuted into that order, and where
    // each value of the factored upper triangle goes in it.
    cholmod_sparse* permuted = nullptr;
    std::vector<int> place;
    bool ordered = false;
    mutable Eigen::VectorXd permutedRight;
    double cost = 0;
    bool factored = false;
    mutable cholmod_dense* solution = nullptr;
    mutable cholmod_dense* workY = nullptr;
    mutable cholmod_dense* workE = nullptr;
    // The factor in single precision and the vectors of its solve.
    mutable SingleFactor single;
    mutable bool singleReady = false;
    mutable bool singleUsable = false;
    mutable std::vector<float> singleSolution;
};

SupernodalCholesky::SupernodalCholesky() : state_(std::make_unique<State>()) {}
SupernodalCholesky::~SupernodalCholesky() = default;

bool SupernodalCholesky::available() { return true; }

// The analysis orders the matrix (minimum degree, then a postorder of the
// elimination tree); the first factorisation keeps the matrix's lower
// triangle permuted into that order and analyses the factor for it in its
// natural order. Each factorisation copies the values to their places and
// hands the permuted matrix to the supernodal factorisation itself:
// cholmod_factorize would first transpose it into fresh memory, every time.
void SupernodalCholesky::analyze(const Matrix& upper) {
    State& state = *state_;
    state.dropFactor();

    cholmod_sparse view = viewOf(upper);
    state.common.method[0].ordering = CHOLMOD_AMD;
    state.common.postorder = 1;
    cholmod_factor* ordering = cholmod_analyze(&view, &state.common);
    BRENMOOR_CHECK(ordering != nullptr, "CHOLMOD analyses a square symmetric pattern");
    state.cost = state.common.fl;
    const auto n = static_cast<int>(upper.cols());
    const auto* order = static_cast<const int*>(ordering->Perm);
    state.order.assign(order, order + n);
    cholmod_free_factor(&ordering, &state.common);
    state.ordered = true;
}

bool SupernodalCholesky::analyzed() const { return state_->ordered; }

double SupernodalCholesky::cost() const { return state_->cost; }

bool SupernodalCholesky::factorize(const Matrix& upper) {
    BRENMOOR_CHECK(analyzed(), "a factorisation follows the analysis of its pattern");
    state_->factored = false;
    state_->singleReady = false;
    // The permuted matrix and its factor's analysis wait for the first
    // factorisation: a caller may analyse only to learn the cost.
    if (!state_->factor) state_->analyzePermuted(upper);
    BRENMOOR_CHECK(static_cast<std::size_t>(upper.nonZeros()) == state_->place.size(),
                   "a factorisation follows the analysis of its pattern");
    const double* from = upper.valuePtr();
    auto* to = static_cast<double*>(state_->permuted->x);
    for (std::size_t k = 0; k < state_->place.size(); ++k) to[state_->place[k]] = from[k];
    // The matrix is symmetric: the transpose the factorisation takes besides
    // it is needed only for unsymmetric ones.
    double noShift[2] = {0, 0};
    const int succeeded = cholmod_super_numeric(state_->permuted, nullptr, noShift, state_->factor, &state_->common);
    if (!succeeded || state_->common.status != CHOLMOD_OK) return false;
    if (state_->factor->minor < state_->factor->n) return false;
    const auto* values = static_cast<const double*>(state_->factor->x);
    const bool finite =
        std::all_of(values, values + state_->factor->xsize, [](double value) { return std::isfinite(value); });
    state_->factored = finite;
    return finite;
}

void SupernodalCholesky::solve(const Eigen::VectorXd& b, Eigen::VectorXd& x) const {
    BRENMOOR_CHECK(state_->factored, "a solve uses a successful factorisation");
    Eigen::VectorXd& permutedRight = state_->permutedRight;
    permutedRight.resize(static_cast<Eigen::Index>(state_->order.size()));
    gatherInOrder(state_->order, b, permutedRight.data());
    cholmod_dense right = viewOf(permutedRight);
    cholmod_solve2(CHOLMOD_A, state_->factor, &right, nullptr, &state_->solution, nullptr, &state_->workY,
                   &state_->workE, &state_->common);
    BRENMOOR_CHECK(state_->solution != nullptr, "CHOLMOD solves with its factor");
    scatterFromOrder(state_->order, static_cast<const double*>(state_->solution->x), x);
}

void SupernodalCholesky::precondition(const Eigen::VectorXd& b, Eigen::VectorXd& x) const {
    BRENMOOR_CHECK(state_->factored, "a solve uses a successful factorisation");
    State& state = *state_;
    if (!state.makeSingle()) {
        solve(b, x);
        return;
    }
    state.singleSolution.resize(state.order.size());
    gatherInOrder(state.order, b, state.singleSolution.data());
    state.single.solve(state.singleSolution.data());
    scatterFromOrder(state.order, state.singleSolution.data(), x);
}

#else

struct SupernodalCholesky::State {};

SupernodalCholesky::SupernodalCholesky() = default;
SupernodalCholesky::~SupernodalCholesky() = default;

bool SupernodalCholesky::available() { return false; }

void SupernodalCholesky::analyze(const Matrix&) { BRENMOOR_CHECK(false, "built without CHOLMOD"); }
bool SupernodalCholesky::analyzed() const { return false; }
double SupernodalCholesky::cost() const { return 0; }
bool SupernodalCholesky::factorize(const Matrix&) {
    BRENMOOR_CHECK(false, "built without CHOLMOD");
    return false;
}
void SupernodalCholesky::solve(const Eigen::VectorXd&, Eigen::VectorXd&) const {
    BRENMOOR_CHECK(false, "built without CHOLMOD");
}
void SupernodalCholesky::precondition(const Eigen::VectorXd&, Eigen::VectorXd&) const {
    BRENMOOR_CHECK(false, "built without CHOLMOD");
}

#endif

}  // namespace brenmoor
