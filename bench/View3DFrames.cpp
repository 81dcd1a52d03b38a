// The 3D view's frames: the plate example's scene drawn by the view's
// renderer at 1400 × 900, orbiting 1° a frame, beside a plain draw of the
// same body triangles from one vertex buffer with one flat shader, in the
// same process, context and samples. Each benchmark draws one frame before
// the timed ones and reports its time as first_ms. Needs a display: run it
// under `xvfb-run -a -s "-screen 0 1600x1000x24"`.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "ExampleDesignRun.hpp"
#include "Scene3D/AdaptiveClipDelegate.hpp"
#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneCamera.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneCameraControl.hpp"
#include "Scene3D/SceneDrawList.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Utilities/MainQueue.hpp"
#include "View3D/SceneRenderer.hpp"

using namespace brenmoor;

namespace {

constexpr int frameWidth = 1400;
constexpr int frameHeight = 900;
constexpr int framesPerRun = 300;

// What every benchmark draws: the plate's scene, its camera and the context.
struct FrameBench {
    QOffscreenSurface surface;
    QOpenGLContext context;
    QOpenGLFunctions_3_3_Core* gl = nullptr;
    ExampleDesignRun run;
    std::shared_ptr<SceneModel3D> scene;
    std::unique_ptr<QOpenGLFramebufferObject> target;
    int bodyTriangles = 0;

    bool start() {
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        context.setFormat(format);
        if (!context.create()) return false;
        surface.setFormat(context.format());
        surface.create();
        if (!context.makeCurrent(&surface)) return false;
        gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(&context);
        if (!gl || !gl->initializeOpenGLFunctions()) return false;
        scene = std::make_shared<SceneModel3D>(run.design, run.sketchModel);
        run.attach(scene);
        if (!run.run("plate_with_holes.py", "part")) return false;
        bodyTriangles = static_cast<int>(run.design->bodies().findMesh("part")->triangleCount());
        target = std::make_unique<QOpenGLFramebufferObject>(
            frameWidth, frameHeight, QOpenGLFramebufferObject::CombinedDepthStencil);
        return true;
    }
    // The next frame's camera: 1° further round the content.
    void turnCamera() {
        SceneCameraControl::orbit(*scene->cameraNode(), scene->contentBoundingSphere()->center, {2, 0});
    }
};

FrameBench* frameBench = nullptr;

void reportFrames(benchmark::State& state, double firstFrameMilliseconds) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["triangles"] = frameBench->bodyTriangles;
    state.counters["first_ms"] = firstFrameMilliseconds;
}

// With BRENMOOR_FRAME_DIRECTORY set, the last frame is saved there as a PNG
// named after the benchmark and its arguments, to compare two builds' pixels.
void saveLastFrame(const QString& name) {
    const QString directory = qEnvironmentVariable("BRENMOOR_FRAME_DIRECTORY");
    if (!directory.isEmpty()) frameBench->target->toImage().save(directory + "/" + name + ".png");
}

