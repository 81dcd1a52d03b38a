#include "View3D/SceneView3D.hpp"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPalette>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <array>

#include "Bridge/ChangeBridge.hpp"
#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/Graph/ScenePicking.hpp"
#include "Scene3D/SceneCameraControl.hpp"
#include "Scene3D/SceneClickResolver.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Scene3D/SurfacePickCandidate.hpp"
#include "Utilities/MainQueue.hpp"
#include "View3D/SceneRenderer.hpp"
#include "View3D/SceneRendererWarmUp.hpp"
#include "View3D/ViewGestureDriver.hpp"

namespace brenmoor {

namespace {

// Whether the platform can put an OpenGL widget on screen at all. Qt shows
// one only where its platform integration composes the window through the
// graphics pipeline, a capability that only its private headers reach; the
// platforms it ships without it compose in memory and are named here. The
// offscreen one still makes OpenGL contexts while an X display is at hand,
// so a context alone does not tell: a view made there draws nothing, and Qt
// crashes at the window's first flush to the screen.
bool platformHostsOpenGLWidgets() {
    static constexpr std::array<const char*, 5> inMemoryPlatforms = {
        "offscreen", "minimal", "linuxfb", "vnc", "vkkhrdisplay"};
    const QString platform = QGuiApplication::platformName();
    return std::none_of(inMemoryPlatforms.begin(), inMemoryPlatforms.end(),
                        [&](const char* name) { return platform == QLatin1String(name); });
}

}  // namespace

QSurfaceFormat SceneView3D::surfaceFormat() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSamples(0);
    return format;
}

bool SceneView3D::isAvailable() {
    static const bool available = [] {
        if (!platformHostsOpenGLWidgets()) return false;
        if (const auto answer = SceneRendererWarmUp::availability()) return *answer;
        QOpenGLContext context;
        context.setFormat(surfaceFormat());
        if (!context.create() || context.format().version() < qMakePair(3, 3)) return false;
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        const bool current = context.makeCurrent(&surface);
        if (current) context.doneCurrent();
        return current;
    }();
    return available;
}

SceneView3D::SceneView3D(std::shared_ptr<SceneModel3D> model, QWidget* parent)
    : QOpenGLWidget(parent), model_(std::move(model)), renderer_(std::make_unique<SceneRenderer>()) {
    setObjectName("sceneView3D");
    setFormat(surfaceFormat());
    setMouseTracking(false);
    setFocusPolicy(Qt::ClickFocus);

    const QColor window = palette().color(QPalette::Window);
    model_->setWindowBackground(SceneColor{
        static_cast<float>(window.redF()), static_cast<float>(window.greenF()), static_cast<float>(window.blueF()), 1});
    clipDelegate_.setMeasure([weak = std::weak_ptr<SceneModel3D>(model_)]() -> std::optional<ContentSphere> {
        auto model = weak.lock();
        return model ? model->contentBoundingSphere() : std::nullopt;
    });
    clipDelegate_.setTopologyNode(model_->topologyNode());
    if (const auto sphere = model_->contentBoundingSphere()) clipDelegate_.setContentSphere(*sphere);

    gestures_ = new ViewGestureDriver([this](const auto& gesture) { handleGesture(gesture); }, this);
    auto* modelBridge = new ChangeBridge(model_, model_->didChange, this);
    connect(modelBridge, &ChangeBridge::changed, this, &SceneView3D::modelDidChange);
    auto* sceneBridge = new ChangeBridge(model_, model_->scene().didChange, this);
    connect(sceneBridge, &ChangeBridge::changed, this, &SceneView3D::sceneDidChange);

    frameRequest_.setSingleShot(true);
    connect(&frameRequest_, &QTimer::timeout, this, qOverload<>(&SceneView3D::update));
    resizeSettle_.setSingleShot(true);
    resizeSettle_.setInterval(resizeSettleMilliseconds);
    connect(&resizeSettle_, &QTimer::timeout, this, [this] {
        samples_ = restingSamples;
        update();
    });
}

