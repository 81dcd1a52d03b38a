#include "Design/FillReducingOrdering.hpp"

#include <Eigen/OrderingMethods>

#include "Design/NestedDissection.hpp"

namespace brenmoor {

namespace {

// Below this many columns minimum degree alone orders: the nested
// dissection's cuts save little there and would cost a second analysis.
constexpr int kDissectionColumns = 20000;

}  // namespace

std::vector<int> FillReducingOrdering::order(const Eigen::SparseMatrix<double, Eigen::ColMajor, int>& pattern) {
    const int n = static_cast<int>(pattern.cols());
    const int* outer = pattern.outerIndexPtr();
    const int* inner = pattern.innerIndexPtr();
    Eigen::AMDOrdering<int> minimumDegree;
    PermutationType permutation;
    minimumDegree(pattern, permutation);
    std::vector<int> byDegree(permutation.indices().data(), permutation.indices().data() + n);
    if (n < kDissectionColumns) return byDegree;
    std::vector<int> byDissection = NestedDissection::order(n, outer, inner);
    return factorCost(n, outer, inner, byDissection) < factorCost(n, outer, inner, byDegree) ? byDissection : byDegree;
}

double FillReducingOrdering::factorCost(int n, const int* outer, const int* inner, const std::vector<int>& sequence) {
    std::vector<int> position(n);
    for (int k = 0; k < n; ++k) position[sequence[k]] = k;
    // Column counts from the elimination tree: row k of the factor reaches
    // every column on the tree paths from the entries of row k of the matrix.
    std::vector<int> parent(n, -1), flag(n, -1), below(n, 0);
    for (int k = 0; k < n; ++k) {
        flag[k] = k;
        const int column = sequence[k];
        for (int p = outer[column]; p < outer[column + 1]; ++p) {
            for (int i = position[inner[p]]; i < k && flag[i] != k; i = parent[i]) {
                if (parent[i] < 0) parent[i] = k;
                ++below[i];
                flag[i] = k;
            }
        }
    }
    double cost = 0;
    for (int j = 0; j < n; ++j) cost += static_cast<double>(below[j] + 1) * (below[j] + 1);
    return cost;
}

}  // namespace brenmoor
