#include "Design/LinearAlgebraChoice.hpp"

#include <algorithm>

#include "Design/Constraints/Constraint.hpp"

namespace brenmoor::LinearAlgebraChoice {

namespace {
// Up to this many free variables a dense factorisation costs next to nothing.
constexpr std::size_t kSmallSystem = 64;
// The share of the upper triangle of JᵀJ above which sparse bookkeeping costs
// more than it saves.
constexpr double kDenseShare = 0.2;
}  // namespace

bool prefersDense(const std::vector<std::shared_ptr<Constraint>>& constraints, const std::vector<VarRef>& freeRefs) {
    const std::size_t n = freeRefs.size();
    if (n <= kSmallSystem) return true;
    const double threshold = kDenseShare * static_cast<double>(n) * static_cast<double>(n + 1) / 2;
    // A row pairs at most all of its entries: where even that stays below
    // the threshold (any large sparse sketch), no entry need be looked up.
    double mostPairs = static_cast<double>(n);
    for (const auto& constraint : constraints) {
        for (const auto& row : constraint->jacobianRows()) {
            const auto k = static_cast<double>(row.size());
            mostPairs += k * (k - 1) / 2;
        }
    }
    if (!(mostPairs > threshold)) return false;
    auto isFree = [&](VarRef ref) { return std::binary_search(freeRefs.begin(), freeRefs.end(), ref); };
    double pairs = static_cast<double>(n);
    for (const auto& constraint : constraints) {
        for (const auto& row : constraint->jacobianRows()) {
            double k = 0;
            for (const auto& entry : row) {
                if (isFree(entry.first)) ++k;
            }
            pairs += k * (k - 1) / 2;
        }
    }
    return pairs > threshold;
}

}  // namespace brenmoor::LinearAlgebraChoice
