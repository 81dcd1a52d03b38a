/*
 * Connects the model to the services that rebuild bodies and find the area a region stands for.
 * The services are built per call around the shared areaBoundaryResolutionService_, so their own
 * state ends with the call.
 */
#include "Design/Design.hpp"
#include "Sketch/Services/BodyReevaluationService.hpp"
#include "Sketch/Services/RegionReplayResolutionService.hpp"
#include "Sketch/SketchModel.hpp"

namespace brenmoor {

std::vector<std::shared_ptr<Body>> SketchModel::reevaluateBodies(
    const std::unordered_map<std::string, CADUntypedValue>& nameToElement, const ElementNameIndex* nameIndex) {
    const auto design = this->design();
    // The empty result also makes reevaluateParametricBodies start no meshing.
    if (!design) return {};
    const BodyReevaluationService service(
        std::make_shared<RegionReplayResolutionService>(areaBoundaryResolutionService_));
    return service.reevaluateBodies(*design, *this, nameToElement, nameIndex);
}

// The design comes from the caller as a reference, so no check for a missing one is needed here.
DetectedArea SketchModel::resolveRegionArea(int planeIndex, const RegionIntent& regionIntent,
                                            const std::string& operation, const Design& design,
                                            const std::unordered_map<std::string, CADUntypedValue>& contextVariables) {
    const RegionReplayResolutionService resolution(areaBoundaryResolutionService_);
    return resolution.resolveArea(planeIndex, regionIntent, operation, design, *this, contextVariables);
}

}  // namespace brenmoor
