#pragma once

#include <QElapsedTimer>
#include <QOpenGLWidget>
#include <QPointF>
#include <QSizeF>
#include <QSurfaceFormat>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Scene3D/AdaptiveClipDelegate.hpp"
#include "Scene3D/ViewGestureRecognizer.hpp"

namespace brenmoor {

class SceneModel3D;
class SceneRenderer;
class ViewGestureDriver;
struct SceneHit;
struct SurfacePickCandidate;

// The document's 3D scene on screen: draws the scene model's graph through
// its camera node, fits the clipping planes before each frame, turns the
// mouse into orbit, pan and zoom of that camera, and clicks, double clicks
// and long presses into selections and the two callbacks. Model changes go
// through the main queue.
class SceneView3D : public QOpenGLWidget {
    Q_OBJECT
public:
    // While the view is resized it draws without multisampling; this long
    // after the last resize the resting samples come back.
    static constexpr int resizeSettleMilliseconds = 200;
    static constexpr int restingSamples = 2;
    // Changes of the model and the scene are drawn at most once in this gap
    // (or the last frame's own time, when longer): a run changes them many
    // times a second, and each frame recomposes the whole window.
    static constexpr int minFrameMilliseconds = 33;
    static constexpr int coalesceMilliseconds = 16;

    // Whether the platform can show an OpenGL widget and this display gives
    // an OpenGL 3.3 core context (asked once, or answered by the renderer's
    // warm-up thread where that asks).
    static bool isAvailable();
    // What stands in place of a view where it is not available.
    static constexpr const char* unavailableNotice = "The 3D view needs OpenGL 3.3, which this display does not offer.";
    // The context every scene view asks for: 3.3 core with depth and
    // stencil; multisampling is the renderer's own, so it can change later.
    static QSurfaceFormat surfaceFormat();

    explicit SceneView3D(std::shared_ptr<SceneModel3D> model, QWidget* parent = nullptr);
    ~SceneView3D() override;

    // A double click on a sketch plane: its index.
    std::function<void(std::int64_t planeIndex)> onPlaneDoubleClick;
    // A long press on bodies: the press location (origin bottom left, y up),
    // the view's size and the choices it offers.
    std::function<void(QPointF location, QSizeF viewSize, std::vector<SurfacePickCandidate> candidates)> onLongPress;

    SceneModel3D& model() const { return *model_; }
    // The samples the next frame asks for.
    int samples() const { return samples_; }
    // Frames drawn so far.
    std::uint64_t frameCount() const { return frameCount_; }
    // Whether the view found it cannot draw (see `unavailable`).
    bool isUnavailable() const { return unavailable_; }

signals:
    // Sent once, on a later turn, when the view cannot draw: its context
    // could not be made, or the memory for its buffers could not be had
    // (a limit on the address space, or more pixels than the driver takes).
    void unavailable();

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int width, int height) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    void modelDidChange();
    void sceneDidChange();
    // One frame for the changes so far, at the pace above.
    void requestFrame();
    void handleGesture(const ViewGestureRecognizer::Gesture& gesture);
    std::vector<SceneHit> hitsAt(const Eigen::Vector2f& point) const;
    void zoomBy(float factor);
    void releaseRenderer();
    // After a frame: whether its framebuffer was complete and no allocation
    // ran out of memory.
    bool frameHadItsBuffers();
    void noteUnavailable();

    std::shared_ptr<SceneModel3D> model_;
    std::unique_ptr<SceneRenderer> renderer_;
    AdaptiveClipDelegate clipDelegate_;
    ViewGestureDriver* gestures_ = nullptr;
    QTimer resizeSettle_;
    QTimer frameRequest_;
    // Since the last frame ended, and how long it took to draw.
    QElapsedTimer sinceFrame_;
    qint64 lastFrameMilliseconds_ = 0;
    int samples_ = restingSamples;
    std::uint64_t frameCount_ = 0;
    // Set while a resize arrives before the window is on screen.
    bool unseenResize_ = false;
    bool unavailable_ = false;
    // The scene's change count after the last frame's clipping hook: the
    // hook's own camera change must not ask for another frame.
    std::uint64_t sceneRevisionAfterPaint_ = 0;
};

}  // namespace brenmoor
