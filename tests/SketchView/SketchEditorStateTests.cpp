/*
 * Checks a sketch editor's view: how scale and offset react to sizing, centring, zooming and
 * fitting, and when changes are announced. The fixture chains a design, a model over it and an
 * editor over that model. Tests set a view size first, since centring and fitting work from it,
 * then run view operations and compare the scale and the screen position of chosen sketch points.
 * View and tool belong to the editor and the geometry to the model, so two editors can share one
 * model.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ChangeCount.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "LogCapture.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"

using namespace brenmoor;

namespace {

class SketchEditorStateTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    // Members are built in declaration order: the model needs the design above it, and the editor
    // below needs the model.
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("editor test", 1));
    SketchEditorState editor{model};

    void expectScreen(const Point2& sketch, const Point2& screen) {
        const Point2 mapped = editor.transform().applySketchToScreen(sketch);
        EXPECT_NEAR(mapped.x(), screen.x(), 1e-3);
        EXPECT_NEAR(mapped.y(), screen.y(), 1e-3);
    }
};

TEST_F(SketchEditorStateTest, TheFirstAppearanceCentresTheOriginOnceAtFourHundredUnitsAcross) {
    EXPECT_EQ(editor.transform().scale(), 1);
    EXPECT_TRUE(model->naming().allOriginPointsByName().empty());
    editor.setViewSize({800, 600});
    EXPECT_EQ(model->naming().allOriginPointsByName().size(), design->referenceSystem().list().size())
        << "the first size gives every plane its origin point";
    editor.centerOriginOnFirstAppear();
    EXPECT_TRUE(editor.hasPerformedInitialCentering());
    // The shorter side decides: 600 / 400 units = 1.5, where the width would give 2.
    EXPECT_DOUBLE_EQ(editor.transform().scale(), 1.5);
    expectScreen({0, 0}, {400, 300});

    // Later appearances keep the user's view.
    editor.zoom(2);
    editor.centerOriginOnFirstAppear();
    // 1.5 doubled by the zoom; a second centring would have put it back to 1.5.
    EXPECT_DOUBLE_EQ(editor.transform().scale(), 3);
}

TEST_F(SketchEditorStateTest, ZoomKeepsTheAnchoredPointAndIgnoresFactorsNotAboveZero) {
    editor.setViewSize({800, 600});
    editor.centerOriginInView();
    // Read before zooming, because the zoom changes the transform that answers the question.
    const Point2 underCentre = editor.transform().applyScreenToSketch({400, 300});
    editor.zoom(2);
    EXPECT_DOUBLE_EQ(editor.transform().scale(), 2);
    expectScreen(underCentre, {400, 300});

    const Point2 underAnchor = editor.transform().applyScreenToSketch({100, 50});
    editor.zoom(0.5, {100, 50});
    EXPECT_DOUBLE_EQ(editor.transform().scale(), 1);
    expectScreen(underAnchor, {100, 50});

    // NaN compares false with everything, so a guard written as factor <= 0 would let it through
    // and spoil the scale.
    for (double factor : {0.0, -2.0, std::nan("")}) {
        editor.zoom(factor);
        EXPECT_DOUBLE_EQ(editor.transform().scale(), 1) << factor;
    }
}

TEST_F(SketchEditorStateTest, ZoomToFitFramesTheActivePlanesElements) {
    struct Case {
        const char* what;
        std::function<void()> draw;
        double scale;
        Point2 centre;
    };
    // The tighter side fills 80% of the view: the line gives 600 / 100 * 0.8 = 4.8, the circle 600
    // / 20 * 0.8 = 24. The line has no width, so its height alone must set the scale.
    const std::vector<Case> cases{
        {"a vertical line",
         [&] { model->sketchStore().addLineToStorage(Line2D::create(Point2D::create(0, 0), Point2D::create(0, 100))); },
         4.8,
         {0, 50}},
        {"a circle",
         [&] { model->sketchStore().addCircleToStorage(Circle2D::create(Point2D::create(0, 0), 10)); },
         24,
         {0, 0}},
    };
    for (const auto& c : cases) {
        // The model is shared between cases, so the line must go before the circle is measured.
        model->replay().clearGeometryOnly();
        SketchEditorState fresh(model);
        fresh.setViewSize({800, 600});
        c.draw();
        fresh.zoomToFit();
        EXPECT_NEAR(fresh.transform().scale(), c.scale, 1e-9) << c.what;
        const Point2 mapped = fresh.transform().applySketchToScreen(c.centre);
        EXPECT_NEAR(mapped.x(), 400, 1e-3) << c.what;
        EXPECT_NEAR(mapped.y(), 300, 1e-3) << c.what;
    }
}

TEST_F(SketchEditorStateTest, ZoomToFitWithOneSampleOnlyCentresAndATinyViewDoesNothing) {
    // The first size leaves the plane its origin point alone: one sample.
    editor.setViewSize({1, 1});
    ASSERT_EQ(model->points().size(), 1u);
    editor.zoomToFit();
    // Centring in the 1 by 1 view would have moved the origin to (0.5, 0.5), far beyond the
    // tolerance.
    expectScreen({0, 0}, {0, 0});

    editor.setViewSize({800, 600});
    editor.zoomToFit();
    EXPECT_EQ(editor.transform().scale(), 1);
    expectScreen({0, 0}, {400, 300});
}

TEST_F(SketchEditorStateTest, CentringAViewWithoutAreaWarnsAndChangesNothing) {
    LogCapture log;
    editor.setViewSize({800, 0});
    editor.centerOriginInView();
    EXPECT_TRUE(log.contains("Cannot center: invalid view size (800, 0)"));
    expectScreen({0, 0}, {0, 0});
}

TEST_F(SketchEditorStateTest, TwoEditorsOfOneDocumentKeepTheirOwnViewAndAnnounceOncePerTurn) {
    SketchEditorState second(model);
    ChangeCount changes(editor.didChange);
    ChangeCount secondChanges(second.didChange);
    editor.setViewSize({800, 600});
    editor.zoom(2);
    editor.zoom(3);
    editor.setToolMode(SketchMode::drawLine);
    // Four changes in one turn give one announcement.
    EXPECT_EQ(changes.emitted(), 1);
    EXPECT_EQ(secondChanges.emitted(), 0);
    EXPECT_EQ(second.transform().scale(), 1);
    EXPECT_EQ(second.toolMode(), SketchMode::select);
    EXPECT_EQ(editor.toolMode(), SketchMode::drawLine);

    editor.setToolMode(SketchMode::drawLine);
    EXPECT_EQ(changes.emitted(), 0) << "the same tool again is no change";
}

}  // namespace