SceneView3D::~SceneView3D() {
    releaseRenderer();
    // The base class ends the context after this part of the view is gone:
    // its notice must not call back into it.
    if (context()) disconnect(context(), &QOpenGLContext::aboutToBeDestroyed, this, nullptr);
}

void SceneView3D::releaseRenderer() {
    if (!renderer_ || !renderer_->isInitialized() || !context()) return;
    makeCurrent();
    renderer_->release();
    doneCurrent();
}

void SceneView3D::initializeGL() {
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &SceneView3D::releaseRenderer, Qt::UniqueConnection);
    renderer_->initialize();
}

void SceneView3D::paintGL() {
    if (unseenResize_) return;
    QElapsedTimer drawing;
    drawing.start();
    SceneNode& camera = *model_->cameraNode();
    // The clipping hook first: it fits the near and far planes to this frame.
    clipDelegate_.willRenderScene(camera);
    sceneRevisionAfterPaint_ = model_->scene().didChange.revision();
    const qreal ratio = devicePixelRatioF();
    renderer_->render(model_->scene(), camera, static_cast<int>(width() * ratio), static_cast<int>(height() * ratio),
                      samples_, defaultFramebufferObject(), &model_->previews());
    if (!frameHadItsBuffers()) noteUnavailable();
    ++frameCount_;
    lastFrameMilliseconds_ = drawing.elapsed();
    sinceFrame_.start();
}

bool SceneView3D::frameHadItsBuffers() {
    // Without a framebuffer of its own the widget has nothing to show.
    if (defaultFramebufferObject() == 0) return false;
    QOpenGLFunctions& gl = *context()->functions();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    bool complete = gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The errors recorded since the last frame, each once; a bounded loop,
    // as a lost context may answer an error for ever.
    for (int i = 0; i < 16; ++i) {
        const GLenum error = gl.glGetError();
        if (error == GL_NO_ERROR) break;
        if (error == GL_OUT_OF_MEMORY) complete = false;
    }
    return complete;
}

void SceneView3D::paintEvent(QPaintEvent* event) {
    QOpenGLWidget::paintEvent(event);
    // Qt paints a view without a context blank, and says so on the
    // terminal only.
    if (!isValid()) noteUnavailable();
}

void SceneView3D::noteUnavailable() {
    if (unavailable_) return;
    unavailable_ = true;
    // Not from inside a paint: whoever answers may take the view away.
    QMetaObject::invokeMethod(this, &SceneView3D::unavailable, Qt::QueuedConnection);
}

void SceneView3D::resizeGL(int, int) {
    // A burst of resizes draws without multisampling until it settles.
    samples_ = 0;
    resizeSettle_.start();
}

// Qt draws a frame at every resize, also at the one that lays the view out
// as its window is shown: nobody sees that frame, the window's first paint
// draws the view again, and on a software renderer each frame is slow.
void SceneView3D::resizeEvent(QResizeEvent* event) {
    const QWindow* handle = window()->windowHandle();
    unseenResize_ = handle && !handle->isExposed();
    QOpenGLWidget::resizeEvent(event);
    unseenResize_ = false;
    // A new size has new buffers, which Qt may fail to make without a frame
    // ever being drawn into them.
    if (isValid() && !unavailable_) {
        makeCurrent();
        if (!frameHadItsBuffers()) noteUnavailable();
        doneCurrent();
    }
}

void SceneView3D::modelDidChange() {
    if (const auto sphere = model_->contentBoundingSphere()) clipDelegate_.setContentSphere(*sphere);
    requestFrame();
}

void SceneView3D::sceneDidChange() {
    if (model_->scene().didChange.revision() == sceneRevisionAfterPaint_) return;
    requestFrame();
}

void SceneView3D::requestFrame() {
    if (frameRequest_.isActive()) return;
    // A slow frame (a software renderer drawing a large mesh) is followed by
    // as long without one, so the main thread keeps at least half its time
    // for the run: its last steps and the status that says it is done then
    // come before the next frame instead of each behind one. Even a change
    // long after the last frame waits a display refresh, which gathers the
    // changes of the turns that follow it.
    const qint64 gap = std::max<qint64>(minFrameMilliseconds, lastFrameMilliseconds_);
    const qint64 since = sinceFrame_.isValid() ? sinceFrame_.elapsed() : gap;
    frameRequest_.start(static_cast<int>(std::max<qint64>(coalesceMilliseconds, gap - since)));
}

