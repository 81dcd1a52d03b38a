#include "Design/SparseRank.hpp"

#include <Eigen/Dense>
#include <Eigen/OrderingMethods>
#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace brenmoor::SparseRank {

namespace {
constexpr double kEpsilon = 2.220446049250313e-16;
// A factorisation that still finds doubtful pivots or a nearly singular
// factor after this many passes counts its pivots as they are.
constexpr int kMaxPasses = 8;
// Inverse iteration steps of the condition check; a singular value far below
// the next one shows within two or three.
constexpr int kConditionSteps = 8;

struct Entry {
    int col;
    double value;
};
using SparseRow = std::vector<Entry>;

double squaredNorm(const SparseRow& row) {
    double sum = 0;
    for (const auto& e : row) sum += e.value * e.value;
    return sum;
}

// The cut-offs, all relative to σ₀ (see rank()).
struct Thresholds {
    double rank;      // t: what shrinks to it counts as zero
    double drop;      // entries at or below it are rounding noise
    double doubtful;  // pivots below it leave the decision to the dense test
};

// What one pass leaves: its pivots, the columns set aside (which took no
// pivot), the columns whose pivot is doubtful, and the rows that came down
// to set-aside columns only.
struct Pass {
    int pivots = 0;
    std::vector<char> setAside;
    std::vector<int> doubtful;
    // Columns of a nearly singular factor, when its pivots are all clear.
    std::vector<int> nearlyDependent;
    std::vector<SparseRow> remainder;
};

// The upper triangular factor R, one sparse row per pivot column, built one
// matrix row at a time (George–Heath). A row entering the factor is rotated
// against the factor's row of its leading column until it finds a column
// without a factor row (it becomes that row), runs out of columns that may
// take a pivot (its rest goes to the remainder), or shrinks to the rank
// threshold t (it depends on the rows before it, up to less than the dense
// test ignores). Givens rotations are orthogonal: nothing grows on the way
// and no pivoting is needed for stability.
//
// Without column pivoting, though, a small pivot may only be rounding in a
// column that depends on the ones before it. A column whose leading entry
// is at or below t when it has no pivot yet is set aside: it never takes a
// pivot, its entries are rotated along like any others but never dropped,
// and the rows that come down to set-aside columns only form the remainder,
// which the rotations have made orthogonal to the pivot rows. rank = pivots
// + rank of the remainder, which the dense test decides (it has few
// columns). Setting a column aside perturbs nothing.
class GivensFactor {
public:
    GivensFactor(int cols, std::vector<char> setAside, const Thresholds& thresholds)
        : pivot_(static_cast<std::size_t>(cols), 0.0), rest_(static_cast<std::size_t>(cols)),
          setAside_(std::move(setAside)), thresholds_(thresholds) {}

    void add(SparseRow& w) {
        const double dependent = thresholds_.rank * thresholds_.rank;
        if (squaredNorm(w) <= dependent) return;
        while (true) {
            std::size_t lead = 0;
            for (; lead < w.size(); ++lead) {
                auto& e = w[lead];
                if (setAside_[static_cast<std::size_t>(e.col)] || e.value == 0) continue;
                // Rounding noise in the leading place is dropped: the leading
                // column only moves right, so a row drops at most one entry
                // per column and all drops together stay far below t.
                if (std::abs(e.value) <= thresholds_.drop) {
                    e.value = 0;
                    continue;
                }
                auto k = static_cast<std::size_t>(e.col);
                if (pivot_[k] != 0) break;
                if (std::abs(e.value) > thresholds_.rank) break;
                setAside_[k] = 1;
            }
            if (lead == w.size()) {
                std::erase_if(w, [](const Entry& e) { return e.value == 0; });
                if (squaredNorm(w) > dependent) remainder_.push_back(std::move(w));
                return;
            }
            auto k = static_cast<std::size_t>(w[lead].col);
            if (pivot_[k] == 0) {
                pivot_[k] = w[lead].value;
                for (std::size_t i = 0; i < w.size(); ++i) {
                    if (i != lead && w[i].value != 0) rest_[k].push_back(w[i]);
                }
                ++pivots_;
                return;
            }
            if (rotate(k, w, lead) <= dependent) return;
        }
    }

