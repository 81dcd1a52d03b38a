#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Commands/ElementNameIndex.hpp"
#include "Design/Bodies/BodyHandle.hpp"
#include "Design/CADUntypedValue.hpp"

namespace brenmoor {

class AreaBoundaryResolutionService;
class Body;
class BodyRegionRecipe;
class Design;
class RegionReplayResolutionService;
class SketchModel;

// Brings the parametric bodies of a design up to date with its solved
// sketches. Each profile body and loft finds its recorded regions again and
// rebuilds its field only when its parametric signature changed; a region
// that no longer resolves leaves the body as it was (stale). Transformed,
// boolean and offset bodies are then rebuilt from their operands' fresh
// fields, operands first whatever the order of the design's lists. Nothing
// fails out of a pass: it reports through the application log. Both callers
// make one service per pass; it keeps nothing between calls. Main thread.
class BodyReevaluationService {
public:
    // Script names → model objects: the names in region loops and of revolve
    // axis lines are looked up here.
    using NameToElement = std::unordered_map<std::string, CADUntypedValue>;

    explicit BodyReevaluationService(std::shared_ptr<const RegionReplayResolutionService> resolutionService);

    // The bodies whose field was rebuilt, in the order they were rebuilt.
    // A name index made from the same names, when given, answers the region
    // loops' names.
    // The recorded regions a pass finds again for the body; none for the
    // kinds rebuilt from their operands or kept as they were made. Whether
    // any body has one says whether a pass has anything to do.
    static std::vector<const BodyRegionRecipe*> regionRecipes(const BodyHandle& body);

    std::vector<std::shared_ptr<Body>> reevaluateBodies(Design& design, SketchModel& sketchModel,
                                                        const NameToElement& nameToElement,
                                                        const ElementNameIndex* nameIndex = nullptr) const;

private:
    class Pass;

    std::shared_ptr<const RegionReplayResolutionService> resolutionService_;
    std::shared_ptr<const AreaBoundaryResolutionService> unionService_;
};

}  // namespace brenmoor
