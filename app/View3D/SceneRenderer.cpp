/*
 * Draws a scene with OpenGL into the caller's framebuffer, by way of a multisampled one of its own
 * when samples are wanted. render() flattens the scene into a draw list, frees uploads whose
 * geometry is gone, clears the target and has drawList() walk the items in order, sphere markers
 * in batches and the others singly. Meshes, profile textures and shader programs are made at first
 * use and cached, while the GL state last set is remembered during a frame to spare repeated
 * calls. initialize() must have succeeded before anything is drawn, and release() needs the
 * context current.
 */
#include "View3D/SceneRenderer.hpp"

#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SDFPreviewRenderer.hpp"
#include "Scene3D/SceneDrawList.hpp"
#include "Utilities/AppLogger.hpp"
#include "View3D/SceneShaders.hpp"

namespace brenmoor {

// The GPU copy of one set of vertex, normal and index arrays. A name of 0 stands for a buffer that
// was not made, as with normals for a geometry without them; GL ignores 0 when deleting, so the
// clean-up needs no test.
struct SceneRenderer::Mesh {
    GLuint vertexArray = 0;
    GLuint positions = 0;
    GLuint normals = 0;
    GLuint elements = 0;
    GLsizei indexCount = 0;
    bool isLines = false;
    bool hasNormals = false;
    bool normalsNeverCancel = false;
    // The geometries drawn from this upload; it goes with the last of them.
    std::vector<std::weak_ptr<const SceneGeometry>> users;
};

// Uniform locations, looked up once per program: a lookup by name per draw
// costs more than the draw of a small node.
struct SceneRenderer::ProgramUniforms {
    GLuint program = 0;
    // -1 is what GL answers for a name the program does not have, and glUniform calls ignore that
    // location. So one setter can serve several programs that each know just some of these names.
    GLint viewProjection = -1, ambient = -1, environment = -1, eye = -1, forward = -1, orthographic = -1;
    GLint lightCount = -1, lightDirections = -1, lightColors = -1;
    GLint model = -1, normalMatrix = -1, hasNormals = -1;
    GLint lightingModel = -1, diffuse = -1, emission = -1, specular = -1, shininess = -1, metalness = -1,
          roughness = -1, alphaScale = -1;
    GLint inverseModel = -1, halfSize = -1, previewKind = -1, worldToSketch = -1, bottomZ = -1, topZ = -1;
    GLint axisOrigin = -1, axisDirection = -1, radialBase = -1, tangentBase = -1, startAngle = -1, endAngle = -1;
    GLint fullRevolution = -1, profile = -1, gridOrigin = -1, gridCount = -1, cellSize = -1;
    GLint flatColor = -1;
    // The material whose values the program holds now.
    std::optional<SceneMaterial> material;

    explicit ProgramUniforms(QOpenGLShaderProgram& shaders) : program(shaders.programId()) {
        auto at = [&](const char* name) { return shaders.uniformLocation(name); };
        viewProjection = at("viewProjection");
        ambient = at("ambient");
        environment = at("environment");
        eye = at("eye");
        forward = at("forward");
        orthographic = at("orthographic");
        lightCount = at("lightCount");
        // The location of the first element; a glUniform3fv call with a count fills the array from
        // there.
        lightDirections = at("lightDirections[0]");
        lightColors = at("lightColors[0]");
        model = at("model");
        normalMatrix = at("normalMatrix");
        hasNormals = at("hasNormals");
        lightingModel = at("lightingModel");
        diffuse = at("diffuse");
        emission = at("emission");
        specular = at("specular");
        shininess = at("shininess");
        metalness = at("metalness");
        roughness = at("roughness");
        alphaScale = at("alphaScale");
        inverseModel = at("inverseModel");
        halfSize = at("halfSize");
        previewKind = at("previewKind");
        worldToSketch = at("worldToSketch");
        bottomZ = at("bottomZ");
        topZ = at("topZ");
        axisOrigin = at("axisOrigin");
        axisDirection = at("axisDirection");
        radialBase = at("radialBase");
        tangentBase = at("tangentBase");
        startAngle = at("startAngle");
        endAngle = at("endAngle");
        fullRevolution = at("fullRevolution");
        profile = at("profile");
        gridOrigin = at("gridOrigin");
        gridCount = at("gridCount");
        cellSize = at("cellSize");
        flatColor = at("flatColor");
    }
};

// The entry is held weakly, so a texture does not keep its preview alive. The cache is keyed by
// the entry's address, and an expired entry shows that the address may since have passed to
// another one.
struct SceneRenderer::ProfileTexture {
    GLuint texture = 0;
    std::weak_ptr<const SDFPreviewEntry> entry;
};

namespace {

// Also the size of the arrays in setFrameUniforms(), so the light count must stay within it.
constexpr int kMaximumLights = static_cast<int>(SceneDrawList::maximumLights);
// A marker's corners: one triangle whose inscribed circle is the unit circle.
// A software rasterizer sets up and shades each triangle over the pixels it
// touches, and a marker is a few pixels across: one triangle is cheaper than
// two, though it covers a little more.
constexpr float kSqrt3 = 1.7320508f;
// The corners lie 2 from the centre and the edges 1, as the lower edge at y = -1 shows. The area
// is 3 * sqrt(3), about 5.2, against 4 for a square around the same circle.
constexpr std::array<std::array<float, 2>, 3> kMarkerCorners{{{0, 2}, {-kSqrt3, -1}, {kSqrt3, -1}}};
// Floats per marker corner: the sphere (centre, radius), then the corner.
constexpr std::size_t kMarkerCornerFloats = 6;

void logRendererProblem(const std::string& message) { AppLogger::error(AppLogCategory::ui, message); }

// Stops at the first step that fails, logs the program's log and returns null. It needs a current
// context.
std::unique_ptr<QOpenGLShaderProgram> buildSceneProgram(const char* vertex, const char* fragment) {
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) || !program->link()) {
        logRendererProblem("The 3D view's shaders did not build: " + program->log().toStdString());
        return nullptr;
    }
    return program;
}

