/*
 * Draws a sketch with the interactive tools, runs the script they logged through Python into an
 * empty document and expects the same sketch there. Tools and controllers change the fixture's
 * model, whose logger collects the script; describe then turns each model into sorted text and
 * numbers that can be compared without sharing any object. Both models must be settled before they
 * are described, because computing and constraint solving finish on the main queue. The comparison
 * covers names, kinds, coordinates, construction flags and the constraints between named elements.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CADScriptExecutor.hpp"
#include "Commands/PythonRunner.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Spline3D.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Tools/SketchArcTool.hpp"
#include "Sketch/Tools/SketchCircleTools.hpp"
#include "Sketch/Tools/SketchEllipseTools.hpp"
#include "Sketch/Tools/SketchLineTool.hpp"
#include "Sketch/Tools/SketchRectangleTools.hpp"
#include "Sketch/Tools/SketchSplineTool.hpp"
#include "SketchToolDriver.hpp"
#include "SketchToolsFixture.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/Tools/LineToolController.hpp"
#include "SketchView/Tools/RectangleToolController.hpp"
#include "SketchView/Tools/SplineToolController.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace tool_script_round_trip {

// What a sketch is, as the script names it: its elements with their kinds,
// positions and construction flags, and its constraints as their type and
// the names of the elements they hold.
struct SketchDescription {
    struct Entry {
        std::string kindAndName;
        std::vector<double> coordinates;
        bool construction = false;
    };
    std::vector<Entry> entries;
    std::vector<std::string> constraints;
};

// The first wait lets running work end before the constraint pass starts, the second lets that
// pass deliver its results. Without them describe could read coordinates that are still to change.
void settle(SketchModel& model) {
    serveMainQueueUntil([&] { return !model.isComputing(); });
    model.solving().optimizeConstraintsAsync(true);
    serveMainQueueUntil([&] { return !model.isComputing(); });
}

SketchDescription describe(SketchModel& model, Design& design) {
    auto& logger = *model.commandLogger();
    SketchDescription out;
    std::map<const Element3D*, std::string> names;
    auto add = [&](const std::shared_ptr<Element2D>& element, const Element3D* twin, std::string kind,
                   std::vector<std::shared_ptr<Point2D>> points, std::vector<double> extra, bool construction) {
        const auto name = logger.existingVariableName(element).value_or("(unnamed)");
        // Leaving before the twin is recorded also drops the constraints that hold an origin
        // element, since describe keeps only constraints whose elements all have a recorded name.
        if (name.starts_with("origin_")) return;
        // An element without a twin is still listed, but no constraint can be traced back to it.
        if (twin) names[twin] = name;
        SketchDescription::Entry entry{kind + " " + name, {}, construction};
        for (const auto& point : points)
            entry.coordinates.insert(entry.coordinates.end(), {point->p.x(), point->p.y()});
        entry.coordinates.insert(entry.coordinates.end(), extra.begin(), extra.end());
        out.entries.push_back(std::move(entry));
    };
    for (const auto& p : model.points()) add(p, p->point3D.lock().get(), "point", {p}, {}, false);
    for (const auto& l : model.lines())
        add(l, l->line3D.lock().get(), "line", {l->point1, l->point2}, {}, l->isConstruction);
    // The radius goes in as an extra number because a circle has no second point to show its size.
    for (const auto& c : model.circles())
        add(c, c->circle3D.get(), "circle", {c->center}, {c->radius}, c->isConstruction);
    for (const auto& e : model.ellipses())
        add(e, e->ellipse3D.get(), "ellipse", {e->focus1, e->focus2, e->point}, {}, e->isConstruction);
    // The direction is part of the kind: the same three points describe two different arcs.
    for (const auto& a : model.arcs())
        add(a, a->arc3D.get(), a->clockwise ? "clockwise arc" : "arc", {a->center, a->startPoint, a->endPoint}, {},
            a->isConstruction);
    for (const auto& s : model.splines()) {
        std::vector<std::shared_ptr<Point2D>> points;
        for (const auto& control : s->controlPoints()) points.push_back(control.position);
        add(s, s->spline3D.get(), s->isClosed() ? "closed spline" : "spline", points, {}, s->isConstruction);
    }
    // The plane has no entry of its own but needs a name here, or constraints that hold it would
    // be taken for those of another plane.
    names[model.plane().get()] = "plane";
    // Constraints on geometry of this plane only: a replay pins the other
    // planes' origins too.
    for (const auto& constraint : design.constraints()) {
        // The text lists the names in the order the constraint holds them, as in type(a,b,), so
        // swapped elements count as a difference. One element without a name is enough to leave
        // the constraint out.
        std::string text = constraint->typeName() + "(";
        bool ofThisPlane = true;
        for (const auto* element : constraint->directElements()) {
            const auto it = names.find(element);
            ofThisPlane = ofThisPlane && it != names.end();
            if (it != names.end()) text += it->second + ",";
        }
        if (ofThisPlane) out.constraints.push_back(text + ")");
    }
    // Sorting frees the comparison from the order of creation. Duplicates stay, so a constraint
    // that the replay adds twice still shows.
    std::sort(out.entries.begin(), out.entries.end(),
              [](const auto& a, const auto& b) { return a.kindAndName < b.kindAndName; });
    std::sort(out.constraints.begin(), out.constraints.end());
    return out;
}

class ToolScriptRoundTripTest : public SketchToolsTest {
protected:
    void SetUp() override {
        // The queue is served from this thread while settling and while the script runs, so it has
        // to be marked before a test body starts.
        MainQueue::markCurrentThreadAsMain();
        if (!PythonRunner::findPython3()) GTEST_SKIP() << "python3 is not installed";
        // At 100 screen points per unit, the screen helper in the test multiplies sketch
        // coordinates by 100.
        editor.zoom(100);
    }
    // Work still queued by this test is run now and does not spill into the next one. This also
    // happens after a skip.
    void TearDown() override { MainQueue::drain(); }

    // The logger's script run through Python into a fresh document.
    void expectTheScriptRebuildsTheSketch() {
        // The drawn sketch goes through the same solving as the replayed one, so that both are
        // compared at rest.
        settle(*model);
        const auto drawn = describe(*model, *design);
        const std::string script = model->commandLogger()->scriptText();
        const auto freshDesign = Design::create();
        // The design and the model are new, so whatever appears in them comes from the script.
        const auto coordinator = BodyMeshGenerationCoordinator::create("round trip meshing", 1);
        const auto fresh = SketchModel::create(freshDesign, nullptr, coordinator);
        const auto executor = CADScriptExecutor::create(freshDesign, fresh, coordinator, nullptr, [] {
            return std::optional(std::filesystem::path(BRENMOOR_SOURCE_DIR) / "python");
        });
        ASSERT_TRUE(runSucceeds(*executor, script, true, true)) << executor->lastError().value_or("") << "\n" << script;
        settle(*fresh);
        const auto replayed = describe(*fresh, *freshDesign);
        // A fatal check, because the loop indexes both lists together. As it returns from this
        // helper only, the helper is the last call of the test.
        ASSERT_EQ(replayed.entries.size(), drawn.entries.size()) << script;
        for (std::size_t i = 0; i < drawn.entries.size(); ++i) {
            const auto& a = drawn.entries[i];
            const auto& b = replayed.entries[i];
            EXPECT_EQ(b.kindAndName, a.kindAndName);
            EXPECT_EQ(b.construction, a.construction) << a.kindAndName;
            ASSERT_EQ(b.coordinates.size(), a.coordinates.size()) << a.kindAndName;
            // Positions may differ by rounding after solving, so they get a tolerance, while
            // names, kinds and flags must match exactly.
            for (std::size_t k = 0; k < a.coordinates.size(); ++k)
                EXPECT_NEAR(b.coordinates[k], a.coordinates[k], 1e-6) << a.kindAndName << " coordinate " << k;
        }
        EXPECT_EQ(replayed.constraints, drawn.constraints) << script;
    }

    // The driver at the end is built from the editor, so the editor has to be declared before it.
    SketchEditorState editor{model};
    SketchRectangleTools rectangles{model, hitTesting};
    SketchLineTool lines{model, snapping};
    SketchCircleTools circles{model, hitTesting};
    SketchEllipseTools ellipses{model, hitTesting};
    SketchArcTool arcs{model, hitTesting};
    SketchSplineTool splines{model};
    SketchToolDriver tools{editor, hitTesting};
};

TEST_F(ToolScriptRoundTripTest, EveryToolsScriptRebuildsTheSketchItDrew) {
    // The drawings lie apart along the plane, with rectangles near x = 0 and 30, circles at 60 and
    // 80 and the ellipse from 100, which keeps one tool's clicks away from another's geometry.
    for (const auto& [kind, from, to] :
         {std::tuple{RectangleToolController::Kind::axisAligned, Point2(0, 0), Point2(10, 6)},
          std::tuple{RectangleToolController::Kind::centered, Point2(30, 0), Point2(32, 1)}}) {
        RectangleToolController rectangle(kind, editor, hitTesting, rectangles);
        rectangle.press(from);
        rectangle.move(to);
        ASSERT_TRUE(rectangle.release(to));
    }
    // Screen points of the editor, at 100 per unit.
    const auto screen = [](double x, double y) -> Point2 { return Point2(x, y) * 100; };
    tools.circle(0, {screen(60, 0), screen(63, 0)});
    for (const Point2& p : {screen(80, 0), screen(82, 0), screen(80, 2)}) tools.circle(2, {p});
    ASSERT_EQ(model->circles().size(), 2u);
    for (const Point2& p : {screen(100, 0), screen(106, 0)}) tools.ellipse(0, {p});
    tools.ellipse(0, {screen(103, 2.5), screen(103, 2)});
    ASSERT_EQ(model->ellipses().size(), 1u);

    // An arc from a line's end, its centre on the line's normal there: the
    // arc leaves the line tangentially.
    LineToolController line(editor, lines);
    // Controllers take sketch coordinates directly, whereas the driver takes screen points: this
    // line's end (10, 20) is the point that the arc below picks as screen(10, 20).
    line.press({0, 20});
    ASSERT_TRUE(line.release({10, 20}));
    // Centre, start and end: both ends lie 5 from the centre (10, 25).
    for (const Point2& p : {screen(10, 25), screen(10, 20), screen(15, 25)}) tools.arc({p});
    ASSERT_EQ(model->arcs().size(), 1u);
    // The arc must share the line's point object; a second point at the same place would not do.
    EXPECT_EQ(model->arcs().back()->startPoint, model->lines().back()->point2);

    SplineToolController spline(editor, splines);
    // The one place here that switches construction on, so the comparison of that flag has
    // something to tell apart.
    spline.setConstruction(true);
    for (const Point2& p : {Point2(0, 40), Point2(5, 45), Point2(10, 40)}) spline.click(p);
    ASSERT_TRUE(spline.finish());
    for (const Point2& p : {Point2(20, 40), Point2(25, 45), Point2(30, 40)}) spline.click(p);
    // The second spline ends with a click on its first point (20, 40), with no call of finish, so
    // both ways of ending one are replayed.
    ASSERT_TRUE(spline.click({20, 40}));

    expectTheScriptRebuildsTheSketch();
}

}  // namespace tool_script_round_trip
