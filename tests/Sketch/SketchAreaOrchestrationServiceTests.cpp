/*
 * Runs real area detection on lines and circles and checks the areas, error text, log entry and
 * intersection markers that come back. A test fills the fixture's vectors, may change the
 * coordinate flag or the filter, and then calls detect(), which hands all of it to the service.
 * What counts is the fixture's state at the moment of detect(), so one test can call it again
 * after a change and compare the two results.
 */
#include <gtest/gtest.h>

#include "Design/Design.hpp"
#include "LogCapture.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/IntersectionInferenceService.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/SketchAreaOrchestrationService.hpp"

using namespace brenmoor;

namespace {

class SketchAreaOrchestrationServiceTest : public ::testing::Test {
protected:
    SketchAreaOrchestrationService service{
        std::make_shared<AreaDetectionEngine>(), std::make_shared<IntersectionInferenceService>()};
    std::shared_ptr<Design> design = Design::create();
    std::vector<std::shared_ptr<Line2D>> lines;
    std::vector<std::shared_ptr<Circle2D>> circles;
    bool coordinatesValid = true;
    std::function<bool(const Element2D&)> filter = [](const Element2D&) { return true; };

    // Neighbouring sides share one Point2D object, so corners coincide by identity and not just by
    // value. With (4, 3) the sides run counter-clockwise: (0,0)-(4,0), (4,0)-(4,3), (4,3)-(0,3),
    // (0,3)-(0,0).
    void addRectangle(double w, double h) {
        std::shared_ptr<Point2D> corners[] = {
            Point2D::create(0, 0), Point2D::create(w, 0), Point2D::create(w, h), Point2D::create(0, h)};
        for (int i = 0; i < 4; ++i) lines.push_back(Line2D::create(corners[i], corners[(i + 1) % 4]));
    }
    SketchAreaOrchestrationService::DetectionResult detect() {
        return service.detectAreasAndInferredMarkers(
            lines, circles, {}, {}, {}, {}, design->referenceSystem().xy(), [this] { return coordinatesValid; }, filter,
            [this](const Point2& at, double tolerance) {
                // The lines' own points, as the model finds its points.
                for (const auto& line : lines)
                    for (const auto& end : {line->point1, line->point2})
                        if ((end->p - at).norm() <= tolerance) return end;
                // Null when no line ends within the tolerance. It is typed because the lambda's
                // return type is deduced: both returns must give the same shared_ptr, and a bare
                // nullptr would not compile.
                return std::shared_ptr<Point2D>();
            });
    }
    // Empty when there is no error, so a test that expects a text fails on the comparison instead
    // of dereferencing an absent error.
    static std::string errorText(const SketchAreaOrchestrationService::DetectionResult& result) {
        return result.error ? result.error->description() : "";
    }
};

TEST_F(SketchAreaOrchestrationServiceTest, ARectangleGivesOneAreaWithNewIdentitiesEveryCall) {
    addRectangle(4, 3);
    auto first = detect();
    auto second = detect();
    ASSERT_EQ(first.areas.size(), 1u);
    ASSERT_EQ(second.areas.size(), 1u);
    EXPECT_FALSE(first.error);
    EXPECT_NEAR(first.areas[0]->area(), 12, 1e-9);
    // Both results are still alive here, so different pointers mean different objects and not a
    // reused address.
    EXPECT_NE(first.areas[0], second.areas[0]);
    EXPECT_NE(first.areas[0]->id, second.areas[0]->id);
    EXPECT_TRUE(first.markers.empty());
}

TEST_F(SketchAreaOrchestrationServiceTest, AnUnusableCoordinateSystemSkipsDetectionWithAWarning) {
    addRectangle(4, 3);
    coordinatesValid = false;
    LogCapture log;
    auto result = detect();
    EXPECT_TRUE(result.areas.empty());
    EXPECT_EQ(errorText(result), "Area detection error: Coordinate system validation failed.");
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, AppLogLevel::warning);
    EXPECT_EQ(log.entries()[0].category, AppLogCategory::area);
    EXPECT_EQ(log.entries()[0].message, "Coordinate system validation failed; skipping area detection.");
}