void SceneView3D::mousePressEvent(QMouseEvent* event) { gestures_->press(*event); }
void SceneView3D::mouseDoubleClickEvent(QMouseEvent* event) { gestures_->press(*event); }
void SceneView3D::mouseMoveEvent(QMouseEvent* event) { gestures_->move(*event); }
void SceneView3D::mouseReleaseEvent(QMouseEvent* event) { gestures_->release(*event); }

void SceneView3D::wheelEvent(QWheelEvent* event) {
    const float notches = static_cast<float>(event->angleDelta().y()) / 120.0f;
    if (notches != 0) zoomBy(SceneCameraControl::notchFactor(notches));
    event->accept();
}

bool SceneView3D::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        const auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture && gesture->value() > -1) {
            zoomBy(static_cast<float>(1 / (1 + gesture->value())));
            return true;
        }
    }
    return QOpenGLWidget::event(event);
}

void SceneView3D::zoomBy(float factor) {
    const auto& sphere = clipDelegate_.contentSphere();
    SceneCameraControl::zoom(*model_->cameraNode(), sphere.center, sphere.radius, factor);
    update();
}

std::vector<SceneHit> SceneView3D::hitsAt(const Eigen::Vector2f& point) const {
    const Eigen::Vector2f size(static_cast<float>(width()), static_cast<float>(height()));
    const SceneRay ray = ScenePicking::rayThroughViewportPoint(*model_->cameraNode(), size, point);
    return ScenePicking::hitTest(*model_->scene().rootNode(), ray);
}

void SceneView3D::handleGesture(const ViewGestureRecognizer::Gesture& gesture) {
    using Kind = ViewGestureRecognizer::Gesture::Kind;
    const std::weak_ptr<SceneModel3D> weakModel = model_;
    switch (gesture.kind) {
        case Kind::singleClick: {
            auto target = SceneClickResolver::resolveSingleClick(hitsAt(gesture.position));
            const bool toggles = gesture.togglesSelection;
            MainQueue::post([weakModel, target = std::move(target), toggles] {
                if (auto model = weakModel.lock()) SceneClickResolver::applySingleClick(*model, target, toggles);
            });
            return;
        }
        case Kind::doubleClick: {
            const auto plane = SceneClickResolver::planeForDoubleClick(hitsAt(gesture.position));
            if (!plane || !onPlaneDoubleClick) return;
            MainQueue::post([callback = onPlaneDoubleClick, index = *plane] { callback(index); });
            return;
        }
        case Kind::longPress: {
            auto rayHits = SceneClickResolver::bodyRayHits(hitsAt(gesture.position));
            if (rayHits.empty()) {
                // Nothing to offer: the held button may still orbit or pan.
                gestures_->declineLongPress();
                return;
            }
            const QSizeF size(width(), height());
            // The location is bottom-left based, as the window expects.
            const QPointF location(gesture.position.x(), size.height() - gesture.position.y());
            MainQueue::post([weakModel, rayHits = std::move(rayHits), callback = onLongPress, location, size] {
                auto model = weakModel.lock();
                if (!model || !callback) return;
                auto candidates = model->surfacePickCandidates(rayHits);
                if (!candidates.empty()) callback(location, size, std::move(candidates));
            });
            return;
        }
        case Kind::dragBegan: return;
        case Kind::dragMoved: {
            const auto& sphere = clipDelegate_.contentSphere();
            SceneNode& camera = *model_->cameraNode();
            if (gesture.drag == ViewGestureRecognizer::DragKind::orbit) {
                SceneCameraControl::orbit(camera, sphere.center, gesture.position - gesture.previous);
            } else {
                const Eigen::Vector2f size(static_cast<float>(width()), static_cast<float>(height()));
                SceneCameraControl::pan(camera, sphere.center, size, gesture.previous, gesture.position);
            }
            update();
            return;
        }
        case Kind::dragEnded: return;
    }
}

}  // namespace brenmoor
