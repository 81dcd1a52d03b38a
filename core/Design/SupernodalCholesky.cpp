#include "Design/SupernodalCholesky.hpp"

#include "Utilities/Check.hpp"

#ifdef BRENMOOR_HAS_CHOLMOD
#include <cholmod.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/LargeBuffers.hpp"
#endif

namespace brenmoor {

#ifdef BRENMOOR_HAS_CHOLMOD

namespace {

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

// CHOLMOD spreads the assembly of large supernodes over OpenMP threads. The
// program runs its own threads: a solve stays on the one that runs it, and
// nothing else uses OpenMP. SuiteSparse's allocation goes through the
// functions above.
void configureLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        omp_set_max_active_levels(0);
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
    const auto& order = state_->order;
    const auto n = static_cast<Eigen::Index>(order.size());
    Eigen::VectorXd& permutedRight = state_->permutedRight;
    permutedRight.resize(n);
    for (Eigen::Index k = 0; k < n; ++k) permutedRight[k] = b[order[k]];
    cholmod_dense right = viewOf(permutedRight);
    cholmod_solve2(CHOLMOD_A, state_->factor, &right, nullptr, &state_->solution, nullptr, &state_->workY,
                   &state_->workE, &state_->common);
    BRENMOOR_CHECK(state_->solution != nullptr, "CHOLMOD solves with its factor");
    const auto* solution = static_cast<const double*>(state_->solution->x);
    x.resize(n);
    for (Eigen::Index k = 0; k < n; ++k) x[order[k]] = solution[k];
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

#endif

}  // namespace brenmoor
