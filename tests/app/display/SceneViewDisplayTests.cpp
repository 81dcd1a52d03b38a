#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QTest>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <vector>

#include "DisplayColours.hpp"
#include "DisplayWindowSteps.hpp"
#include "ExampleDesignRun.hpp"
#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneCamera.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneLight.hpp"
#include "Scene3D/Graph/SceneMaterial.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/Graph/ScenePicking.hpp"
#include "Scene3D/SceneDrawList.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Scene3D/SurfacePickCandidate.hpp"
#include "ScreenShots.hpp"
#include "Utilities/MainQueue.hpp"
#include "View3D/SceneRenderer.hpp"
#include "View3D/SceneView3D.hpp"
#include "View3D/SceneViewArea.hpp"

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

// Serves both queues until the condition holds; a loaded machine runs timers
// and software drawing late, hence a bound far beyond the second they take.
bool settleDisplayUntil(const std::function<bool()>& done, int milliseconds = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        settleDisplay(20);
    }
    return true;
}

using displaytest::isGrey;

int colorDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

std::string describe(const QColor& color) { return color.name().toStdString(); }

// A view of 800 × 600 on screen over a scene, with what a person does to it.
class SceneViewDriver {
public:
    explicit SceneViewDriver(std::shared_ptr<SceneModel3D> scene) : scene_(std::move(scene)) {
        view_ = std::make_unique<SceneView3D>(scene_);
        view_->resize(800, 600);
        view_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get(), 30000));
        settleDisplay(300);
    }

    SceneView3D& view() { return *view_; }
    SceneNode& camera() { return *scene_->cameraNode(); }
    Eigen::Vector3f pivot() const { return scene_->contentBoundingSphere()->center; }

    // Where a world point shows, in pixels from the top left.
    QPoint pixelOf(const Eigen::Vector3f& world) {
        return displaytest::pixelOfWorldPoint(*scene_, view_->size(), world);
    }
    QColor colorAt(const Eigen::Vector3f& world) {
        settleDisplay();
        const QImage image = view_->grabFramebuffer();
        // Each frame checked, numbered, for a person to look at.
        static int shot = 0;
        if (qEnvironmentVariableIsSet("BRENMOOR_VIEW_SCREENSHOTS"))
            image.save(QString("%1/view-%2.png").arg(qEnvironmentVariable("BRENMOOR_VIEW_SCREENSHOTS")).arg(++shot));
        return image.pixelColor(pixelOf(world) * image.devicePixelRatio());
    }
    QColor background() const { return view_->palette().color(QPalette::Window); }

    void drag(Qt::MouseButton button, QPoint from, QPoint to) {
        QTest::mousePress(view_.get(), button, {}, from);
        for (int step = 1; step <= 10; ++step) QTest::mouseMove(view_.get(), from + (to - from) * step / 10);
        QTest::mouseRelease(view_.get(), button, {}, to);
        settleDisplay();
    }
    void wheelNotch() {
        const QPointF centre(400, 300);
        QWheelEvent wheel(
            centre, view_->mapToGlobal(centre), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view_.get(), &wheel);
        settleDisplay();
    }
    // A click fires once the double click had its time: callers wait for what it does.
    void click(const Eigen::Vector3f& world, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(view_.get(), Qt::LeftButton, modifiers, pixelOf(world));
    }

private:
    std::shared_ptr<SceneModel3D> scene_;
    std::unique_ptr<SceneView3D> view_;
};

// The plate example run once for the suite; each test has a view of its own.
class PlateViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        run_ = new ExampleDesignRun();
        scene_ = new std::shared_ptr<SceneModel3D>(std::make_shared<SceneModel3D>(run_->design, run_->sketchModel));
        run_->attach(*scene_);
        ranToEnd_ = run_->run("plate_with_holes.py", "part");
        const SceneNode& camera = *(*scene_)->cameraNode();
        cameraTransform_ = camera.transform();
        camera_ = camera.camera();
    }
    static void TearDownTestSuite() {
        delete scene_;
        delete run_;
    }
    void SetUp() override {
        ASSERT_TRUE(ranToEnd_);
        // Every test starts from the example's view, whatever the one before turned.
        scene().cameraNode()->setTransform(cameraTransform_);
        scene().cameraNode()->setCamera(camera_);
        scene().visibility().setAllSketchesVisible(false);
        driver_ = std::make_unique<SceneViewDriver>(*scene_);
    }
    void TearDown() override {
        driver_.reset();
        settleDisplay();
    }
    SceneModel3D& scene() { return **scene_; }
    SceneViewDriver& driver() { return *driver_; }

    static inline ExampleDesignRun* run_ = nullptr;
    static inline std::shared_ptr<SceneModel3D>* scene_ = nullptr;
    static inline bool ranToEnd_ = false;
    static inline Eigen::Matrix4f cameraTransform_ = Eigen::Matrix4f::Identity();
    static inline std::optional<SceneCamera> camera_;
    std::unique_ptr<SceneViewDriver> driver_;
};

