/*
 * Checks that clicking a point shown from another sketch creates a fixed point in the edited one,
 * and that a click slightly too far away only clears the selection. Setup draws in XY, switches to
 * ZX, shows XY beneath it and remembers where the source point appears. The tests then click at
 * screen offsets from that place through a controller held in select mode. The first one also runs
 * the resulting script in a new document, to show that the fixed point survives a replay.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "../SketchTools/SketchToolsFixture.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Elements/Point3D.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "SketchView/SketchEditorController.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/SketchVisibilityModel.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace editor_projected_point {

std::size_t linesWith(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

// A point without a living 3D twin counts as not fixed. Otherwise every coordinate the twin refers
// to must be fixed; one free coordinate is enough to fail.
bool isFixedPoint(const Design& design, const Point2D& point) {
    const auto twin = point.point3D.lock();
    if (!twin) return false;
    const auto refs = twin->allRefs();
    return std::all_of(
        refs.begin(), refs.end(), [&](const auto& ref) { return design.variables().isVariableFixed(ref); });
}

// The ZX sketch edited with the XY sketch shown under it: one point of XY at
// (30, 20) appears in ZX where it projects.
class EditorProjectedPointTest : public SketchToolsTest {
protected:
    void SetUp() override {
        // indexOf gives -1 for a missing name, so the two assertions stop the setup before a bad
        // index is used.
        xy = indexOf("XY");
        zx = indexOf("ZX");
        ASSERT_GE(xy, 0);
        ASSERT_GE(zx, 0);
        // Both elements must be drawn before the switch to ZX below, since they are meant to
        // belong to XY.
        source = point(30, 20);
        line({-100, 0}, {-60, 0});
        model->planes().setCurrentSketchIndex(zx);
        editor.visibilityModel()->toggleSketch(xy);
        SketchEditorBindings bindings;
        // Constant answers keep the controller in select mode, so a click picks or projects and
        // does not draw.
        bindings.mode = [] { return SketchMode::select; };
        bindings.subMode = [](SketchMode) { return 0; };
        bindings.constructionMode = [] { return false; };
        controller = std::make_unique<SketchEditorController>(editor, std::move(bindings), nullptr);
        editor.setViewSize({800, 600});
        editor.centerOriginOnFirstAppear();
        const auto& shown = editor.visibilityModel()->projectedPoints();
        // The shown point is found by its source and not by its place in the list, because the
        // line's ends belong to XY as well.
        const auto it = std::find_if(
            shown.begin(), shown.end(), [&](const ProjectedPoint& p) { return p.sourcePoint2D.lock() == source; });
        ASSERT_NE(it, shown.end());
        projected = it->sketchPosition;
    }
    void TearDown() override {
        // Lets outstanding work finish before the fixture's members go. The result is not checked,
        // so running out of time here does not fail a test.
        MainQueue::runUntil([&] { return !model->isBusy(); }, std::chrono::seconds(10));
    }
    int indexOf(const std::string& name) const {
        const auto& names = model->sketchStore().sketchNames();
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : static_cast<int>(it - names.begin());
    }
    // Press and release share one position, so the pair is a click and not a drag.
    void click(const Point2& at) {
        controller->press({at, 1});
        controller->release({at, 1.05});
    }
    // Takes the sketch together with its design, so the same count serves the edited document and
    // the replayed one. The position is compared within 1e-6.
    std::size_t fixedPointsAt(const SketchModel& sketch, const Design& of, const Point2& where) const {
        const auto& points = sketch.points();
        return static_cast<std::size_t>(std::count_if(points.begin(), points.end(), [&](const auto& p) {
            return (p->p - where).norm() < 1e-6 && isFixedPoint(of, *p);
        }));
    }

    SketchEditorState editor{model};
    std::unique_ptr<SketchEditorController> controller;
    int xy = -1, zx = -1;
    std::shared_ptr<Point2D> source;
    Point2 projected{0, 0};
};

TEST_F(EditorProjectedPointTest, AClickNearAShownPointMakesOneFixedPointAndKeepsTheSelection) {
    const auto selected = line({100, 100}, {140, 100});
    // (120, 100) is the middle of the line, 20 units from either end, so the click picks the line
    // and not an end point.
    click(editor.transform().applySketchToScreen({120, 100}));
    ASSERT_TRUE(editor.selectedElements().contains(*selected));
    const std::size_t lines = commands().size();
    const std::size_t points = model->points().size();

    // 3 points right and 2 up of where it shows: within 4 points.
    click(editor.transform().applySketchToScreen(projected) + Point2(3, 2));
    EXPECT_EQ(model->points().size(), points + 1);
    EXPECT_EQ(fixedPointsAt(*model, *design, projected), 1u);
    const auto written = linesSince(lines);
    ASSERT_EQ(written.size(), 1u) << "one line and no definition of its own";
    // A find from the back limited to position 0 matches only at the start, so this asks whether
    // the line begins with "pp".
    EXPECT_EQ(written[0].rfind("pp", 0), 0u) << written[0];
    EXPECT_EQ(linesWith(written, " = cad.project_point(point="), 1u) << written[0];
    EXPECT_TRUE(editor.selectedElements().contains(*selected)) << "the selection stays";
    EXPECT_EQ(editor.selectedElements().size(), 1u) << "the new point is not selected";

    // The script run again into a fresh document has that one fixed point.
    const auto freshDesign = Design::create();
    const auto coordinator = BodyMeshGenerationCoordinator::create("projected point replay", 1);
    const auto fresh = SketchModel::create(freshDesign, nullptr, coordinator);
    const auto executor = CADScriptExecutor::create(freshDesign, fresh, coordinator, nullptr, [] {
        return std::optional(std::filesystem::path(BRENMOOR_SOURCE_DIR) / "python");
    });
    const std::string script = model->commandLogger()->scriptText();
    ASSERT_TRUE(runSucceeds(*executor, script, true, true)) << executor->lastError().value_or("") << "\n" << script;
    // The projected position is given in ZX coordinates, so ZX has to be the current sketch before
    // its points are searched.
    fresh->planes().setCurrentSketchIndex(zx);
    EXPECT_EQ(fixedPointsAt(*fresh, *freshDesign, projected), 1u) << script;
}

TEST_F(EditorProjectedPointTest, AClickFartherThanFourPointsClearsTheSelection) {
    const auto selected = line({100, 100}, {140, 100});
    click(editor.transform().applySketchToScreen({120, 100}));
    ASSERT_TRUE(editor.selectedElements().contains(*selected));
    const auto before = footprint();
    // sqrt(3 * 3 + 3 * 3) is about 4.2, just past the limit, so this click counts as one on empty
    // space: the footprint stays the same and the line picked before is dropped.
    click(editor.transform().applySketchToScreen(projected) + Point2(3, 3));
    EXPECT_EQ(footprint(), before);
    EXPECT_TRUE(editor.selectedElements().empty());
}

}  // namespace editor_projected_point
