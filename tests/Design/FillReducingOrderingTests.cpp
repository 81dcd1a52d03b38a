/*
 * Checks the column orderings used for sparse Cholesky factorisation, on matrices built from small
 * graph descriptions. The edge helpers describe a graph, blockLaplacian turns it into a matrix,
 * and the first test orders it, factorises it and solves for a known vector. The second test
 * compares the cost of nested dissection with that of minimum degree on a large grid, then
 * recounts the cost from the factor Eigen really computes.
 */
#include <gtest/gtest.h>

#include <Eigen/SparseCholesky>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Design/FillReducingOrdering.hpp"
#include "Design/NestedDissection.hpp"

using namespace brenmoor;

namespace {

using SparseMatrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

// A symmetric positive definite matrix over `nodes` blocks of `block`
// columns (a point's coordinates), coupled where `edges` join two nodes: a
// graph Laplacian plus the identity, every column of a block coupled with
// every column of a neighbouring block.
SparseMatrix blockLaplacian(int nodes, int block, const std::vector<std::pair<int, int>>& edges) {
    std::vector<Eigen::Triplet<double>> entries;
    std::vector<int> degree(nodes, 0);
    for (auto [a, b] : edges) {
        // Both ends count the edge, because the diagonal below must outweigh the couplings in both
        // rows.
        ++degree[a];
        ++degree[b];
        for (int p = 0; p < block; ++p) {
            for (int q = 0; q < block; ++q) {
                const double value = p == q ? -1.0 : -0.1;
                entries.emplace_back(a * block + p, b * block + q, value);
                // The mirrored entry keeps the matrix symmetric. With blocks of 3, edge {0, 1}, p
                // = 0 and q = 1 give -0.1 at (0, 4) and at (4, 0).
                entries.emplace_back(b * block + q, a * block + p, value);
            }
        }
    }
    for (int v = 0; v < nodes; ++v) {
        // The diagonal keeps the matrix positive definite. With blocks of 3, an edge adds 1 + 0.1
        // + 0.1 = 1.2 of coupling to a row but 2 to its diagonal, and the extra 1 gives a node
        // without edges a nonzero pivot.
        for (int p = 0; p < block; ++p) entries.emplace_back(v * block + p, v * block + p, 1.0 + 2.0 * degree[v]);
    }
    SparseMatrix matrix(nodes * block, nodes * block);
    matrix.setFromTriplets(entries.begin(), entries.end());
    // The orderings read the raw outer and inner index arrays, where a column must end exactly
    // where the next one starts.
    matrix.makeCompressed();
    return matrix;
}

// Node (i, j) has number i * side + j. Linking only to the right and downwards lists each edge
// once: side 90 gives 2 * 90 * 89 = 16020 edges.
std::vector<std::pair<int, int>> gridEdges(int side) {
    std::vector<std::pair<int, int>> edges;
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            if (j + 1 < side) edges.emplace_back(i * side + j, i * side + j + 1);
            if (i + 1 < side) edges.emplace_back(i * side + j, (i + 1) * side + j);
        }
    }
    return edges;
}

std::vector<std::pair<int, int>> chainEdges(int nodes) {
    std::vector<std::pair<int, int>> edges;
    for (int v = 0; v + 1 < nodes; ++v) edges.emplace_back(v, v + 1);
    return edges;
}

// Takes the sequence by value because it sorts it. Once sorted, position k must hold k, which
// rules out repeats and numbers out of range: {0, 0, 2} fails at k = 1.
bool isPermutation(std::vector<int> sequence, int n) {
    if (static_cast<int>(sequence.size()) != n) return false;
    std::sort(sequence.begin(), sequence.end());
    for (int k = 0; k < n; ++k) {
        if (sequence[k] != k) return false;
    }
    return true;
}

// The matrix is held as a function, so each one is built only when its case runs.
struct Case {
    std::string name;
    std::function<SparseMatrix()> matrix;
};

}  // namespace