float azimuthDegrees(const Eigen::Vector3f& offset) {
    return std::atan2(offset.y(), offset.x()) * 180 / std::numbers::pi_v<float>;
}

}  // namespace

TEST_F(PlateViewTest, ThePlateIsShadedGreyWithZUpAndThePlanesTintTheView) {
    const QColor blockTop = driver().colorAt({50, 30, 8});
    EXPECT_TRUE(isGrey(blockTop)) << describe(blockTop);
    EXPECT_GT(colorDistance(blockTop, driver().background()), 30) << describe(blockTop);

    // The blue axis runs up the screen from the origin.
    const QColor zAxis = driver().colorAt({0, 0, 90});
    EXPECT_GT(zAxis.blue(), zAxis.red() + 60) << describe(zAxis);
    EXPECT_LT(driver().pixelOf({0, 0, 90}).y(), driver().pixelOf({0, 0, 0}).y());

    // Beside the plate, over the XY plane's square.
    const Eigen::Vector3f besidePlate(-30, 70, 0);
    const QColor bare = driver().colorAt(besidePlate);
    scene().visibility().setAllSketchesVisible(true);
    const QColor tinted = driver().colorAt(besidePlate);
    EXPECT_GT(colorDistance(bare, tinted), 6) << describe(bare) << " " << describe(tinted);
}

TEST_F(PlateViewTest, DragsOrbitAndPanAndTheWheelZoomsInBothProjections) {
    SceneNode& camera = driver().camera();
    const Eigen::Vector3f pivot = driver().pivot();
    const Eigen::Vector3f before = camera.worldPosition() - pivot;
    driver().drag(Qt::LeftButton, {300, 300}, {400, 300});
    const Eigen::Vector3f after = camera.worldPosition() - pivot;
    float turned = azimuthDegrees(after) - azimuthDegrees(before);
    if (turned < -180) turned += 360;
    EXPECT_NEAR(turned, 50, 0.5f);
    EXPECT_NEAR(after.norm(), before.norm(), 1e-3f * before.norm());
    // Still upright: the camera's x axis level, its y axis up.
    const Eigen::Matrix4f world = camera.worldTransform();
    EXPECT_NEAR(world(2, 0), 0, 1e-4f);
    EXPECT_GT(world(2, 1), 0);

    // A notch: 0.9 of the distance to the pivot plane.
    const Eigen::Vector3f forward = (world.block<3, 3>(0, 0) * -Eigen::Vector3f::UnitZ()).normalized();
    const float distance = (pivot - camera.worldPosition()).dot(forward);
    driver().wheelNotch();
    EXPECT_NEAR((pivot - camera.worldPosition()).dot(forward), 0.9f * distance, 1e-3f * distance);

    // The grabbed point of the pivot plane stays under the pointer.
    const QPoint from(350, 280), to(470, 220);
    const SceneRay ray = ScenePicking::rayThroughViewportPoint(camera, {800, 600}, {float(from.x()), float(from.y())});
    const float t = (pivot - ray.origin).dot(forward) / ray.direction.dot(forward);
    const Eigen::Vector3f grabbed = ray.origin + t * ray.direction;
    driver().drag(Qt::RightButton, from, to);
    const QPoint landed = driver().pixelOf(grabbed);
    EXPECT_LE((landed - to).manhattanLength(), 1) << landed.x() << "," << landed.y();

    // Orthographic: half the camera's distance from the origin, a notch 0.9 of it.
    const float fromOrigin = camera.position().norm();
    scene().projection().setUsesOrthographicProjection(true);
    ASSERT_TRUE(camera.camera()->usesOrthographicProjection);
    EXPECT_NEAR(camera.camera()->orthographicScale, 0.5 * fromOrigin, 1e-3 * fromOrigin);
    const double scale = camera.camera()->orthographicScale;
    driver().wheelNotch();
    EXPECT_NEAR(camera.camera()->orthographicScale, 0.9 * scale, 1e-4 * scale);
    scene().projection().setUsesOrthographicProjection(false);
}

