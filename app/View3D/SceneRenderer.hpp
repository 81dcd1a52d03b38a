#pragma once

#include <QOpenGLFunctions_3_3_Core>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "Scene3D/SceneDrawBatches.hpp"
#include "Scene3D/SceneDrawList.hpp"

class QOpenGLShaderProgram;

namespace brenmoor {

class Scene;
class SceneGeometry;
class SceneNode;
class SDFPreviewRenderer;
struct SDFPreviewEntry;

// Draws a scene through a camera node with OpenGL 3.3 core: any widget that
// owns a context can use one (one renderer per context). Every geometry is
// uploaded once (geometries sharing one mesh share the upload) and freed on
// the first frame after the last geometry using it is gone; a field preview's
// profile grid becomes one R32F texture the same way. Call everything with
// the context current.
class SceneRenderer : protected QOpenGLFunctions_3_3_Core {
public:
    SceneRenderer();
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // False when the context lacks OpenGL 3.3 core (the reason is logged).
    // The programs are built by the first frame that draws with each.
    bool initialize();
    bool isInitialized() const { return initialized_; }
    // Frees every object made in the context.
    void release();

    // Draws into `targetFramebuffer` (pixels), through an own multisampled
    // framebuffer resolved into it when `samples` > 0. `previews` gives the
    // preview program its entries; without one no preview is drawn.
    void render(const Scene& scene, const SceneNode& cameraNode, int width, int height, int samples,
                unsigned targetFramebuffer, const SDFPreviewRenderer* previews);
    // The most samples the context allows.
    int maximumSamples();
    // Builds and draws once, into a small framebuffer of its own, each
    // program a document's first frame draws with (lit surfaces under one
    // light, lines, point markers), so that the graphics driver's one-time
    // work per process (its compiler's start, its code read in) is done
    // before a view's first frame.
    void warmUp();

    std::size_t uploadedMeshCount() const { return meshes_.size(); }
    std::size_t uploadedTextureCount() const { return textures_.size(); }
    std::size_t builtProgramCount() const;

private:
    struct Mesh;
    struct ProfileTexture;
    struct ProgramUniforms;
    using MeshKey = std::array<const void*, 3>;
    // One program per way of drawing, lit surfaces one per lighting model.
    enum Program { blinn, physicallyBased, preview, flat, marker, programCount };
    // Lit surfaces have one program for each count of directional lights,
    // and for meshes whose normals never cancel one without the fallback for
    // a zero normal.
    static constexpr std::size_t lightCountVariants = SceneDrawList::maximumLights + 1;
    static constexpr std::size_t programSlots = programCount * lightCountVariants * 2;

    Mesh& upload(const std::shared_ptr<const SceneGeometry>& geometry);
    unsigned profileTexture(const std::shared_ptr<const SDFPreviewEntry>& entry);
    void dropUnused();
    void prepareTarget(int width, int height, int samples);
    void drawList(const SceneDrawList& list, const SDFPreviewRenderer* previews);
    void drawItem(const SceneDrawList::Item& item, const SDFPreviewRenderer* previews);
    void drawMarkers(const SceneDrawList::Item& first, std::size_t firstMarker, std::size_t count);
    void uploadMarkers(const SceneDrawList& list);
    ProgramUniforms* programForFrame(Program which, bool normalsNeverCancel = false);
    void useProgram(ProgramUniforms& uniforms);
    void setDepthState(const SceneDrawList::Item& item);
    void setCulling(std::optional<GLenum> face);
    void setFrameUniforms(ProgramUniforms& uniforms, const SceneDrawList& list);
    void setMaterialUniforms(ProgramUniforms& uniforms, const SceneMaterial& material);
    void setFlatColor(ProgramUniforms& uniforms, const SceneMaterial& material);
    void setPreviewUniforms(ProgramUniforms& uniforms, const SceneDrawList::Item& item, const SDFPreviewEntry& entry);

    bool initialized_ = false;
    std::array<std::unique_ptr<QOpenGLShaderProgram>, programSlots> programs_;
    std::array<std::unique_ptr<ProgramUniforms>, programSlots> uniforms_;
    std::array<bool, programSlots> programFailed_{};
    // The draw list of the frame being drawn, for a program built during it.
    const SceneDrawList* frame_ = nullptr;
    ProgramUniforms* boundProgram_ = nullptr;
    // Depth test, depth writes and blending, and the culled face, as set last
    // in this frame (forgotten at its start).
    std::optional<std::array<GLboolean, 3>> depthState_;
    std::optional<std::optional<GLenum>> culling_;
    // The sphere markers' corners, three per marker in drawing order: uploaded
    // when they differ from the last frame's (a turning camera moves none).
    unsigned markerVertexArray_ = 0;
    unsigned markerBuffer_ = 0;
    std::vector<float> markerCorners_;
    std::vector<float> uploadedMarkerCorners_;
    // The translucent items joined into one draw each, kept while the scene stands.
    SceneDrawBatches batches_;
    std::map<MeshKey, std::unique_ptr<Mesh>> meshes_;
    std::map<const SDFPreviewEntry*, std::unique_ptr<ProfileTexture>> textures_;
    // The multisampled target and its size.
    unsigned framebuffer_ = 0;
    unsigned colorBuffer_ = 0;
    unsigned depthBuffer_ = 0;
    int targetWidth_ = 0;
    int targetHeight_ = 0;
    int targetSamples_ = 0;
    int maximumSamples_ = -1;
};

}  // namespace brenmoor