TEST_F(SketchAreaOrchestrationServiceTest, ConstructionGeometryBoundsNothingAndIsNoError) {
    addRectangle(4, 3);
    // The elements are still handed over, yet this ends without an error, unlike a filter that
    // rejects everything.
    for (auto& line : lines) line->isConstruction = true;
    auto result = detect();
    EXPECT_TRUE(result.areas.empty());
    EXPECT_FALSE(result.error);
}

TEST_F(SketchAreaOrchestrationServiceTest, FilteringOutEveryElementIsReported) {
    addRectangle(4, 3);
    circles.push_back(Circle2D::create(Point2D::create(10, 10), 1));
    // Drops the four lines and keeps the circle. The centroid at x = 10 tells the disc from the
    // rectangle, whose centroid would be at x = 2.
    filter = [](const Element2D& element) { return dynamic_cast<const Circle2D*>(&element) != nullptr; };
    auto circleOnly = detect();
    ASSERT_EQ(circleOnly.areas.size(), 1u);
    EXPECT_NEAR(circleOnly.areas[0]->centroid().x(), 10, 1e-6);

    filter = [](const Element2D&) { return false; };
    auto none = detect();
    EXPECT_TRUE(none.areas.empty());
    EXPECT_EQ(errorText(none), "Area detection error: All geometric elements were invalid after filtering.");
}

// Points far beyond the working range reach detection only below the
// script's refusal (a model built in code). Their grid cells and keys are
// clamped: the lines meeting out there form no area and bound nothing here,
// their crossings are still marked, each once, and the rectangle is intact.
TEST_F(SketchAreaOrchestrationServiceTest, GeometryFarBeyondTheWorkingRangeLeavesTheNearAreaIntact) {
    addRectangle(4, 3);
    const auto far = [](double x, double y) { return Point2D::create(x, y); };
    // A triangle 1e19 out, and a spur from a rectangle corner to -1e19.
    const std::shared_ptr<Point2D> corners[] = {far(1e19, 0), far(1.4e19, 0), far(1e19, 3e18)};
    for (int i = 0; i < 3; ++i) lines.push_back(Line2D::create(corners[i], corners[(i + 1) % 3]));
    // Starts at the rectangle's own corner object, so addRectangle must have run first for
    // lines[0] to be its bottom side.
    lines.push_back(Line2D::create(lines[0]->point1, far(-1e19, 3)));
    // Two pairs of loose lines crossing at (1e19, -1e18) and (1.5e19, -1e18),
    // in the one outermost grid column.
    for (const double x : {1e19, 1.5e19}) {
        // Each pair is the two diagonals of a box 2e18 wide and high, so they cross at its middle:
        // for x = 1e19 the box spans 9e18 to 1.1e19 and the crossing is (1e19, -1e18).
        lines.push_back(Line2D::create(far(x - 1e18, -2e18), far(x + 1e18, 0)));
        lines.push_back(Line2D::create(far(x - 1e18, 0), far(x + 1e18, -2e18)));
    }
    const auto result = detect();
    EXPECT_FALSE(result.error);
    ASSERT_EQ(result.areas.size(), 1u);
    EXPECT_NEAR(result.areas[0]->area(), 12, 1e-9);
    ASSERT_EQ(result.markers.size(), 2u);
    // The tolerance is relative, 1e7 here, because neighbouring doubles near 1e19 already lie 2048
    // apart. The checks also fix the order of the markers: the crossing nearer the origin comes
    // first.
    EXPECT_LT((result.markers[0].point - Point2(1e19, -1e18)).norm(), 1e-12 * 1e19);
    EXPECT_LT((result.markers[1].point - Point2(1.5e19, -1e18)).norm(), 1e-12 * 1e19);
}

}  // namespace
