/*
 * Turns a distance field into a scene box that stands for a body. createPreviewNode tells
 * extrusions and revolutions from other fields: the first two get an entry in a table shared under
 * one lock and a box flagged for the preview program, both under the same "body_" name, while
 * other fields get a translucent box and no entry. A reader later passes the node's name to
 * entry() and gets the data to draw. Entries are filled before they are stored and are const from
 * then on, so the lock guards only the table itself.
 */
#include "Scene3D/SDFPreviewRenderer.hpp"

#include <algorithm>

#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFRevolvedPolygon.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"

namespace brenmoor {

namespace {

// Added on both sides, so each dimension grows by 4 and a body of zero thickness still gets a box.
constexpr float previewMargin = 2;

// A comparison with NaN is false, so bounds that are not numbers are refused along with empty
// ones.
bool previewSizeIsPositive(const Eigen::Vector3f& size) { return size.x() > 0 && size.y() > 0 && size.z() > 0; }

std::shared_ptr<SceneNode> previewBoxNode(const std::string& nodeName, const Eigen::Vector3f& lo,
                                          const Eigen::Vector3f& hi, const SceneMaterial& material) {
    auto node = SceneNode::create(SceneGeometry::box(hi - lo));
    node->setMaterials({material});
    node->setName(nodeName);
    // The geometry carries only the size, so the midpoint goes into the node's position: corners
    // (0, 0, 0) and (4, 2, 2) give a box of size (4, 2, 2) at (2, 1, 1).
    node->setPosition((lo + hi) / 2);
    return node;
}

// A profile's distance sampled at most maximumGridSamples a side: a
// revolution's (axis coordinate, radius) profile, or an extrusion's small
// profile that its field evaluates exactly, without a grid of its own.
std::optional<PolygonSDFCache> previewProfileGrid(
    const Polygon2f& polygon, const std::optional<std::vector<CurveSegment2D>>& segments,
    const std::vector<Polygon2f>& holes, const std::optional<std::vector<std::vector<CurveSegment2D>>>& holeSegments) {
    // Fewer than three points enclose nothing; leaving here also keeps front() off an empty
    // polygon.
    if (polygon.size() < 3) return std::nullopt;
    Eigen::Vector2f lo = polygon.front();
    Eigen::Vector2f hi = lo;
    for (const auto& p : polygon) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    constexpr int margin = 2;
    // The longer side gets 256 - 1 - 4 = 251 cells, which leaves room for two margin cells at
    // either end: 255 cells have 256 samples. A profile 502 long gets cells of 2.
    float cell = (hi - lo).maxCoeff() / static_cast<float>(SDFPreviewRenderer::maximumGridSamples - 1 - 2 * margin);
    return PolygonSDFCache::build(polygon, segments, holes, holeSegments, lo, hi, cell, margin);
}

}  // namespace

std::shared_ptr<SceneNode> SDFPreviewRenderer::createPreviewNode(const std::string& name,
                                                                 const std::shared_ptr<const SDFEvaluable>& sdf) {
    if (!sdf) return nullptr;
    if (const auto* extruded = sdfAs<SDFExtrudedPolygon>(sdf.get())) {
        auto entry = std::make_shared<SDFPreviewEntry>();
        entry->kind = SDFPreviewEntry::Kind::extrusion;
        entry->worldToSketch = extruded->w2s;
        entry->sketchToWorld = extruded->s2w;
        entry->bottomZ = extruded->bottomZ;
        entry->topZ = extruded->topZ;
        // A grid the field already holds is used as it is; the profile is sampled here only when
        // there is none.
        entry->grid = extruded->sdfCache2D ? extruded->sdfCache2D
                                           : previewProfileGrid(extruded->polygon, extruded->segments,
                                                                extruded->holePolygons, extruded->holeSegments);
        return storeAndMakeNode(name, std::move(entry), extruded->bboxMin, extruded->bboxMax);
    }
    if (const auto* revolved = sdfAs<SDFRevolvedPolygon>(sdf.get())) {
        auto entry = std::make_shared<SDFPreviewEntry>();
        entry->kind = SDFPreviewEntry::Kind::revolution;
        entry->axisOrigin = revolved->axisOrigin;
        entry->axisDirection = revolved->axisDir;
        entry->radialBase = revolved->radialBase;
        entry->tangentBase = revolved->tangentBase;
        entry->startAngle = revolved->startAngle;
        entry->endAngle = revolved->endAngle;
        // The profile and its holes go in as plain polygons, without curve segments.
        entry->grid = previewProfileGrid(revolved->polygon, std::nullopt, revolved->holeProfiles, std::nullopt);
        return storeAndMakeNode(name, std::move(entry), revolved->bboxMin, revolved->bboxMax);
    }
    // Any other field: a ghost of its bounds, no margin.
    auto box = sdf->boundingBox();
    // With no margin added, a flat body fails this test and gets no node.
    if (!previewSizeIsPositive(box.max - box.min)) return nullptr;
    SceneMaterial ghost;
    ghost.diffuse = SceneColor::grey(0.75f, ghostAlpha);
    ghost.emission = SceneColor::grey(0.85f, 0.06f);
    ghost.specular = SceneColor::grey(1, 0.1f);
    ghost.isDoubleSided = true;
    // isGhostProxy knows a ghost by this mode together with the unset program flag, so a change
    // here must be made there too.
    ghost.transparencyMode = SceneTransparencyMode::dualLayer;
    return previewBoxNode("body_" + name, box.min, box.max, ghost);
}

std::shared_ptr<SceneNode> SDFPreviewRenderer::storeAndMakeNode(const std::string& name,
                                                                std::shared_ptr<const SDFPreviewEntry> entry,
                                                                const Eigen::Vector3f& bboxMin,
                                                                const Eigen::Vector3f& bboxMax) {
    Eigen::Vector3f lo = bboxMin - Eigen::Vector3f::Constant(previewMargin);
    Eigen::Vector3f hi = bboxMax + Eigen::Vector3f::Constant(previewMargin);
    // Tested before the table is touched, so a refused box leaves no entry behind.
    if (!previewSizeIsPositive(hi - lo)) return nullptr;
    const std::string key = "body_" + name;
    {
        // The lock covers just the insertion. An entry already under this key is replaced, and a
        // reader still holding the old one keeps it alive through its own pointer.
        std::lock_guard guard(lock_);
        dataStore_[key] = std::move(entry);
    }
    SceneMaterial program;
    program.usesFieldPreviewProgram = true;
    program.isDoubleSided = true;
    return previewBoxNode(key, lo, hi, program);
}

// Goes by shape and material, not by name: a field preview is also a box named "body_", but its
// program flag rules it out.
bool SDFPreviewRenderer::isGhostProxy(const SceneNode& node) {
    const auto* material = node.firstMaterial();
    return node.geometry() && node.geometry()->kind() == SceneGeometry::Kind::box && material &&
           !material->usesFieldPreviewProgram && material->transparencyMode == SceneTransparencyMode::dualLayer;
}

void SDFPreviewRenderer::clearAll() {
    std::lock_guard guard(lock_);
    dataStore_.clear();
}

// Takes the body's bare name, unlike entry(), which takes the whole node name. A name with no
// entry is no error.
void SDFPreviewRenderer::removePreviewData(const std::string& name) {
    std::lock_guard guard(lock_);
    dataStore_.erase("body_" + name);
}

// The caller shares ownership, so the entry stays valid after the lock is released, even if it is
// removed or replaced meanwhile.
std::shared_ptr<const SDFPreviewEntry> SDFPreviewRenderer::entry(const std::string& nodeName) const {
    std::lock_guard guard(lock_);
    auto found = dataStore_.find(nodeName);
    return found == dataStore_.end() ? nullptr : found->second;
}

std::size_t SDFPreviewRenderer::entryCount() const {
    std::lock_guard guard(lock_);
    return dataStore_.size();
}

}  // namespace brenmoor
