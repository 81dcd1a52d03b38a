#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Design/SupernodalCholesky.hpp"

using namespace brenmoor;

namespace {

using UpperMatrix = SupernodalCholesky::Matrix;

// The upper triangle of the tridiagonal matrix with `diagonal` on its
// diagonal and −1 beside it: positive definite for a diagonal above 2,
// indefinite below.
UpperMatrix tridiagonal(int n, double diagonal) {
    std::vector<Eigen::Triplet<double>> entries;
    for (int i = 0; i < n; ++i) {
        entries.emplace_back(i, i, diagonal);
        if (i + 1 < n) entries.emplace_back(i, i + 1, -1.0);
    }
    UpperMatrix matrix(n, n);
    matrix.setFromTriplets(entries.begin(), entries.end());
    matrix.makeCompressed();
    return matrix;
}

// The upper triangle of the k × k grid's Laplacian (each node joined to its
// four neighbours) shifted by `shift` on the diagonal: positive definite for
// a positive shift, and reordered by any fill-reducing ordering.
UpperMatrix gridLaplacian(int k, double shift) {
    std::vector<Eigen::Triplet<double>> entries;
    auto node = [k](int row, int column) { return row * k + column; };
    for (int row = 0; row < k; ++row) {
        for (int column = 0; column < k; ++column) {
            entries.emplace_back(node(row, column), node(row, column), 4.0 + shift);
            if (column + 1 < k) entries.emplace_back(node(row, column), node(row, column + 1), -1.0);
            if (row + 1 < k) entries.emplace_back(node(row, column), node(row + 1, column), -1.0);
        }
    }
    UpperMatrix matrix(k * k, k * k);
    matrix.setFromTriplets(entries.begin(), entries.end());
    matrix.makeCompressed();
    return matrix;
}

}  // namespace

// One analysis serves every factorisation of the pattern; a matrix that is
// not positive definite (or holds a NaN) is refused, and the next
// factorisation of a good one solves again.
TEST(SupernodalCholesky, SolvesPositiveDefiniteSystemsAndRefusesOthers) {
    if (!SupernodalCholesky::available()) GTEST_SKIP() << "built without the supernodal factorisation";
    const int n = 500;
    SupernodalCholesky cholesky;
    cholesky.analyze(tridiagonal(n, 3));
    // Each column of the tridiagonal factor holds two entries.
    EXPECT_DOUBLE_EQ(cholesky.cost(), 4.0 * (n - 1) + 1);

    Eigen::VectorXd expected = Eigen::VectorXd::LinSpaced(n, -1, 2), x;
    for (double diagonal : {3.0, 2.5}) {
        const UpperMatrix matrix = tridiagonal(n, diagonal);
        const UpperMatrix full = matrix.selfadjointView<Eigen::Upper>();
        ASSERT_TRUE(cholesky.factorize(matrix)) << diagonal;
        cholesky.solve(full * expected, x);
        EXPECT_LT((x - expected).lpNorm<Eigen::Infinity>(), 1e-12) << diagonal;
    }

    UpperMatrix poisoned = tridiagonal(n, 3);
    poisoned.coeffRef(n / 2, n / 2) = std::numeric_limits<double>::quiet_NaN();
    for (const UpperMatrix& refused : {tridiagonal(n, 1.5), poisoned}) EXPECT_FALSE(cholesky.factorize(refused));

    ASSERT_TRUE(cholesky.factorize(tridiagonal(n, 3)));
    cholesky.solve(tridiagonal(n, 3).selfadjointView<Eigen::Upper>() * expected, x);
    EXPECT_LT((x - expected).lpNorm<Eigen::Infinity>(), 1e-12);
}