TEST_F(PlateViewTest, ClicksSelectAndALongPressOffersTheBodyAndItsFace) {
    const Eigen::Vector3f blockTop(50, 30, 8);
    driver().click(blockTop);
    EXPECT_TRUE(settleDisplayUntil([&] { return scene().selectedBodyNames() == std::vector<std::string>{"part"}; }));
    const QColor selected = driver().colorAt(blockTop);
    EXPECT_GT(selected.blue(), selected.red() + 60) << describe(selected);
    driver().click(blockTop, Qt::ControlModifier);
    EXPECT_TRUE(settleDisplayUntil([&] { return scene().selectedBodyNames().empty(); }));
    EXPECT_TRUE(isGrey(driver().colorAt(blockTop)));

    std::vector<SurfacePickCandidate> offered;
    QPointF location;
    driver().view().onLongPress = [&](QPointF at, QSizeF, std::vector<SurfacePickCandidate> candidates) {
        location = at;
        offered = std::move(candidates);
    };
    const Eigen::Vector3f plateTop(10, 25, 5);
    const QPoint pressed = driver().pixelOf(plateTop);
    // The offer comes while the button is held.
    QTest::mousePress(&driver().view(), Qt::LeftButton, {}, pressed);
    EXPECT_TRUE(settleDisplayUntil([&] { return !offered.empty(); }));
    QTest::mouseRelease(&driver().view(), Qt::LeftButton, {}, pressed);
    settleDisplay();
    std::vector<std::pair<std::string, std::string>> titles;
    for (const auto& candidate : offered) titles.emplace_back(candidate.title, candidate.subtitle.value_or(""));
    EXPECT_EQ(titles, (std::vector<std::pair<std::string, std::string>>{
                          {"part", "Select body"}, {"part · top face", "New sketch plane"}}));
    // Bottom-left based; a long press selects nothing.
    EXPECT_EQ(location, QPointF(pressed.x(), 600 - pressed.y()));
    EXPECT_TRUE(scene().selectedBodyNames().empty());
    ASSERT_EQ(offered.size(), 2u);

    // Hovering the face tints it yellow.
    scene().setSurfaceHoverHighlight(&offered[1]);
    const QColor hovered = driver().colorAt(plateTop);
    EXPECT_GT(std::min(hovered.red(), hovered.green()), hovered.blue() + 40) << describe(hovered);
    scene().setSurfaceHoverHighlight(nullptr);
}

// As the example first opens, its sketch planes shown: a click on the part
// picks the part in front of the planes' areas and tints it; a press held
// on empty space past the long press still orbits once it moves.
TEST_F(PlateViewTest, WithThePlanesShownAClickPicksThePartAndAHeldPressOnNothingOrbits) {
    scene().visibility().setAllSketchesVisible(true);
    const Eigen::Vector3f blockTop(50, 30, 8);
    driver().click(blockTop);
    EXPECT_TRUE(settleDisplayUntil([&] { return scene().selectedBodyNames() == std::vector<std::string>{"part"}; }));
    EXPECT_TRUE(scene().selectedAreaIDs().empty());
    const QColor selected = driver().colorAt(blockTop);
    EXPECT_GT(selected.blue(), selected.red() + 40) << describe(selected);
    saveScreenShot("view-planes-shown-1-part-selected");
    scene().clearBodySelection();

    const QPoint empty(15, 585);
    const SceneRay ray = ScenePicking::rayThroughViewportPoint(driver().camera(), {800, 600}, {15, 585});
    ASSERT_TRUE(ScenePicking::hitTest(*scene().scene().rootNode(), ray).empty());
    settleDisplay();
    const QImage before = driver().view().grabFramebuffer();
    const Eigen::Vector3f eye = driver().camera().worldPosition();
    QTest::mousePress(&driver().view(), Qt::LeftButton, {}, empty);
    // The hand holds the button 0.6 s, past the long press, then moves.
    settleDisplay(600);
    for (int step = 1; step <= 10; ++step) QTest::mouseMove(&driver().view(), empty + QPoint(12 * step, 0));
    QTest::mouseRelease(&driver().view(), Qt::LeftButton, {}, empty + QPoint(120, 0));
    settleDisplay();
    EXPECT_GT((driver().camera().worldPosition() - eye).norm(), 1.0f) << "the camera stayed";
    EXPECT_NE(driver().view().grabFramebuffer(), before) << "the frame stayed";
    saveScreenShot("view-planes-shown-2-held-then-orbited");
}

