#include "View3D/SceneRenderer.hpp"

#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SDFPreviewRenderer.hpp"
#include "Scene3D/SceneDrawList.hpp"
#include "Utilities/AppLogger.hpp"
#include "View3D/SceneShaders.hpp"

namespace brenmoor {

struct SceneRenderer::Mesh {
    GLuint vertexArray = 0;
    GLuint positions = 0;
    GLuint normals = 0;
    GLuint elements = 0;
    GLsizei indexCount = 0;
    bool isLines = false;
    bool hasNormals = false;
    // The geometries drawn from this upload; it goes with the last of them.
    std::vector<std::weak_ptr<const SceneGeometry>> users;
};

struct SceneRenderer::ProfileTexture {
    GLuint texture = 0;
    std::weak_ptr<const SDFPreviewEntry> entry;
};

namespace {

constexpr int kMaximumLights = 4;

void logRendererProblem(const std::string& message) { AppLogger::error(AppLogCategory::ui, message); }

std::unique_ptr<QOpenGLShaderProgram> buildSceneProgram(const char* vertex, const char* fragment) {
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, vertex) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment) || !program->link()) {
        logRendererProblem("The 3D view's shaders did not build: " + program->log().toStdString());
        return nullptr;
    }
    return program;
}

void setColorUniform(QOpenGLShaderProgram& program, const char* name, const SceneColor& color) {
    program.setUniformValue(name, color.red, color.green, color.blue, color.alpha);
}

void setVectorUniform(QOpenGLShaderProgram& program, const char* name, const Eigen::Vector3f& v) {
    program.setUniformValue(name, v.x(), v.y(), v.z());
}

// Eigen stores columns first, as OpenGL reads them.
void setMatrixUniform(QOpenGLFunctions_3_3_Core& gl, QOpenGLShaderProgram& program, const char* name,
                      const Eigen::Matrix4f& m) {
    gl.glUniformMatrix4fv(program.uniformLocation(name), 1, GL_FALSE, m.data());
}

int lightingModelCode(SceneLightingModel model) {
    switch (model) {
        case SceneLightingModel::constant: return 0;
        case SceneLightingModel::blinn: return 1;
        case SceneLightingModel::physicallyBased: return 2;
    }
    return 1;
}

// Frame-wide values both programs read.
void setFrameUniforms(QOpenGLFunctions_3_3_Core& gl, QOpenGLShaderProgram& program, const SceneDrawList& list) {
    program.bind();
    setMatrixUniform(gl, program, "viewProjection", list.projection * list.view);
    setVectorUniform(program, "ambient", list.ambient);
    setVectorUniform(program, "environment", list.environment);
    setVectorUniform(program, "eye", list.eye);
    setVectorUniform(program, "forward", list.forward);
    program.setUniformValue("orthographic", list.orthographic ? 1 : 0);
    const int count = std::min<int>(kMaximumLights, static_cast<int>(list.directionalLights.size()));
    program.setUniformValue("lightCount", count);
    for (int i = 0; i < count; ++i) {
        const auto& light = list.directionalLights[static_cast<std::size_t>(i)];
        const std::string index = "[" + std::to_string(i) + "]";
        setVectorUniform(program, ("lightDirections" + index).c_str(), light.direction);
        program.setUniformValue(("lightColors" + index).c_str(), light.color.red, light.color.green, light.color.blue);
    }
}

void setMaterialUniforms(QOpenGLShaderProgram& program, const SceneMaterial& material) {
    program.setUniformValue("lightingModel", lightingModelCode(material.lightingModel));
    setColorUniform(program, "diffuse", material.diffuse);
    setColorUniform(program, "emission", material.emission);
    setColorUniform(program, "specular", material.specular);
    program.setUniformValue("shininess", material.shininess);
    program.setUniformValue("metalness", material.metalness);
    program.setUniformValue("roughness", material.roughness);
    program.setUniformValue("alphaScale", material.transparency);
}

}  // namespace

SceneRenderer::SceneRenderer() = default;

SceneRenderer::~SceneRenderer() {
    // The context may be gone by now: its owner calls release() while it is current.
}

