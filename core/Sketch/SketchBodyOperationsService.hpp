#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Design/Bodies/BodyTopologyService.hpp"
#include "Design/Bodies/ExtrusionDirection.hpp"
#include "Design/VarRef.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"

namespace brenmoor {

class Area2DAdapter;
class CADCommandLogger;
class Design;
class BodyWithTopology;
class ExtrudedBody;
class Line2D;
class Plane3D;
class RevolvedBody;

// Turns selected areas of a sketch into solids: per connected group of areas
// the profile, its replay-stable region intent, the fixed variable that
// drives the body, the body with its field and topology points, and the
// script line that rebuilds it on the next run. The line is written before
// the body is added, so a body never stands in the design without its line.
class SketchBodyOperationsService {
public:
    using ElementsByID = RegionBoundaryWord::ElementsByID;
    using NameProvider = AreaBoundaryResolutionService::NameResolver;
    using Adapters = std::vector<std::shared_ptr<Area2DAdapter>>;

    // Design and logger are not owned: the sketch model holding the service
    // holds both for longer.
    SketchBodyOperationsService(Design& design, CADCommandLogger& commandLogger,
                                AreaBoundaryResolutionService areaBoundaryResolutionService = {},
                                BodyTopologyService bodyTopologyService = {})
        : design_(design), commandLogger_(commandLogger), areaBoundaryResolutionService_(areaBoundaryResolutionService),
          bodyTopologyService_(bodyTopologyService) {}

    struct ExtrudeRequest {
        double distance = 0;
        ExtrusionDirection direction = ExtrusionDirection::positive;
        double edgeRadius = 0;
        double offset = 0;
        // Degrees.
        double draft = 0;
    };
    // The sketch the selection lies in: its index, plane, the plane's name as
    // the script writes it, its elements and all its detected areas.
    struct SketchContext {
        int sketchIndex = 0;
        std::shared_ptr<Plane3D> plane;
        std::string planeName;
        ElementsByID elementsByID;
        std::vector<DetectedArea> allDetectedAreas;
    };

    // One body per connected group, already added to the design, in group
    // order. The values and every group's body are checked by the script's
    // rules first: a refusal (a CADCommandError in the script's words) makes
    // nothing. Groups before one whose region or line fails keep their
    // bodies and lines.
    std::vector<std::shared_ptr<ExtrudedBody>> extrudeSelectedAreas(const Adapters& selectedAreas,
                                                                    const ExtrudeRequest& request,
                                                                    const SketchContext& sketch,
                                                                    const NameProvider& elementNameProvider,
                                                                    bool shouldLogUIOperations);
    // About the line, in degrees; a whole number of turns makes no topology.
    std::vector<std::shared_ptr<RevolvedBody>> revolveSelectedAreas(
        const Adapters& selectedAreas, const Line2D& axisLine, double angleDegrees, double edgeRadius,
        const SketchContext& sketch, const std::function<std::string()>& axisLineNameProvider,
        const NameProvider& elementNameProvider, bool shouldLogUIOperations);

    // One side of a loft: the plane it lies on and its selected areas.
    struct LoftSide {
        int planeIndex = 0;
        std::string planeName;
        Adapters adapters;
        ElementsByID elementsByID;
        NameProvider elementNameProvider;
    };
    // One loft from all start areas to all end areas, checked and added to
    // the design.
    void loftSelectedAreas(const LoftSide& start, const LoftSide& end, const Plane3D& endPlane);

private:
    struct ComposedLoftSide;
    struct GroupRegion;

    GroupRegion groupRegion(const std::vector<DetectedArea>& group, const SketchContext& sketch,
                            const NameProvider& elementNameProvider) const;
    ComposedLoftSide composeLoftSide(const LoftSide& side, const std::string& sideLabel) const;
    // The groups of the selection with each group's naming object.
    std::vector<std::pair<std::vector<DetectedArea>, std::shared_ptr<Area2DAdapter>>> groups(
        const Adapters& selectedAreas) const;
    // A new design variable the solver never changes.
    VarRef fixedVariable(double value);
    void dropVariable(VarRef ref);
    // Writes the sketch context line when the script needs one; a failure
    // drops the group's variable and ends the operation before any point or
    // body is made.
    void prepareLine(bool writesLine, VarRef driving);
    BodyTopologyService::RegisterPoint pointNamer();
    // Writes the body's line; when that fails the body's points and driving
    // variable leave the design again, so nothing of the group stays behind.
    void writeLine(const BodyWithTopology& body, std::optional<VarRef> driving, const std::function<void()>& write);

    Design& design_;
    CADCommandLogger& commandLogger_;
    const AreaBoundaryResolutionService areaBoundaryResolutionService_;
    const BodyTopologyService bodyTopologyService_;
};

}  // namespace brenmoor