TEST_F(PlateViewTest, HidingTheUnionShowsWhatLiesBehindAndShowingThePlateBringsItBack) {
    const Eigen::Vector3f blockTop(50, 30, 8);
    scene().visibility().toggleBodyVisibility("part");
    EXPECT_LT(colorDistance(driver().colorAt(blockTop), driver().background()), 10);
    scene().visibility().toggleBodyVisibility("plate");
    const QColor plate = driver().colorAt(blockTop);
    EXPECT_TRUE(isGrey(plate)) << describe(plate);
    EXPECT_GT(colorDistance(plate, driver().background()), 30) << describe(plate);
    scene().visibility().toggleBodyVisibility("plate");
    scene().visibility().toggleBodyVisibility("part");
}

namespace {

// A scene renderer drawing into a framebuffer of its own, on a context
// without a window.
struct OffscreenSceneRenderer {
    QOpenGLContext context;
    QOffscreenSurface surface;
    std::unique_ptr<QOpenGLFramebufferObject> target;
    SceneRenderer renderer;

    bool start(int width, int height) {
        context.setFormat(SceneView3D::surfaceFormat());
        if (!context.create()) return false;
        surface.setFormat(context.format());
        surface.create();
        if (!context.makeCurrent(&surface)) return false;
        target =
            std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::CombinedDepthStencil);
        return renderer.initialize();
    }
    QImage draw(const Scene& scene, const SceneNode& camera, const SDFPreviewRenderer* previews = nullptr) {
        renderer.render(scene, camera, target->width(), target->height(), 0, target->handle(), previews);
        return target->toImage();
    }
    ~OffscreenSceneRenderer() {
        if (!target) return;
        renderer.release();
        target.reset();
        context.doneCurrent();
    }
};

}  // namespace

// A program is built by the first frame that draws with it, in the middle of
// that frame: it must get the frame's camera and lights as one built before.
TEST_F(PlateViewTest, ProgramsBuiltDuringAFrameDrawItAsProgramsBuiltBefore) {
    scene().visibility().setAllSketchesVisible(true);
    OffscreenSceneRenderer offscreen;
    ASSERT_TRUE(offscreen.start(400, 300));
    const SceneRenderer& renderer = offscreen.renderer;
    EXPECT_EQ(renderer.builtProgramCount(), 0u);
    const auto frame = [&] { return offscreen.draw(scene().scene(), *scene().cameraNode(), &scene().previews()); };
    const QImage first = frame();
    // Lit bodies, flat planes and lines, point markers: neither the
    // physically based lighting nor the field preview.
    EXPECT_EQ(renderer.builtProgramCount(), 3u);
    const QImage second = frame();
    EXPECT_FALSE(first.isNull());
    EXPECT_TRUE(first == second);
    // The block's top is drawn lit, under the tint of the sketch planes in
    // front of it: far from the background and from black.
    const QColor blockTop = first.pixelColor(displaytest::pixelOfWorldPoint(scene(), {400, 300}, {50, 30, 8}));
    EXPECT_GT(colorDistance(blockTop, first.pixelColor(0, 0)), 30) << describe(blockTop);
    EXPECT_GT(blockTop.value(), 100) << describe(blockTop);
}