    Pass finish() {
        Pass pass;
        pass.pivots = pivots_;
        for (std::size_t k = 0; k < pivot_.size(); ++k) {
            if (pivot_[k] != 0 && std::abs(pivot_[k]) < thresholds_.doubtful)
                pass.doubtful.push_back(static_cast<int>(k));
        }
        if (pass.doubtful.empty()) pass.nearlyDependent = nearlyDependentColumns();
        pass.setAside = std::move(setAside_);
        pass.remainder = std::move(remainder_);
        return pass;
    }

private:
    bool isPivot(int col) const {
        auto k = static_cast<std::size_t>(col);
        return pivot_[k] != 0 && !setAside_[k];
    }

    // Clear pivots alone do not make a well-conditioned factor: a chain of
    // x_i = 2 x_(i+1) has pivots of 1 and a smallest singular value of about
    // 2^-n. Inverse iteration on RᵀR finds the direction of R's smallest
    // singular value; when that value is doubtful, the columns carrying the
    // direction go to the dense test. Answers nothing for a sound factor.
    std::vector<int> nearlyDependentColumns() {
        const auto cols = pivot_.size();
        std::vector<double> v(cols, 0.0);
        bool any = false;
        for (std::size_t k = 0; k < cols; ++k) {
            if (!isPivot(static_cast<int>(k))) continue;
            // A fixed, uneven start: no structured direction is left out.
            v[k] = 1.0 + 0.5 * std::sin(static_cast<double>(k) * 1.618);
            any = true;
        }
        if (!any) return {};
        double previous = std::numeric_limits<double>::infinity();
        double estimate = previous;
        for (int step = 0; step < kConditionSteps; ++step) {
            if (!normalize(v)) return {};
            estimate = productNorm(v);  // ‖Rv‖ ≥ σ_min, closing in on it
            if (estimate <= thresholds_.doubtful || estimate > previous * 0.99) break;
            previous = estimate;
            solveTransposed(v);
            solve(v);
        }
        if (!(estimate <= thresholds_.doubtful)) return {};
        double largest = 0;
        for (double x : v) largest = std::max(largest, std::abs(x));
        std::vector<int> columns;
        for (std::size_t k = 0; k < cols; ++k) {
            if (v[k] != 0 && std::abs(v[k]) >= 0.1 * largest) columns.push_back(static_cast<int>(k));
        }
        return columns;
    }

    static bool normalize(std::vector<double>& v) {
        double norm = 0;
        for (double x : v) norm += x * x;
        norm = std::sqrt(norm);
        if (!(norm > 0) || !std::isfinite(norm)) return false;
        for (double& x : v) x /= norm;
        return true;
    }

    // ‖Rv‖ over the pivot columns.
    double productNorm(const std::vector<double>& v) const {
        double sum = 0;
        for (std::size_t k = 0; k < pivot_.size(); ++k) {
            if (!isPivot(static_cast<int>(k))) continue;
            double y = pivot_[k] * v[k];
            for (const auto& e : rest_[k]) {
                if (isPivot(e.col)) y += e.value * v[static_cast<std::size_t>(e.col)];
            }
            sum += y * y;
        }
        return std::sqrt(sum);
    }

    // Solutions of a nearly singular triangle grow like 1/σ_min; scaling the
    // whole vector on the way keeps them finite without changing the direction.
    static void keepFinite(std::vector<double>& v, double latest) {
        constexpr double kLarge = 1e150;
        if (std::abs(latest) <= kLarge) return;
        for (double& x : v) x /= kLarge;
    }

