/*
 * Stores meshes for bodies, gives kinds without topology a shared empty answer, and finds the
 * plane matrix from which a topology update places its points.
 */
#include "Design/Bodies/Body.hpp"

#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

void Body::setMesh(std::shared_ptr<const ExtrudedMesh> mesh) {
    // A mesh that indexes past its vertices would be written out as a broken
    // package; one pass over the indices costs little next to meshing.
    BRENMOOR_CHECK(!mesh || mesh->isWellFormed(), "a body's mesh is made of whole, well-indexed triangles");
    // A null mesh passes the check above and clears the stored one.
    mesh_ = std::move(mesh);
}

// The result is a reference, so the empty value is static and outlives the call; bodies without an
// override share it.
const std::optional<BodyTopology>& Body::topology() const {
    static const std::optional<BodyTopology> none;
    return none;
}

std::optional<Eigen::Matrix4d> BodyWithTopology::topologyUpdateFrame(const Design& design, int planeIndex,
                                                                     const std::string& planeLabel) const {
    const std::string label = kindLabel() + " '" + name() + "'";
    if (!topology_) {
        AppLogger::log(
            AppLogLevel::warning, AppLogCategory::design, label + " has no topology; skipping topology update.");
        return std::nullopt;
    }
    const auto& planes = design.referenceSystem().list();
    // With three planes, indexes 0 to 2 pass, while -1 and 3 log the warning and return nothing.
    if (planeIndex < 0 || static_cast<std::size_t>(planeIndex) >= planes.size()) {
        AppLogger::log(AppLogLevel::warning, AppLogCategory::design,
                       label + " references missing " + planeLabel + " index " + std::to_string(planeIndex) + ".");
        return std::nullopt;
    }
    return planes[static_cast<std::size_t>(planeIndex)]->localFrame().sketch2world;
}

}  // namespace brenmoor