// The warm-up draws with the programs of a first frame before it, into a
// multisampled framebuffer of its own: a frame after it draws the plate as a
// renderer that never warmed up.
TEST_F(PlateViewTest, AFrameAfterTheWarmUpDrawsAsAFrameWithout) {
    scene().visibility().setAllSketchesVisible(true);
    OffscreenSceneRenderer fresh;
    ASSERT_TRUE(fresh.start(400, 300));
    const QImage expected = fresh.draw(scene().scene(), *scene().cameraNode(), &scene().previews());
    OffscreenSceneRenderer warmed;
    ASSERT_TRUE(warmed.start(400, 300));
    warmed.renderer.warmUp();
    EXPECT_GE(warmed.renderer.builtProgramCount(), 3u);
    const QImage drawn = warmed.draw(scene().scene(), *scene().cameraNode(), &scene().previews());
    EXPECT_FALSE(drawn.isNull());
    EXPECT_TRUE(drawn == expected);
}

// A lit program is built for the frame's count of directional lights: each
// count draws with its own, every light adds its share, and the lights past
// the fourth are left out.
TEST(SceneRendererLights, EachDirectionalLightAddsItsShareToALitSurface) {
    OffscreenSceneRenderer offscreen;
    ASSERT_TRUE(offscreen.start(64, 64));
    Scene scene;
    auto ambient = SceneNode::create();
    ambient->setLight(SceneLight{SceneLightType::ambient, 0.2f});
    scene.rootNode()->addChildNode(ambient);
    // Lights shining straight down on the box's top, which faces the camera.
    std::vector<std::shared_ptr<SceneNode>> suns;
    for (int i = 0; i < 5; ++i) {
        suns.push_back(SceneNode::create());
        suns.back()->setLight(SceneLight{SceneLightType::directional, 0.25f});
        scene.rootNode()->addChildNode(suns.back());
    }
    SceneMaterial grey;
    grey.diffuse = SceneColor::grey(0.5f);
    scene.rootNode()->addChildNode(SceneNode::create(SceneGeometry::box({20, 20, 20})));
    scene.rootNode()->childNodes().back()->setMaterials({grey});
    auto camera = SceneNode::create();
    camera->setCamera(SceneCamera{.zNear = 1, .zFar = 200});
    camera->setPosition({0, 0, 100});
    scene.rootNode()->addChildNode(camera);
    // Back to one light at the end: the program built first is drawn with again.
    for (int lights : {1, 0, 2, 5, 4, 1}) {
        for (int i = 0; i < 5; ++i) suns[static_cast<std::size_t>(i)]->setHidden(i >= lights);
        const QColor top = offscreen.draw(scene, *camera).pixelColor(32, 32);
        const double expected = 255 * 0.5 * (0.2 + 0.25 * std::min(lights, 4));
        EXPECT_NEAR(top.red(), expected, 2) << lights << " lights";
        EXPECT_TRUE(isGrey(top)) << describe(top);
    }
    EXPECT_EQ(offscreen.renderer.builtProgramCount(), 4u);
}

// A point marker is traced against its sphere inside a triangle facing the
// eye: every pixel of the sphere's outline is drawn, in every direction from
// its centre (a triangle's corners as well as the middles of its sides), and
// none beyond it, in both projections.
TEST(SceneRendererMarkers, AMarkerFillsItsSpheresOutlineAndNothingBeyond) {
    constexpr int size = 96;
    OffscreenSceneRenderer offscreen;
    ASSERT_TRUE(offscreen.start(size, size));
    Scene scene;
    SceneMaterial orange;
    orange.lightingModel = SceneLightingModel::constant;
    orange.diffuse = {1, 0.6f, 0, 1};
    auto marker = SceneNode::create(SceneGeometry::sphere(4));
    marker->setMaterials({orange});
    scene.rootNode()->addChildNode(marker);
    auto camera = SceneNode::create();
    camera->setPosition({0, 0, 20});
    scene.rootNode()->addChildNode(camera);
    const double perspectiveRadius = std::tan(std::asin(4.0 / 20)) / std::tan(30 * std::numbers::pi / 180) * size / 2;
    const struct {
        SceneCamera camera;
        double pixelRadius;
    } cases[] = {
        {SceneCamera{.zNear = 1, .zFar = 100}, perspectiveRadius},
        {SceneCamera{.zNear = 1, .zFar = 100, .usesOrthographicProjection = true, .orthographicScale = 12},
         4.0 / 12 * size / 2},
    };
    for (const auto& c : cases) {
        camera->setCamera(c.camera);
        const QImage image = offscreen.draw(scene, *camera);
        for (int step = 0; step < 24; ++step) {
            const double angle = step * std::numbers::pi / 12;
            const auto at = [&](double radius) {
                return image.pixelColor(static_cast<int>(std::floor(size / 2 + radius * std::cos(angle))),
                                        static_cast<int>(std::floor(size / 2 + radius * std::sin(angle))));
            };
            EXPECT_EQ(at(c.pixelRadius - 1.5), QColor(255, 153, 0)) << c.pixelRadius << " px, step " << step;
            EXPECT_EQ(at(c.pixelRadius + 1.5), QColor(255, 255, 255)) << c.pixelRadius << " px, step " << step;
        }
    }
}

