#pragma once

#include <Eigen/SparseCore>
#include <vector>

#include "Design/PatternOrdering.hpp"

namespace brenmoor {

// The elimination order of the solver's sparse Cholesky factorisation:
// approximate minimum degree, or for large systems the nested dissection
// when its factor costs less (the grids of a large sketch, where minimum
// degree leaves a fifth more work).
class FillReducingOrdering : public PatternOrdering<FillReducingOrdering> {
public:
    // The column eliminated k-th of the compressed symmetric pattern.
    static std::vector<int> order(const Eigen::SparseMatrix<double, Eigen::ColMajor, int>& pattern);

    // The multiplications of a factorisation in the given order: the sum of
    // the squared lengths of the factor's columns. The pattern is given by
    // its columns: `outer` has n + 1 offsets into `inner`.
    static double factorCost(int n, const int* outer, const int* inner, const std::vector<int>& sequence);
};

}  // namespace brenmoor
