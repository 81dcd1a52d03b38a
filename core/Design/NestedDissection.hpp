#pragma once

#include <Eigen/SparseCore>
#include <vector>

namespace brenmoor {

// A fill-reducing order for the Cholesky factorisation of a large sparse
// symmetric matrix whose graph is mesh-like (a sketch's grid of points and
// the lengths between them): the graph is cut in two by a small separator,
// both halves are ordered the same way and the separator comes last, so
// elimination fills each half on its own. On a k × k grid this keeps the
// factor near O(n log n) entries, where minimum-degree orders leave it
// several times larger. Columns with the same neighbours (a point's x, y and
// z) stay together.
namespace NestedDissection {

// The column eliminated k-th, for k = 0 … n − 1, of the symmetric pattern
// given by its columns: `outer` has n + 1 offsets into `inner`, whose row
// indices may include the diagonal and need not be sorted.
std::vector<int> order(int n, const int* outer, const int* inner);

}  // namespace NestedDissection

// The order above in the form Eigen's sparse Cholesky factorisations take as
// their ordering method.
class NestedDissectionOrdering {
public:
    using PermutationType = Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int>;

    // `matrix` holds the full symmetric pattern (both triangles), as the
    // factorisations hand it over.
    template <typename MatrixType>
    void operator()(const MatrixType& matrix, PermutationType& permutation) {
        Eigen::SparseMatrix<double, Eigen::ColMajor, int> pattern = matrix;
        pattern.makeCompressed();
        const int n = static_cast<int>(pattern.cols());
        const std::vector<int> sequence = NestedDissection::order(n, pattern.outerIndexPtr(), pattern.innerIndexPtr());
        permutation.resize(n);
        for (int k = 0; k < n; ++k) permutation.indices()[k] = sequence[k];
    }
};

}  // namespace brenmoor
