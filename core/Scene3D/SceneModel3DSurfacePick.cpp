/*
 * Turns ray hits on bodies into a list of things to pick, and highlights one of them on request.
 * surfacePickCandidates lists the bodies hit, then the faces found with the help of each body's
 * candidate points, which bodyCandidatePoints gathers from the topology map, from sketches and,
 * for booleans, from the operands. setSurfaceHoverHighlight takes one candidate: a face gets an
 * overlay node of its own, while a body is shown through the hover name that the body highlights
 * read. The design and the selection stay unchanged throughout.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <unordered_set>
#include <variant>

#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Meshing/ExtrudedMesh.hpp"
#include "Scene3D/BodyFacePicker.hpp"
#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Scene3D/ScenePalette.hpp"
#include "Scene3D/SurfacePickCandidate.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/ClampedInteger.hpp"

namespace brenmoor {

namespace {

using FacePickPoints = std::vector<BodyFacePicker::CandidatePoint>;

Eigen::Vector3f singlePrecisionPosition(const Point3D& point) {
    return {static_cast<float>(point.x()), static_cast<float>(point.y()), static_cast<float>(point.z())};
}

// The extruded body's profile corners that are points of its sketch.
FacePickPoints baseSketchPoints(const ExtrudedBody& body, const SketchModel* sketchModel) {
    // Stays empty without a sketch model, a source plane or a stored sketch. Corners of holes
    // count as well as those of the outer boundary.
    FacePickPoints points;
    if (!sketchModel || body.sourcePlaneIndex < 0) return points;
    const auto* storage = sketchModel->sketchStore().sketchStorage(body.sourcePlaneIndex);
    if (!storage) return points;
    std::vector<Eigen::Vector2d> outline = body.boundary;
    if (body.holes) {
        for (const auto& hole : *body.holes) outline.insert(outline.end(), hole.begin(), hole.end());
    }
    if (outline.empty()) return points;
    Eigen::Vector2d lo = outline.front(), hi = lo;
    for (const auto& p : outline) {
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
    }
    // The tolerance grows with the profile but has a floor: a 30 by 40 outline has a diagonal of
    // 50 and allows 0.005, while a diagonal below 1 allows 0.0001.
    const double tolerance = std::max(0.0001, 0.0001 * (hi - lo).norm());
    for (std::size_t k = 0; k < storage->points.size(); ++k) {
        const auto& point = storage->points[k];
        auto point3D = point->point3D.lock();
        // A sketch point without a living 3D point is passed over, but k still counts it: the ID
        // holds the position in the stored list, not in the result.
        if (!point3D) continue;
        bool onOutline = std::any_of(outline.begin(), outline.end(),
                                     [&](const Eigen::Vector2d& v) { return (v - point->p).norm() <= tolerance; });
        if (!onOutline) continue;
        points.push_back({PointSelectionID::sketch(body.sourcePlaneIndex, static_cast<std::int64_t>(k)),
                          singlePrecisionPosition(*point3D)});
    }
    return points;
}

std::shared_ptr<SceneNode> makeFaceHighlightNode(const std::vector<Eigen::Vector3f>& triangles) {
    auto indices = std::make_shared<std::vector<std::uint32_t>>(triangles.size());
    // The triangles come as a flat run of corners, three to each, so the indices simply count up:
    // six corners give 0 to 5, which is two triangles.
    for (std::uint32_t i = 0; i < indices->size(); ++i) (*indices)[i] = i;
    auto node = SceneNode::create(
        SceneGeometry::triangles(std::make_shared<const std::vector<Eigen::Vector3f>>(triangles),
                                 std::make_shared<const std::vector<Eigen::Vector3f>>(), std::move(indices)));
    SceneMaterial material;
    material.diffuse = ScenePalette::systemYellow.withAlpha(0.35f);
    material.emission = ScenePalette::systemYellow.withAlpha(0.3f);
    material.isDoubleSided = true;
    // Drawn over the body whatever lies in front.
    material.readsFromDepthBuffer = false;
    material.writesToDepthBuffer = false;
    node->setMaterials({material});
    node->setRenderingOrder(100);
    node->setName("surfaceHover");
    return node;
}

// The body the name finds first, as Design::findBody finds it, when that
// body is a boolean.
std::shared_ptr<BooleanBody> booleanNamed(const Design& design, const std::string& name) {
    for (const auto& handle : design.bodies().handles()) {
        if (std::holds_alternative<std::shared_ptr<ComponentInstanceBody>>(handle)) continue;
        if (asBody(handle)->name() == name) return bodyOfKind<BooleanBody>(handle);
    }
    return nullptr;
}

}  // namespace

std::vector<BodyFacePicker::CandidatePoint> SceneModel3D::bodyCandidatePoints(const std::string& name) const {
    FacePickPoints points;
    std::unordered_set<PointSelectionID> seen;
    std::unordered_set<std::string> visited;
    auto sketchModel = sketchModel_.lock();
    auto add = [&](FacePickPoints more) {
        for (auto& point : more) {
            // Two operands may share a sketch point; the first find keeps its place and later ones
            // are dropped.
            if (seen.insert(point.id).second) points.push_back(std::move(point));
        }
    };
    // A boolean has no topology of its own: its operands' points, at any
    // depth, are the points its faces lie on.
    std::function<void(const std::string&)> collect = [&](const std::string& bodyName) {
        // A name is expanded once, so an operand used twice adds no work and a cycle of booleans
        // cannot recurse without end.
        if (!visited.insert(bodyName).second) return;
        FacePickPoints own;
        const std::string prefix = bodyName + "_";
        for (const auto& [key, point] : topologyPoint3DMap_) {
            if (point && key.starts_with(prefix))
                own.push_back({PointSelectionID::topology(key), singlePrecisionPosition(*point)});
        }
        for (const auto& handle : design_->bodies().handles()) {
            const auto body = bodyOfKind<ExtrudedBody>(handle);
            if (body && body->name() == bodyName) {
                auto base = baseSketchPoints(*body, sketchModel.get());
                own.insert(own.end(), base.begin(), base.end());
                break;
            }
        }
        add(std::move(own));
        if (auto boolean = booleanNamed(*design_, bodyName)) {
            for (const auto& input : boolean->inputBodyNames) collect(input);
        }
    };
    collect(name);
    return points;
}

std::vector<SurfacePickCandidate> SceneModel3D::surfacePickCandidates(const std::vector<BodyRayHit>& rayHits) const {
    std::vector<SurfacePickCandidate> candidates;
    // IDs run on through both passes: hits on A, B and A again give bodies 0 and 1, and faces
    // start at 2.
    std::int64_t next = 0;
    std::unordered_set<std::string> listedBodies;
    for (const auto& hit : rayHits) {
        if (!listedBodies.insert(hit.bodyName).second) continue;
        candidates.push_back(
            {next++, SurfacePickCandidate::Body{hit.bodyName}, hit.bodyName, std::string("Select body"), {}});
    }
    std::map<std::string, std::shared_ptr<const ExtrudedMesh>> meshes;
    std::map<std::string, FacePickPoints> pointsByBody;
    std::unordered_set<std::string> faceKeys;
    for (const auto& hit : rayHits) {
        // operator[] leaves a null entry for a new body. It is erased again when there is no mesh,
        // so the map ends up holding real meshes only.
        auto mesh = meshes[hit.bodyName];
        if (!mesh) {
            auto body = design_->bodies().findBody(hit.bodyName);
            mesh = body ? body->mesh() : nullptr;
            if (!mesh) {
                meshes.erase(hit.bodyName);
                continue;
            }
            meshes[hit.bodyName] = mesh;
        }
        // Gathering points walks the topology map and the operands, so it is done once per body,
        // not once per hit.
        auto found = pointsByBody.find(hit.bodyName);
        if (found == pointsByBody.end())
            found = pointsByBody.emplace(hit.bodyName, bodyCandidatePoints(hit.bodyName)).first;
        // Three points are the least that fix a plane, and a face is offered as a new sketch
        // plane.
        if (found->second.size() < 3) continue;
        auto face = BodyFacePicker::pickFace(*mesh, hit.faceIndex, found->second);
        if (!face) continue;
        // Body, normal and plane offset together stand for a face, so hits on two triangles of one
        // face list it once. The offset is normal · centroid: a normal of (0, 0, 1) and a centroid
        // of (3, 4, 10) give 10.
        std::string key =
            hit.bodyName + "|" + SurfacePickCandidate::roundedKey(face->normal) + "|" +
            std::to_string(ClampedInteger::from<std::int64_t>(std::round(face->normal.dot(face->centroid))));
        if (!faceKeys.insert(key).second) continue;
        candidates.push_back({next++, SurfacePickCandidate::Face{hit.bodyName, face->pointIDs},
                              hit.bodyName + " · " + SurfacePickCandidate::directionWord(face->normal) + " face",
                              std::string("New sketch plane"), std::move(face->triangles)});
    }
    return candidates;
}

void SceneModel3D::setSurfaceHoverHighlight(const SurfacePickCandidate* candidate) {
    // Kept to tell below whether the body colours must be redone; moving from face to face leaves
    // them alone.
    const std::optional<std::string> previousHover = hoverBodyName_;
    // The old overlay has to leave the scene before the pointer is dropped, or it would stay drawn
    // with nothing here left to remove it.
    if (surfaceHoverNode_) surfaceHoverNode_->removeFromParentNode();
    surfaceHoverNode_.reset();
    hoverBodyName_.reset();
    if (candidate) {
        if (candidate->isFace()) {
            if (!candidate->highlightTriangles.empty()) {
                surfaceHoverNode_ = makeFaceHighlightNode(candidate->highlightTriangles);
                scene_->rootNode()->addChildNode(surfaceHoverNode_);
            }
        } else {
            hoverBodyName_ = std::get<SurfacePickCandidate::Body>(candidate->kind).name;
        }
    }
    if (hoverBodyName_ != previousHover) updateBodyHighlights();
    // Raised on each call, also when only the overlay changed and no body was recoloured.
    raiseSceneRevision();
}

}  // namespace brenmoor
