/*
 * Connects the body edits to the replay of region profiles. Both methods wrap the model's boundary
 * resolution service in a new replay resolver and forward their arguments together with the model,
 * so no resolver is kept between calls.
 */
#include "Design/Design.hpp"
#include "Sketch/Services/BodyReevaluationService.hpp"
#include "Sketch/Services/RegionReplayResolutionService.hpp"
#include "Sketch/SketchBodyEdits.hpp"
#include "Sketch/SketchModel.hpp"

namespace brenmoor {

std::vector<std::shared_ptr<Body>> SketchBodyEdits::reevaluateBodies(
    const std::unordered_map<std::string, CADUntypedValue>& nameToElement, const ElementNameIndex* nameIndex) {
    const auto design = model_.design();
    // The empty list tells the re-meshing caller that nothing was rebuilt, so it requests no
    // batch.
    if (!design) return {};
    const BodyReevaluationService service(
        std::make_shared<RegionReplayResolutionService>(model_.areaBoundaryResolutionService()));
    return service.reevaluateBodies(*design, model_, nameToElement, nameIndex);
}

DetectedArea SketchBodyEdits::resolveRegionArea(
    int planeIndex, const RegionIntent& regionIntent, const std::string& operation, const Design& design,
    const std::unordered_map<std::string, CADUntypedValue>& contextVariables) {
    const RegionReplayResolutionService resolution(model_.areaBoundaryResolutionService());
    return resolution.resolveArea(planeIndex, regionIntent, operation, design, model_, contextVariables);
}

}  // namespace brenmoor