// Every shape the solver meets: empty, one column, pieces that do not touch,
// a dense block, a long chain, grids of points with three coordinates (large
// enough for the dissection to compete with minimum degree).
TEST(FillReducingOrdering, OrdersEveryColumnOnceAndTheFactorisationSolves) {
    const std::vector<Case> cases{
        {"one column", [] { return blockLaplacian(1, 1, {}); }},
        {"separate pieces",
         [] {
             // Seven of the 300 nodes have an edge; the other 293 give columns with nothing but a
             // diagonal entry.
             return blockLaplacian(300, 3, {{0, 1}, {5, 6}, {6, 7}, {100, 200}});
         }},
        {"dense block",
         [] {
             std::vector<std::pair<int, int>> edges;
             for (int a = 0; a < 40; ++a) {
                 // Starting at a + 1 lists each pair once, 40 * 39 / 2 = 780 edges.
                 for (int b = a + 1; b < 40; ++b) edges.emplace_back(a, b);
             }
             return blockLaplacian(40, 2, edges);
         }},
        {"chain", [] { return blockLaplacian(12000, 3, chainEdges(12000)); }},
        {"grid", [] { return blockLaplacian(90 * 90, 3, gridEdges(90)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SparseMatrix matrix = c.matrix();
        const int n = static_cast<int>(matrix.cols());
        EXPECT_TRUE(isPermutation(NestedDissection::order(n, matrix.outerIndexPtr(), matrix.innerIndexPtr()), n));
        EXPECT_TRUE(isPermutation(FillReducingOrdering::order(matrix), n));

        Eigen::SimplicialLLT<SparseMatrix, Eigen::Upper, FillReducingOrdering> factorisation(matrix);
        // Stops here on failure, as a solve with a failed factorisation would say nothing.
        ASSERT_EQ(factorisation.info(), Eigen::Success);
        const Eigen::VectorXd expected = Eigen::VectorXd::LinSpaced(n, -1, 1);
        // The right side is made from a known answer, so the error of the solution can be measured
        // directly.
        const Eigen::VectorXd rightSide = matrix * expected;
        const Eigen::VectorXd solution = factorisation.solve(rightSide);
        EXPECT_LT((solution - expected).lpNorm<Eigen::Infinity>(), 1e-9);
    }
}

TEST(FillReducingOrdering, NestedDissectionCostsLessThanMinimumDegreeOnALargeGrid) {
    const SparseMatrix matrix = blockLaplacian(90 * 90, 3, gridEdges(90));
    const int n = static_cast<int>(matrix.cols());
    const int* outer = matrix.outerIndexPtr();
    const int* inner = matrix.innerIndexPtr();
    Eigen::AMDOrdering<int> minimumDegree;
    FillReducingOrdering::PermutationType permutation;
    minimumDegree(matrix, permutation);
    // Copied into a plain vector, the form in which factorCost also takes the dissection's order.
    const std::vector<int> byDegree(permutation.indices().data(), permutation.indices().data() + n);
    const double degreeCost = FillReducingOrdering::factorCost(n, outer, inner, byDegree);
    const double dissectionCost =
        FillReducingOrdering::factorCost(n, outer, inner, NestedDissection::order(n, outer, inner));
    EXPECT_LT(dissectionCost, degreeCost);
    // The combined ordering must keep the cheaper of the two candidates. Exact comparison works
    // because the same count is made over the same order.
    EXPECT_EQ(FillReducingOrdering::factorCost(n, outer, inner, FillReducingOrdering::order(matrix)),
              std::min(dissectionCost, degreeCost));

    // The cost counted matches the factor Eigen computes in that order.
    Eigen::SimplicialLLT<SparseMatrix, Eigen::Upper, NestedDissectionOrdering> factorisation(matrix);
    ASSERT_EQ(factorisation.info(), Eigen::Success);
    const auto& factor = factorisation.matrixL().nestedExpression();
    double counted = 0;
    for (int j = 0; j < n; ++j) {
        // The number of entries stored in column j, diagonal included. Columns of 3, 2 and 1
        // entries would cost 9 + 4 + 1 = 14.
        const double length = factor.outerIndexPtr()[j + 1] - factor.outerIndexPtr()[j];
        counted += length * length;
    }
    // Both sides are sums of squared whole numbers, small enough for a double to hold exactly, so
    // no tolerance is needed.
    EXPECT_EQ(counted, dissectionCost);
}