    // v := R⁻ᵀ v, forward over the pivot columns.
    void solveTransposed(std::vector<double>& v) const {
        for (std::size_t k = 0; k < pivot_.size(); ++k) {
            if (!isPivot(static_cast<int>(k))) continue;
            v[k] /= pivot_[k];
            for (const auto& e : rest_[k]) {
                if (isPivot(e.col)) v[static_cast<std::size_t>(e.col)] -= e.value * v[k];
            }
            keepFinite(v, v[k]);
        }
    }

    // v := R⁻¹ v, backward over the pivot columns.
    void solve(std::vector<double>& v) const {
        for (std::size_t k = pivot_.size(); k-- > 0;) {
            if (!isPivot(static_cast<int>(k))) continue;
            double y = v[k];
            for (const auto& e : rest_[k]) {
                if (isPivot(e.col)) y -= e.value * v[static_cast<std::size_t>(e.col)];
            }
            v[k] = y / pivot_[k];
            keepFinite(v, v[k]);
        }
    }

    // Rotates the pair (row k of R, w) so that w's entry in column k, at
    // w[lead], becomes zero. Answers w's new squared norm.
    double rotate(std::size_t k, SparseRow& w, std::size_t lead) {
        double a = pivot_[k];
        double b = w[lead].value;
        // Entries are scaled to at most 1 in size and neither is tiny, so the
        // plain formula neither overflows nor underflows.
        double h = std::sqrt(a * a + b * b);
        double c = a / h;
        double s = b / h;
        pivot_[k] = h;
        w[lead].value = 0;
        const SparseRow& r = rest_[k];
        newR_.clear();
        newW_.clear();
        double norm = 0;
        std::size_t i = 0;
        std::size_t j = 0;
        while (i < r.size() || j < w.size()) {
            int col;
            double rv = 0;
            double wv = 0;
            if (j == w.size() || (i < r.size() && r[i].col < w[j].col)) {
                col = r[i].col;
                rv = r[i++].value;
            } else if (i == r.size() || w[j].col < r[i].col) {
                col = w[j].col;
                wv = w[j++].value;
            } else {
                col = r[i].col;
                rv = r[i++].value;
                wv = w[j++].value;
            }
            double nr = c * rv + s * wv;
            double nw = c * wv - s * rv;
            if (nr != 0) newR_.push_back({col, nr});
            if (nw != 0) {
                newW_.push_back({col, nw});
                norm += nw * nw;
            }
        }
        rest_[k].swap(newR_);
        w.swap(newW_);
        return norm;
    }

    std::vector<double> pivot_;    // per column, 0 without a pivot
    std::vector<SparseRow> rest_;  // the pivot rows without their pivots
    std::vector<char> setAside_;
    Thresholds thresholds_;
    int pivots_ = 0;
    std::vector<SparseRow> remainder_;
    SparseRow newR_;
    SparseRow newW_;
};

// One factorisation of the rows, whose columns are in factor order.
Pass factorPass(std::vector<SparseRow> rows, std::vector<char> setAside, const Thresholds& thresholds) {
    const auto cols = static_cast<int>(setAside.size());
    // Rows in the order of their leading column keep the intermediate fill
    // close to the final structure of R. Long rows come last (the column
    // ordering ignores them as well): rotated in early, each would fill every
    // factor row on its way and pass that fill on to the rows after it.
    const double longRow = std::max(16.0, 10 * std::sqrt(static_cast<double>(cols)));
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    auto key = [&](int i) {
        const auto& row = rows[static_cast<std::size_t>(i)];
        bool isLong = static_cast<double>(row.size()) > longRow;
        return std::make_pair(isLong ? 1 : 0, row.empty() ? cols : row[0].col);
    };
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return key(x) < key(y); });

    GivensFactor factor(cols, std::move(setAside), thresholds);
    for (int i : order) factor.add(rows[static_cast<std::size_t>(i)]);
    return factor.finish();
}

