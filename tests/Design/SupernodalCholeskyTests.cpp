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
