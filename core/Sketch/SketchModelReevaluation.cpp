#include "Design/Design.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/Services/BodyReevaluationService.hpp"
#include "Sketch/Services/RegionReplayResolutionService.hpp"
#include "Sketch/SketchModel.hpp"

namespace brenmoor {

std::vector<std::shared_ptr<Body>> SketchModel::reevaluateBodies(
    const std::unordered_map<std::string, CADUntypedValue>& nameToElement) {
    const auto design = this->design();
    if (!design) return {};
    const BodyReevaluationService service(
        std::make_shared<RegionReplayResolutionService>(std::make_shared<AreaBoundaryResolutionService>()));
    return service.reevaluateBodies(*design, *this, nameToElement);
}

}  // namespace brenmoor