// The directional lights a frame's lit programs take.
int directionalLightCount(const SceneDrawList& list) {
    // Lights beyond the maximum are dropped from the end of the list.
    return std::min<int>(kMaximumLights, static_cast<int>(list.directionalLights.size()));
}

// These numbers go both into the generated fragment source and into the lightingModel uniform, so
// they must agree with what the shaders test for. The return after the switch covers a value
// outside the enum.
int lightingModelCode(SceneLightingModel model) {
    switch (model) {
        case SceneLightingModel::constant: return 0;
        case SceneLightingModel::blinn: return 1;
        case SceneLightingModel::physicallyBased: return 2;
    }
    return 1;
}

}  // namespace

SceneRenderer::SceneRenderer() = default;

SceneRenderer::~SceneRenderer() {
    // The context may be gone by now: its owner calls release() while it is current.
}

// May be called again at no cost. After a failure initialized_ stays false, which turns render(),
// warmUp() and release() into no-ops.
bool SceneRenderer::initialize() {
    if (initialized_) return true;
    if (!initializeOpenGLFunctions()) {
        logRendererProblem("The 3D view needs OpenGL 3.3 core, which this display does not offer.");
        return false;
    }
    initialized_ = true;
    glGenVertexArrays(1, &markerVertexArray_);
    glBindVertexArray(markerVertexArray_);
    glGenBuffers(1, &markerBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, markerBuffer_);
    const auto stride = static_cast<GLsizei>(kMarkerCornerFloats * sizeof(float));
    // The vertex array records the buffer bound at this moment, so markerBuffer_ must be bound
    // first; later uploads refill that same buffer and leave the layout alone. A corner takes 6
    // floats, 24 bytes: the sphere in bytes 0 to 15, the corner in 16 to 23.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(4 * sizeof(float)));
    glEnableVertexAttribArray(1);
    glBindVertexArray(0);
    return true;
}

// Returns the renderer to its state before initialize(), so it can be set up again with another
// context. The names are deleted by GL calls, so the context that made them must be current.
void SceneRenderer::release() {
    if (!initialized_) return;
    for (auto& [key, mesh] : meshes_) {
        glDeleteVertexArrays(1, &mesh->vertexArray);
        GLuint buffers[] = {mesh->positions, mesh->normals, mesh->elements};
        glDeleteBuffers(3, buffers);
    }
    meshes_.clear();
    for (auto& [key, texture] : textures_) glDeleteTextures(1, &texture->texture);
    textures_.clear();
    // A size of zero frees the framebuffer and its two renderbuffers and makes no new ones.
    prepareTarget(0, 0, 0);
    glDeleteVertexArrays(1, &markerVertexArray_);
    glDeleteBuffers(1, &markerBuffer_);
    markerVertexArray_ = markerBuffer_ = 0;
    // Otherwise the same markers after a new initialize() would look uploaded although the new
    // buffer is empty.
    uploadedMarkerCorners_.clear();
    programs_ = {};
    uniforms_ = {};
    programFailed_ = {};
    // It points into uniforms_, whose elements have just been destroyed.
    boundProgram_ = nullptr;
    initialized_ = false;
}

