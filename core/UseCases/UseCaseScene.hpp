#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Commands/CADScriptSceneModel.hpp"
#include "UseCases/AreaSelectionID.hpp"
#include "UseCases/PointSelectionID.hpp"

namespace brenmoor {

class Point3D;

// What the body, section, plane and mate operations need of the 3D scene:
// its selections, hiding, highlights and node refreshes. The
// document's scene model implements it; tests record the calls instead.
// Main thread only.
class UseCaseScene : public CADScriptSceneModel {
public:
    using TopologyPointMap = std::map<std::string, std::shared_ptr<Point3D>>;

    virtual const std::vector<AreaSelectionID>& selectedAreaIDs() const = 0;
    virtual const std::vector<PointSelectionID>& selectedPointIDs() const = 0;

    virtual void clearBodySelection() = 0;
    virtual void clearAreaSelection() = 0;
    virtual void clearPointSelection() = 0;
    virtual void updateBodyHighlights() = 0;
    virtual void updateAreaHighlights() = 0;
    virtual void updatePointHighlights() = 0;
    // Hides or shows one body and applies the visibility of every body node.
    virtual void setBodyHidden(const std::string& name, bool hidden) = 0;

    // Topology point names to their 3D points, as the scene last built them.
    virtual const TopologyPointMap& topologyPoint3DMap() const = 0;
    // Nothing when the point is not in the design or the scene.
    virtual std::optional<Eigen::Vector3f> worldPositionOfPoint(const PointSelectionID& id) const = 0;
};

}  // namespace brenmoor
