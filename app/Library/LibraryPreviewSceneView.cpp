/*
 * Draws the controller's scene in an OpenGL widget and turns drags and wheel turns into moves of
 * the controller's camera. Input and scene changes just request an update; the drawing itself
 * happens in paintGL(). The scene and camera belong to the controller, while the renderer belongs
 * to this view and must release its resources while the context still exists.
 */
#include "Library/LibraryPreviewSceneView.hpp"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPalette>
#include <QSurfaceFormat>
#include <QWheelEvent>

#include "Bridge/ChangeBridge.hpp"
#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneCameraControl.hpp"
#include "View3D/SceneRenderer.hpp"
#include "View3D/SceneView3D.hpp"
#include "Window/LibraryPreviewController.hpp"

namespace brenmoor {

namespace {

constexpr int previewSamples = 2;

}  // namespace

LibraryPreviewSceneView::LibraryPreviewSceneView(std::shared_ptr<LibraryPreviewController> controller, QWidget* parent)
    : QOpenGLWidget(parent), controller_(std::move(controller)), renderer_(std::make_unique<SceneRenderer>()) {
    setObjectName("libraryPreviewScene");
    // The format has to be set before the widget creates its context, so it belongs in the
    // constructor.
    setFormat(SceneView3D::surfaceFormat());
    setFocusPolicy(Qt::ClickFocus);
    const QColor window = palette().color(QPalette::Window);
    controller_->scene().setBackground(SceneColor{
        static_cast<float>(window.redF()), static_cast<float>(window.greenF()), static_cast<float>(window.blueF()), 1});
    auto* bridge = new ChangeBridge(controller_, controller_->scene().didChange, this);
    connect(bridge, &ChangeBridge::changed, this, qOverload<>(&QWidget::update));
}

LibraryPreviewSceneView::~LibraryPreviewSceneView() {
    releaseRenderer();
    // The base class ends the context after this part of the view is gone:
    // its notice must not call back into it.
    if (context()) disconnect(context(), &QOpenGLContext::aboutToBeDestroyed, this, nullptr);
}

void LibraryPreviewSceneView::releaseRenderer() {
    // A view that was never shown has no context and no initialised renderer, so there is nothing
    // to release.
    if (!renderer_ || !renderer_->isInitialized() || !context()) return;
    makeCurrent();
    renderer_->release();
    doneCurrent();
}

void LibraryPreviewSceneView::initializeGL() {
    // Qt can call initializeGL() again with a new context, for instance after a move to another
    // window, so the connection is made here per context.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &LibraryPreviewSceneView::releaseRenderer,
            Qt::UniqueConnection);
    renderer_->initialize();
}

void LibraryPreviewSceneView::paintGL() {
    if (!renderer_->isInitialized()) return;
    const qreal ratio = devicePixelRatioF();
    // The framebuffer counts device pixels: a width of 300 at a ratio of 1.5 renders 450.
    // QOpenGLWidget draws into its own framebuffer, hence defaultFramebufferObject() instead of 0.
    renderer_->render(controller_->scene(), *controller_->cameraNode(), static_cast<int>(width() * ratio),
                      static_cast<int>(height() * ratio), previewSamples, defaultFramebufferObject(), nullptr);
    ++frameCount_;
}

std::pair<Eigen::Vector3f, float> LibraryPreviewSceneView::contentSphere() const {
    const auto box = controller_->bodiesBounds();
    if (!box) return {Eigen::Vector3f::Zero(), 1.0f};
    // Half the box diagonal: a box of 6 by 8 by 0 has a diagonal of 10 and a radius of 5. The
    // lower bound keeps a single point from giving radius 0.
    return {box->center(), std::max(box->diagonal().norm() / 2, 0.001f)};
}

// Without this start point the first move would jump by the distance from the previous drag's end.
void LibraryPreviewSceneView::mousePressEvent(QMouseEvent* event) { lastDragPosition_ = event->position().toPoint(); }

void LibraryPreviewSceneView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const QPoint delta = position - lastDragPosition_;
    lastDragPosition_ = position;
    SceneCameraControl::orbit(*controller_->cameraNode(), contentSphere().first,
                              Eigen::Vector2f(static_cast<float>(delta.x()), static_cast<float>(delta.y())));
    update();
}

void LibraryPreviewSceneView::wheelEvent(QWheelEvent* event) {
    // One wheel notch is 120 units; finer devices send fractions, so 30 gives 0.25.
    const float notches = static_cast<float>(event->angleDelta().y()) / 120.0f;
    if (notches != 0) {
        const auto [centre, radius] = contentSphere();
        SceneCameraControl::zoom(*controller_->cameraNode(), centre, radius, SceneCameraControl::notchFactor(notches));
        update();
    }
    event->accept();
}

}  // namespace brenmoor
