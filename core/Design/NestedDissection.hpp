#pragma once

#include <Eigen/SparseCore>
#include <vector>

#include "Design/PatternOrdering.hpp"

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

// The order above as Eigen's sparse Cholesky factorisations take it.
class NestedDissectionOrdering : public PatternOrdering<NestedDissectionOrdering> {
public:
    static std::vector<int> order(const Pattern& pattern) {
        return NestedDissection::order(
            static_cast<int>(pattern.cols()), pattern.outerIndexPtr(), pattern.innerIndexPtr());
    }
};

}  // namespace brenmoor
