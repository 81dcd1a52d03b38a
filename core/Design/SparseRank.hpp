#pragma once

#include <Eigen/SparseCore>
#include <optional>
#include <vector>

namespace brenmoor {

// Numerical rank of a large sparse matrix, by a row-oriented sparse QR
// factorisation with Givens rotations on a fill-reducing column order. It
// answers the same question as counting the singular values above
// σ₀ · max(m, n) · ε · 16, without the cost of a dense decomposition.
namespace SparseRank {

// The rank of the rows × cols matrix given by its entries; entries at the
// same position add up, entries outside the shape are ignored. Nothing when
// an entry is not finite.
std::optional<int> rank(int rows, int cols, const std::vector<Eigen::Triplet<double>>& entries);

// An estimate of the largest singular value from below (a few steps of the
// power iteration on AᵀA, never less than the largest column norm); within a
// few per cent of it in practice.
double largestSingularValueEstimate(const Eigen::SparseMatrix<double>& matrix);

// The singular values of a dense matrix, largest first. One-sided Jacobi:
// the divide-and-conquer decomposition of the Eigen release we build with
// reads before the start of its permutation in some deflations (an index
// of -1), which can crash or spoil the values.
Eigen::VectorXd singularValues(const Eigen::MatrixXd& matrix);

}  // namespace SparseRank
}  // namespace brenmoor
