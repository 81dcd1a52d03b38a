#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <Eigen/Core>

#include "UseCases/AreaSelectionID.hpp"
#include "UseCases/PointSelectionID.hpp"
#include "Utilities/Signal.hpp"

namespace brenmoor {

class Point3D;

// What the body, section, plane and mate operations need of the 3D scene:
// the user's selections, which they act on and then clear, and the
// highlights. What they change in the design (bodies, planes, which bodies
// are hidden) the scene follows by itself. The document's scene model
// implements it; tests record the calls instead. Main thread only.
class UseCaseScene {
public:
    using TopologyPointMap = std::map<std::string, std::shared_ptr<Point3D>>;

    virtual ~UseCaseScene() = default;

    // The names of the bodies selected in the 3D view, in selection order.
    const std::vector<std::string>& selectedBodyNames() const { return selectedBodyNames_; }
    void setSelectedBodyNames(std::vector<std::string> names) {
        selectedBodyNames_ = std::move(names);
        selectedBodyNamesChanged();
    }
    Signal<> selectedBodyNamesChanged;

    virtual const std::vector<AreaSelectionID>& selectedAreaIDs() const = 0;
    virtual const std::vector<PointSelectionID>& selectedPointIDs() const = 0;

    virtual void clearBodySelection() = 0;
    virtual void clearAreaSelection() = 0;
    virtual void clearPointSelection() = 0;
    virtual void updateBodyHighlights() = 0;
    virtual void updateAreaHighlights() = 0;
    virtual void updatePointHighlights() = 0;

    // Topology point names to their 3D points, as the scene last built them.
    virtual const TopologyPointMap& topologyPoint3DMap() const = 0;
    // Nothing when the point is not in the design or the scene.
    virtual std::optional<Eigen::Vector3f> worldPositionOfPoint(const PointSelectionID& id) const = 0;

private:
    std::vector<std::string> selectedBodyNames_;
};

}  // namespace brenmoor