// The dense rank test on the remainder, over the set-aside columns.
int remainderRank(const Pass& pass, double threshold) {
    if (pass.remainder.empty()) return 0;
    std::vector<int> index(pass.setAside.size(), -1);
    int width = 0;
    for (std::size_t k = 0; k < pass.setAside.size(); ++k) {
        if (pass.setAside[k]) index[k] = width++;
    }
    Eigen::MatrixXd block = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(pass.remainder.size()), width);
    for (std::size_t i = 0; i < pass.remainder.size(); ++i) {
        for (const auto& e : pass.remainder[i]) {
            block(static_cast<Eigen::Index>(i), index[static_cast<std::size_t>(e.col)]) = e.value;
        }
    }
    if (block.rows() > block.cols()) {
        // Only the triangular factor matters for the singular values.
        Eigen::HouseholderQR<Eigen::MatrixXd> qr(block);
        block = qr.matrixQR().topRows(width).triangularView<Eigen::Upper>();
    }
    return static_cast<int>((singularValues(block).array() > threshold).count());
}

// The rank of a matrix whose entries are finite and at most 1 in size.
int factorRank(const Eigen::SparseMatrix<double>& a, const Thresholds& thresholds) {
    const auto cols = static_cast<std::size_t>(a.cols());
    // Fill-reducing order of the columns (for AᵀA, whose Cholesky factor
    // bounds the structure of R).
    Eigen::COLAMDOrdering<int> ordering;
    Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int> permutation;
    ordering(a, permutation);
    const auto& position = permutation.indices();  // original column -> place

    Eigen::SparseMatrix<double, Eigen::RowMajor> byRow = a;
    std::vector<SparseRow> rows(static_cast<std::size_t>(byRow.rows()));
    for (Eigen::Index i = 0; i < byRow.rows(); ++i) {
        auto& row = rows[static_cast<std::size_t>(i)];
        for (Eigen::SparseMatrix<double, Eigen::RowMajor>::InnerIterator it(byRow, i); it; ++it) {
            row.push_back({position(it.col()), it.value()});
        }
        std::sort(row.begin(), row.end(), [](const Entry& x, const Entry& y) { return x.col < y.col; });
    }

    // A pivot that is small without being rounding is doubtful: without
    // column pivoting it may sit in a column that depends on the ones before
    // it only up to a small change elsewhere, so counting it could count a
    // dependency as rank. Such columns are set aside from the start of a new
    // pass, which leaves clear pivots only (a pivot can only grow when
    // columns before it leave) and hands the doubtful part to the dense test.
    std::vector<char> setAside(cols, 0);
    for (int passNumber = 1;; ++passNumber) {
        Pass pass = factorPass(rows, setAside, thresholds);
        const auto& leaving = pass.doubtful.empty() ? pass.nearlyDependent : pass.doubtful;
        if (leaving.empty() || passNumber == kMaxPasses) return pass.pivots + remainderRank(pass, thresholds.rank);
        setAside = std::move(pass.setAside);
        for (int k : leaving) setAside[static_cast<std::size_t>(k)] = 1;
    }
}
}  // namespace

double largestSingularValueEstimate(const Eigen::SparseMatrix<double>& matrix) {
    Eigen::VectorXd x(matrix.cols());
    for (Eigen::Index j = 0; j < matrix.cols(); ++j) x(j) = matrix.col(j).norm();
    double largestColumn = x.size() > 0 ? x.maxCoeff() : 0.0;
    if (!(largestColumn > 0)) return largestColumn;
    // ‖Ax‖/‖x‖ never exceeds σ₀ and grows with every step; starting from the
    // column norms keeps the start from missing the leading singular vector.
    // A few per cent hardly move the rank threshold, so a few steps do.
    double estimate = 0;
    for (int step = 0; step < 30; ++step) {
        double norm = x.norm();
        if (!(norm > 0)) break;
        x /= norm;
        Eigen::VectorXd y = matrix * x;
        double next = y.norm();
        x = matrix.transpose() * y;
        bool settled = next <= estimate * 1.001;
        estimate = std::max(estimate, next);
        if (settled) break;
    }
    return std::max(estimate, largestColumn);
}