int SceneRenderer::maximumSamples() {
    // Negative means not asked yet. The limit is then kept, as render() needs it for each frame.
    if (maximumSamples_ < 0) {
        GLint samples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &samples);
        maximumSamples_ = std::max(0, static_cast<int>(samples));
    }
    return maximumSamples_;
}

// The key is the addresses of the three arrays, so geometries that share their arrays share one
// upload, and a further one is just added to the users. render() runs dropUnused() beforehand, so
// a mesh without living users is not mistaken for a new array that happens to lie at the same
// address.
SceneRenderer::Mesh& SceneRenderer::upload(const std::shared_ptr<const SceneGeometry>& geometry) {
    const MeshKey key{&geometry->vertices(), &geometry->normals(), &geometry->indices()};
    auto found = meshes_.find(key);
    if (found != meshes_.end()) {
        auto& users = found->second->users;
        // Two pointers share an owner when neither orders before the other. This compares them
        // without locking the weak one and works for expired users too.
        const bool known = std::any_of(users.begin(), users.end(), [&](const auto& user) {
            return !user.owner_before(geometry) && !geometry.owner_before(user);
        });
        if (!known) users.push_back(geometry);
        return *found->second;
    }
    const DrawableGeometry drawable = DrawableGeometry::forUpload(*geometry);
    auto mesh = std::make_unique<Mesh>();
    mesh->isLines = geometry->isLines();
    mesh->hasNormals = drawable.hasNormals;
    mesh->normalsNeverCancel = drawable.normalsNeverCancel;
    mesh->indexCount = static_cast<GLsizei>(drawable.indices.size());
    mesh->users.push_back(geometry);
    glGenVertexArrays(1, &mesh->vertexArray);
    glBindVertexArray(mesh->vertexArray);
    // Tightly packed, 12 bytes a vertex: 1000 vertices take 12000 bytes.
    const auto vertexBytes = static_cast<GLsizeiptr>(drawable.vertexCount * sizeof(Eigen::Vector3f));
    glGenBuffers(1, &mesh->positions);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->positions);
    // Joined vertices replace the geometry's own where the drawable form has them; vertexCount
    // must count whichever is used here.
    const Eigen::Vector3f* positions = drawable.joinedVertices.empty() ? geometry->vertices().data()
                                                                       : drawable.joinedVertices.data();
    glBufferData(GL_ARRAY_BUFFER, vertexBytes, positions, GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Eigen::Vector3f), nullptr);
    glEnableVertexAttribArray(0);
    // The normals come from the geometry itself but with the byte count of the uploaded positions,
    // so hasNormals may be set only where there is a normal for each uploaded vertex.
    if (drawable.hasNormals) {
        glGenBuffers(1, &mesh->normals);
        glBindBuffer(GL_ARRAY_BUFFER, mesh->normals);
        glBufferData(GL_ARRAY_BUFFER, vertexBytes, geometry->normals().data(), GL_STATIC_DRAW);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Eigen::Vector3f), nullptr);
        glEnableVertexAttribArray(1);
    }
    glGenBuffers(1, &mesh->elements);
    // The vertex array records this binding too, so it must happen while the array is bound, and
    // the array is unbound before another element buffer could take its place.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->elements);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(drawable.indices.size() * sizeof(std::uint32_t)),
                 drawable.indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    return *meshes_.emplace(key, std::move(mesh)).first->second;
}

// The result is not necessarily bound, since a cached texture is returned untouched; drawItem()
// binds it. The entry must have a grid, which drawItem() checks first.
unsigned SceneRenderer::profileTexture(const std::shared_ptr<const SDFPreviewEntry>& entry) {
    auto found = textures_.find(entry.get());
    if (found != textures_.end() && !found->second->entry.expired()) return found->second->texture;
    const auto& grid = *entry->grid;
    auto texture = std::make_unique<ProfileTexture>();
    texture->entry = entry;
    glGenTextures(1, &texture->texture);
    glBindTexture(GL_TEXTURE_2D, texture->texture);
    // Rows of 4-byte floats fit this alignment without padding. It is context state, so it is set
    // here rather than assumed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, grid.nx(), grid.ny(), 0, GL_RED, GL_FLOAT, grid.grid().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // A lookup outside the grid gets the nearest edge value instead of wrapping round to the
    // opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const unsigned name = texture->texture;
    // Found but expired: the address now belongs to a new entry. The old texture must be deleted
    // by hand, as ProfileTexture does not free its name.
    if (found != textures_.end()) {
        glDeleteTextures(1, &found->second->texture);
        found->second = std::move(texture);
    } else {
        textures_.emplace(entry.get(), std::move(texture));
    }
    return name;
}

