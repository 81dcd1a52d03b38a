/*
 * Checks how the editor merges points, both on request for two picked points and by itself when a
 * mirrored line ends close to an existing point. The order of picking decides which point
 * survives, and the editor's zoom decides what counts as close. Since the model may still be
 * computing when a test's checks are done, the main queue is run until it is idle before the model
 * is destroyed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "LogCapture.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

class EditorPointMergeTest : public ::testing::Test {
protected:
    // Runs while the members still exist, so pending work finishes against a living model. Work
    // that takes longer than 10 seconds fails the test.
    ~EditorPointMergeTest() override {
        EXPECT_TRUE(MainQueue::runUntil([&] { return !model->isComputing(); }, std::chrono::seconds(10)));
    }

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("merge test", 1));
    SketchEditorState editor{model};

    std::shared_ptr<Point2D> point(const std::string& name, double x, double y) {
        return model->geometryFactory().createPoint2D(x, y, model->plane(), name, std::nullopt);
    }
    // Compares pointers, so a different point at the same position does not count as held.
    bool holds(const std::shared_ptr<Point2D>& p) const {
        return std::find(model->points().begin(), model->points().end(), p) != model->points().end();
    }
};

TEST_F(EditorPointMergeTest, TheFirstPickedOfTwoPointsMergesIntoTheSecond) {
    const auto a = point("a", 1, 1), b = point("b", 5, 1), c = point("c", 9, 1);
    // c is picked before a although it was created after it, so the order "c, a" in the logged
    // command can only come from the picking. b stays unpicked throughout.
    editor.toggleSelection(c);
    editor.toggleSelection(a);
    ASSERT_TRUE(editor.mergeSelectedPoints());
    EXPECT_FALSE(holds(c));
    EXPECT_TRUE(holds(a));
    EXPECT_EQ(model->commandLogger()->commands().back(), "cad.merge_points(c, a)");
    EXPECT_TRUE(editor.selectedElements().empty());
}

TEST_F(EditorPointMergeTest, AnythingButTwoPickedPointsIsRefused) {
    const auto a = point("a", 1, 1), b = point("b", 5, 1), c = point("c", 9, 1);
    // One too few and one too many: both sides of the required two are tried, and all three points
    // must survive each attempt.
    for (const auto& picked : {std::vector{a}, std::vector{a, b, c}}) {
        editor.clearSelection();
        for (const auto& p : picked) editor.toggleSelection(p);
        LogCapture log;
        EXPECT_FALSE(editor.mergeSelectedPoints());
        EXPECT_TRUE(log.contains("Please select exactly 2 points to merge"));
        EXPECT_EQ(model->points().size(), 3u);
    }
}

// A mirrored end lands two plane units from a point of the plane: within
// three pixels of the editor's scale it merges into that point, beyond them
// it stays a point of its own.
TEST(EditorPointMergeAtZoom, AMirroredEndMergesWithinThreePixelsOfTheEditorsScale) {
    struct Case {
        const char* title;
        double zoom;
        bool merges;
    };
    const Case cases[] = {{"two units are two pixels", 1, true},
                          {"two units are eight pixels", 4, false},
                          {"two units are one pixel", 0.5, true}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.title);
        const auto design = Design::create();
        const auto model = SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("merge zoom", 1));
        SketchEditorState editor{model};
        auto& factory = model->geometryFactory();
        const auto point = [&](const std::string& name, double x, double y) {
            return factory.createPoint2D(x, y, model->plane(), name, std::nullopt);
        };
        // The mirror of (10, 0) across the axis x = 0 lands at (-10, 0), and near is placed two
        // pixels beyond it. The scale must be read before the zoom: zooming by 4 then widens the
        // gap to 8 pixels and by 0.5 narrows it to 1, whereas a scale read afterwards would give
        // two pixels in every case.
        const double unitsPerPixel = 1 / editor.transform().scale();
        const auto near = point("near", -10 - 2 * unitsPerPixel, 0);
        const auto source = factory.createLine2D(point("a", 10, 0), point("b", 10, 20), model->plane(), "s");
        const auto axis = factory.createLine2D(point("c", 0, -50), point("d", 0, 50), model->plane(), "axis");
        const auto pointsBefore = model->points().size();
        editor.zoom(testCase.zoom);
        editor.toggleSelection(source);
        editor.toggleSelection(axis);

        ASSERT_TRUE(editor.mirrorSelectedElements());
        const auto& copy = model->lines().back();
        // The copy brings two ends. The one mirrored from b, at (-10, 20), has no neighbour and is
        // new in every case; the one mirrored from a adds a point only when it does not merge into
        // near.
        EXPECT_EQ(model->points().size(), pointsBefore + (testCase.merges ? 1 : 2));
        EXPECT_EQ(copy->point1 == near, testCase.merges);
        // The design and the model die at the end of each pass, so the wait belongs inside the
        // loop.
        EXPECT_TRUE(MainQueue::runUntil([&] { return !model->isComputing(); }, std::chrono::seconds(10)));
    }
}

}  // namespace
