#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "UseCases/PointSelectionID.hpp"
#include "UseCases/SketchPlaneCreationError.hpp"

namespace brenmoor {

class Design;
class Plane3D;
class Point3D;
class SketchModel;
class UseCaseScene;

// Makes a named sketch plane through three points, selected in the 3D view
// or typed as coordinates, and proposes, cleans and checks its name, which
// becomes a script identifier. All or nothing: every point is resolved and
// named before the design changes, so a failure leaves design and script as
// they were. Main thread only.
class SketchPlaneCreationUseCase {
public:
    using Result = std::optional<SketchPlaneCreationError>;  // nothing on success

    SketchPlaneCreationUseCase(std::shared_ptr<Design> design, std::shared_ptr<SketchModel> sketchModel,
                               std::shared_ptr<UseCaseScene> sceneModel);

    // "custom<n>" with the smallest n that no sketch name has in lower case.
    std::string suggestedSketchPlaneName() const;
    // Nothing when acceptable, else invalidName with the first failing rule.
    Result validateSketchPlaneName(const std::string& name) const;
    // Trimmed, lower-cased, blanks to "_", other characters dropped, and
    // "sketch_" before a leading digit.
    static std::string normalizeSketchPlaneName(const std::string& text);

    Result createSketchPlane(const std::vector<PointSelectionID>& pointIDs, const std::string& planeName);
    Result createSketchPlaneFromCoordinates(const std::vector<Eigen::Vector3d>& points, const std::string& planeName);

    // "body3_top_2" → "body3.top_2" for the prefixes rbody, body and bool
    // followed by digits and "_"; any other name as ref("<name>").
    static std::string topologyDotNotation(const std::string& name);

private:
    // The named point and its 3D point, if the selection still finds them.
    struct ResolvedPoint {
        std::string expression;
        std::shared_ptr<Point3D> point;
    };
    std::optional<ResolvedPoint> resolve(const PointSelectionID& id) const;
    std::shared_ptr<Plane3D> makePlane(const Eigen::Vector3d& normal, const Eigen::Vector3d& origin) const;
    void finish();

    std::shared_ptr<Design> design_;
    std::shared_ptr<SketchModel> sketchModel_;
    std::shared_ptr<UseCaseScene> sceneModel_;
};

}  // namespace brenmoor
