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
#include "SketchModelTestAccess.hpp"
#include "SketchTestSupport.hpp"

using namespace brenmoor;

namespace {

using Order = std::vector<std::shared_ptr<Element2D>>;

class SketchModelAreasTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model = makeSketchModel(design);

    // A rectangle of four lines on the plane (the active one by default),
    // sharing its corner points; returns the corners.
    std::vector<std::shared_ptr<Point2D>> addRectangle(double x0, double y0, double x1, double y1,
                                                       std::optional<int> index = std::nullopt) {
        std::vector<std::shared_ptr<Point2D>> corners{
            Point2D::create(x0, y0), Point2D::create(x1, y0), Point2D::create(x1, y1), Point2D::create(x0, y1)};
        for (const auto& corner : corners) model->addPointToStorage(corner, index);
        for (int i = 0; i < 4; ++i) model->addLineToStorage(Line2D::create(corners[i], corners[(i + 1) % 4]), index);
        return corners;
    }
    std::shared_ptr<Area2DAdapter> selectOnlyArea() {
        model->updateAreaDetection(false);
        EXPECT_EQ(model->areas().size(), 1u);
        if (model->areas().empty()) return nullptr;
        model->toggleSelection(model->areas()[0]);
        return model->areas()[0];
    }
};

TEST_F(SketchModelAreasTest, DetectionPublishesTheActivePlanesAreasAndStoresThem) {
    addRectangle(0, 0, 4, 3);
    model->updateAreaDetection(false);
    ASSERT_EQ(model->areas().size(), 1u);
    EXPECT_NEAR(model->areas()[0]->area(), 12, 1e-9);
    EXPECT_EQ(model->allSketchStorage()[0].areas, model->areas());
    EXPECT_FALSE(model->lastAreaDetectionError());
    EXPECT_TRUE(model->inferredPointMarkers().empty());
}

TEST_F(SketchModelAreasTest, RequestsInScriptModeOrDuringADragWait) {
    addRectangle(0, 0, 4, 3);
    SketchModelTestAccess::setExecutingScript(*model, true);
    model->updateAreaDetection(false);
    EXPECT_TRUE(model->needsSyncAfterScriptExecution());
    EXPECT_TRUE(model->areas().empty());

    SketchModelTestAccess::setExecutingScript(*model, false);
    model->setDraggingPoint(true);
    model->updateAreaDetection(false);
    model->updateAreaDetection(false);
    EXPECT_TRUE(model->areaDetectionDeferredDuringDrag());
    EXPECT_TRUE(model->areas().empty());

    model->setDraggingPoint(false);
    model->updateAreaDetection(false);
    EXPECT_FALSE(model->areaDetectionDeferredDuringDrag());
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
    for (const auto& c : cases) EXPECT_EQ(SketchModel::validateElement(*c.element), c.valid) << c.name;
}

TEST_F(SketchModelAreasTest, ASelectedAreaKeepsItsIdentityWhileItsCornersMove) {
    auto corners = addRectangle(0, 0, 4, 3);
    auto selected = selectOnlyArea();
    ASSERT_TRUE(selected);
    corners[2]->p = {5, 4};
    model->updateAreaDetection(false);
    ASSERT_EQ(model->areas().size(), 1u);
    auto successor = model->areas()[0];
    EXPECT_NE(successor, selected);
    EXPECT_EQ(successor->id, selected->id);
    EXPECT_TRUE(model->selectedElements().contains(*successor));
    EXPECT_FALSE(model->selectedElements().contains(*selected));
    EXPECT_EQ(model->selectionOrder(), Order{successor});
}

TEST_F(SketchModelAreasTest, ASplitAreaIsDeselected) {
    addRectangle(0, 0, 4, 3);
    auto kept = Point2D::create(9, 9);
    model->toggleSelection(kept);
    selectOnlyArea();
    model->addLineToStorage(Line2D::create(Point2D::create(2, -1), Point2D::create(2, 4)));
    model->updateAreaDetection(false);
    EXPECT_EQ(model->areas().size(), 2u);
    EXPECT_EQ(model->selectedElements().size(), 1u);
    EXPECT_EQ(model->selectionOrder(), Order{kept});
}