namespace {

// Meshing that waits until the test lets it go.
struct MeshingGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
    BodyMeshGenerator around(BodyMeshGenerator generator) {
        return [this, generator](const auto& sdf, MeshQuality quality, std::optional<double> cellSize) {
            std::unique_lock lock(mutex);
            opened.wait(lock, [this] { return open; });
            lock.unlock();
            return generator(sdf, quality, cellSize);
        };
    }
};

}  // namespace

TEST(FieldPreviewView, TheBarIsTracedFromItsFieldUntilItsMeshArrives) {
    MeshingGate gate;
    ExampleDesignRun run(gate.around(BodyMeshGenerationCoordinator::defaultMeshGenerator()));
    auto scene = std::make_shared<SceneModel3D>(run.design, run.sketchModel);
    run.attach(scene);
    // The run ends with its meshes; the preview shows before.
    std::optional<ScriptRunEnd> end;
    run.executor->execute(ExampleDesignRun::exampleText("constrained_bar.py"), true, true,
                          [&end](const ScriptRunEnd& runEnd) { end = runEnd; });
    ASSERT_TRUE(serveMainQueueUntil([&] { return scene->previews().entryCount() == 1; }, std::chrono::seconds(30)));
    settleDisplay();
    scene->visibility().setAllSketchesVisible(false);
    {
        SceneViewDriver driver(scene);
        const QColor top = driver.colorAt({40, 6, 6});
        EXPECT_TRUE(isGrey(top)) << describe(top);
        EXPECT_GT(colorDistance(top, driver.background()), 30) << describe(top);
        // Inside the box's margin, above and behind the bar: what lies behind.
        const Eigen::Vector3f margin(40, 13.5f, 7.5f);
        EXPECT_LT(colorDistance(driver.colorAt(margin), driver.background()), 10);
        driver.click(margin);
        EXPECT_TRUE(settleDisplayUntil([&] { return scene->selectedBodyNames() == std::vector<std::string>{"bar"}; }));

        gate.release();
        EXPECT_TRUE(serveMainQueueUntil(
            [&] { return run.design->bodies().findMesh("bar") && scene->previews().entryCount() == 0; }));
        // The mesh shows the selected bar.
        const QColor meshed = driver.colorAt({40, 6, 6});
        EXPECT_GT(meshed.blue(), meshed.red() + 60) << describe(meshed);
    }
    gate.release();
}

// A view that cannot have the buffers for its frames (here more pixels than
// the driver takes; a limit on the address space does the same) gives way to
// the notice of a display without OpenGL instead of staying blank.
TEST(SceneViewAreaDisplay, AViewWithoutItsBuffersGivesWayToTheNotice) {
    ExampleDesignRun run;
    auto scene = std::make_shared<SceneModel3D>(run.design, run.sketchModel);
    QWidget window;
    window.resize(800, 600);
    auto* area = new SceneViewArea(scene, &window);
    area->setGeometry(0, 0, 800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 30000));
    ASSERT_NE(area->view(), nullptr);
    SceneView3D* view = area->view();
    ASSERT_TRUE(settleDisplayUntil([&] { return view->frameCount() > 0; }));
    EXPECT_FALSE(view->isUnavailable());
    EXPECT_EQ(area->findChild<QLabel*>("sceneViewNotice"), nullptr);

    GLint largest = 0;
    view->makeCurrent();
    view->context()->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    view->doneCurrent();
    area->resize(largest + 256, 600);
    ASSERT_TRUE(settleDisplayUntil([&] { return area->view() == nullptr; }));
    const auto* notice = area->findChild<QLabel*>("sceneViewNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), SceneView3D::unavailableNotice);
    EXPECT_EQ(notice->geometry(), area->rect());
}
