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
    double upperTriangle = static_cast<double>(n) * static_cast<double>(n + 1) / 2;
    return pairs > kDenseShare * upperTriangle;
}

}  // namespace brenmoor::LinearAlgebraChoice