TEST_F(SketchModelAreasTest, AHoleMakesItAnotherArea) {
    addRectangle(0, 0, 4, 3);
    selectOnlyArea();
    model->addCircleToStorage(Circle2D::create(Point2D::create(2, 1.5), 0.5));
    model->updateAreaDetection(false);
    EXPECT_EQ(model->areas().size(), 2u);
    EXPECT_TRUE(model->selectedElements().empty());
    EXPECT_TRUE(model->selectionOrder().empty());
}

TEST_F(SketchModelAreasTest, ASuccessorOfAnAreaSelectedDirectlyJoinsTheOrderAtTheEnd) {
    auto corners = addRectangle(0, 0, 4, 3);
    model->updateAreaDetection(false);
    auto point = Point2D::create(9, 9);
    model->toggleSelection(point);
    ElementSelectionSet selection = model->selectedElements();
    selection.insert(model->areas()[0]);
    model->setSelectedElements(selection);
    EXPECT_EQ(model->selectionOrder(), Order{point});

    corners[1]->p = {6, 0};
    model->updateAreaDetection(false);
    EXPECT_EQ(model->selectionOrder(), (Order{point, model->areas()[0]}));
}

TEST_F(SketchModelAreasTest, AllPlanesAreDetectedAndOnlyTheActiveOnePublishes) {
    addRectangle(0, 0, 4, 3);
    addRectangle(0, 0, 2, 2, 1);
    // A plane with points only loses its stale areas without being detected.
    model->addPointToStorage(Point2D::create(1, 1), 2);
    SketchModelTestAccess::store(*model)[2].areas = {Area2DAdapter::create({})};
    // Plane 3's only element is left out: its error is not the active plane's.
    const int top = model->addSketchPlane(makePlane(design, {0, 0, 5}, {0, 0, 1}), "Top");
    model->addCircleToStorage(Circle2D::create(Point2D::create(0, 0), 0), top);

    model->detectAreasForAllPlanes();
    ASSERT_EQ(model->areas().size(), 1u);
    ASSERT_EQ(model->allSketchStorage()[1].areas.size(), 1u);
    EXPECT_NEAR(model->allSketchStorage()[1].areas[0]->area(), 4, 1e-9);
    EXPECT_TRUE(model->allSketchStorage()[2].areas.empty());
    EXPECT_TRUE(model->allSketchStorage()[3].areas.empty());
    EXPECT_FALSE(model->lastAreaDetectionError());
}

TEST_F(SketchModelAreasTest, InScriptModeOnlyTheDetectionIsOwed) {
    addRectangle(0, 0, 2, 2, 1);
    SketchModelTestAccess::setExecutingScript(*model, true);
    model->detectAreasForAllPlanes();
    EXPECT_TRUE(model->allSketchStorage()[1].areas.empty());
    EXPECT_TRUE(model->needsSyncAfterScriptExecution());
}

TEST_F(SketchModelAreasTest, AnUnusableActiveFrameFailsOnlyTheActivePlane) {
    auto flat = makePlane(design, {0, 0, 0}, {0, 0, 0});
    const int index = model->addSketchPlane(flat, "Flat");
    model->setCurrentSketchIndex(index);
    ASSERT_FALSE(model->validateCoordinateSystem());
    addRectangle(0, 0, 4, 3);
    addRectangle(0, 0, 2, 2, 0);
    model->detectAreasForAllPlanes();
    EXPECT_TRUE(model->areas().empty());
    EXPECT_EQ(model->lastAreaDetectionError(), "Area detection error: Coordinate system validation failed.");
    EXPECT_EQ(model->allSketchStorage()[0].areas.size(), 1u);

    model->setCurrentSketchIndex(0);
    EXPECT_EQ(model->areas().size(), 1u);
    EXPECT_FALSE(model->lastAreaDetectionError());
}

}  // namespace
