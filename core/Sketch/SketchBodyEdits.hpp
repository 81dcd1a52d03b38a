#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Commands/CommandSketchBodies.hpp"
#include "Design/Bodies/ExtrusionDirection.hpp"

namespace brenmoor {

class Area2DAdapter;
class AreaBoundaryResolutionService;
class BodyTopologyService;
class CADCommandLogger;
class ExtrudedBody;
class SketchBodyOperationsService;
class Line2D;
class RevolvedBody;
class SketchModel;
struct ProjectedPoint;

// The sketch model's edits of bodies: bodies built from the active plane's
// areas, lofts between planes' areas, deleting bodies and materialising
// projected points; and for scripts, region profiles and the re-evaluation
// of parametric bodies. Each writes its script line while UI logging is on.
// Main thread only; owned by its sketch model.
//
// Owns: the body operations service (and the topology service it names
// faces with) that builds bodies from areas; everything else it reads
// through the model.
class SketchBodyEdits : public CommandSketchBodies {
public:
    SketchBodyEdits(SketchModel& model, Design& design, CADCommandLogger& logger,
                    AreaBoundaryResolutionService& areaBoundaryResolutionService);
    ~SketchBodyEdits() override;
    SketchBodyEdits(const SketchBodyEdits&) = delete;
    SketchBodyEdits& operator=(const SketchBodyEdits&) = delete;

    // ---- Bodies from areas (SketchBodyEditsAreas.cpp) ----
    // One body per group of the active plane's areas joined by shared edges,
    // added to the design with its script line while UI logging is on, and
    // meshed as one batch ("Extrude", "Revolve"). No areas: nothing happens.
    // When a later group fails, the bodies of the earlier ones stay with
    // their lines and are meshed before the error reaches the caller.
    std::vector<std::shared_ptr<ExtrudedBody>> extrudeAreas(const std::vector<std::shared_ptr<Area2DAdapter>>& areas,
                                                            double distance, ExtrusionDirection direction,
                                                            double edgeRadius = 0, double offset = 0,
                                                            double draftDegrees = 0);
    // About a line of the active plane; an axis without a script name gets
    // one ("l<n>") and keeps it.
    std::vector<std::shared_ptr<RevolvedBody>> revolveAreas(const std::vector<std::shared_ptr<Area2DAdapter>>& areas,
                                                            Line2D& axisLine, double angleDegrees,
                                                            double edgeRadius = 0);
    // A loft from the union of the start plane's areas with the given content
    // keys to that of the end plane's, with its line unless the logger is
    // suspended; the caller meshes it. A plane index out of range or no key
    // given on a side does nothing; a key that no longer finds its area
    // fails with invalidReference and builds nothing.
    void loftSelectedAreas(int startPlaneIndex, const std::vector<std::string>& startAreaKeys, int endPlaneIndex,
                           const std::vector<std::string>& endAreaKeys);

    // ---- Body deletion and projected points (SketchBodyEdits.cpp) ----
    // Deletes the named bodies and every body built on them (dependents
    // first), writes one delete line per body while UI logging is on and
    // shows the surviving inputs of deleted booleans again. Unknown names are
    // ignored. Answers the names deleted, in order.
    std::vector<std::string> deleteBodies(const std::vector<std::string>& names);
    // A fixed point on the active plane where the projected point lands,
    // written as a projection of its source's script expression.
    void materializeProjectedPoint(const ProjectedPoint& projected);
    // A topology point's name as its script expression: "lbody2_v3" →
    // "lbody2.v3", "body1_pos_h1_v2" → "body1.pos_h1_v2"; other names stay.
    static std::string topologyNameToPython(const std::string& name);

    // ---- Region profiles and re-evaluation (SketchBodyEditsReevaluation.cpp) ----
    // Through region replay over the plane's freshly detected faces.
    DetectedArea resolveRegionArea(int planeIndex, const RegionIntent& regionIntent, const std::string& operation,
                                   const Design& design,
                                   const std::unordered_map<std::string, CADUntypedValue>& contextVariables) override;
    // One pass of a new BodyReevaluationService over the design: the bodies
    // whose field was rebuilt; none without a design.
    std::vector<std::shared_ptr<Body>> reevaluateBodies(
        const std::unordered_map<std::string, CADUntypedValue>& nameToElement,
        const ElementNameIndex* nameIndex) override;

private:
    SketchModel& model_;
    std::unique_ptr<BodyTopologyService> bodyTopologyService_;
    std::unique_ptr<SketchBodyOperationsService> bodyOperationsService_;
};

}  // namespace brenmoor
