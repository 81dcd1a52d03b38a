/*
 * Checks when area detection runs for a sketch model, which elements may take part and where the
 * results go. Rectangles are put straight into the sketch store, then detection is asked for,
 * either for the active plane or for all planes. Areas are stored with their plane, and those of
 * the active plane are also published by the model together with its last error. While a script
 * runs or a drag holds detection back, a request leaves a mark and no areas.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Design/Design.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchAreaRefresh.hpp"
#include "SketchListEdits.hpp"
#include "SketchRectangle.hpp"
#include "SketchTestSupport.hpp"

using namespace brenmoor;

namespace {

class SketchModelAreasTest : public ::testing::Test {
protected:
    // Declared before the model because members are initialised in this order and the model is
    // built from the design.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model = makeSketchModel(design);

    std::vector<std::shared_ptr<Point2D>> addRectangle(double x0, double y0, double x1, double y1,
                                                       std::optional<int> index = std::nullopt) {
        // The qualified name is needed: the bare one would find this member function again and not
        // the free helper.
        return brenmoor::addRectangle(*model, x0, y0, x1, y1, index);
    }
};

TEST_F(SketchModelAreasTest, DetectionPublishesTheActivePlanesAreasAndStoresThem) {
    addRectangle(0, 0, 4, 3);
    model->updateAreaDetection(false);
    ASSERT_EQ(model->areas().size(), 1u);
    // 4 wide and 3 high gives 12.
    EXPECT_NEAR(model->areas()[0]->area(), 12, 1e-9);
    // The lists hold shared pointers, so equality here means the very same area objects, not
    // copies of equal shape.
    EXPECT_EQ(model->sketchStore().allSketchStorage()[0].areas, model->areas());
    EXPECT_FALSE(model->lastAreaDetectionError());
}

TEST_F(SketchModelAreasTest, RequestsInScriptModeOrDuringADragWait) {
    addRectangle(0, 0, 4, 3);
    model->replay().setExecutingScript(true);
    model->updateAreaDetection(false);
    EXPECT_TRUE(model->replay().needsSyncAfterScriptExecution());
    EXPECT_TRUE(model->areas().empty());

    // Leaving script mode does not detect anything by itself; the areas are still empty at the
    // check further down, so the owed detection has to be asked for.
    model->replay().setExecutingScript(false);
    model->areaRefresh().holdAreaDetection();
    model->updateAreaDetection(false);
    // A second request during the same hold adds nothing: it too is covered by the one mark
    // checked below.
    model->updateAreaDetection(false);
    EXPECT_TRUE(model->areaRefresh().areaDetectionDeferredDuringDrag());
    EXPECT_TRUE(model->areas().empty());

    // After the release a request runs at once, and the mark left by the held ones is gone.
    model->areaRefresh().releaseAreaDetection();
    model->updateAreaDetection(false);
    EXPECT_FALSE(model->areaRefresh().areaDetectionDeferredDuringDrag());
    EXPECT_EQ(model->areas().size(), 1u);
}

TEST_F(SketchModelAreasTest, DegenerateAndNonFiniteElementsTakeNoPart) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto o = Point2D::create(0, 0);
    auto x = Point2D::create(1, 0);
    auto y = Point2D::create(0, 1);
    auto far = Point2D::create(nan, 0);
    struct Case {
        const char* name;
        std::shared_ptr<Element2D> element;
        bool valid;
    };
    // The zero-length line and the arc starting on its centre use a second point at (0, 0), so
    // they are refused for their coordinates and not for sharing one object. Coincident foci are
    // fine because such an ellipse is a circle. An area is refused as well: it is a result of
    // detection and cannot bound another one.
    const Case cases[] = {
        {"point", o, true},
        {"non-finite point", far, false},
        {"line", Line2D::create(o, x), true},
        {"zero-length line", Line2D::create(o, Point2D::create(0, 0)), false},
        {"line to a non-finite point", Line2D::create(o, far), false},
        {"circle", Circle2D::create(o, 1), true},
        {"zero-radius circle", Circle2D::create(o, 0), false},
        {"non-finite radius", Circle2D::create(o, std::numeric_limits<double>::infinity()), false},
        {"ellipse", Ellipse2D::create(o, x, y), true},
        {"ellipse with coincident foci", Ellipse2D::create(o, o, y), true},
        {"ellipse through a non-finite point", Ellipse2D::create(o, x, far), false},
        {"spline", Spline2D::create({o, x, y}, false), true},
        {"one-point spline", Spline2D::create({o}, false), false},
        {"spline through a non-finite point", Spline2D::create({o, far}, false), false},
        {"arc", Arc2D::create(o, x, y, false), true},
        {"arc starting on its centre", Arc2D::create(o, Point2D::create(0, 0), y, false), false},
        {"area", Area2DAdapter::create({}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(SketchAreaRefresh::validateElement(*c.element), c.valid) << c.name;
}

TEST_F(SketchModelAreasTest, AllPlanesAreDetectedAndOnlyTheActiveOnePublishes) {
    addRectangle(0, 0, 4, 3);
    // This one goes to plane 1, which is not active, so its area of 2 × 2 = 4 is looked up in the
    // store and not in the published list.
    addRectangle(0, 0, 2, 2, 1);
    // A plane with points only loses its stale areas without being detected.
    model->sketchStore().addPointToStorage(Point2D::create(1, 1), 2);
    // Plants an area that no detection made, so finding the list empty later proves that it was
    // cleared.
    editStoredLists(*model, 2, [&](SketchPlaneStorage& lists) { lists.areas = {Area2DAdapter::create({})}; });
    // Plane 3's only element is left out: its error is not the active plane's.
    const int top = model->planes().addSketchPlane(makePlane(design, {0, 0, 5}, {0, 0, 1}), "Top");
    // A radius of 0 fails validateElement, so this plane has an element but nothing to detect
    // from.
    model->sketchStore().addCircleToStorage(Circle2D::create(Point2D::create(0, 0), 0), top);

    model->detectAreasForAllPlanes();
    ASSERT_EQ(model->areas().size(), 1u);
    ASSERT_EQ(model->sketchStore().allSketchStorage()[1].areas.size(), 1u);
    EXPECT_NEAR(model->sketchStore().allSketchStorage()[1].areas[0]->area(), 4, 1e-9);
    EXPECT_TRUE(model->sketchStore().allSketchStorage()[2].areas.empty());
    EXPECT_TRUE(model->sketchStore().allSketchStorage()[3].areas.empty());
    EXPECT_FALSE(model->lastAreaDetectionError());
}

TEST_F(SketchModelAreasTest, InScriptModeOnlyTheDetectionIsOwed) {
    addRectangle(0, 0, 2, 2, 1);
    model->replay().setExecutingScript(true);
    // Detection for all planes obeys script mode just as the single request does: nothing is
    // stored, and the sync is marked as needed.
    model->detectAreasForAllPlanes();
    EXPECT_TRUE(model->sketchStore().allSketchStorage()[1].areas.empty());
    EXPECT_TRUE(model->replay().needsSyncAfterScriptExecution());
}

TEST_F(SketchModelAreasTest, AnUnusableActiveFrameFailsOnlyTheActivePlane) {
    // Here the last vector is zero, where the other test passes (0, 0, 1), so no usable frame can
    // be built from the plane.
    auto flat = makePlane(design, {0, 0, 0}, {0, 0, 0});
    const int index = model->planes().addSketchPlane(flat, "Flat");
    model->planes().setCurrentSketchIndex(index);
    ASSERT_FALSE(model->sync().validateCoordinateSystem());
    // Without an index the rectangle lands on the active plane, the flat one; the next one is sent
    // to plane 0 explicitly.
    addRectangle(0, 0, 4, 3);
    addRectangle(0, 0, 2, 2, 0);
    model->detectAreasForAllPlanes();
    EXPECT_TRUE(model->areas().empty());
    EXPECT_EQ(model->lastAreaDetectionError(), "Area detection error: Coordinate system validation failed.");
    EXPECT_EQ(model->sketchStore().allSketchStorage()[0].areas.size(), 1u);

    // Switching planes is enough to publish the area already stored for plane 0 and to drop the
    // error; no further detection is requested.
    model->planes().setCurrentSketchIndex(0);
    EXPECT_EQ(model->areas().size(), 1u);
    EXPECT_FALSE(model->lastAreaDetectionError());
}

}  // namespace