bool SceneRenderer::initialize() {
    if (initialized_) return true;
    if (!initializeOpenGLFunctions()) {
        logRendererProblem("The 3D view needs OpenGL 3.3 core, which this display does not offer.");
        return false;
    }
    surfaceProgram_ = buildSceneProgram(SceneShaders::surfaceVertex, SceneShaders::surfaceFragment);
    previewProgram_ = buildSceneProgram(SceneShaders::surfaceVertex, SceneShaders::previewFragment);
    initialized_ = surfaceProgram_ && previewProgram_;
    return initialized_;
}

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
    prepareTarget(0, 0, 0);
    surfaceProgram_.reset();
    previewProgram_.reset();
    initialized_ = false;
}

int SceneRenderer::maximumSamples() {
    if (maximumSamples_ < 0) {
        GLint samples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &samples);
        maximumSamples_ = std::max(0, static_cast<int>(samples));
    }
    return maximumSamples_;
}

SceneRenderer::Mesh& SceneRenderer::upload(const std::shared_ptr<const SceneGeometry>& geometry) {
    const MeshKey key{&geometry->vertices(), &geometry->normals(), &geometry->indices()};
    auto found = meshes_.find(key);
    if (found != meshes_.end()) {
        auto& users = found->second->users;
        const bool known = std::any_of(users.begin(), users.end(), [&](const auto& user) {
            return !user.owner_before(geometry) && !geometry.owner_before(user);
        });
        if (!known) users.push_back(geometry);
        return *found->second;
    }
    const DrawableGeometry drawable = DrawableGeometry::of(*geometry);
    auto mesh = std::make_unique<Mesh>();
    mesh->isLines = geometry->isLines();
    mesh->hasNormals = drawable.hasNormals;
    mesh->indexCount = static_cast<GLsizei>(drawable.indices.size());
    mesh->users.push_back(geometry);
    glGenVertexArrays(1, &mesh->vertexArray);
    glBindVertexArray(mesh->vertexArray);
    const auto vertexBytes = static_cast<GLsizeiptr>(drawable.vertexCount * sizeof(Eigen::Vector3f));
    glGenBuffers(1, &mesh->positions);
    glBindBuffer(GL_ARRAY_BUFFER, mesh->positions);
    glBufferData(GL_ARRAY_BUFFER, vertexBytes, geometry->vertices().data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Eigen::Vector3f), nullptr);
    glEnableVertexAttribArray(0);
    if (drawable.hasNormals) {
        glGenBuffers(1, &mesh->normals);
        glBindBuffer(GL_ARRAY_BUFFER, mesh->normals);
        glBufferData(GL_ARRAY_BUFFER, vertexBytes, geometry->normals().data(), GL_STATIC_DRAW);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Eigen::Vector3f), nullptr);
        glEnableVertexAttribArray(1);
    }
    glGenBuffers(1, &mesh->elements);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh->elements);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(drawable.indices.size() * sizeof(std::uint32_t)),
                 drawable.indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    return *meshes_.emplace(key, std::move(mesh)).first->second;
}

unsigned SceneRenderer::profileTexture(const std::shared_ptr<const SDFPreviewEntry>& entry) {
    auto found = textures_.find(entry.get());
    if (found != textures_.end() && !found->second->entry.expired()) return found->second->texture;
    const auto& grid = *entry->grid;
    auto texture = std::make_unique<ProfileTexture>();
    texture->entry = entry;
    glGenTextures(1, &texture->texture);
    glBindTexture(GL_TEXTURE_2D, texture->texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, grid.nx(), grid.ny(), 0, GL_RED, GL_FLOAT, grid.grid().data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const unsigned name = texture->texture;
    if (found != textures_.end()) {
        glDeleteTextures(1, &found->second->texture);
        found->second = std::move(texture);
    } else {
        textures_.emplace(entry.get(), std::move(texture));
    }
    return name;
}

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

void SceneRenderer::prepareTarget(int width, int height, int samples) {
    if (width == targetWidth_ && height == targetHeight_ && samples == targetSamples_) return;
    if (framebuffer_) {
        glDeleteFramebuffers(1, &framebuffer_);
        GLuint buffers[] = {colorBuffer_, depthBuffer_};
        glDeleteRenderbuffers(2, buffers);
        framebuffer_ = colorBuffer_ = depthBuffer_ = 0;
    }
    targetWidth_ = width;
    targetHeight_ = height;
    targetSamples_ = samples;
    if (samples <= 0 || width <= 0 || height <= 0) return;
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glGenRenderbuffers(1, &colorBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, colorBuffer_);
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
    dropUnused();
    const SceneDrawList list =
        SceneDrawList::build(scene, cameraNode, {static_cast<float>(width), static_cast<float>(height)});
    samples = std::clamp(samples, 0, maximumSamples());
    prepareTarget(width, height, samples);
    const GLuint drawTarget = framebuffer_ ? framebuffer_ : targetFramebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, drawTarget);
    glViewport(0, 0, width, height);
    glDepthMask(GL_TRUE);
    glClearColor(list.background.red, list.background.green, list.background.blue, list.background.alpha);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawList(list, previews);
    if (framebuffer_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFramebuffer);
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
    }
}

