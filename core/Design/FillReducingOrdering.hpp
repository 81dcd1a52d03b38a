#pragma once

#include <Eigen/SparseCore>
#include <vector>

namespace brenmoor {

// The elimination order of the solver's sparse Cholesky factorisation:
// approximate minimum degree, or for large systems the nested dissection
// when its factor costs less (the grids of a large sketch, where minimum
// degree leaves a fifth more work). Takes the form Eigen's sparse Cholesky
// factorisations take as their ordering method.
class FillReducingOrdering {
public:
    using PermutationType = Eigen::PermutationMatrix<Eigen::Dynamic, Eigen::Dynamic, int>;

    // `matrix` holds the full symmetric pattern (both triangles), as the
    // factorisations hand it over.
    template <typename MatrixType>
    void operator()(const MatrixType& matrix, PermutationType& permutation) {
        Eigen::SparseMatrix<double, Eigen::ColMajor, int> pattern = matrix;
        pattern.makeCompressed();
        const std::vector<int> sequence = order(pattern);
        permutation.resize(static_cast<Eigen::Index>(sequence.size()));
        for (std::size_t k = 0; k < sequence.size(); ++k)
            permutation.indices()[static_cast<Eigen::Index>(k)] = sequence[k];
    }

    // The column eliminated k-th of the compressed symmetric pattern.
    static std::vector<int> order(const Eigen::SparseMatrix<double, Eigen::ColMajor, int>& pattern);

    // The multiplications of a factorisation in the given order: the sum of
    // the squared lengths of the factor's columns. The pattern is given by
    // its columns: `outer` has n + 1 offsets into `inner`.
    static double factorCost(int n, const int* outer, const int* inner, const std::vector<int>& sequence);
};

}  // namespace brenmoor
