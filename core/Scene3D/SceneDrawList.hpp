#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Scene3D/Graph/SceneColor.hpp"
#include "Scene3D/Graph/SceneLight.hpp"
#include "Scene3D/Graph/SceneMaterial.hpp"

namespace brenmoor {

class Scene;
class SceneDrawBatches;
class SceneGeometry;
class SceneNode;
struct SceneCamera;

// What one frame draws, in drawing order, read from a scene through a camera
// node: every visible node with a geometry and a material, the lights and
// the matrices. The renderer turns it into draw calls; every choice of order
// and of what is drawable is made here, without a display.
struct SceneDrawList {
    // Within one rendering order: opaque surfaces, then translucent ones
    // from back to front, then those drawn through everything.
    enum class Pass { opaque = 0, transparent = 1, withoutDepthRead = 2 };
    // How an item is drawn: lit surfaces shaded per pixel, unlit ones in one
    // colour, unlit sphere markers as triangles facing the eye that are traced
    // against the true sphere (a marker a few pixels across would otherwise
    // cost hundreds of triangles), field previews traced through their box.
    enum class Style { shaded, flat, sphereMarker, fieldPreview };

    struct Item {
        std::shared_ptr<const SceneGeometry> geometry;
        SceneMaterial material;
        Eigen::Matrix4f world = Eigen::Matrix4f::Identity();
        int renderingOrder = 0;
        Pass pass = Pass::opaque;
        Style style = Style::shaded;
        // Along the view direction to the centre of the geometry's bounds,
        // or of its batch's.
        float viewDepth = 0;
        // The node's name, for the field preview's table.
        std::string name;
        // Back faces may be left out: the material is one-sided, or the
        // surface is closed, opaque and wholly beyond the near plane, so that
        // a front face hides each of its back faces.
        bool cullsBackFaces = false;
        // The node's parent, while the scene stands.
        const SceneNode* parent = nullptr;
        // Items with one batch number above 0 lie side by side, drawn by one call.
        std::uint32_t batch = 0;
    };
    struct DirectionalLight {
        // World direction the light travels.
        Eigen::Vector3f direction = -Eigen::Vector3f::UnitZ();
        SceneColor color;
    };

    // The lit programs take this many directional lights; any past them are left out.
    static constexpr std::size_t maximumLights = 4;

    std::vector<Item> items;
    // Summed colour × intensity of the ambient lights.
    Eigen::Vector3f ambient = Eigen::Vector3f::Zero();
    std::vector<DirectionalLight> directionalLights;
    SceneColor background;
    // The environment grey the physically based surfaces reflect.
    Eigen::Vector3f environment = Eigen::Vector3f::Zero();
    Eigen::Matrix4f view = Eigen::Matrix4f::Identity();
    Eigen::Matrix4f projection = Eigen::Matrix4f::Identity();
    Eigen::Vector3f eye = Eigen::Vector3f::Zero();
    // Unit, the camera's looking direction.
    Eigen::Vector3f forward = -Eigen::Vector3f::UnitZ();
    bool orthographic = false;

    // Nothing drawable when the node carries no camera. With `batches`, the
    // translucent items it can join are joined.
    static SceneDrawList build(const Scene& scene, const SceneNode& cameraNode, const Eigen::Vector2f& viewportSize,
                               SceneDrawBatches* batches = nullptr);

    static Pass passOf(const SceneMaterial& material);
    static Style styleOf(const SceneGeometry& geometry, const SceneMaterial& material, const Eigen::Matrix4f& world);
    // A lit flat square without a highlight shows one colour per side: its
    // normal and the light directions are the same at every pixel. The unlit
    // material of that colour for the side the eye sees, which costs a
    // fraction of the lit program per pixel; none for any other item.
    std::optional<SceneMaterial> evenShade(const Item& item) const;
    static bool cullsBackFacesOf(const Item& item, const Eigen::Vector3f& eye, const Eigen::Vector3f& forward,
                                 float zNear);
    // How many items from `first` on one draw covers: sphere markers in a row
    // with the same material, drawn in their order; any other item alone.
    std::size_t batchLength(std::size_t first) const;
    // A sphere marker's world centre and radius.
    static Eigen::Vector4f markerSphere(const Item& item);
    // OpenGL's clip space, the camera's near and far planes, aspect = width /
    // height; the field of view is vertical.
    static Eigen::Matrix4f projectionMatrix(const SceneCamera& camera, float aspect);
};

// A geometry's lists as the graphics processor takes them: vertex and normal
// counts clamped to the shorter list, primitives that name a vertex past it
// dropped.
struct DrawableGeometry {
    std::size_t vertexCount = 0;
    bool hasNormals = false;
    // Within every triangle each two vertex normals make an acute angle, so
    // that no point inside interpolates to a zero normal: a pixel can take
    // the interpolated normal as it is, with no fallback for a zero one.
    bool normalsNeverCancel = false;
    std::vector<std::uint32_t> indices;
    // Set by `forUpload` for lines whose segments join: the vertices to
    // upload instead of the geometry's own (`vertexCount` of them).
    std::vector<Eigen::Vector3f> joinedVertices;

    static DrawableGeometry of(const SceneGeometry& geometry);
    // As `of`, except that a line segment starting exactly where the segment
    // before it ends names that segment's end vertex instead of a copy: a
    // sampled curve's corners are then transformed once instead of twice.
    // The same segments in the same order, so the same pixels.
    static DrawableGeometry forUpload(const SceneGeometry& geometry);
};

}  // namespace brenmoor