// On a grid the elimination order differs from the columns' order: every
// factorisation of the analysed pattern, whatever its values, solves for the
// matrix as given.
TEST(SupernodalCholesky, SolvesInTheColumnsOrderWhateverTheEliminationOrder) {
    if (!SupernodalCholesky::available()) GTEST_SKIP() << "built without the supernodal factorisation";
    const int k = 40;
    SupernodalCholesky cholesky;
    cholesky.analyze(gridLaplacian(k, 1.0));
    Eigen::VectorXd expected(k * k), x;
    for (int i = 0; i < k * k; ++i) expected[i] = std::sin(0.37 * i) + 0.01 * i;
    for (double shift : {1.0, 1e-3, 25.0}) {
        const UpperMatrix matrix = gridLaplacian(k, shift);
        const UpperMatrix full = matrix.selfadjointView<Eigen::Upper>();
        ASSERT_TRUE(cholesky.factorize(matrix)) << shift;
        cholesky.solve(full * expected, x);
        EXPECT_LT((x - expected).lpNorm<Eigen::Infinity>(), 1e-9) << shift;
    }
}

namespace {

// The upper triangle of a dense positive definite matrix (M·Mᵀ + n·I): one
// supernode holding every column.
UpperMatrix denseBlock(int n) {
    Eigen::MatrixXd m(n, n);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) m(i, j) = std::cos(1.3 * i + 0.7 * j);
    }
    const Eigen::MatrixXd full = m * m.transpose() + n * Eigen::MatrixXd::Identity(n, n);
    UpperMatrix matrix = full.triangularView<Eigen::Upper>().toDenseMatrix().sparseView();
    matrix.makeCompressed();
    return matrix;
}

// The upper triangle of a binary tree's Laplacian (node i joined to its
// parent (i − 1) / 2) shifted by 1: supernodes of a few columns, each with
// rows below it in its parent.
UpperMatrix binaryTree(int n) {
    std::vector<Eigen::Triplet<double>> entries;
    for (int i = 0; i < n; ++i) {
        const int neighbours = (i > 0) + (2 * i + 1 < n) + (2 * i + 2 < n);
        entries.emplace_back(i, i, neighbours + 1.0);
        if (i > 0) entries.emplace_back((i - 1) / 2, i, -1.0);
    }
    UpperMatrix matrix(n, n);
    matrix.setFromTriplets(entries.begin(), entries.end());
    matrix.makeCompressed();
    return matrix;
}

// A diagonal matrix of values from 0.1 to 100: columns that share no row.
UpperMatrix diagonal(int n) {
    UpperMatrix matrix(n, n);
    for (int i = 0; i < n; ++i) matrix.insert(i, i) = std::pow(10.0, (i % 4) - 1);
    matrix.makeCompressed();
    return matrix;
}

}  // namespace

// The single-precision solve answers as the double one does, to float
// accuracy, on every shape of supernode: one dense block, small ones joined
// by a tree, single columns, and a grid's large ones with many rows below.
TEST(SupernodalCholesky, PreconditionsToFloatAccuracy) {
    if (!SupernodalCholesky::available()) GTEST_SKIP() << "built without the supernodal factorisation";
    const struct {
        const char* name;
        UpperMatrix matrix;
    } cases[] = {
        {"dense block", denseBlock(60)},
        {"tree", binaryTree(1000)},
        {"diagonal", diagonal(300)},
        {"grid", gridLaplacian(40, 0.5)},
    };
    for (const auto& c : cases) {
        const auto n = c.matrix.cols();
        const UpperMatrix full = c.matrix.selfadjointView<Eigen::Upper>();
        Eigen::VectorXd expected(n), exact, single;
        for (Eigen::Index i = 0; i < n; ++i) expected[i] = std::sin(0.37 * i) + 0.01 * i;
        const Eigen::VectorXd b = full * expected;
        SupernodalCholesky cholesky;
        cholesky.analyze(c.matrix);
        ASSERT_TRUE(cholesky.factorize(c.matrix)) << c.name;
        cholesky.solve(b, exact);
        cholesky.precondition(b, single);
        ASSERT_EQ(single.size(), n) << c.name;
        // Each of these matrices has a condition number of at most 10³.
        EXPECT_LT((single - expected).norm(), 1e-4 * expected.norm()) << c.name;
        EXPECT_LT((single - exact).norm(), 1e-4 * exact.norm()) << c.name;
        EXPECT_GT((single - exact).norm(), 0) << c.name << ": solved in double";
    }
}