// The caches hold weak pointers, so a geometry or preview dropped elsewhere is noticed here, once
// a frame. A mesh goes when its last user has expired, a texture when its entry has.
void SceneRenderer::dropUnused() {
    for (auto it = meshes_.begin(); it != meshes_.end();) {
        auto& users = it->second->users;
        std::erase_if(users, [](const auto& user) { return user.expired(); });
        if (!users.empty()) {
            ++it;
            continue;
        }
        glDeleteVertexArrays(1, &it->second->vertexArray);
        GLuint buffers[] = {it->second->positions, it->second->normals, it->second->elements};
        glDeleteBuffers(3, buffers);
        it = meshes_.erase(it);
    }
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (!it->second->entry.expired()) {
            ++it;
            continue;
        }
        glDeleteTextures(1, &it->second->texture);
        it = textures_.erase(it);
    }
}

// Keeps the target while size and sample count stay the same. With no samples or an empty size
// framebuffer_ remains 0, which render() takes as the sign to draw straight into the caller's
// framebuffer.
void SceneRenderer::prepareTarget(int width, int height, int samples) {
    if (width == targetWidth_ && height == targetHeight_ && samples == targetSamples_) return;
    if (framebuffer_) {
        glDeleteFramebuffers(1, &framebuffer_);
        GLuint buffers[] = {colorBuffer_, depthBuffer_};
        glDeleteRenderbuffers(2, buffers);
        framebuffer_ = colorBuffer_ = depthBuffer_ = 0;
    }
    // Recorded before the early return, so a repeated request without samples ends at the first
    // test.
    targetWidth_ = width;
    targetHeight_ = height;
    targetSamples_ = samples;
    if (samples <= 0 || width <= 0 || height <= 0) return;
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glGenRenderbuffers(1, &colorBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer_);
    // Colour and depth must have the same sample count, or the framebuffer is incomplete and
    // nothing can be drawn into it.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorBuffer_);
    glGenRenderbuffers(1, &depthBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
}

void SceneRenderer::render(const Scene& scene, const SceneNode& cameraNode, int width, int height, int samples,
                           unsigned targetFramebuffer, const SDFPreviewRenderer* previews) {
    if (!initialized_ || width <= 0 || height <= 0) return;
    const SceneDrawList list =
        SceneDrawList::build(scene, cameraNode, {static_cast<float>(width), static_cast<float>(height)}, &batches_);
    dropUnused();
    // GL refuses storage with more samples than its limit: 8 asked for where 4 are offered becomes
    // 4.
    samples = std::clamp(samples, 0, maximumSamples());
    prepareTarget(width, height, samples);
    const GLuint drawTarget = framebuffer_ ? framebuffer_ : targetFramebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, drawTarget);
    glViewport(0, 0, width, height);
    // glClear obeys the depth mask, so with writing left off the old depths would stay. The
    // stencil mask below is set for the same reason.
    glDepthMask(GL_TRUE);
    glClearColor(list.background.red, list.background.green, list.background.blue, list.background.alpha);
    glClearDepth(1.0);
    // Nothing draws into the stencil, but clearing it with the depth lets a
    // combined depth-stencil buffer be filled whole instead of read, masked
    // and written back per pixel (llvmpipe: a fifth of an opened frame).
    glClearStencil(0);
    glStencilMask(0xFFFFFFFFu);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    drawList(list, previews);
    if (framebuffer_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFramebuffer);
        // Resolves the samples into one colour a pixel. A multisampled source needs equal
        // rectangles on both sides, so this cannot scale. The depth is not copied to the caller's
        // framebuffer.
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
    }
}

