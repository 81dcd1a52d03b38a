#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <Eigen/Core>

#include "Design/Fields/PolygonSDFCache.hpp"

namespace brenmoor {

class SDFEvaluable;
class SceneNode;

// What the field preview program draws a box's body from: the kind of
// plain field and its placement, with the profile's distance grid (shared,
// never copied). No twist, draft or rounding, as the preview shows none.
struct SDFPreviewEntry {
    enum class Kind : std::uint32_t { extrusion = 0, revolution = 1 };
    Kind kind = Kind::extrusion;
    // Extrusion: world ↔ sketch coordinates and the height range.
    Eigen::Matrix4f worldToSketch = Eigen::Matrix4f::Identity();
    Eigen::Matrix4f sketchToWorld = Eigen::Matrix4f::Identity();
    float bottomZ = 0;
    float topZ = 0;
    // Revolution: the axis, the directions of angles 0 and 90°, the sweep.
    Eigen::Vector3f axisOrigin = Eigen::Vector3f::Zero();
    Eigen::Vector3f axisDirection = Eigen::Vector3f::UnitZ();
    Eigen::Vector3f radialBase = Eigen::Vector3f::UnitX();
    Eigen::Vector3f tangentBase = Eigen::Vector3f::UnitY();
    float startAngle = 0;
    float endAngle = 0;
    // The profile's signed distance in its own plane (an extrusion's sketch
    // plane, a revolution's axis–radius plane); nothing when the profile is
    // degenerate.
    std::optional<PolygonSDFCache> grid;
};

// A body without a mesh yet, drawn from its field: an extrusion or a
// revolution as a preview box (the body's bounds grown by 2) that the
// preview program fills from the scene's table entry of the node's name,
// any other field as a translucent grey ghost box. One table per scene,
// guarded by a mutex: the render thread reads it while the main thread
// changes it.
class SDFPreviewRenderer {
public:
    static constexpr float ghostAlpha = 0.18f;
    // Whether a node is a ghost box made here.
    static bool isGhostProxy(const SceneNode& node);

    // The grid a revolution's preview gets, at most this many samples a side.
    static constexpr int maximumGridSamples = 256;

    // Nothing when the box is empty or not a number in any direction.
    std::shared_ptr<SceneNode> createPreviewNode(const std::string& name,
                                                 const std::shared_ptr<const SDFEvaluable>& sdf);
    void clearAll();
    // Drops the entry "body_<name>".
    void removePreviewData(const std::string& name);
    // The entry of a node name; nothing when there is none.
    std::shared_ptr<const SDFPreviewEntry> entry(const std::string& nodeName) const;
    std::size_t entryCount() const;

private:
    std::shared_ptr<SceneNode> storeAndMakeNode(const std::string& name, std::shared_ptr<const SDFPreviewEntry> entry,
                                                const Eigen::Vector3f& bboxMin, const Eigen::Vector3f& bboxMax);

    mutable std::mutex lock_;
    std::map<std::string, std::shared_ptr<const SDFPreviewEntry>> dataStore_;
};

}  // namespace brenmoor
