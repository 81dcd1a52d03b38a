#pragma once

#include <Eigen/SparseCore>
#include <cstddef>
#include <vector>

namespace brenmoor {

// An elimination order worked out by `Order::order` on the compressed
// symmetric pattern, in the form Eigen's sparse Cholesky factorisations take
// as their ordering method.
template <class Order>
class PatternOrdering {
public:
    using PermutationType = Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int>;
    using Pattern = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

    // `matrix` holds the full symmetric pattern (both triangles), as the
    // factorisations hand it over.
    template <typename MatrixType>
    void operator()(const MatrixType& matrix, PermutationType& permutation) {
        Pattern pattern = matrix;
        pattern.makeCompressed();
        const std::vector<int> sequence = Order::order(pattern);
        permutation.resize(static_cast<Eigen::Index>(sequence.size()));
        for (std::size_t k = 0; k < sequence.size(); ++k) {
            permutation.indices()[static_cast<Eigen::Index>(k)] = sequence[k];
        }
    }
};

}  // namespace brenmoor