// Draws a tiny made-up frame so that building programs and the driver's first-use work fall here
// instead of in the first real frame. It covers a triangle with and without normals, a line and a
// sphere marker. The programs stay cached; the meshes go once dropUnused() finds their geometries
// gone.
void SceneRenderer::warmUp() {
    if (!initialized_) return;
    using Points = std::vector<Eigen::Vector3f>;
    using Indices = std::vector<std::uint32_t>;
    const auto corners = std::make_shared<const Points>(Points{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    const auto normals = std::make_shared<const Points>(Points(3, Eigen::Vector3f::UnitZ()));
    const auto triangle = std::make_shared<const Indices>(Indices{0, 1, 2});
    const auto segment = std::make_shared<const Indices>(Indices{0, 1});
    SceneDrawList list;
    // Lit programs are built per light count, so this prepares the ones for a single light; a
    // frame with another count still builds its own.
    list.directionalLights.resize(1);
    const auto add = [&list](std::shared_ptr<const SceneGeometry> geometry, SceneDrawList::Style style) {
        SceneDrawList::Item item;
        item.geometry = std::move(geometry);
        item.style = style;
        list.items.push_back(std::move(item));
    };
    add(SceneGeometry::triangles(corners, normals, triangle), SceneDrawList::Style::shaded);
    add(SceneGeometry::triangles(corners, {}, triangle), SceneDrawList::Style::shaded);
    add(SceneGeometry::lines(corners, segment), SceneDrawList::Style::flat);
    add(SceneGeometry::sphere(1), SceneDrawList::Style::sphereMarker);
    prepareTarget(4, 4, std::min(2, maximumSamples()));
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glViewport(0, 0, 4, 4);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    drawList(list, nullptr);
    // Waits until GL has carried the work out, so it is not put off to the next frame.
    glFinish();
}

// A software renderer spends tens of milliseconds compiling and linking each
// program, so a program is built the first time a frame draws with it, and
// gets that frame's uniforms then. One that does not build is logged once
// and its items are left out.
SceneRenderer::ProgramUniforms* SceneRenderer::programForFrame(Program which, bool normalsNeverCancel) {
    // Set only while drawList() runs, since a new program needs the frame's uniforms at once.
    if (!frame_) return nullptr;
    const bool lit = which == blinn || which == physicallyBased;
    const int lights = lit ? directionalLightCount(*frame_) : 0;
    const bool asInterpolated = lit && normalsNeverCancel;
    // One slot for each kind, light count and normal handling. Were lightCountVariants 9, kind 1
    // with 3 lights and interpolated normals would get (1 * 9 + 3) * 2 + 1 = 25. The light count
    // must stay below lightCountVariants, or the slots of two kinds would overlap. Unlit kinds
    // count as 0 lights and use a single slot.
    const std::size_t slot =
        (static_cast<std::size_t>(which) * lightCountVariants + static_cast<std::size_t>(lights)) * 2 +
        (asInterpolated ? 1 : 0);
    if (uniforms_[slot]) return uniforms_[slot].get();
    // Remembered, so a program that failed is neither built nor logged again on later frames.
    if (programFailed_[slot]) return nullptr;
    const std::string litFragment = SceneShaders::surfaceFragment(
        lightingModelCode(which == physicallyBased ? SceneLightingModel::physicallyBased : SceneLightingModel::blinn),
        lights, asInterpolated);
    // Indexed by Program, so the order must follow the enum: the two lit programs, preview, flat,
    // marker. The rows hold bare pointers, so litFragment must live until the program is built.
    const std::array<std::array<const char*, 2>, programCount> sources{{
        {SceneShaders::surfaceVertex, litFragment.c_str()},
        {SceneShaders::surfaceVertex, litFragment.c_str()},
        {SceneShaders::surfaceVertex, SceneShaders::previewFragment},
        {SceneShaders::surfaceVertex, SceneShaders::flatFragment},
        {SceneShaders::markerVertex, SceneShaders::markerFragment},
    }};
    programs_[slot] = buildSceneProgram(sources[which][0], sources[which][1]);
    if (!programs_[slot]) {
        programFailed_[slot] = true;
        return nullptr;
    }
    uniforms_[slot] = std::make_unique<ProgramUniforms>(*programs_[slot]);
    // drawList() has already passed the frame's uniforms to the programs that existed then; one
    // built during the frame gets them here.
    setFrameUniforms(*uniforms_[slot], *frame_);
    return uniforms_[slot].get();
}

// Counts variants, not kinds: the same lit program for one light and for two counts twice.
std::size_t SceneRenderer::builtProgramCount() const {
    return static_cast<std::size_t>(
        std::count_if(programs_.begin(), programs_.end(), [](const auto& p) { return p != nullptr; }));
}

void SceneRenderer::setFrameUniforms(ProgramUniforms& uniforms, const SceneDrawList& list) {
    // glUniform calls act on the program in use, so it has to be this one first.
    useProgram(uniforms);
    // Applied to column vectors, so the view comes first and the projection second. Eigen stores
    // matrices by column as GL expects, hence no transposing.
    const Eigen::Matrix4f viewProjection = list.projection * list.view;
    glUniformMatrix4fv(uniforms.viewProjection, 1, GL_FALSE, viewProjection.data());
    glUniform3fv(uniforms.eye, 1, list.eye.data());
    glUniform3fv(uniforms.forward, 1, list.forward.data());
    glUniform1i(uniforms.orthographic, list.orthographic ? 1 : 0);
    // Makes the first item drawn with this program send its material again.
    uniforms.material.reset();
    // Unlit programs take no lights; a lit one may fix their count itself.
    if (uniforms.ambient < 0) return;
    glUniform3fv(uniforms.ambient, 1, list.ambient.data());
    glUniform3fv(uniforms.environment, 1, list.environment.data());
    const int count = directionalLightCount(list);
    GLfloat directions[3 * kMaximumLights] = {};
    GLfloat colors[3 * kMaximumLights] = {};
    // Packs three floats per light, so the light at index 2 fills 6 to 8. The colour's alpha is
    // not passed on.
    for (int i = 0; i < count; ++i) {
        const auto& light = list.directionalLights[static_cast<std::size_t>(i)];
        for (int k = 0; k < 3; ++k) directions[3 * i + k] = light.direction[k];
        colors[3 * i] = light.color.red;
        colors[3 * i + 1] = light.color.green;
        colors[3 * i + 2] = light.color.blue;
    }
    glUniform1i(uniforms.lightCount, count);
    if (count > 0) {
        glUniform3fv(uniforms.lightDirections, count, directions);
        glUniform3fv(uniforms.lightColors, count, colors);
    }
}

void SceneRenderer::setMaterialUniforms(ProgramUniforms& uniforms, const SceneMaterial& material) {
    // An empty optional equals no material, so after a reset the values are always sent. The
    // program must already be in use, as drawItem() sees to.
    if (uniforms.material == material) return;
    glUniform1i(uniforms.lightingModel, lightingModelCode(material.lightingModel));
    auto color = [this](
                     GLint location, const SceneColor& c) { glUniform4f(location, c.red, c.green, c.blue, c.alpha); };
    color(uniforms.diffuse, material.diffuse);
    color(uniforms.emission, material.emission);
    color(uniforms.specular, material.specular);
    glUniform1f(uniforms.shininess, material.shininess);
    glUniform1f(uniforms.metalness, material.metalness);
    glUniform1f(uniforms.roughness, material.roughness);
    glUniform1f(uniforms.alphaScale, material.transparency);
    uniforms.material = material;
}

// What unlit shading gives: the diffuse colour with the emission's glow, the
// alpha scaled by the transparency.
void SceneRenderer::setFlatColor(ProgramUniforms& uniforms, const SceneMaterial& material) {
    if (uniforms.material == material) return;
    const SceneColor& d = material.diffuse;
    const SceneColor& e = material.emission;
    // With diffuse red 0.2 and an emission of red 0.5 and alpha 0.4 the result is 0.2 + 0.5 * 0.4
    // = 0.4. Transparency multiplies the alpha: 1 leaves it as it is, 0 makes the item vanish.
    glUniform4f(uniforms.flatColor, d.red + e.red * e.alpha, d.green + e.green * e.alpha, d.blue + e.blue * e.alpha,
                d.alpha * material.transparency);
    uniforms.material = material;
}

void SceneRenderer::setPreviewUniforms(ProgramUniforms& uniforms, const SceneDrawList::Item& item,
                                       const SDFPreviewEntry& entry) {
    // Dereferenced without a test; drawItem() has turned away entries without a grid.
    const auto& grid = *entry.grid;
    // Takes world points back into the item's own space, so the item's transform must be
    // invertible.
    const Eigen::Matrix4f inverse = item.world.inverse();
    glUniformMatrix4fv(uniforms.inverseModel, 1, GL_FALSE, inverse.data());
    const Eigen::Vector3f half = item.geometry->dimensions() / 2;
    glUniform3fv(uniforms.halfSize, 1, half.data());
    glUniform1i(uniforms.previewKind, entry.kind == SDFPreviewEntry::Kind::extrusion ? 0 : 1);
    glUniformMatrix4fv(uniforms.worldToSketch, 1, GL_FALSE, entry.worldToSketch.data());
    glUniform1f(uniforms.bottomZ, entry.bottomZ);
    glUniform1f(uniforms.topZ, entry.topZ);
    glUniform3fv(uniforms.axisOrigin, 1, entry.axisOrigin.data());
    glUniform3fv(uniforms.axisDirection, 1, entry.axisDirection.data());
    glUniform3fv(uniforms.radialBase, 1, entry.radialBase.data());
    glUniform3fv(uniforms.tangentBase, 1, entry.tangentBase.data());
    glUniform1f(uniforms.startAngle, entry.startAngle);
    glUniform1f(uniforms.endAngle, entry.endAngle);
    // Allows for rounding in the angles: a sweep of 6.2831 counts as a full turn, since the limit
    // is 2 * pi - 0.0001, about 6.28309, while 6.28 does not.
    const bool full = entry.endAngle - entry.startAngle >= 2 * std::numbers::pi_v<float> - 1e-4f;
    glUniform1i(uniforms.fullRevolution, full ? 1 : 0);
    glUniform2f(uniforms.gridOrigin, grid.originX(), grid.originY());
    glUniform2f(uniforms.gridCount, static_cast<float>(grid.nx()), static_cast<float>(grid.ny()));
    glUniform1f(uniforms.cellSize, grid.cellSize());
    // Texture unit 0, the one drawList() makes active and drawItem() binds the profile to.
    glUniform1i(uniforms.profile, 0);
}

void SceneRenderer::useProgram(ProgramUniforms& uniforms) {
    if (boundProgram_ == &uniforms) return;
    glUseProgram(uniforms.program);
    boundProgram_ = &uniforms;
}

// Depth reading and writing as the material asks; blending only where the
// colour is translucent (an opaque colour blended is itself, and blending
// reads every covered pixel back).
void SceneRenderer::setDepthState(const SceneDrawList::Item& item) {
    const SceneMaterial& material = item.material;
    auto flag = [](bool on) { return on ? GLboolean(GL_TRUE) : GLboolean(GL_FALSE); };
    // In the order depth test, depth writing, blending; the indices below rely on it.
    const std::array<GLboolean, 3> wanted{flag(material.readsFromDepthBuffer), flag(material.writesToDepthBuffer),
                                          flag(item.pass != SceneDrawList::Pass::opaque)};
    if (depthState_ == wanted) return;
    auto enable = [this](GLenum capability, bool on) {
        if (on) {
            glEnable(capability);
        } else {
            glDisable(capability);
        }
    };
    // With nothing remembered all three are sent, later just those that differ: going from test
    // and write without blending to test and blending without writing changes the mask and the
    // blending and leaves the test alone.
    if (!depthState_ || (*depthState_)[0] != wanted[0]) enable(GL_DEPTH_TEST, wanted[0]);
    if (!depthState_ || (*depthState_)[1] != wanted[1]) glDepthMask(wanted[1]);
    if (!depthState_ || (*depthState_)[2] != wanted[2]) enable(GL_BLEND, wanted[2]);
    depthState_ = wanted;
}

// The face culled, or none.
void SceneRenderer::setCulling(std::optional<GLenum> face) {
    if (culling_ == face) return;
    if (face) {
        glEnable(GL_CULL_FACE);
        glCullFace(*face);
    } else {
        glDisable(GL_CULL_FACE);
    }
    culling_ = face;
}

// Puts the markers of the whole list into one buffer in list order, 3 corners of 6 floats each, 18
// floats a marker. drawList() counts through the markers in the same order, so both must recognise
// them by the same style.
void SceneRenderer::uploadMarkers(const SceneDrawList& list) {
    markerCorners_.clear();
    for (const auto& item : list.items) {
        if (item.style != SceneDrawList::Style::sphereMarker) continue;
        const Eigen::Vector4f sphere = SceneDrawList::markerSphere(item);
        for (const auto& corner : kMarkerCorners) {
            markerCorners_.insert(markerCorners_.end(), sphere.data(), sphere.data() + 4);
            markerCorners_.insert(markerCorners_.end(), corner.begin(), corner.end());
        }
    }
    // The buffer still holds exactly these corners, so the upload can be left out.
    if (markerCorners_ == uploadedMarkerCorners_) return;
    glBindBuffer(GL_ARRAY_BUFFER, markerBuffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(markerCorners_.size() * sizeof(float)), markerCorners_.data(),
                 GL_DYNAMIC_DRAW);
    uploadedMarkerCorners_ = markerCorners_;
}

void SceneRenderer::drawList(const SceneDrawList& list, const SDFPreviewRenderer* previews) {
    // Whoever else shares the context may have bound a program since.
    boundProgram_ = nullptr;
    frame_ = &list;
    // Covers the programs built so far, whether or not this frame draws with them.
    for (auto& uniforms : uniforms_) {
        if (uniforms) setFrameUniforms(*uniforms, list);
    }
    uploadMarkers(list);
    // Other users of the context may have changed this state as well, so what was remembered from
    // the last frame is forgotten and set afresh.
    depthState_.reset();
    culling_.reset();
    // Lets a later item at an equal depth draw over an earlier one, where the default GL_LESS
    // would reject it.
    glDepthFunc(GL_LEQUAL);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1);
    glActiveTexture(GL_TEXTURE0);
    std::size_t markers = 0;
    for (std::size_t i = 0; i < list.items.size();) {
        // A batch must be at least 1 long for the loop to advance. Outside markers only the item
        // at i is drawn, so there its length has to be exactly 1.
        const std::size_t count = list.batchLength(i);
        const auto& item = list.items[i];
        if (item.style == SceneDrawList::Style::sphereMarker) {
            drawMarkers(item, markers, count);
            // The index of the next marker in the shared buffer: after a batch of 3, a mesh and a
            // batch of 2, the second batch starts at marker 3.
            markers += count;
        } else {
            drawItem(item, previews);
        }
        i += count;
    }
    // The list belongs to the caller and may be gone after this call.
    frame_ = nullptr;
    glBindVertexArray(0);
    glDisable(GL_CULL_FACE);
    // An item that writes no depth may have been the last, and a mask left off would keep a later
    // glClear from the depth buffer.
    glDepthMask(GL_TRUE);
}

void SceneRenderer::drawMarkers(const SceneDrawList::Item& first, std::size_t firstMarker, std::size_t count) {
    ProgramUniforms* uniforms = programForFrame(marker);
    if (!uniforms) return;
    useProgram(*uniforms);
    // The first item's material and depth state serve the whole batch, so its markers must agree
    // in both.
    setFlatColor(*uniforms, first.material);
    setDepthState(first);
    setCulling(std::nullopt);
    glBindVertexArray(markerVertexArray_);
    // Positions count in corners, three a marker: 2 markers from marker 3 on are vertices 9 to 14.
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(firstMarker * kMarkerCorners.size()),
                 static_cast<GLsizei>(count * kMarkerCorners.size()));
}

