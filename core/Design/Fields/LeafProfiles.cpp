#include "Design/Fields/LeafProfiles.hpp"

#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Sketch/AreaDetection/BoundarySegment.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor::LeafProfiles {

std::optional<Eigen::Matrix4d> sketchToWorld(const Design& design, int planeIndex, std::string_view kind,
                                             const std::string& name) {
    const auto& planes = design.sketchPlanes();
    if (planeIndex < 0 || static_cast<std::size_t>(planeIndex) >= planes.size()) {
        AppLogger::log(AppLogLevel::warning, AppLogCategory::mesh,
                       std::string(kind) + " SDF '" + name + "' uses sketch plane " + std::to_string(planeIndex) +
                           ", which does not exist; the body will be empty.");
        return std::nullopt;
    }
    return planes[static_cast<std::size_t>(planeIndex)]->localFrame().sketch2world;
}

MeshQuality resolvedQuality(std::optional<MeshQuality> requested, std::optional<MeshQuality> bodyQuality,
                            const Design& design) {
    if (requested) return *requested;
    if (bodyQuality) return *bodyQuality;
    return design.meshQuality;
}

Outline flattenedOutline(const Outline& boundary, const std::optional<std::vector<BoundarySegment>>& curves,
                         double maxSagitta) {
    if (!curves || curves->empty()) return boundary;
    return ExtrudedMesh::discretizeCurvedBoundary(*curves, boundary, maxSagitta);
}

std::vector<Outline> flattenedHoles(const std::optional<std::vector<Outline>>& holes,
                                    const std::optional<std::vector<std::vector<BoundarySegment>>>& curvedHoles,
                                    double maxSagitta) {
    std::vector<Outline> result;
    if (!holes) return result;
    for (std::size_t k = 0; k < holes->size(); ++k) {
        const bool curved = curvedHoles && k < curvedHoles->size() && !(*curvedHoles)[k].empty();
        result.push_back(curved ? ExtrudedMesh::discretizeCurvedBoundary((*curvedHoles)[k], (*holes)[k], maxSagitta)
                                : (*holes)[k]);
    }
    return result;
}

Polygon2f toFloat(const Outline& outline) {
    Polygon2f result;
    result.reserve(outline.size());
    for (const auto& p : outline) result.push_back(p.cast<float>());
    return result;
}

}  // namespace brenmoor::LeafProfiles
