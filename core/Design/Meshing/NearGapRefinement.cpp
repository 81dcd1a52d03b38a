#include "Design/Meshing/NearGapRefinement.hpp"

namespace brenmoor {

namespace DualContouring {

std::optional<RectilinearGridAxes> nearGapRefinedAxes(const SDFEvaluable&, const RectilinearGridAxes&,
                                                      const std::vector<float>&, int, int, std::int64_t) {
    return std::nullopt;
}

}  // namespace DualContouring

}  // namespace brenmoor
