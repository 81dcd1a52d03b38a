#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/SparseRank.hpp"

using namespace brenmoor;

namespace {

using Triplet = Eigen::Triplet<double>;

struct Matrix {
    int rows = 0;
    int cols = 0;
    std::vector<Triplet> entries;
};

Eigen::MatrixXd dense(const Matrix& a) {
    Eigen::MatrixXd d = Eigen::MatrixXd::Zero(a.rows, a.cols);
    for (const auto& t : a.entries) d(t.row(), t.col()) += t.value();
    return d;
}

// The rank the dense diagnosis gives: singular values above
// σ₀ · max(m, n) · ε · 16.
int denseRank(const Matrix& a) {
    Eigen::JacobiSVD<Eigen::MatrixXd> svd(dense(a));
    const auto& sigma = svd.singularValues();
    if (sigma.size() == 0 || !(sigma(0) > 0)) return 0;
    double threshold = sigma(0) * std::max(a.rows, a.cols) * std::numeric_limits<double>::epsilon() * 16;
    return static_cast<int>((sigma.array() > threshold).count());
}

Matrix transposed(Matrix a) {
    for (auto& t : a.entries) t = Triplet(t.col(), t.row(), t.value());
    std::swap(a.rows, a.cols);
    return a;
}

// Rows with 2–12 nonzeros at random columns.
Matrix randomRows(int rows, int cols, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> count(2, 12);
    std::uniform_int_distribution<int> column(0, cols - 1);
    std::normal_distribution<double> value;
    Matrix a{rows, cols, {}};
    for (int i = 0; i < rows; ++i) {
        std::vector<int> used;
        for (int k = count(engine); k > 0; --k) {
            int j = column(engine);
            if (std::find(used.begin(), used.end(), j) != used.end()) continue;
            used.push_back(j);
            a.entries.emplace_back(i, j, value(engine));
        }
    }
    return a;
}

std::vector<std::vector<std::pair<int, double>>> byRow(const Matrix& a) {
    std::vector<std::vector<std::pair<int, double>>> rows(a.rows);
    for (const auto& t : a.entries) rows[t.row()].emplace_back(t.col(), t.value());
    return rows;
}

// Appends `count` rows that depend on the others: copies, scaled copies and
// combinations of two or three rows, each plus `noise` in `places` random
// places; then shuffles the rows so the dependent ones are not last.
Matrix withDependentRows(Matrix a, int count, unsigned seed, double noise = 0, int places = 3) {
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> pick(0, a.rows - 1);
    std::uniform_int_distribution<int> column(0, a.cols - 1);
    std::normal_distribution<double> value;
    auto rows = byRow(a);
    for (int k = 0; k < count; ++k) {
        std::map<int, double> combined;
        int kind = k % 4;
        int terms = kind == 3 ? 3 : kind == 2 ? 2 : 1;
        for (int t = 0; t < terms; ++t) {
            double factor = kind == 0 ? 1.0 : kind == 1 ? -3.7 : value(engine);
            for (const auto& [j, v] : rows[pick(engine)]) combined[j] += factor * v;
        }
        for (int t = 0; noise != 0 && t < places; ++t) combined[column(engine)] += noise;
        rows.emplace_back(combined.begin(), combined.end());
    }
    std::vector<int> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::shuffle(order.begin(), order.end(), engine);
    Matrix result{static_cast<int>(rows.size()), a.cols, {}};
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (const auto& [j, v] : rows[order[i]]) result.entries.emplace_back(static_cast<int>(i), j, v);
    }
    return result;
}

// Three rows and a column that touch every column and row: a relation on
// many variables, a variable in many relations.
Matrix withLongLines(Matrix a, unsigned seed) {
    std::mt19937 engine(seed);
    std::normal_distribution<double> value;
    for (int k = 0; k < 3; ++k, ++a.rows) {
        for (int j = 0; j < a.cols; ++j) a.entries.emplace_back(a.rows, j, value(engine));
    }
    for (int i = 0; i < a.rows; ++i) a.entries.emplace_back(i, a.cols / 2, value(engine));
    return a;
}

