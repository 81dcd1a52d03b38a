#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <cmath>
#include <memory>

#include "ExampleDesignRun.hpp"
#include "Scene3D/Graph/SceneCamera.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneDrawList.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Utilities/MainQueue.hpp"
#include "View3D/SceneView3D.hpp"

using namespace brenmoor;

namespace {

// Serves core's main queue and Qt's events for a while.
void settleDisplay(int milliseconds = 50) {
    QElapsedTimer clock;
    clock.start();
    do {
        MainQueue::drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (clock.elapsed() < milliseconds);
}

// An example's scene in a 800 × 600 view on screen.
class ExampleViewTest : public ::testing::Test {
protected:
    void open(const std::string& example, const std::string& meshedBody) {
        scene_ = std::make_shared<SceneModel3D>(run_.design, run_.sketchModel);
        run_.attach(scene_);
        ASSERT_TRUE(run_.run(example, meshedBody));
        view_ = std::make_unique<SceneView3D>(scene_);
        view_->resize(800, 600);
        view_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        settleDisplay(300);
    }

    // Where a world point shows in the view, in pixels from the top left.
    QPoint pixelOf(const Eigen::Vector3f& world) const {
        const SceneNode& camera = *scene_->cameraNode();
        const Eigen::Matrix4f projection =
            SceneDrawList::projectionMatrix(*camera.camera(), float(view_->width()) / float(view_->height()));
        const Eigen::Vector4f clip = projection * camera.worldTransform().inverse() * world.homogeneous();
        const float x = (clip.x() / clip.w() + 1) / 2 * float(view_->width());
        const float y = (1 - clip.y() / clip.w()) / 2 * float(view_->height());
        return {int(std::lround(x)), int(std::lround(y))};
    }
    QColor colorAt(const Eigen::Vector3f& world) {
        settleDisplay();
        const QImage image = view_->grabFramebuffer();
        if (qEnvironmentVariableIsSet("SHOT68")) image.save(qEnvironmentVariable("SHOT68"));
        return image.pixelColor(pixelOf(world) * image.devicePixelRatio());
    }
    QColor background() const { return view_->palette().color(QPalette::Window); }

    ExampleDesignRun run_;
    std::shared_ptr<SceneModel3D> scene_;
    std::unique_ptr<SceneView3D> view_;
};

bool isGrey(const QColor& color) {
    const int high = std::max({color.red(), color.green(), color.blue()});
    const int low = std::min({color.red(), color.green(), color.blue()});
    return high - low <= 12;
}

int colorDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

}  // namespace

TEST_F(ExampleViewTest, ThePlateIsShadedGreyWithZUpAndThePlanesTintTheView) {
    open("plate_with_holes.py", "part");
    scene_->setAllSketchesVisible(false);
    const QColor blockTop = colorAt({50, 30, 8});
    EXPECT_TRUE(isGrey(blockTop)) << blockTop.name().toStdString();
    EXPECT_GT(colorDistance(blockTop, background()), 30) << blockTop.name().toStdString();

    // The blue axis runs up the screen from the origin.
    const QColor zAxis = colorAt({0, 0, 90});
    EXPECT_GT(zAxis.blue(), zAxis.red() + 60) << zAxis.name().toStdString();
    EXPECT_LT(pixelOf({0, 0, 90}).y(), pixelOf({0, 0, 0}).y());

    // Beside the plate, over the XY plane's square: the plane's tint or nothing.
    const Eigen::Vector3f besidePlate(-30, 70, 0);
    const QColor bare = colorAt(besidePlate);
    scene_->setAllSketchesVisible(true);
    const QColor tinted = colorAt(besidePlate);
    EXPECT_GT(colorDistance(bare, tinted), 6) << bare.name().toStdString() << " " << tinted.name().toStdString();
}