std::optional<int> rank(int rows, int cols, const std::vector<Eigen::Triplet<double>>& entries) {
    if (rows < 1 || cols < 1) return 0;
    double largest = 0;
    std::vector<Eigen::Triplet<double>> inside;
    inside.reserve(entries.size());
    for (const auto& t : entries) {
        if (!std::isfinite(t.value())) return std::nullopt;
        if (t.row() < 0 || t.row() >= rows || t.col() < 0 || t.col() >= cols || t.value() == 0) continue;
        largest = std::max(largest, std::abs(t.value()));
        inside.push_back(t);
    }
    if (!(largest > 0)) return 0;
    // The rank does not change with a common factor; entries of at most 1
    // keep every sum of squares below far from overflow and underflow.
    for (auto& t : inside) t = Eigen::Triplet<double>(t.row(), t.col(), t.value() / largest);

    // rank(A) = rank(Aᵀ). The factor R of a matrix B has at most the
    // structure of the Cholesky factor of BᵀB, whose entries number at most
    // the sum of the squared row lengths of B; factor the orientation where
    // that sum is smaller. A row touching many columns makes BᵀB dense, a
    // column touching many rows does not, so this also puts a long line (a
    // relation on many variables, or a variable in many relations) where the
    // factorisation copes with it best.
    std::vector<long long> rowLength(static_cast<std::size_t>(rows));
    std::vector<long long> colLength(static_cast<std::size_t>(cols));
    for (const auto& t : inside) {
        ++rowLength[static_cast<std::size_t>(t.row())];
        ++colLength[static_cast<std::size_t>(t.col())];
    }
    auto squares = [](const std::vector<long long>& lengths) {
        long long sum = 0;
        for (long long l : lengths) sum += l * l;
        return sum;
    };
    bool transpose = squares(colLength) < squares(rowLength);
    if (transpose) {
        for (auto& t : inside) t = Eigen::Triplet<double>(t.col(), t.row(), t.value());
    }
    Eigen::SparseMatrix<double> a(transpose ? cols : rows, transpose ? rows : cols);
    a.setFromTriplets(inside.begin(), inside.end());
    a.prune(0.0);
    a.makeCompressed();

    // The dense test counts σ > t = σ₀ · max(m, n) · ε · 16: rounding in an
    // orthogonal factorisation of an m × n matrix stays below a modest
    // multiple of max(m, n) · ε · σ₀, so whatever falls under t is
    // indistinguishable from an exact dependency. The same t, with σ₀
    // estimated from below, decides here: a row that shrinks to t depends on
    // the rows before it, a leading entry at or below t sets its column
    // aside, and the dense test on the set-aside block counts against t.
    // Entries up to 4 · ε · σ₀ are rounding noise; each row drops at most one
    // per column, so all drops together perturb A by less than
    // sqrt(m · n) · 4 · ε · σ₀ ≤ t / 4. A pivot is clear when it stands as far
    // above t as σ₀ does above it (the geometric mean of the two); in
    // practice a triangle of such pivots keeps its smallest singular value
    // far above t.
    double sigma = largestSingularValueEstimate(a);
    if (!(sigma > 0)) return 0;
    Thresholds thresholds;
    thresholds.rank = sigma * std::max(rows, cols) * kEpsilon * 16;
    thresholds.drop = sigma * kEpsilon * 4;
    thresholds.doubtful = std::sqrt(thresholds.rank * sigma);
    return factorRank(a, thresholds);
}

Eigen::VectorXd singularValues(const Eigen::MatrixXd& matrix) {
    return Eigen::JacobiSVD<Eigen::MatrixXd>(matrix).singularValues();
}

}  // namespace brenmoor::SparseRank