// Draws one frame outside the timed ones and gives its time by the clock:
// the software rasterizer compiles each program and each drawing state's
// code the first time it is used, a one-time cost of up to a few hundred
// milliseconds that would otherwise be spread over the timed frames, more
// for the scene's several programs than for the plain draw's one.
template <typename Frame>
double firstFrame(Frame&& frame) {
    const auto start = std::chrono::steady_clock::now();
    frame();
    frameBench->gl->glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_SceneRenderer(benchmark::State& state) {
    FrameBench& bench = *frameBench;
    const int samples = static_cast<int>(state.range(0));
    // The second argument 1: the sketch planes and curves hidden, the bodies and topology left.
    bench.scene->visibility().setAllSketchesVisible(state.range(1) == 0);
    SceneRenderer renderer;
    if (!renderer.initialize()) {
        state.SkipWithError("no OpenGL 3.3 core");
        return;
    }
    AdaptiveClipDelegate clip;
    clip.setMeasure([&] { return bench.scene->contentBoundingSphere(); });
    clip.setTopologyNode(bench.scene->topologyNode());
    auto draw = [&] {
        clip.willRenderScene(*bench.scene->cameraNode());
        renderer.render(bench.scene->scene(), *bench.scene->cameraNode(), frameWidth, frameHeight, samples,
                        bench.target->handle(), &bench.scene->previews());
    };
    const double first = firstFrame(draw);
    for (auto _ : state) {
        bench.turnCamera();
        draw();
        bench.gl->glFinish();
    }
    saveLastFrame(QString("scene_%1_%2").arg(samples).arg(state.range(1)));
    renderer.release();
    bench.scene->visibility().setAllSketchesVisible(true);
    reportFrames(state, first);
}

// The body's triangles alone, one buffer, one flat shader, no sorting.
void BM_PlainVertexBuffer(benchmark::State& state) {
    FrameBench& bench = *frameBench;
    QOpenGLFunctions_3_3_Core& gl = *bench.gl;
    const int samples = static_cast<int>(state.range(0));
    const auto mesh = bench.run.design->bodies().findMesh("part");
    QOpenGLShaderProgram program;
    program.addShaderFromSourceCode(QOpenGLShader::Vertex,
                                    "#version 330 core\nlayout(location = 0) in vec3 p;\nuniform mat4 mvp;\n"
                                    "void main() { gl_Position = mvp * vec4(p, 1.0); }\n");
    program.addShaderFromSourceCode(
        QOpenGLShader::Fragment, "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(0.7, 0.72, 0.75, 1.0); }\n");
    program.link();
    GLuint vertexArray = 0, vertices = 0, indices = 0;
    gl.glGenVertexArrays(1, &vertexArray);
    gl.glBindVertexArray(vertexArray);
    gl.glGenBuffers(1, &vertices);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vertices);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->vertices.size() * sizeof(Eigen::Vector3f)),
                    mesh->vertices.data(), GL_STATIC_DRAW);
    gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Eigen::Vector3f), nullptr);
    gl.glEnableVertexAttribArray(0);
    gl.glGenBuffers(1, &indices);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh->indices.size() * sizeof(std::uint32_t)),
                    mesh->indices.data(), GL_STATIC_DRAW);
    std::unique_ptr<QOpenGLFramebufferObject> multisampled;
    if (samples > 0) {
        QOpenGLFramebufferObjectFormat format;
        format.setSamples(samples);
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        multisampled = std::make_unique<QOpenGLFramebufferObject>(frameWidth, frameHeight, format);
    }
    AdaptiveClipDelegate clip;
    clip.setMeasure([&] { return bench.scene->contentBoundingSphere(); });
    auto draw = [&] {
        SceneNode& camera = *bench.scene->cameraNode();
        clip.willRenderScene(camera);
        const Eigen::Matrix4f mvp =
            SceneDrawList::projectionMatrix(*camera.camera(), float(frameWidth) / float(frameHeight)) *
            camera.worldTransform().inverse();
        gl.glBindFramebuffer(GL_FRAMEBUFFER, multisampled ? multisampled->handle() : bench.target->handle());
        gl.glViewport(0, 0, frameWidth, frameHeight);
        gl.glClearColor(0.94f, 0.94f, 0.94f, 1);
        gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDisable(GL_BLEND);
        program.bind();
        gl.glUniformMatrix4fv(program.uniformLocation("mvp"), 1, GL_FALSE, mvp.data());
        gl.glBindVertexArray(vertexArray);
        gl.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh->indices.size()), GL_UNSIGNED_INT, nullptr);
        if (multisampled) {
            QOpenGLFramebufferObject::blitFramebuffer(bench.target.get(), multisampled.get());
        }
    };
    const double first = firstFrame(draw);
    for (auto _ : state) {
        bench.turnCamera();
        draw();
        gl.glFinish();
    }
    saveLastFrame(QString("plain_%1").arg(samples));
    gl.glDeleteBuffers(1, &vertices);
    gl.glDeleteBuffers(1, &indices);
    gl.glDeleteVertexArrays(1, &vertexArray);
    reportFrames(state, first);
}

// Both at 0 and 2 samples, alternating, 300 frames each run; the scene as
// it opens, then with its sketches hidden.
BENCHMARK(BM_SceneRenderer)->Args({0, 0})->Iterations(framesPerRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainVertexBuffer)->Arg(0)->Iterations(framesPerRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SceneRenderer)->Args({0, 1})->Iterations(framesPerRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SceneRenderer)->Args({2, 0})->Iterations(framesPerRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainVertexBuffer)->Arg(2)->Iterations(framesPerRun)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SceneRenderer)->Args({2, 1})->Iterations(framesPerRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The software rasterizer allocates and frees large blocks every frame:
    // with the allocator's adaptive thresholds, depending on what ran before,
    // a benchmark paged them in afresh every frame and ran up to ten times
    // slower. Fixed thresholds put every benchmark on the same footing.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    QApplication application(argc, argv);
    MainQueue::markCurrentThreadAsMain();
    FrameBench bench;
    if (!bench.start()) {
        std::fprintf(stderr, "bench_View3DFrames: no OpenGL 3.3 core context or the plate did not run\n");
        return 1;
    }
    frameBench = &bench;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    frameBench = nullptr;
    return 0;
}