void SceneRenderer::drawList(const SceneDrawList& list, const SDFPreviewRenderer* previews) {
    setFrameUniforms(*this, *previewProgram_, list);
    setFrameUniforms(*this, *surfaceProgram_, list);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1);
    QOpenGLShaderProgram* bound = surfaceProgram_.get();
    for (const auto& item : list.items) {
        const SceneMaterial& material = item.material;
        std::shared_ptr<const SDFPreviewEntry> entry;
        if (material.usesFieldPreviewProgram) {
            // No entry, or a profile without a grid: nothing to trace.
            entry = previews ? previews->entry(item.name) : nullptr;
            if (!entry || !entry->grid || entry->grid->nx() < 2 || entry->grid->ny() < 2) continue;
        }
        Mesh& mesh = upload(item.geometry);
        if (mesh.indexCount == 0) continue;
        QOpenGLShaderProgram& program = entry ? *previewProgram_ : *surfaceProgram_;
        if (&program != bound) {
            program.bind();
            bound = &program;
        }
        setMatrixUniform(*this, program, "model", item.world);
        const Eigen::Matrix3f normalMatrix = item.world.block<3, 3>(0, 0).inverse().transpose();
        glUniformMatrix3fv(program.uniformLocation("normalMatrix"), 1, GL_FALSE, normalMatrix.data());
        setMaterialUniforms(program, material);
        if (material.readsFromDepthBuffer) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
        } else {
            glDisable(GL_DEPTH_TEST);
        }
        glDepthMask(material.writesToDepthBuffer ? GL_TRUE : GL_FALSE);
        glBindVertexArray(mesh.vertexArray);
        if (entry) {
            const auto& grid = *entry->grid;
            setMatrixUniform(*this, program, "inverseModel", item.world.inverse());
            setVectorUniform(program, "halfSize", item.geometry->dimensions() / 2);
            program.setUniformValue("previewKind", entry->kind == SDFPreviewEntry::Kind::extrusion ? 0 : 1);
            setMatrixUniform(*this, program, "worldToSketch", entry->worldToSketch);
            program.setUniformValue("bottomZ", entry->bottomZ);
            program.setUniformValue("topZ", entry->topZ);
            setVectorUniform(program, "axisOrigin", entry->axisOrigin);
            setVectorUniform(program, "axisDirection", entry->axisDirection);
            setVectorUniform(program, "radialBase", entry->radialBase);
            setVectorUniform(program, "tangentBase", entry->tangentBase);
            program.setUniformValue("startAngle", entry->startAngle);
            program.setUniformValue("endAngle", entry->endAngle);
            const bool full = entry->endAngle - entry->startAngle >= 2 * std::numbers::pi_v<float> - 1e-4f;
            program.setUniformValue("fullRevolution", full ? 1 : 0);
            program.setUniformValue("gridOrigin", grid.originX(), grid.originY());
            program.setUniformValue("gridCount", static_cast<float>(grid.nx()), static_cast<float>(grid.ny()));
            program.setUniformValue("cellSize", grid.cellSize());
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, profileTexture(entry));
            program.setUniformValue("profile", 0);
            // Each pixel of the box traced once, also from inside it.
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
            continue;
        }
        program.setUniformValue("hasNormals", mesh.hasNormals ? 1 : 0);
        if (mesh.isLines) {
            glDisable(GL_CULL_FACE);
            glDrawElements(GL_LINES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
            continue;
        }
        const bool dualLayer = material.transparencyMode == SceneTransparencyMode::dualLayer &&
                               item.pass == SceneDrawList::Pass::transparent;
        if (dualLayer) {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
            glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
            glCullFace(GL_BACK);
        } else if (material.isDoubleSided) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
        }
        glDrawElements(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_INT, nullptr);
    }
    glBindVertexArray(0);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_TRUE);
}

}  // namespace brenmoor