void SceneRenderer::drawItem(const SceneDrawList::Item& item, const SDFPreviewRenderer* previews) {
    const SceneMaterial& material = item.material;
    std::shared_ptr<const SDFPreviewEntry> entry;
    if (item.style == SceneDrawList::Style::fieldPreview) {
        // No entry, or a profile without a grid: nothing to trace.
        entry = previews ? previews->entry(item.name) : nullptr;
        // With fewer than two samples along an axis there is no cell to interpolate in.
        if (!entry || !entry->grid || entry->grid->nx() < 2 || entry->grid->ny() < 2) return;
    }
    Mesh& mesh = upload(item.geometry);
    if (mesh.indexCount == 0) return;
    const bool unlit = item.style == SceneDrawList::Style::flat;
    // entry is set just for field previews and so decides before the material does. The flat style
    // wins over the material's lighting model.
    const Program program = entry                                                           ? preview
                            : unlit                                                         ? flat
                            : material.lightingModel == SceneLightingModel::physicallyBased ? physicallyBased
                                                                                            : blinn;
    ProgramUniforms* built = programForFrame(program, mesh.normalsNeverCancel);
    if (!built) return;
    ProgramUniforms& uniforms = *built;
    useProgram(uniforms);
    glUniformMatrix4fv(uniforms.model, 1, GL_FALSE, item.world.data());
    if (unlit) {
        setFlatColor(uniforms, material);
    } else {
        // The inverse transpose keeps normals perpendicular under uneven scaling. Stretching x by
        // 2 turns the surface direction (1, -1, 0) into (2, -1, 0); the normal (1, 1, 0) becomes
        // (0.5, 1, 0), and their product is still 0. The upper 3 by 3 part must be invertible.
        const Eigen::Matrix3f normalMatrix = item.world.block<3, 3>(0, 0).inverse().transpose();
        glUniformMatrix3fv(uniforms.normalMatrix, 1, GL_FALSE, normalMatrix.data());
        setMaterialUniforms(uniforms, material);
    }
    setDepthState(item);
    glBindVertexArray(mesh.vertexArray);
    if (entry) {
        setPreviewUniforms(uniforms, item, *entry);
        glBindTexture(GL_TEXTURE_2D, profileTexture(entry));
        // Each pixel of the box traced once, also from inside it.
        setCulling(GL_FRONT);
        glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
        return;
    }
    if (uniforms.hasNormals >= 0) glUniform1i(uniforms.hasNormals, mesh.hasNormals ? 1 : 0);
    if (mesh.isLines) {
        setCulling(std::nullopt);
        glDrawElements(GL_LINES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
        return;
    }
    // Draws the far layer first: with front faces culled the back faces go down, then the front
    // faces are blended over them by the last call below. In one pass the triangles would blend in
    // index order. Items outside the transparent pass do not blend, so a single draw is enough.
    const bool dualLayer = material.transparencyMode == SceneTransparencyMode::dualLayer &&
                           item.pass == SceneDrawList::Pass::transparent;
    if (dualLayer) {
        setCulling(GL_FRONT);
        glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
        setCulling(GL_BACK);
    } else {
        setCulling(item.cullsBackFaces ? std::optional<GLenum>(GL_BACK) : std::nullopt);
    }
    // Serves both the single draw and the second layer. The null pointer is an offset of 0 into
    // the element buffer the vertex array recorded.
    glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
}

}  // namespace brenmoor
