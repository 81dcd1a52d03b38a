#include "Design/SupernodalCholesky.hpp"

#include "Utilities/Check.hpp"

#ifdef BRENMOOR_HAS_CHOLMOD
#include <cholmod.h>
#include <omp.h>
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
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
// factorisation about half its time; blocks this large are given pages of
// 2 MB where the system allows.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = 4 * kHugePage;

void* allocate(std::size_t size) {
    if (size < kLargeBlock) return std::malloc(size);
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, rounded);
    if (block) madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

void* allocateZeroed(std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) return nullptr;
    if (count * size < kLargeBlock) return std::calloc(count, size);
    void* block = allocate(count * size);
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
        SuiteSparse_config.malloc_func = allocate;
        SuiteSparse_config.calloc_func = allocateZeroed;
    });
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
        common.method[0].ordering = CHOLMOD_AMD;
        common.postorder = 1;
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
        cost = 0;
        factored = false;
    }

    mutable cholmod_common common{};
    cholmod_factor* factor = nullptr;
    double cost = 0;
    bool factored = false;
    mutable cholmod_dense* solution = nullptr;
    mutable cholmod_dense* workY = nullptr;
    mutable cholmod_dense* workE = nullptr;
};

SupernodalCholesky::SupernodalCholesky() : state_(std::make_unique<State>()) {}
SupernodalCholesky::~SupernodalCholesky() = default;

bool SupernodalCholesky::available() { return true; }

void SupernodalCholesky::analyze(const Matrix& upper) {
    state_->dropFactor();
    cholmod_sparse view = viewOf(upper);
    state_->factor = cholmod_analyze(&view, &state_->common);
    BRENMOOR_CHECK(state_->factor != nullptr, "CHOLMOD analyses a square symmetric pattern");
    state_->cost = state_->common.fl;
}

bool SupernodalCholesky::analyzed() const { return state_->factor != nullptr; }

double SupernodalCholesky::cost() const { return state_->cost; }

bool SupernodalCholesky::factorize(const Matrix& upper) {
    BRENMOOR_CHECK(analyzed(), "a factorisation follows the analysis of its pattern");
    state_->factored = false;
    cholmod_sparse view = viewOf(upper);
    const int succeeded = cholmod_factorize(&view, state_->factor, &state_->common);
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
    cholmod_dense right = viewOf(b);
    cholmod_solve2(CHOLMOD_A, state_->factor, &right, nullptr, &state_->solution, nullptr, &state_->workY,
                   &state_->workE, &state_->common);
    BRENMOOR_CHECK(state_->solution != nullptr, "CHOLMOD solves with its factor");
    x = Eigen::Map<const Eigen::VectorXd>(static_cast<const double*>(state_->solution->x), b.size());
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