// A product of sparse random factors: rank `inner` with no row or column a
// plain copy of another.
Matrix product(int rows, int inner, int cols, unsigned seed) {
    Matrix left = randomRows(rows, inner, seed);
    Matrix right = randomRows(inner, cols, seed + 1);
    auto rightRows = byRow(right);
    std::map<std::pair<int, int>, double> sum;
    for (const auto& t : left.entries) {
        for (const auto& [j, v] : rightRows[t.col()]) sum[{t.row(), j}] += t.value() * v;
    }
    Matrix a{rows, cols, {}};
    for (const auto& [at, v] : sum) a.entries.emplace_back(at.first, at.second, v);
    return a;
}

enum class Sketch { chain, grid, bracedGrid };

// The Jacobian over the free variables of a sketch made like the benchmark
// ones: points on "XY" joined by lines of driving length (a braced grid has
// both diagonals in every square, one more relation than a square needs).
// Positions are off the solution by `offset` in the plane and `lift` off it,
// as a diagnosis may see them.
Matrix sketchJacobian(Sketch shape, int size, double offset, double lift = 0) {
    auto design = Design::create();
    std::mt19937 engine(7);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::vector<std::shared_ptr<Point3D>> points;
    auto addPoint = [&](double x, double y) {
        auto p = Point3D::create(design, x + offset * unit(engine), y + offset * unit(engine), lift * unit(engine));
        design->ensurePointOnPlane(p, design->referenceSystem().xy());
        points.push_back(p);
    };
    auto join = [&](int a, int b) {
        auto line = Line3D::create(design, points[a], points[b]);
        VarRef length = design->variables().makeVarRef(10);
        design->variables().markVarDriving(length);
        PointPointDistance::create(design, line->p1, line->p2, length);
    };
    if (shape == Sketch::chain) {
        double heading = 0;
        double x = 0;
        double y = 0;
        for (int i = 0; i < size; ++i) {
            addPoint(x, y);
            heading += unit(engine);
            x += 10 * std::cos(heading);
            y += 10 * std::sin(heading);
            if (i > 0) join(i - 1, i);
        }
    } else {
        for (int i = 0; i < size; ++i) {
            for (int j = 0; j < size; ++j) addPoint(10.0 * i, 10.0 * j);
        }
        for (int i = 0; i < size; ++i) {
            for (int j = 0; j < size; ++j) {
                int k = i * size + j;
                if (j + 1 < size) join(k, k + 1);
                if (i + 1 < size) join(k, k + size);
                if (shape == Sketch::bracedGrid && i + 1 < size && j + 1 < size) {
                    join(k, k + size + 1);
                    join(k + 1, k + size);
                }
            }
        }
    }
    points.front()->fixAll();

    std::lock_guard lock(design->stateLock());
    std::map<VarRef, int> column;
    for (const auto& c : design->constraints()) {
        c->update();
        for (auto ref : c->allRefs()) {
            if (design->variables().fixedRefs().count(ref) || design->variables().drivingRefs().count(ref)) continue;
            column.emplace(ref, static_cast<int>(column.size()));
        }
    }
    Matrix a{0, static_cast<int>(column.size()), {}};
    for (const auto& c : design->constraints()) {
        for (const auto& row : c->jacobianRows()) {
            bool touches = false;
            for (const auto& [ref, derivative] : row) {
                auto it = column.find(ref);
                if (it == column.end()) continue;
                a.entries.emplace_back(a.rows, it->second, derivative);
                touches = true;
            }
            if (touches) ++a.rows;
        }
    }
    return a;
}

struct Case {
    std::string name;
    std::function<Matrix()> make;
    // The rank the construction guarantees, where it does.
    std::optional<int> expected;
};

// Fractions x_i = 2 x_(i+1) chained over n variables, the last tied to 0:
// pivots of 1 on an upper bidiagonal, yet a smallest singular value of
// about 2^-n, so below the rank threshold from n of about 45 on.
Matrix fractionChain(int n) {
    Matrix a{n, n, {}};
    for (int i = 0; i < n; ++i) {
        a.entries.emplace_back(i, i, 1.0);
        if (i + 1 < n) a.entries.emplace_back(i, i + 1, -2.0);
    }
    return a;
}

// Two chains side by side, and a chain inside a larger sound matrix.
Matrix blockDiagonal(const Matrix& a, const Matrix& b) {
    Matrix m{a.rows + b.rows, a.cols + b.cols, a.entries};
    for (const auto& t : b.entries) m.entries.emplace_back(t.row() + a.rows, t.col() + a.cols, t.value());
    return m;
}

