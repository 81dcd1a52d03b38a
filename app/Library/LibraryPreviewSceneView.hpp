#pragma once

#include <QOpenGLWidget>
#include <QPoint>
#include <cstdint>
#include <memory>

#include <Eigen/Core>

namespace brenmoor {

class LibraryPreviewController;
class SceneRenderer;

// The preview's own scene on screen, through the preview's camera: a drag
// orbits about the shown part's centre, the wheel zooms. The camera is the
// controller's, placed again by each new result.
class LibraryPreviewSceneView : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit LibraryPreviewSceneView(std::shared_ptr<LibraryPreviewController> controller, QWidget* parent = nullptr);
    ~LibraryPreviewSceneView() override;

    std::uint64_t frameCount() const { return frameCount_; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void releaseRenderer();
    // The centre and radius of the shown bodies.
    std::pair<Eigen::Vector3f, float> contentSphere() const;

    std::shared_ptr<LibraryPreviewController> controller_;
    std::unique_ptr<SceneRenderer> renderer_;
    QPoint lastDragPosition_;
    std::uint64_t frameCount_ = 0;
};

}  // namespace brenmoor
