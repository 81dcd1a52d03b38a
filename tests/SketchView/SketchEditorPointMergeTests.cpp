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
    bool holds(const std::shared_ptr<Point2D>& p) const {
        return std::find(model->points().begin(), model->points().end(), p) != model->points().end();
    }
};

TEST_F(EditorPointMergeTest, TheFirstPickedOfTwoPointsMergesIntoTheSecond) {
    const auto a = point("a", 1, 1), b = point("b", 5, 1), c = point("c", 9, 1);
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
    for (const auto& picked : {std::vector{a}, std::vector{a, b, c}}) {
        editor.clearSelection();
        for (const auto& p : picked) editor.toggleSelection(p);
        LogCapture log;
        EXPECT_FALSE(editor.mergeSelectedPoints());
        EXPECT_TRUE(log.contains("Please select exactly 2 points to merge"));
        EXPECT_EQ(model->points().size(), 3u);
    }
}

TEST_F(EditorPointMergeTest, TheModelMergesWithinThreePixelsOfTheEditorsScale) {
    const double before = editor.transform().scale();
    editor.zoom(2);
    EXPECT_DOUBLE_EQ(editor.pointMergeTolerance(), 3 / (2 * before));
    EXPECT_DOUBLE_EQ(model->pointMergeTolerance(), editor.pointMergeTolerance());
}

}  // namespace