std::optional<int> sparseRank(const Matrix& a) { return SparseRank::rank(a.rows, a.cols, a.entries); }

}  // namespace

TEST(SparseRank, AgreesWithTheDenseRankOnSparseMatrices) {
    const std::vector<Case> cases = {
        {"tall random", [] { return randomRows(300, 200, 1); }, std::nullopt},
        {"wide random", [] { return randomRows(150, 320, 2); }, std::nullopt},
        {"square random", [] { return randomRows(250, 250, 3); }, std::nullopt},
        {"tall with dependent rows", [] { return withDependentRows(randomRows(180, 220, 4), 120, 5); }, std::nullopt},
        {"wide with dependent rows", [] { return withDependentRows(randomRows(120, 300, 6), 60, 7); }, std::nullopt},
        {"dependent columns", [] { return transposed(withDependentRows(randomRows(150, 260, 8), 90, 9)); },
         std::nullopt},
        {"rows dependent up to rounding", [] { return withDependentRows(randomRows(150, 200, 10), 40, 11, 1e-15); },
         std::nullopt},
        {"rows barely independent", [] { return withDependentRows(randomRows(150, 200, 12), 40, 13, 1e-6); },
         std::nullopt},
        // Rows moved off a dependency in one column each: where two share
        // the column, their difference still depends on the others.
        {"rows barely independent in one column",
         [] { return withDependentRows(randomRows(150, 200, 12), 40, 13, 1e-6, 1); }, std::nullopt},
        {"long rows and column", [] { return withDependentRows(withLongLines(randomRows(250, 180, 22), 23), 40, 24); },
         std::nullopt},
        {"tall low-rank product", [] { return product(260, 90, 140, 14); }, 90},
        {"wide low-rank product", [] { return product(120, 70, 300, 16); }, 70},
        {"singular square", [] { return product(200, 199, 200, 18); }, 199},
        {"single row",
         [] {
             return Matrix{1, 400, {{0, 3, 2.0}, {0, 399, -1.0}}};
         },
         1},
        {"single column",
         [] {
             return Matrix{400, 1, {{5, 0, 1e-3}, {399, 0, 4.0}}};
         },
         1},
        // Rows: the points but the fixed first on the plane, and the lines.
        {"chain sketch", [] { return sketchJacobian(Sketch::chain, 120, 0.5, 0.5); }, 2 * 119},
        {"chain sketch at its solution", [] { return sketchJacobian(Sketch::chain, 120, 0); }, 2 * 119},
        {"grid sketch off the plane", [] { return sketchJacobian(Sketch::grid, 9, 0.5, 0.5); }, std::nullopt},
        {"grid sketch", [] { return sketchJacobian(Sketch::grid, 9, 0.5); }, 80 + 2 * 9 * 8},
        {"square grid sketch", [] { return sketchJacobian(Sketch::grid, 9, 0); }, std::nullopt},
        // In the plane a braced grid is rigid: the lines remove all 2 · 49
        // coordinates of its points but the rotation about the fixed one.
        {"braced grid sketch", [] { return sketchJacobian(Sketch::bracedGrid, 7, 0.5); }, 48 + 2 * 49 - 3},
        {"fraction chain of 20", [] { return fractionChain(20); }, 20},
        {"fraction chain of 60", [] { return fractionChain(60); }, 59},
        {"fraction chain of 65", [] { return fractionChain(65); }, 64},
        {"fraction chain of 80", [] { return fractionChain(80); }, 79},
        {"two fraction chains", [] { return blockDiagonal(fractionChain(70), fractionChain(90)); }, 69 + 89},
        {"fraction chain beside random rows", [] { return blockDiagonal(randomRows(200, 150, 30), fractionChain(75)); },
         150 + 74},
        {"braced grid sketch off the plane", [] { return sketchJacobian(Sketch::bracedGrid, 7, 0.5, 0.5); },
         std::nullopt},
    };
    for (const auto& c : cases) {
        Matrix a = c.make();
        int reference = denseRank(a);
        EXPECT_EQ(sparseRank(a), reference) << c.name;
        EXPECT_EQ(sparseRank(transposed(a)), reference) << c.name << ", transposed";
        if (c.expected) {
            EXPECT_EQ(reference, *c.expected) << c.name;
        }
    }
}

TEST(SparseRank, FindsTheDependenciesThatWereBuiltIn) {
    // Dependent rows added to a matrix of independent rows leave its rank.
    // Dependent rows added to independent ones leave the rank as it was;
    // moved off the dependency by a little, far above rounding, each adds one.
    Matrix base = randomRows(100, 260, 20);
    ASSERT_EQ(denseRank(base), 100);
    EXPECT_EQ(sparseRank(withDependentRows(base, 80, 21)), 100);
    EXPECT_EQ(sparseRank(withDependentRows(base, 80, 21, 1e-15)), 100);
    EXPECT_EQ(sparseRank(withDependentRows(base, 80, 21, 1e-7)), 180);

    // A braced grid in the plane, large enough for a diagnosis to use this
    // test: its 2 · 24 · 23 + 2 · 23 · 23 lines on 576 points leave only the
    // rotation about the fixed point, and every point but that one sits on
    // the plane by a relation of its own.
    Matrix braced = sketchJacobian(Sketch::bracedGrid, 24, 0.5);
    EXPECT_EQ(sparseRank(braced), 575 + 2 * 576 - 3);
    EXPECT_EQ(sparseRank(transposed(braced)), 575 + 2 * 576 - 3);
}

TEST(SparseRank, EmptyScaledAndRepeatedEntries) {
    EXPECT_EQ(SparseRank::rank(0, 5, {}), 0);
    EXPECT_EQ(SparseRank::rank(5, 0, {}), 0);
    EXPECT_EQ(SparseRank::rank(40, 30, {}), 0);
    EXPECT_EQ(SparseRank::rank(40, 30, {{3, 4, 0.0}}), 0);

    // A common factor does not change the rank, however large or small.
    Matrix a = withDependentRows(randomRows(120, 160, 30), 50, 31);
    int reference = denseRank(a);
    for (double factor : {1e-150, 1e-30, 1e30, 1e150}) {
        Matrix scaled = a;
        for (auto& t : scaled.entries) t = Triplet(t.row(), t.col(), t.value() * factor);
        EXPECT_EQ(sparseRank(scaled), reference) << factor;
    }

    // Entries at one position add up: split ones give the same rank, and a
    // row whose entries cancel counts as empty.
    Matrix split{a.rows, a.cols, {}};
    for (const auto& t : a.entries) {
        split.entries.emplace_back(t.row(), t.col(), 0.25 * t.value());
        split.entries.emplace_back(t.row(), t.col(), 0.75 * t.value());
    }
    EXPECT_EQ(sparseRank(split), reference);
    Matrix cancelled = randomRows(50, 80, 32);
    ASSERT_EQ(denseRank(cancelled), 50);
    for (const auto& t : std::vector<Triplet>(cancelled.entries)) {
        if (t.row() < 10) cancelled.entries.emplace_back(t.row(), t.col(), -t.value());
    }
    EXPECT_EQ(sparseRank(cancelled), 40);
}

TEST(SparseRank, NonFiniteEntriesGiveNoRank) {
    EXPECT_EQ(SparseRank::rank(3, 3, {{0, 0, 1.0}, {1, 2, std::nan("")}}), std::nullopt);
    EXPECT_EQ(SparseRank::rank(3, 3, {{0, 0, std::numeric_limits<double>::infinity()}}), std::nullopt);
}

TEST(SparseRank, LargestSingularValueEstimateIsCloseFromBelow) {
    for (const Matrix& a :
         {randomRows(200, 150, 40), product(150, 40, 220, 41), sketchJacobian(Sketch::grid, 8, 0.5)}) {
        Eigen::SparseMatrix<double> sparse(a.rows, a.cols);
        sparse.setFromTriplets(a.entries.begin(), a.entries.end());
        double sigma = Eigen::JacobiSVD<Eigen::MatrixXd>(dense(a)).singularValues()(0);
        double estimate = SparseRank::largestSingularValueEstimate(sparse);
        EXPECT_LE(estimate, sigma * (1 + 1e-12));
        EXPECT_GE(estimate, 0.9 * sigma);
    }
}
