// Edits made in the window reach the script so that a run of it gives the
// model the window showed: tangencies, edits on another plane than the
// script's last, objects the script made inline, boolean inputs.

#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/ScriptModelConsistencyAuditor.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Bodies/ExtrusionDirection.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Document/DocumentSession.hpp"
#include "FakeWindowPlatform.hpp"
#include "ManualTimerSource.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Scene3D/SceneVisibility.hpp"
#include "Scene3D/SurfacePickCandidate.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/SketchBodyEdits.hpp"
#include "Sketch/SketchDimensionKind.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/SketchPlanes.hpp"
#include "SketchView/DimensionInputSheet.hpp"
#include "SketchView/SketchEditorController.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "UseCases/AreaSelectionID.hpp"
#include "UseCases/BodyOperationUseCases.hpp"
#include "UseCases/DocumentUseCases.hpp"
#include "Utilities/MainQueue.hpp"
#include "Window/BodyExportSheets.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/SketchPlaneSheets.hpp"
#include "Window/WindowBodyOperations.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowThreeMFExport.hpp"
#include "WindowSessionTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// Every script built from this text can call cad straight away. It ends with a blank line, so the
// text joined to it starts on a line of its own.
const std::string kPreamble = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n";

// The tests share one path: open a window on a script, run it, edit through the window's own entry
// points, read back the script the logger holds, and run that text in a second window. Whatever
// the second window lacks or has twice is something the script did not say properly. The helpers
// that touch the model settle it first, because solving and meshing go on after an edit returns.
class WindowScriptRecordingTest : public WindowSessionTest {
protected:
    void TearDown() override {
        // The windows are dropped here, before the base fixture tears down. Left to the destructor
        // of this fixture, they would outlive that teardown.
        states_.clear();
        WindowSessionTest::TearDown();
    }

    DocumentWindowState& open(std::string text) {
        // The vector holds shared pointers, so the returned reference stays good when a later open
        // makes the vector grow. It ends with states_.clear(), which loops over cases call once
        // they are done with their windows.
        states_.push_back(DocumentWindowState::create(
            WindowDocumentSession::create(
                std::move(text), std::nullopt, [] { return fs::path(BRENMOOR_SOURCE_DIR) / "python"; }),
            platform_));
        return *states_.back();
    }
    // Runs the session's script, as Rebuild All does, and waits for the end.
    static void run(DocumentWindowState& state) {
        auto& session = *state.session();
        session.run();
        finish(session);
        // An ASSERT in a helper leaves only the helper. After a failed run the settling is skipped
        // and the calling test goes on, so later failures in the same test may merely follow from
        // this one. The message carries the script's error and its whole text.
        ASSERT_EQ(session.runStatus(), WindowRunStatus::done)
            << session.scriptExecutor()->lastError().value_or("") << "\n"
            << script(state);
        settle(state);
    }
    // Waits for the solve and the meshes an edit started.
    static void settle(DocumentWindowState& state) {
        // The wait needs both flags down, since the model may have stopped solving while it still
        // computes, or the other way round. A wait of over 30 seconds marks the test failed but
        // does not end it. The drain afterwards runs what the finished work put on the main queue.
        const auto model = state.session()->sketchModel();
        EXPECT_TRUE(
            MainQueue::runUntil([&] { return !model->isBusy() && !model->isComputing(); }, std::chrono::seconds(30)));
        MainQueue::drain();
    }
    static CADCommandLogger& logger(DocumentWindowState& state) {
        return *state.session()->sketchModel()->commandLogger();
    }
    static std::string script(DocumentWindowState& state) { return logger(state).scriptText(); }
    // A fresh window on the text, run: what a re-run of the script gives.
    DocumentWindowState& rerun(const std::string& text) {
        // The new window has a session and a model of its own, so its elements, constraints and
        // bodies can come only from the text. Comparing it with the edited window therefore tests
        // the script and not leftover state.
        auto& again = open(text);
        run(again);
        return again;
    }

    template <typename Element>
    static std::shared_ptr<Element> named(DocumentWindowState& state, const std::vector<std::shared_ptr<Element>>& list,
                                          const std::string& name) {
        // Elements are found by the variable name the logger knows for them, not by position, so
        // the lookup still works after a solve has moved the geometry. A miss fails the test and
        // returns null without ending it.
        for (const auto& element : list) {
            if (logger(state).existingVariableName(*element) == name) return element;
        }
        ADD_FAILURE() << "no element named " << name;
        return nullptr;
    }

    std::shared_ptr<FakeWindowPlatform> platform_ = std::make_shared<FakeWindowPlatform>();
    std::vector<std::shared_ptr<DocumentWindowState>> states_;
};

// The distance is the length of the cross product of the line's unit direction with the vector
// from its first point. For the point (3, 4) and a line from (0, 0) to (10, 0) the direction is
// (1, 0), giving |1 · 4 − 0 · 3| = 4. The line counts as endless, and its two points must differ
// for it to have a direction.
double distanceToLine(const Point2& point, const Line2D& line) {
    const Point2 a = line.point1->p;
    const Point2 b = line.point2->p;
    const Point2 d = (b - a).normalized();
    return std::abs(d.x() * (point.y() - a.y()) - d.y() * (point.x() - a.x()));
}

// ---- Tangents ------------------------------------------------------------------

// The distance from the circle to the line's carrier: zero when tangent.
double circleTangencyResidual(const Circle2D& circle, const Line2D& line) {
    return std::abs(distanceToLine(circle.center->p, line) - circle.radius);
}
TEST_F(WindowScriptRecordingTest, BothTangentCommandsWriteTheirLineAndAReRunIsTangent) {
    // The line runs from 7 to 8 above the x axis while the circle reaches only to 5, so they do
    // not touch as drawn. A tangency found later must come from the constraint and its solve.
    const std::string sketch = kPreamble + "cad.with_sketch(\"xy\")\n"
                                           "c0 = cad.point2d(0, 0)\n"
                                           "circle = cad.circle2d(c0, 5)\n"
                                           "f1 = cad.point2d(30, 0)\nf2 = cad.point2d(40, 0)\nep = cad.point2d(35, 4)\n"
                                           "ellipse = cad.ellipse2d(f1, f2, ep)\n"
                                           "a = cad.point2d(-10, 7)\nb = cad.point2d(50, 8)\n"
                                           "line = cad.line2d(a, b)\n";
    // The written text starts at the equals sign, so it fits whatever variable name the logger
    // gives the constraint. It has no closing bracket, which leaves room for further arguments
    // after line=line.
    struct Case {
        const char* command;
        const char* curve;
        const char* written;
        const char* constraintType;
    };
    for (const Case& c :
         {Case{"circletangentline", "circle", " = cad.circletangentline(circle=circle, line=line", "CircleTangentLine"},
          Case{"ellipsetangentline", "ellipse", " = cad.ellipsetangentline(ellipse=ellipse, line=line",
               "EllipseTangentLine"}}) {
        SCOPED_TRACE(c.command);
        auto& state = open(sketch);
        run(state);
        const auto model = state.session()->sketchModel();
        auto& editor = state.editorState();
        std::shared_ptr<Element2D> curve;
        // Circles and ellipses are kept in separate typed lists, so the lookup has to branch. Both
        // results fit the common element pointer that the selection takes.
        if (std::string(c.curve) == "circle") {
            curve = named(state, model->circles(), c.curve);
        } else {
            curve = named(state, model->ellipses(), c.curve);
        }
        editor.toggleSelection(curve);
        editor.toggleSelection(named(state, model->lines(), "line"));
        // The command is asked about only after both elements are selected, since it is the
        // selection that decides whether it applies.
        ASSERT_TRUE(editor.canApplyConstraint(c.command));
        editor.applyConstraint(c.command);
        settle(state);
        const std::string text = script(state);
        EXPECT_NE(text.find(c.written), std::string::npos) << text;
        EXPECT_FALSE(logger(state).hasUnrecordedEdits());

        auto& again = rerun(text);
        const auto rerunModel = again.session()->sketchModel();
        const auto line = named(again, rerunModel->lines(), "line");
        ASSERT_TRUE(line);
        // The plain geometric check exists for the circle alone. The ellipse relies on the
        // constraint's own error, which the loop below reads for both kinds.
        if (std::string(c.curve) == "circle") {
            EXPECT_LT(circleTangencyResidual(*named(again, rerunModel->circles(), "circle"), *line), 1e-9);
        }
        // The tangency by the solver's own measure, in the window and after the re-run.
        for (auto* design : {state.session()->design().get(), again.session()->design().get()}) {
            // The count must be exactly one: zero means the tangency never reached the design, two
            // that it was written or made twice. Each constraint is updated before it is asked
            // about convergence, so the answer belongs to the present positions of the points.
            int tangencies = 0;
            for (const auto& constraint : design->constraints()) {
                if (constraint->typeName() != c.constraintType) continue;
                ++tangencies;
                constraint->update();
                EXPECT_TRUE(constraint->hasConverged(1e-9)) << constraint->error();
            }
            EXPECT_EQ(tangencies, 1);
        }
        // The totals are compared as well, because a constraint of another type that only one of
        // the windows has would slip past the count by type.
        EXPECT_EQ(again.session()->design()->constraints().size(), state.session()->design()->constraints().size());
    }
}

// ---- Sketch context after a run ------------------------------------------------

TEST_F(WindowScriptRecordingTest, ALineDrawnOnXYAfterTheExampleRunComesBackOnXY) {
    // The stream iterators copy the file character by character, with its white space. Formatted
    // extraction would drop line breaks and indentation, which Python needs.
    std::ifstream file(fs::path(BRENMOOR_SOURCE_DIR) / "examples" / "plate_with_holes.py");
    const std::string example((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto& state = open(example);
    run(state);
    const auto model = state.session()->sketchModel();
    // The user is on XY; the script's last context line names "top".
    if (model->currentSketchIndex() != 0) model->planes().setCurrentSketchIndex(0);
    // The geometry goes straight through the factory, with the plane read after the switch to
    // sketch 0. This tests the logger's choice of context line without any canvas gesture in
    // between.
    auto from = model->geometryFactory().createPoint2D(200, 0, model->plane(), std::nullopt, 0);
    auto to = model->geometryFactory().createPoint2D(230, 0, model->plane(), std::nullopt, 0);
    model->geometryFactory().createLine2D(from, to, model->plane(), std::nullopt, 0);
    const std::string text = script(state);
    // The search goes backwards to find the last context line, the one in force for what follows
    // it. The expected line is 22 characters long with its line break. The search for the new line
    // starts there, so lines of the example further up cannot satisfy it.
    const auto context = text.rfind("cad.with_sketch(");
    ASSERT_NE(context, std::string::npos);
    EXPECT_EQ(text.substr(context, 22), "cad.with_sketch(\"xy\")\n") << text.substr(context);
    EXPECT_NE(text.find("cad.line2d(", context), std::string::npos) << text.substr(context);

    auto& again = rerun(text);
    const auto rerunModel = again.session()->sketchModel();
    // The sketch index is set before the lines are read, so that the list is the one for XY. If
    // the context line were missing, the new line would come back on the plane of the example's
    // last context and not be found here.
    rerunModel->planes().setCurrentSketchIndex(0);
    bool found = false;
    for (const auto& line : rerunModel->lines()) {
        // Either end may be the one at (200, 0), so the check does not depend on the order of the
        // line's points.
        found = found || (line->point1->p - Point2(200, 0)).norm() < 1e-9 ||
                (line->point2->p - Point2(200, 0)).norm() < 1e-9;
    }
    EXPECT_TRUE(found) << "the line is not on XY after the re-run";
}

// ---- Objects the script made inline ----------------------------------------

// Points made as arguments of another call carry no variable of their own;
// dimensions between them, one after the other on one line, name each once.
TEST_F(WindowScriptRecordingTest, PointsMadeInlineAreNamedOnceAndARerunHasEachOnce) {
    const std::string sketch = kPreamble + "cad.with_sketch(\"xy\")\n"
                                           "c = cad.point2d(0, 0)\n"
                                           "line1 = cad.line2d(c, cad.point2d(10, 3))\n"
                                           "line2 = cad.line2d(cad.point2d(0, 20), cad.point2d(10, 24))  # two\n";
    auto& state = open(sketch);
    run(state);
    const auto model = state.session()->sketchModel();
    const auto line1 = named(state, model->lines(), "line1");
    const auto line2 = named(state, model->lines(), "line2");
    ASSERT_TRUE(line1 && line2);
    // This goes the way a user does: select two points, open the sheet, type a constant, apply.
    // The sheet is seeded before the form is filled, so the test's mode and value are set last.
    // The model is settled before the next dimension, which starts from a changed script.
    const auto dimension = [&](std::shared_ptr<Point2D> a, std::shared_ptr<Point2D> b, const char* value) {
        state.editorState().clearSelection();
        state.editorState().toggleSelection(a);
        state.editorState().toggleSelection(b);
        DimensionInputSheet sheet(state.editorState(), SketchDimensionKind::pointDistance);
        sheet.seedIfNeeded();
        sheet.form.mode = DimensionInputMode::constant;
        sheet.form.constantValueText = value;
        ASSERT_TRUE(sheet.apply()) << sheet.errorMessage.value_or("");
        settle(state);
    };
    // The second call of line2's line first, then its first one: the
    // first call's place on the line moved when the second left.
    dimension(line1->point2, line2->point2, "22");
    // Both values differ from the drawing by 1, so a dimension that got lost would show. The
    // points (10, 3) and (10, 24) are 21 apart and are asked for 22; (0, 20) and c at (0, 0) are
    // 20 apart and are asked for 21.
    dimension(line2->point1, named(state, model->points(), "c"), "21");
    const std::string text = script(state);
    EXPECT_FALSE(logger(state).hasUnrecordedEdits());
    EXPECT_EQ(text.find("point = "), std::string::npos) << text;
    // The pattern ends in two closing brackets, as the call did inside line2d. A statement that
    // assigns the same point to a variable closes only one, so it does not match. Finding the
    // pattern would mean that the inline call is still in place.
    EXPECT_EQ(text.find("cad.point2d(10, 3))"), std::string::npos) << text;
    // The trailing remark of line2 must survive, though the line in front of it is rewritten
    // twice.
    EXPECT_NE(text.find("# two\n"), std::string::npos) << text;

    auto& again = rerun(text);
    const auto rerunModel = again.session()->sketchModel();
    // A point that was given a variable but also left inline would be created twice by the run,
    // and this count would be one too high.
    EXPECT_EQ(rerunModel->points().size(), model->points().size()) << text;
    EXPECT_EQ(again.session()->design()->constraints().size(), state.session()->design()->constraints().size()) << text;
    const auto rerunLine1 = named(again, rerunModel->lines(), "line1");
    const auto rerunLine2 = named(again, rerunModel->lines(), "line2");
    ASSERT_TRUE(rerunLine1 && rerunLine2);
    // The re-run solves the constraints anew from the coordinates in the text, so the distances
    // are compared with a tolerance and not digit by digit.
    EXPECT_NEAR((rerunLine1->point2->p - rerunLine2->point2->p).norm(), 22, 1e-6);
    EXPECT_NEAR((rerunLine2->point1->p - rerunLine1->point1->p).norm(), 21, 1e-6);
}

// Other forms of objects the script made without a variable: a call split
// over lines, lines and circles made inline, points made in a loop, in a
// function or by a call of their own over several lines. A dimension on
// one either names it in place or is refused with a message; either way a
// re-run gives the window's elements once each.
TEST_F(WindowScriptRecordingTest, ObjectsMadeInlineAreNamedOrTheEditIsRefusedNeverMadeTwice) {
    const std::string fourPoints =
        "a = cad.point2d(0, 0)\nb = cad.point2d(20, 0)\nc = cad.point2d(20, 10)\nd = cad.point2d(0, 10)\n";
    // The last field picks the expected outcome. With named true the dimension is applied and the
    // script changes. With false the sheet refuses it and the script stays exactly as it was.
    struct Case {
        const char* what;
        std::string body;
        SketchDimensionKind kind;
        // Picked by place: points at these, lines and circles through the first.
        std::vector<Point2> picks;
        const char* value;
        bool named;
    };
    // Each value differs from the size as drawn, so an applied dimension really has work to do:
    // the picked loop line is 10 long and gets 12, the radius 3 becomes 4. In the last case the
    // loop assigns q twice. After it q stands for the point at (10, 0), so no variable is left for
    // the picked one at (0, 0), and the edit is refused.
    const std::vector<Case> cases = {
        {"a point in a call split over lines",
         "a = cad.point2d(0, -10)\nl1 = cad.line2d(\n    a,\n    cad.point2d(10, 3),\n)\n",
         SketchDimensionKind::pointDistance,
         {{10, 3}, {0, -10}},
         "15",
         true},
        {"lines of a region's loop",
         fourPoints + "plate = cad.extrude(\"xy\", region(loop=[cad.line2d(a, b), cad.line2d(b, c), cad.line2d(c, d), "
                      "cad.line2d(d, a)]), 5)\n",
         SketchDimensionKind::lineLength,
         {{20, 5}},
         "12",
         true},
        {"a circle and its centre as a statement",
         "cad.circle2d(cad.point2d(5, 5), 3)\n",
         SketchDimensionKind::circleRadius,
         {{5, 5}},
         "4",
         true},
        {"points in a loop",
         "a = cad.point2d(0, -10)\nfor i in range(3):\n    cad.line2d(cad.point2d(10 * i, 0), cad.point2d(10 * i, "
         "5))\n",
         SketchDimensionKind::pointDistance,
         {{10, 0}, {0, -10}},
         "15",
         false},
        {"points in a function",
         "a = cad.point2d(0, -10)\ndef post(x):\n    return cad.line2d(cad.point2d(x, 0), cad.point2d(x, 5))\n"
         "first = post(0)\nsecond = post(10)\n",
         SketchDimensionKind::pointDistance,
         {{10, 0}, {0, -10}},
         "15",
         false},
        {"a point made by a call over two lines",
         "a = cad.point2d(0, -10)\nl1 = cad.line2d(a, cad.point2d(\n    10, 3))\n",
         SketchDimensionKind::pointDistance,
         {{10, 3}, {0, -10}},
         "15",
         false},
        {"a point assigned in a loop",
         "a = cad.point2d(0, -10)\nfor i in range(2):\n    q = cad.point2d(10 * i, 0)\n",
         SketchDimensionKind::pointDistance,
         {{0, 0}, {0, -10}},
         "15",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& state = open(kPreamble + "cad.with_sketch(\"xy\")\n" + c.body);
        run(state);
        const auto model = state.session()->sketchModel();
        const std::string before = script(state);
        auto& editor = state.editorState();
        editor.clearSelection();
        // Elements are sought among points, then lines, then circles, and a later match replaces
        // an earlier one. At (5, 5) both the centre point and its circle match, and the circle
        // wins, which the radius dimension needs. Lines are matched by their midpoint: (20, 5) is
        // the middle of the line from (20, 0) to (20, 10).
        for (const Point2& at : c.picks) {
            std::shared_ptr<Element2D> picked;
            for (const auto& point : model->points()) {
                if ((point->p - at).norm() < 1e-9) picked = point;
            }
            for (const auto& line : model->lines()) {
                if (distanceToLine(at, *line) < 1e-9 && ((line->point1->p + line->point2->p) / 2 - at).norm() < 1e-9) {
                    picked = line;
                }
            }
            for (const auto& circle : model->circles()) {
                if ((circle->center->p - at).norm() < 1e-9) picked = circle;
            }
            ASSERT_NE(picked, nullptr);
            editor.toggleSelection(picked);
        }
        DimensionInputSheet sheet(editor, c.kind);
        sheet.seedIfNeeded();
        sheet.form.mode = DimensionInputMode::constant;
        sheet.form.constantValueText = c.value;
        // The result is kept and not asserted at once, because a refusal is the right answer in
        // some cases. The model is settled either way, so both branches look at a script at rest.
        const bool applied = sheet.apply();
        settle(state);
        const std::string text = script(state);
        if (c.named) {
            ASSERT_TRUE(applied) << sheet.errorMessage.value_or("") << "\n" << text;
            EXPECT_NE(text, before);
        } else {
            EXPECT_FALSE(applied) << text;
            // The message must tell the user what to do about it, not merely that the edit failed.
            // The script is compared whole, so a refusal that had already rewritten part of a line
            // would be caught.
            EXPECT_NE(sheet.errorMessage.value_or("").find("Assign it to a variable"), std::string::npos)
                << sheet.errorMessage.value_or("");
            EXPECT_EQ(text, before);
        }

        auto& again = rerun(text);
        const auto rerunModel = again.session()->sketchModel();
        // These counts hold for refused edits too. There they show that the refusal left no
        // element or constraint behind in the window which the script does not have.
        EXPECT_EQ(rerunModel->points().size(), model->points().size()) << text;
        EXPECT_EQ(rerunModel->lines().size(), model->lines().size()) << text;
        EXPECT_EQ(rerunModel->circles().size(), model->circles().size()) << text;
        EXPECT_EQ(again.session()->design()->bodies().allBodies().size(),
                  state.session()->design()->bodies().allBodies().size())
            << text;
        EXPECT_EQ(again.session()->design()->constraints().size(), state.session()->design()->constraints().size())
            << text;
    }
}

// ---- Booleans ------------------------------------------------------------------

struct ExportedBody {
    std::string name;
    double volume;
};

std::vector<ExportedBody> exported(const WindowDocumentSession& session) {
    std::vector<ExportedBody> bodies;
    // The bodies are taken from the entries of the 3MF export, so the list is what an export of
    // that session would contain and not simply what the design holds. Names and volumes are
    // enough to tell whether the right bodies are in it.
    for (const auto& entry : WindowThreeMFExport::entries(session)) {
        bodies.push_back({entry.name, ExactBodyMesher::signedVolume(entry.mesh)});
    }
    return bodies;
}

TEST_F(WindowScriptRecordingTest, ABooleanLeavesItsInputsOutOfTheScriptsExportsToo) {
    const std::string twoBoxes = kPreamble +
                                 "cad.with_sketch(\"xy\")\n"
                                 "a1 = cad.point2d(0, 0)\na2 = cad.point2d(20, 0)\na3 = cad.point2d(20, 10)\n"
                                 "a4 = cad.point2d(0, 10)\n"
                                 "la1 = cad.line2d(a1, a2)\nla2 = cad.line2d(a2, a3)\nla3 = cad.line2d(a3, a4)\n"
                                 "la4 = cad.line2d(a4, a1)\n"
                                 "plate = cad.extrude(\"xy\", region(loop=[la1, la2, la3, la4]), 5)\n"
                                 "b1 = cad.point2d(5, 2)\nb2 = cad.point2d(9, 2)\nb3 = cad.point2d(9, 6)\n"
                                 "b4 = cad.point2d(5, 6)\n"
                                 "lb1 = cad.line2d(b1, b2)\nlb2 = cad.line2d(b2, b3)\nlb3 = cad.line2d(b3, b4)\n"
                                 "lb4 = cad.line2d(b4, b1)\n"
                                 "boss = cad.extrude(\"xy\", region(loop=[lb1, lb2, lb3, lb4]), 12)\n";
    auto& state = open(twoBoxes);
    run(state);
    const auto scene = state.session()->sceneModel();
    // The bodies are selected in the 3D scene, where the operation reads its inputs from.
    scene->toggleBodySelection("plate");
    scene->toggleBodySelection("boss");
    WindowBodyOperations::applyBoolean(state, CSGOperation::union_, BlendMode::sharp, 0);
    settle(state);
    const auto windowExport = exported(*state.session());
    // One body must be left: had the inputs stayed in the export, there would be three. The volume
    // tells a true union from a sum. The union has 1000 + 112 = 1112, while the two boxes added up
    // would have 1000 + 192 = 1192, counting the buried part of the boss twice.
    ASSERT_EQ(windowExport.size(), 1u);
    // 20 × 10 × 5 and the 4 × 4 boss standing 7 above it.
    EXPECT_NEAR(windowExport[0].volume, 1000 + 4 * 4 * 7, 1.0);
    const std::string text = script(state);
    // Leaving the inputs out has to stand in the script as lines of its own. A run knows nothing
    // of what the window did beyond the text, and would export all three bodies again.
    EXPECT_NE(text.find("plate.set_export(False)"), std::string::npos) << text;
    EXPECT_NE(text.find("boss.set_export(False)"), std::string::npos) << text;

    auto& again = rerun(text);
    const auto rerunExport = exported(*again.session());
    // The sizes are asserted before either list is indexed. The volume tolerance is relative,
    // about 0.11 for 1112, as the two meshes are made separately.
    ASSERT_EQ(rerunExport.size(), windowExport.size());
    EXPECT_EQ(rerunExport[0].name, windowExport[0].name);
    EXPECT_NEAR(rerunExport[0].volume, windowExport[0].volume, windowExport[0].volume * 1e-4);

    // A script written by hand keeps its meaning: both inputs and the union.
    auto& byHand = rerun(twoBoxes + "both = cad.bool_union(plate, boss)\n");
    // This guards the other side of the rule: bool_union by itself must not take its inputs out of
    // the export, since the hand-written script has no set_export line. The names go into a set,
    // so their order does not matter.
    std::set<std::string> names;
    for (const auto& body : exported(*byHand.session())) names.insert(body.name);
    EXPECT_EQ(names, (std::set<std::string>{"plate", "boss", "both"}));
}

// ---- Every command writes its line ---------------------------------------------

// The sketch canvas's tools as the window drives them: its bindings, an
// 800 × 600 canvas after the first centring, presses at sketch points.
class CanvasHands {
public:
    // The bindings connect the controller to the window's state the way the window would: the draw
    // mode is read from it, and a change goes back through chooseDraw. Setting a mode keeps the
    // sub-mode last used with it.
    explicit CanvasHands(DocumentWindowState& state) : state_(state) {
        SketchEditorBindings bindings;
        bindings.mode = [&state] { return state.sketchMode(); };
        bindings.setMode = [&state](SketchMode mode) { state.chooseDraw(mode, state.currentSubMode(mode)); };
        bindings.subMode = [&state](SketchMode mode) { return state.currentSubMode(mode); };
        bindings.setSubMode = [&state](SketchMode mode, int value) { state.chooseDraw(mode, value); };
        bindings.constructionMode = [&state] { return state.constructionMode(); };
        // These three are bound to empty functions and not left unset, so that the controller can
        // call them. The gestures in this class need no answer from them.
        bindings.setConstructionMode = [](bool) {};
        bindings.setPendingDimensionKind = [](SketchDimensionKind) {};
        bindings.onReturnTo3D = [] {};
        controller_ = std::make_unique<SketchEditorController>(state.editorState(), std::move(bindings), timers_);
        // The controller is told its size and the manual clock is moved on by 100 ms before any
        // gesture, so a timer due by then has run. Presses are converted through the editor's
        // transform, which has to be in place before the first one.
        controller_->appeared({800, 600});
        timers_->advance(std::chrono::milliseconds(100));
    }
    void tool(SketchMode mode, int subMode = 0) { state_.chooseDraw(mode, subMode); }
    void click(Point2 sketch) {
        // Event time moves on by a whole second from one gesture to the next. Clicks at different
        // points therefore stay apart as single clicks, and the result does not depend on how fast
        // the test runs.
        clock_ += 1;
        controller_->press(at(sketch));
        controller_->release(at(sketch));
    }
    // A press, five moves and a release.
    void drag(Point2 from, Point2 to) {
        clock_ += 1;
        controller_->press(at(from));
        // The moves are spread evenly and the last one lands on the end point. A drag from (60,
        // 40) to (80, 42) moves through x = 64, 68, 72, 76 and 80 and is then released at (80,
        // 42). The drawing tool sees a real movement and not a jump.
        for (int step = 1; step <= 5; ++step) {
            clock_ += 0.01;
            controller_->move(at(from + (to - from) * step / 5.0));
        }
        controller_->release(at(to));
    }
    // A press held where it is, and its release elsewhere.
    void hold(Point2 sketch) {
        // The press is left open on purpose, so that a test can look at the model while a drawing
        // is under way. It needs releaseAt to end it.
        clock_ += 1;
        controller_->press(at(sketch));
    }
    void releaseAt(Point2 sketch) {
        clock_ += 0.5;
        controller_->move(at(sketch));
        controller_->release(at(sketch));
    }
    SketchEditorController& controller() { return *controller_; }

    // This is public for tests that send the controller an event of their own, such as a move
    // while a press is held.
    Point2 screen(Point2 sketch) const { return state_.editorState().transform().applySketchToScreen(sketch); }

private:
    SketchPointerEvent at(Point2 sketch) const {
        // The transform is read for each event and not kept, so a gesture still hits its sketch
        // points if the view changed since the last one.
        return {state_.editorState().transform().applySketchToScreen(sketch), clock_,
                SketchPointerEvent::Button::primary, false};
    }
    DocumentWindowState& state_;
    std::shared_ptr<ManualTimerSource> timers_ = std::make_shared<ManualTimerSource>();
    std::unique_ptr<SketchEditorController> controller_;
    double clock_ = 10;
};

// What a re-run must reproduce of the window's model: the element and
// constraint counts of the design.
struct ModelCounts {
    std::size_t elements;
    std::size_t constraints;
    bool operator==(const ModelCounts&) const = default;
};
// Google Test uses this operator to print both sides of a failed comparison, so the message names
// the counts.
std::ostream& operator<<(std::ostream& out, const ModelCounts& counts) {
    return out << counts.elements << " elements, " << counts.constraints << " constraints";
}
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa". The tests compare a count before an edit with one after it, because
    // their starting scripts already contain many of the calls looked for.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

ModelCounts countsOf(const Design& design) { return {design.elements().size(), design.constraints().size()}; }

// A body as the window shows it: its name, whether an export takes it, and
// the volume of its mesh (none before it has one).
struct ShownBody {
    std::string name;
    bool exported;
    std::optional<double> volume;
    // Volumes may differ by a millionth of the larger of 1 and this body's volume: 0.001 for a
    // volume of 1000, and 0.000001 for one of 0.2, where a purely relative limit would become too
    // tight. Both sides must have a volume or both have none, and that is checked before either
    // value is read.
    bool operator==(const ShownBody& other) const {
        const bool sameVolume =
            volume.has_value() == other.volume.has_value() &&
            (!volume || std::abs(*volume - *other.volume) <= 1e-6 * std::max(1.0, std::abs(*volume)));
        return name == other.name && exported == other.exported && sameVolume;
    }
};
std::ostream& operator<<(std::ostream& out, const ShownBody& body) {
    out << body.name << (body.exported ? " exported" : " not exported");
    if (body.volume) out << ", volume " << *body.volume;
    return out;
}
std::vector<ShownBody> shownBodies(DocumentWindowState& state) {
    // Meshes come from workers, after the edit or the run.
    const auto allMeshed = [&] {
        // The body list is read again at each poll, so a body that appears during the wait must
        // have its mesh too.
        const auto all = state.session()->design()->bodies().allBodies();
        return std::all_of(all.begin(), all.end(), [](const auto& body) { return body->mesh() != nullptr; });
    };
    // Running out of time fails the test but the list is still built. A body without a mesh then
    // appears in it with no volume, which the printed comparison shows.
    EXPECT_TRUE(MainQueue::runUntil(allMeshed, std::chrono::seconds(60)));
    std::vector<ShownBody> bodies;
    for (const auto& body : state.session()->design()->bodies().allBodies()) {
        const auto mesh = body->mesh();
        bodies.push_back({body->name(), body->shouldExport(),
                          mesh ? std::optional<double>(ExactBodyMesher::signedVolume(*mesh)) : std::nullopt});
    }
    // Sorting by name makes lists from two windows comparable, whatever order their bodies were
    // made in.
    std::sort(bodies.begin(), bodies.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return bodies;
}

// The sketch editor's and the 3D view's commands, each once on a small
// sketch: the script gains the command's line, the logger records no
// unwritten edit, and a re-run of the script runs and has the bodies the
// window has.
TEST_F(WindowScriptRecordingTest, EveryCommandOfTheMenusWritesItsLine) {
    // The script provides something for every command on three planes: curves and loose points on
    // XY, two boxes on ZX whose 10 × 10 squares overlap in a 5 × 5 corner, and a small circle on a
    // plane named mid. It ends with mid as its context, so anything drawn on XY needs a context
    // line of its own before it.
    const std::string sketch = kPreamble +
                               "cad.with_sketch(\"xy\")\n"
                               "s1 = cad.point2d(0, 0)\ns2 = cad.point2d(20, 3)\nline1 = cad.line2d(s1, s2)\n"
                               "t1 = cad.point2d(0, 10)\nt2 = cad.point2d(18, 14)\nline2 = cad.line2d(t1, t2)\n"
                               "k1 = cad.point2d(40, 0)\ncircle1 = cad.circle2d(k1, 4)\n"
                               "k2 = cad.point2d(52, 1)\ncircle2 = cad.circle2d(k2, 3)\n"
                               "f1 = cad.point2d(70, 0)\nf2 = cad.point2d(80, 0)\nf3 = cad.point2d(75, 3)\n"
                               "ellipse1 = cad.ellipse2d(f1, f2, f3)\n"
                               "g1 = cad.point2d(100, 0)\ng2 = cad.point2d(110, 8)\ng3 = cad.point2d(120, 0)\n"
                               "spline1 = cad.spline2d([g1, g2, g3], closed=False)\n"
                               "m1 = cad.point2d(25, 20)\nm2 = cad.point2d(35, 22)\nloose = cad.point2d(30, 30)\n"
                               "c1 = cad.point2d(0, 40)\nc2 = cad.point2d(15, 40)\nc3 = cad.point2d(0, 55)\n"
                               "corner1 = cad.line2d(c1, c2)\ncorner2 = cad.line2d(c1, c3)\n"
                               "q1 = cad.point2d(5, -5)\nq2 = cad.point2d(5, 20)\ncross = cad.line2d(q1, q2)\n"
                               "cad.with_sketch(\"zx\")\n"
                               "a1 = cad.point2d(0, 0)\na2 = cad.point2d(10, 0)\na3 = cad.point2d(10, 10)\n"
                               "a4 = cad.point2d(0, 10)\n"
                               "la1 = cad.line2d(a1, a2)\nla2 = cad.line2d(a2, a3)\nla3 = cad.line2d(a3, a4)\n"
                               "la4 = cad.line2d(a4, a1)\n"
                               "boxA = cad.extrude(\"zx\", region(loop=[la1, la2, la3, la4]), 10)\n"
                               "b1 = cad.point2d(5, 5)\nb2 = cad.point2d(15, 5)\nb3 = cad.point2d(15, 15)\n"
                               "b4 = cad.point2d(5, 15)\n"
                               "lb1 = cad.line2d(b1, b2)\nlb2 = cad.line2d(b2, b3)\nlb3 = cad.line2d(b3, b4)\n"
                               "lb4 = cad.line2d(b4, b1)\n"
                               "boxB = cad.extrude(\"zx\", region(loop=[lb1, lb2, lb3, lb4]), 10)\n"
                               "mp1 = cad.point(0, 0, 5)\nmp2 = cad.point(1, 0, 5)\nmp3 = cad.point(0, 1, 5)\n"
                               "mid = cad.create_sketch_plane(mp1, mp2, mp3, name=\"mid\")\n"
                               "cad.with_sketch(\"mid\")\nn1 = cad.point2d(60, -20)\nlid = cad.circle2d(n1, 2)\n";
    using Run = std::function<void(DocumentWindowState&)>;
    const auto constrain = [](const char* name) -> Run {
        // The returned function outlives the call that made it, so it holds the name by value. A
        // failed ASSERT in it leaves only this function, and the loop below goes on with its
        // checks.
        return [name](DocumentWindowState& state) {
            ASSERT_TRUE(state.editorState().canApplyConstraint(name)) << name;
            state.editorState().applyConstraint(name);
        };
    };
    const auto dimension = [](SketchDimensionKind kind, const char* value) -> Run {
        // The selection has already been made by the loop when this runs, so the sheet finds its
        // elements there.
        return [kind, value](DocumentWindowState& state) {
            DimensionInputSheet sheet(state.editorState(), kind);
            sheet.seedIfNeeded();
            sheet.form.mode = DimensionInputMode::constant;
            sheet.form.constantValueText = value;
            ASSERT_TRUE(sheet.apply()) << sheet.errorMessage.value_or("");
        };
    };
    const auto boolean = [](CSGOperation operation) -> Run {
        return [operation](DocumentWindowState& state) {
            WindowBodyOperations::applyBoolean(state, operation, BlendMode::sharp, 0);
        };
    };
    // Drawing on XY while the script's last context line is another plane.
    const auto draw = [](std::function<void(CanvasHands&)> gesture) -> Run {
        // The canvas lives just for the one gesture. What the test checks afterwards is in the
        // model and the script, not in the controller.
        return [gesture](DocumentWindowState& state) {
            CanvasHands hands(state);
            gesture(hands);
        };
    };
    // The plane constraints take a plane no sketch selection holds: the
    // menu refuses them, whatever is picked.
    const auto refused = [](const char* name) -> Run {
        return
            [name](DocumentWindowState& state) { EXPECT_FALSE(state.editorState().canApplyConstraint(name)) << name; };
    };
    // A picker's choice of plane for the selected body.
    const auto onPlane = [](SectionProjectionUseCases::OperationKind kind, const char* plane) -> Run {
        return [kind, plane](DocumentWindowState& state) {
            // The plane is chosen by its place in the list of names, as a picker does, so the name
            // is first turned into an index. A name that is not in the list ends the helper before
            // that index is used.
            const auto names = WindowBodyOperations::planeNames(state);
            const auto found = std::find(names.begin(), names.end(), plane);
            ASSERT_NE(found, names.end()) << plane;
            const std::string line =
                std::string(" = cad.") +
                (kind == SectionProjectionUseCases::OperationKind::section ? "section(" : "project(");
            // The number of such lines is taken before the pick, and the wait ends when it has
            // grown. Settling alone would not do, as it watches the solve and the model's
            // computing and not the worker that finds the contours.
            const auto before = occurrences(script(state), line);
            WindowBodyOperations::pickPlane(state, kind, static_cast<int>(found - names.begin()));
            // The contours are worked out on a worker.
            EXPECT_TRUE(MainQueue::runUntil(
                [&] { return occurrences(script(state), line) > before; }, std::chrono::seconds(30)));
        };
    };
    // The active plane's first area: the ellipse, then the circles.
    const auto firstArea = [](DocumentWindowState& state) {
        // With no areas the range is empty, so the slice does not step past the end. The failure
        // is still reported.
        const auto& areas = state.session()->sketchModel()->areas();
        EXPECT_FALSE(areas.empty());
        return std::vector<std::shared_ptr<Area2DAdapter>>(areas.begin(), areas.begin() + (areas.empty() ? 0 : 1));
    };
    // Names the plane in the sheet and confirms it.
    const auto namePlane = [](DocumentWindowState& state, const std::vector<PointSelectionID>& points) {
        // No name is typed: the sheet is confirmed with what starting the creation left in it. The
        // request for the sheet is checked first, because without it there would be nothing to
        // confirm.
        SketchPlaneSheets sheets(state.shared_from_this());
        sheets.startPlaneCreation(points);
        ASSERT_TRUE(state.panelRequests().createPlaneNameSheet);
        sheets.confirmCreatePlaneCreation();
        EXPECT_FALSE(state.prompts().createPlaneNameError) << *state.prompts().createPlaneNameError;
    };
    struct Case {
        const char* command;  // as the menu shows it
        // A plain entry is the script variable of a sketch element. One that starts with "body:"
        // is a body's name and is selected in the 3D scene.
        std::vector<const char*> selection;
        Run run;
        const char* written;  // none: the command is refused and writes nothing
        // Whether the window's design has as many 3D elements and
        // constraints as a run's. A section through boxA's own profile cuts
        // the outline boxA has when it is made: in the window the one
        // rebuilt from the final sketch, whose square boxB's lines meet at
        // two more corners (six lines), in a run the one at boxA's line
        // (four). The same square either way.
        bool sameCounts = true;
    };
    const Case cases[] = {
        {"Constrain ▸ Horizontal", {"line1"}, constrain("horizontal"), "cad.horizontal("},
        {"Constrain ▸ Vertical", {"line1"}, constrain("vertical"), "cad.vertical("},
        {"Constrain ▸ Parallel", {"line1", "line2"}, constrain("parallel"), "cad.parallel("},
        {"Constrain ▸ Perpendicular", {"line1", "line2"}, constrain("perpendicular"), "cad.perpendicular("},
        {"Constrain ▸ Collinear", {"line1", "line2"}, constrain("collinear"), "cad.collinear("},
        {"Constrain ▸ Equal Length", {"line1", "line2"}, constrain("equallines"), "cad.equallines("},
        {"Constrain ▸ Equal Radius", {"circle1", "circle2"}, constrain("equalradius"), "cad.equalradius("},
        {"Constrain ▸ Concentric", {"circle1", "circle2"}, constrain("concentric"), "cad.concentric("},
        {"Constrain ▸ Tangent: Circle ↔ Line",
         {"circle1", "line1"},
         constrain("circletangentline"),
         " = cad.circletangentline("},
        {"Constrain ▸ Tangent: Circle ↔ Circle",
         {"circle1", "circle2"},
         constrain("circletangentcircle"),
         "cad.circletangentcircle("},
        {"Constrain ▸ Tangent: Ellipse ↔ Line",
         {"ellipse1", "line1"},
         constrain("ellipsetangentline"),
         " = cad.ellipsetangentline("},
        {"Constrain ▸ Tangent: Spline ↔ Line",
         {"spline1", "line2"},
         constrain("splinetangentline"),
         "cad.splinetangentline("},
        {"Constrain ▸ Point on Line", {"loose", "line2"}, constrain("pointlinecoincident"), "cad.pointlinecoincident("},
        {"Constrain ▸ Point on Circle", {"loose", "circle1"}, constrain("pointoncircle"), "cad.pointoncircle("},
        {"Constrain ▸ Point on Ellipse", {"loose", "ellipse1"}, constrain("pointonellipse"), "cad.pointonellipse("},
        {"Constrain ▸ Symmetric about Line", {"m1", "m2", "line2"}, constrain("symmetryline"), "cad.symmetryline("},
        {"Constrain ▸ Point on Plane", {"loose"}, refused("pointonplane"), nullptr},
        {"Constrain ▸ Point Coincident to Plane", {"loose", "line2"}, refused("pointplanecoincident"), nullptr},
        {"Constrain ▸ Symmetric about Plane", {"m1", "m2"}, refused("symmetryplane"), nullptr},
        {"Draw ▸ Line",
         {},
         draw([](CanvasHands& hands) {
             hands.tool(SketchMode::drawLine);
             hands.drag({60, 40}, {80, 42});
         }),
         " = cad.line2d("},
        {"Draw ▸ Rectangle",
         {},
         draw([](CanvasHands& hands) {
             hands.tool(SketchMode::drawRect);
             // A rectangle has no call of its own in the script. It is written as lines, so this
             // case looks for line2d just as the line tool does.
             hands.drag({60, 60}, {75, 70});
         }),
         " = cad.line2d("},
        {"Draw ▸ Circle",
         {},
         draw([](CanvasHands& hands) {
             hands.tool(SketchMode::drawCircle);
             hands.drag({90, 60}, {95, 60});
         }),
         " = cad.circle2d("},
        {"Draw ▸ Ellipse",
         {},
         draw([](CanvasHands& hands) {
             hands.tool(SketchMode::drawEllipse);
             hands.click({60, 90});
             hands.click({70, 90});
             // The first two clicks lie 10 apart, and the drag ends 4 above their midpoint, which
             // gives the ellipse its width.
             hands.drag({65, 105}, {65, 94});
         }),
         " = cad.ellipse2d("},
        {"Draw ▸ Arc",
         {},
         draw([](CanvasHands& hands) {
             hands.tool(SketchMode::drawArc);
             // The second and third picks are both 6 away from the first, so the three fit a
             // quarter circle without any adjustment.
             hands.click({90, 90});
             hands.click({96, 90});
             hands.click({90, 96});
         }),
         " = cad.arc2d("},
        {"Draw ▸ Spline",
         {},
         draw([](CanvasHands& hands) {
             hands.tool(SketchMode::drawSpline);
             hands.click({60, 110});
             hands.click({65, 116});
             hands.click({70, 110});
             // A spline takes any number of points, so no click ends it. Finishing it is a step of
             // its own, and it is then that its line is written.
             hands.controller().finishSpline();
         }),
         " = cad.spline2d("},
        {"Modify ▸ Trim",
         {},
         draw([](CanvasHands& hands) {
             hands.tool(SketchMode::trim);
             // The click falls between two crossings. The upright line at x = 5 meets line1 at
             // about y = 0.75 and line2 at about y = 11.1, so (5, 6) lies on the piece between
             // them, which is what the trim works on.
             hands.click({5, 6});
         }),
         "cad.trim("},
        {"Dimension ▸ Point Distance",
         {"m1", "m2"},
         dimension(SketchDimensionKind::pointDistance, "12"),
         "cad.distance("},
        {"Dimension ▸ Point-Line Distance",
         {"loose", "line2"},
         dimension(SketchDimensionKind::pointLineDistance, "9"),
         "cad.pointlinedistance("},
        {"Dimension ▸ Parallel Distance",
         {"line1", "line2"},
         dimension(SketchDimensionKind::parallelDistance, "8"),
         "cad.parallel("},
        {"Dimension ▸ Line Length", {"line1"}, dimension(SketchDimensionKind::lineLength, "25"), "cad.length("},
        {"Dimension ▸ Circle Radius", {"circle1"}, dimension(SketchDimensionKind::circleRadius, "6"), "cad.radius("},
        {"Dimension ▸ Line Angle", {"line1", "line2"}, dimension(SketchDimensionKind::lineAngle, "30"), "cad.angle("},
        {"Modify ▸ Fillet",
         {"corner1", "corner2"},
         [](DocumentWindowState& state) { state.editorState().filletSelectedCorner(3); },
         "cad.fillet("},
        {"Modify ▸ Mirror",
         {"line1", "line2"},
         [](DocumentWindowState& state) { EXPECT_TRUE(state.editorState().mirrorSelectedElements()); },
         "cad.symmetryline("},
        {"Modify ▸ Merge Points",
         {"m1", "m2"},
         [](DocumentWindowState& state) { EXPECT_TRUE(state.editorState().mergeSelectedPoints()); },
         "cad.merge_points("},
        {"Body ▸ Union", {"body:boxA", "body:boxB"}, boolean(CSGOperation::union_), " = cad.bool_union(boxA, boxB)"},
        {"Body ▸ Difference",
         {"body:boxA", "body:boxB"},
         boolean(CSGOperation::difference),
         " = cad.bool_difference(boxA, boxB)"},
        {"Body ▸ Intersection",
         {"body:boxA", "body:boxB"},
         boolean(CSGOperation::intersection),
         " = cad.bool_intersection(boxA, boxB)"},
        {"Body ▸ Offset",
         {"body:boxA"},
         [](DocumentWindowState& state) { WindowBodyOperations::applyOffset(state, 1); },
         " = cad.offset(boxA, distance=1)"},
        {"Body ▸ Transform",
         {"body:boxB"},
         [](DocumentWindowState& state) {
             // The last argument decides what becomes of the original. With true it is hidden
             // behind its scaled copy; the next case passes false and keeps it in view. The equal
             // factors {2, 2, 2} are written as the single number 2.
             WindowBodyOperations::applyTransform(state, BodyTransformSpec::scale({2, 2, 2}), true);
         },
         " = cad.scale(boxB, 2)"},
        {"Body ▸ Transform, keeping the original",
         {"body:boxB"},
         [](DocumentWindowState& state) {
             WindowBodyOperations::applyTransform(state, BodyTransformSpec::scale({2, 2, 2}), false);
         },
         " = cad.scale(boxB, 2)"},
        {"Body ▸ Extrude",
         {},
         [&](DocumentWindowState& state) {
             state.session()->sketchModel()->bodyEdits().extrudeAreas(
                 firstArea(state), 5, ExtrusionDirection::positive);
         },
         " = cad.extrude(\"xy\""},
        {"Body ▸ Revolve",
         {},
         [&](DocumentWindowState& state) {
             const auto model = state.session()->sketchModel();
             // The axis is the upright line at x = 5, well to the left of the ellipse, which
             // starts near x = 70. The profile therefore does not cross the axis it is turned
             // about.
             model->bodyEdits().revolveAreas(firstArea(state), *named(state, model->lines(), "cross"), 90);
         },
         " = cad.revolve(\"xy\""},
        {"Body ▸ Loft",
         {},
         [&](DocumentWindowState& state) {
             const auto model = state.session()->sketchModel();
             const auto names = WindowBodyOperations::planeNames(state);
             const int mid = static_cast<int>(std::find(names.begin(), names.end(), "mid") - names.begin());
             // Areas are listed for the current sketch only, so the sketch is switched to mid to
             // identify the top profile and back to 0 for the bottom one. The switch back also
             // leaves XY current, as the other cases have it.
             model->planes().setCurrentSketchIndex(mid);
             ASSERT_FALSE(model->areas().empty());
             const AreaSelectionID top(mid, *model->areas().front());
             model->planes().setCurrentSketchIndex(0);
             const AreaSelectionID bottom(0, *firstArea(state).front());
             state.session()->documentSession().useCases()->bodyOperations->loft({bottom, top});
         },
         " = cad.loft("},
        {"Body ▸ Delete Body on a union",
         {"body:boxA", "body:boxB"},
         [](DocumentWindowState& state) {
             // The union has to be made and settled before it can be deleted. Three bodies then
             // exist, the two inputs and the result, and the result is the last in the list.
             WindowBodyOperations::applyBoolean(state, CSGOperation::union_, BlendMode::sharp, 0);
             settle(state);
             const auto scene = state.session()->sceneModel();
             const auto bodies = state.session()->design()->bodies().allBodies();
             ASSERT_EQ(bodies.size(), 3u);
             // The boxes were selected for the union. Without clearing the selection, the deletion
             // by selected names could take them along.
             scene->clearBodySelection();
             scene->toggleBodySelection(bodies.back()->name());
             state.session()->sketchModel()->bodyEdits().deleteBodies(scene->selectedBodyNames());
         },
         "cad.delete_body("},
        {"Body ▸ Delete Body on an offset",
         {"body:boxA"},
         [](DocumentWindowState& state) {
             WindowBodyOperations::applyOffset(state, 1);
             settle(state);
             const auto bodies = state.session()->design()->bodies().allBodies();
             // The newest body stands last in the list, so its name need not be known. The checks
             // after the run then show whether the box it was made from is still there in both
             // windows.
             state.session()->sketchModel()->bodyEdits().deleteBodies({bodies.back()->name()});
         },
         "cad.delete_body("},
        {"Body ▸ Delete Body on a transform that hid its original",
         {"body:boxB"},
         [](DocumentWindowState& state) {
             WindowBodyOperations::applyTransform(state, BodyTransformSpec::scale({2, 2, 2}), true);
             settle(state);
             const auto bodies = state.session()->design()->bodies().allBodies();
             // The original was hidden by the transform. The comparison of hidden bodies below
             // shows whether the window, after the deletion, agrees with what a run of the script
             // leaves hidden.
             state.session()->sketchModel()->bodyEdits().deleteBodies({bodies.back()->name()});
         },
         "cad.delete_body("},
        {"Body ▸ Section",
         {"body:boxA"},
         onPlane(SectionProjectionUseCases::OperationKind::section, "mid"),
         " = cad.section(boxA, \"mid\")"},
        // The section lies on boxA's own outline: its lines repeat the
        // profile's, and the profile's region still bounds boxA.
        {"Body ▸ Section at the body's own sketch plane",
         {"body:boxA"},
         onPlane(SectionProjectionUseCases::OperationKind::section, "ZX"),
         " = cad.section(boxA, \"zx\")",
         false},
        {"Body ▸ Project",
         {"body:boxB"},
         onPlane(SectionProjectionUseCases::OperationKind::project, "mid"),
         " = cad.project(boxB, \"mid\")"},
        {"Body ▸ Set Color",
         {"body:boxA"},
         [](DocumentWindowState& state) {
             BodyExportSheets sheets(state.shared_from_this());
             sheets.beginSetBodyColor();
             // The colour is placed in the prompt as the colour picker would leave it, after the
             // sheet was opened for the selected body and before it is applied.
             state.setPrompt(&WindowPrompts::pickedColor, PickedColor{0.8, 0.2, 0.1, 1});
             sheets.applyPickedColor();
         },
         ".set_color("},
        {"Sketch ▸ New Sketch from Selected Area",
         {},
         [&](DocumentWindowState& state) {
             // The top face of boxA, as a long press on it offers it.
             SurfacePickCandidate face;
             face.kind = SurfacePickCandidate::Face{
                 "boxA",
                 {PointSelectionID::topology("boxA_v0"), PointSelectionID::topology("boxA_v1"),
                  PointSelectionID::topology("boxA_v2")}};
             // Picking the face stores its points in the window's state, and the plane is then
             // made from those and not from the candidate directly. This way the test covers the
             // hand-over too.
             state.pickSurfaceFace(face);
             namePlane(state, state.selectedFacePointIDs());
         },
         " = cad.create_sketch_plane("},
        {"Sketch ▸ New Plane from Three Points",
         {},
         [&](DocumentWindowState& state) {
             // One corner of a body is mixed with two points of the sketch, so the written line
             // has to name both kinds of point in one plane.
             namePlane(state, {PointSelectionID::topology("boxB_v0"), PointSelectionID::sketch(0, 1),
                               PointSelectionID::sketch(0, 2)});
         },
         " = cad.create_sketch_plane("},
        {"Sketch ▸ New Plane from Coordinates",
         {},
         [](DocumentWindowState& state) {
             SketchPlaneSheets sheets(state.shared_from_this());
             sheets.startCoordinatePlaneCreation();
             state.setPrompt(
                 &WindowPrompts::coordinateInputs,
                 std::array<std::array<std::string, 3>, 3>{{{"0", "0", "7"}, {"10", "0", "7"}, {"0", "10", "8"}}});
             sheets.confirmCoordinatePlaneCreation();
         },
         " = cad.create_sketch_plane("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Each command gets a new window on the same script, so no case sees the edits of another.
        auto& state = open(sketch);
        run(state);
        const auto model = state.session()->sketchModel();
        // The script ends on another plane, so XY is made current by hand before the elements are
        // looked up. The settling that follows gives the areas of that sketch time to be worked
        // out, which the body commands need.
        model->planes().setCurrentSketchIndex(0);
        settle(state);
        for (const std::string name : c.selection) {
            if (name.starts_with("body:")) {
                // The prefix "body:" has five characters, so the rest is the body's name.
                state.session()->sceneModel()->toggleBodySelection(name.substr(5));
                continue;
            }
            std::shared_ptr<Element2D> element;
            // The typed lists are copied into lists of the common element type, so a single loop
            // can search points, lines, circles, ellipses and splines by variable name.
            for (const auto& list :
                 {std::vector<std::shared_ptr<Element2D>>(model->points().begin(), model->points().end()),
                  std::vector<std::shared_ptr<Element2D>>(model->lines().begin(), model->lines().end()),
                  std::vector<std::shared_ptr<Element2D>>(model->circles().begin(), model->circles().end()),
                  std::vector<std::shared_ptr<Element2D>>(model->ellipses().begin(), model->ellipses().end()),
                  std::vector<std::shared_ptr<Element2D>>(model->splines().begin(), model->splines().end())}) {
                for (const auto& candidate : list) {
                    if (logger(state).existingVariableName(*candidate) == name) element = candidate;
                }
            }
            ASSERT_TRUE(element) << name;
            state.editorState().toggleSelection(element);
        }
        const std::string before = script(state);
        c.run(state);
        settle(state);
        const std::string after = script(state);
        if (c.written) {
            // The number of calls must grow; that one is present would prove nothing, since the
            // starting script already has line2d, circle2d, extrude and others. The failure
            // message shows the text from where the old script ended.
            EXPECT_GT(occurrences(after, c.written), occurrences(before, c.written)) << after.substr(before.size());
        } else {
            EXPECT_EQ(after, before);
        }
        EXPECT_FALSE(logger(state).hasUnrecordedEdits());
        // What is streamed into a failed expectation is evaluated only when it fails, so the error
        // is read only if there is one.
        EXPECT_FALSE(logger(state).lastError()) << logger(state).lastError()->description();

        auto& again = rerun(after);
        // A run warns only when something is wrong; every region resolves.
        EXPECT_FALSE(again.session()->scriptExecutor()->lastWarning())
            << *again.session()->scriptExecutor()->lastWarning();
        for (const auto& body : again.session()->design()->bodies().allBodies())
            EXPECT_FALSE(body->isStale()) << body->name() << ": " << body->staleCause();
        if (c.sameCounts) {
            EXPECT_EQ(countsOf(*again.session()->design()), countsOf(*state.session()->design()))
                << after.substr(before.size());
        }
        EXPECT_EQ(shownBodies(again), shownBodies(state)) << after.substr(before.size());
        // The script says nothing directly about visibility, so the run has to work out the hidden
        // bodies from the lines it finds. This compares the outcome with what the window really
        // hid.
        EXPECT_EQ(again.session()->sceneModel()->hiddenBodyNames(), state.session()->sceneModel()->hiddenBodyNames())
            << after.substr(before.size());
        EXPECT_EQ(
            again.session()->design()->referenceSystem().names(), state.session()->design()->referenceSystem().names());
        // The boxes' sketch keeps its areas: boxA and boxB overlap in three.
        again.session()->sketchModel()->planes().setCurrentSketchIndex(2);
        // Making the sketch of the boxes current changes which areas are asked for, so the model
        // is settled before they are counted.
        settle(again);
        // The two squares divide into the part of boxA alone, the shared 5 × 5 corner and the part
        // of boxB alone. The test allows more than three, because a command may have added lines
        // to this sketch.
        EXPECT_GE(again.session()->sketchModel()->areas().size(), 3u);

        // Rebuild All, after the user hid one more body with its eye: the
        // same model, and the hidden set the user left.
        const auto scene = state.session()->sceneModel();
        scene->visibility().toggleBodyVisibility("boxA");
        // The hidden set and the bodies are noted after the eye was used and before the script
        // runs again, so they are the state that the run has to bring back.
        const auto hidden = scene->hiddenBodyNames();
        const auto bodies = shownBodies(state);
        const auto& executor = *state.session()->scriptExecutor();
        // The cache is dropped so that the whole script is executed. The text has not changed, and
        // with the cache kept the run could have little to do and prove nothing.
        state.session()->scriptExecutor()->invalidateIncrementalCache();
        state.session()->scriptExecutor()->executeScript(after, false);
        ASSERT_TRUE(MainQueue::runUntil([&] { return !executor.isExecutingScript(); }, std::chrono::seconds(30)));
        settle(state);
        EXPECT_EQ(scene->hiddenBodyNames(), hidden);
        EXPECT_EQ(shownBodies(state), bodies);
        // The windows of this case are released before the next one opens its own two, so they do
        // not pile up over the long list.
        states_.clear();
    }
}

// Deleting a transformed copy that hid its original brings the original back
// as it was: shown, exported, and its line leaving it out taken back, in the
// window as in the next run.
TEST_F(WindowScriptRecordingTest, DeletingATransformThatHidItsOriginalShowsAndExportsTheOriginalAgain) {
    const std::string box = kPreamble + "cad.with_sketch(\"xy\")\n"
                                        "a1 = cad.point2d(0, 0)\na2 = cad.point2d(10, 0)\na3 = cad.point2d(10, 10)\n"
                                        "a4 = cad.point2d(0, 10)\n"
                                        "la1 = cad.line2d(a1, a2)\nla2 = cad.line2d(a2, a3)\nla3 = cad.line2d(a3, a4)\n"
                                        "la4 = cad.line2d(a4, a1)\n"
                                        "box = cad.extrude(\"xy\", region(loop=[la1, la2, la3, la4]), 10)\n";
    auto& state = rerun(box);
    state.session()->sceneModel()->toggleBodySelection("box");
    WindowBodyOperations::applyTransform(state, BodyTransformSpec::scale({2, 2, 2}), true);
    settle(state);
    // The hiding is asserted before the deletion. If the transform had not hidden the box, finding
    // it visible at the end would say nothing.
    ASSERT_EQ(state.session()->sceneModel()->hiddenBodyNames(), std::set<std::string>{"box"});
    const auto bodies = state.session()->design()->bodies().allBodies();
    state.session()->sketchModel()->bodyEdits().deleteBodies({bodies.back()->name()});
    settle(state);
    const std::string after = script(state);
    EXPECT_EQ(after.find("box.set_export(False)"), std::string::npos) << after;
    // The same checks run on the edited window and on a new one. The address of the new one stays
    // good because the fixture owns it. Both must show the single box, so neither the live undoing
    // nor the script alone can carry the test.
    for (auto* session : {&state, &rerun(after)}) {
        EXPECT_TRUE(session->session()->sceneModel()->hiddenBodyNames().empty());
        const auto shown = shownBodies(*session);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.front().name, "box");
        EXPECT_TRUE(shown.front().exported);
    }
}

// The window writes a transform that hides its original as the transform's
// line followed at once by the original's line leaving it out of the export
// (the script has no word for a body's visibility): a run hides the original
// then, and only then. What a run exports stays what the lines say.
TEST_F(WindowScriptRecordingTest, AnOriginalLeftOutOfTheExportRightAfterItsTransformIsHiddenInARun) {
    const std::string box = kPreamble + "cad.with_sketch(\"xy\")\n"
                                        "a1 = cad.point2d(0, 0)\na2 = cad.point2d(10, 0)\na3 = cad.point2d(10, 10)\n"
                                        "a4 = cad.point2d(0, 10)\n"
                                        "la1 = cad.line2d(a1, a2)\nla2 = cad.line2d(a2, a3)\nla3 = cad.line2d(a3, a4)\n"
                                        "la4 = cad.line2d(a4, a1)\n"
                                        "box = cad.extrude(\"xy\", region(loop=[la1, la2, la3, la4]), 10)\n";
    struct Case {
        const char* lines;
        std::set<std::string> hidden;
        std::set<std::string> exported;
    };
    // The first two cases show the pattern in both spellings, the method and the call on cad. The
    // others each break one part of it: the flag is True, the line comes before the transform,
    // another line stands between, or it names the copy and not the original. In the fourth and
    // fifth the box is left out of the export and yet stays visible, so the two properties are
    // checked apart.
    const Case cases[] = {
        {"moved = cad.move(box, 20)\nbox.set_export(False)\n", {"box"}, {"moved"}},
        {"turned = cad.rotate(box, axis=(0, 0, 1), angle=90)\ncad.set_export(box, False)\n", {"box"}, {"turned"}},
        {"moved = cad.move(box, 20)\nbox.set_export(True)\n", {}, {"box", "moved"}},
        {"box.set_export(False)\nmoved = cad.move(box, 20)\n", {}, {"moved"}},
        {"moved = cad.move(box, 20)\nq = cad.point(0, 0, 0)\nbox.set_export(False)\n", {}, {"moved"}},
        {"moved = cad.move(box, 20)\nmoved.set_export(False)\n", {}, {"box"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        auto& state = rerun(box + c.lines);
        EXPECT_EQ(state.session()->sceneModel()->hiddenBodyNames(), c.hidden);
        std::set<std::string> names;
        // The list holds hidden bodies too, each with its export mark, so the exported names have
        // to be filtered out of it.
        for (const auto& body : shownBodies(state)) {
            if (body.exported) names.insert(body.name);
        }
        EXPECT_EQ(names, c.exported);
        states_.clear();
    }
}

// ---- A component's body exported under a name ----------------------------------

// Component ▸ Export Selected Body… in a component's own file, the name
// "Wheel" typed: the export line goes into the block, a run of the saved
// file has the bodies, marks and hidden set the window had, and the file
// placed labels that body's part with the name.
TEST_F(WindowScriptRecordingTest, AComponentsBodyExportedUnderANameRunsAsTheWindowShowedIt) {
    const std::string component = kPreamble +
                                  "with cad.component(\"Rim\"):\n"
                                  "    cad.with_sketch(\"xy\")\n"
                                  "    p1 = cad.point2d(0, 0)\n    p2 = cad.point2d(10, 0)\n"
                                  "    p3 = cad.point2d(10, 10)\n    p4 = cad.point2d(0, 10)\n"
                                  "    l1 = cad.line2d(p1, p2)\n    l2 = cad.line2d(p2, p3)\n"
                                  "    l3 = cad.line2d(p3, p4)\n    l4 = cad.line2d(p4, p1)\n"
                                  "    body1 = cad.extrude(\"xy\", region(loop=[l1, l2, l3, l4]), 10)\n"
                                  "    body2 = cad.extrude(\"xy\", region(loop=[l1, l2, l3, l4]), 2, offset=20)\n"
                                  "    cad.export(body2)\n";
    auto& state = open(component);
    run(state);
    auto& document = state.session()->documentSession();
    // The refresh does not finish at once, so the test waits until the document reports that a
    // component is being edited. The export has to go into the component's block, which depends on
    // that state.
    document.refreshComponentEditMode();
    ASSERT_TRUE(MainQueue::runUntil([&] { return document.componentEdit().editing; }, std::chrono::seconds(30)));
    state.session()->sceneModel()->toggleBodySelection("body1");
    BodyExportSheets sheets(state.shared_from_this());
    sheets.beginExportSelectedBody();
    // Beginning the export moves the selected body's name into the prompts. It is checked before a
    // name is typed, so a wrong body shows here and not as a puzzling line in the script.
    ASSERT_EQ(state.prompts().pendingExportBodyName, "body1");
    state.setPrompt(&WindowPrompts::exportFriendlyName, std::string("Wheel"));
    sheets.confirmExportSelectedBody();
    settle(state);
    const std::string saved = script(state);
    // The expected text includes the four spaces of indentation and the export line before it,
    // which pins the new line inside the block, right after the existing export.
    EXPECT_NE(saved.find("    cad.export(body2)\n    cad.export(body1, name=\"Wheel\")\n"), std::string::npos) << saved;
    EXPECT_FALSE(logger(state).hasUnrecordedEdits());
    EXPECT_FALSE(logger(state).lastError()) << logger(state).lastError()->description();

    auto& again = rerun(saved);
    EXPECT_FALSE(again.session()->scriptExecutor()->lastWarning()) << *again.session()->scriptExecutor()->lastWarning();
    EXPECT_EQ(shownBodies(again), shownBodies(state));
    EXPECT_EQ(again.session()->sceneModel()->hiddenBodyNames(), state.session()->sceneModel()->hiddenBodyNames());

    // Placed once: the parts are the instance's name joined to the export
    // name, or to the body's own; a 10 × 10 square 10 and 2 high.
    auto& placed = rerun(saved + "rim = cad.instance(\"Rim\")\n");
    // The result is not used. The call is made for its wait: the export reads volumes from meshes,
    // and those must be finished first.
    shownBodies(placed);
    std::map<std::string, double> parts;
    for (const auto& body : exported(*placed.session())) parts[body.name] = body.volume;
    ASSERT_EQ(parts.size(), 2u);
    // The names are asserted before at() is used, which throws on a missing key. The volumes, 1000
    // for the body 10 high and 200 for the one 2 high, show that each label sits on the right body
    // and that the two were not swapped.
    ASSERT_TRUE(parts.contains("rim_Wheel"));
    ASSERT_TRUE(parts.contains("rim_body2"));
    EXPECT_NEAR(parts.at("rim_Wheel"), 1000, 1000 * 1e-4);
    EXPECT_NEAR(parts.at("rim_body2"), 200, 200 * 1e-4);
}

}  // namespace

namespace {

// ---- No false alarms -----------------------------------------------------------

// A new, empty file: the sketch editor opens, which needs the planes' origin
// points (every run makes them too). They are part of the model the script
// gives before any edit: the audit that follows finds nothing unrecorded, and
// the user's first line is written.
TEST_F(WindowScriptRecordingTest, OpeningTheSketchEditorOnAnEmptyFileIsNoUnrecordedEdit) {
    auto& state = open("");
    // The session is started as a window starts it, not through the run helper, because an empty
    // text is the case where the planes' points may not have been made yet.
    state.session()->startIfNeeded();
    MainQueue::drain();
    auto& auditor = state.session()->documentSession().consistencyAuditor();
    const std::string before = auditor.structuralFingerprint();
    // Building the canvas is what opens the sketch editor. The fingerprint was taken just before,
    // so any structural change made by opening alone would show in the comparison below.
    CanvasHands hands(state);
    settle(state);
    EXPECT_EQ(auditor.structuralFingerprint(), before);
    // The audit is called directly, so the test does not depend on when the window would do it. It
    // must find nothing to complain about, though nobody has drawn yet.
    auditor.auditAfterModelSettled();
    EXPECT_FALSE(logger(state).hasUnrecordedEdits());

    hands.tool(SketchMode::drawLine);
    hands.drag({10, 10}, {40, 20});
    settle(state);
    EXPECT_NE(script(state).find(" = cad.line2d("), std::string::npos) << script(state);
}

// A drawing holds elements in the model from its first press or pick on and
// writes their lines when it ends: an audit while the user holds the press
// still, or pauses between picks, finds nothing unrecorded, and neither does
// the one after the lines.
TEST_F(WindowScriptRecordingTest, ADrawingInProgressIsNoUnrecordedEdit) {
    using Gesture = std::function<void(CanvasHands&)>;
    const struct {
        const char* tool;
        Gesture begin;
        Gesture end;
        const char* written;
    } cases[] = {
        {"line held still",
         [](CanvasHands& hands) {
             hands.tool(SketchMode::drawLine);
             hands.hold({10, 10});
             // The move goes to the controller directly, between press and release. The line being
             // drawn thus has an end away from its start while the audit looks at the model.
             hands.controller().move({hands.screen({25, 15}), 12, SketchPointerEvent::Button::primary, false});
         },
         [](CanvasHands& hands) {
             hands.releaseAt({40, 20});
         },
         " = cad.line2d("},
        {"arc between its picks",
         [](CanvasHands& hands) {
             hands.tool(SketchMode::drawArc);
             hands.click({90, 90});
             // Two of the three picks are made, so the drawing waits for its last one when the
             // audit runs.
             hands.click({96, 90});
         },
         [](CanvasHands& hands) {
             hands.click({90, 96});
         },
         " = cad.arc2d("},
        {"spline between its points",
         [](CanvasHands& hands) {
             hands.tool(SketchMode::drawSpline);
             hands.click({60, 110});
             hands.click({65, 116});
         },
         [](CanvasHands& hands) {
             hands.click({70, 110});
             hands.controller().finishSpline();
         },
         " = cad.spline2d("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        // The script sets the context and makes one point, so the window starts from a model that
        // a run produced and not from an empty one.
        auto& state = open(kPreamble + "cad.with_sketch(\"xy\")\nq1 = cad.point2d(0, 0)\n");
        run(state);
        auto& auditor = state.session()->documentSession().consistencyAuditor();
        CanvasHands hands(state);
        settle(state);
        // This audit comes after the canvas has opened and before the gesture begins. Whatever
        // opening did is thus dealt with, and the next audit concerns the drawing alone.
        auditor.auditAfterModelSettled();
        c.begin(hands);
        auditor.auditAfterModelSettled();
        // The model now holds elements for which the script has no line yet. This is the moment at
        // which an audit that compared the two blindly would raise a false alarm.
        EXPECT_FALSE(logger(state).hasUnrecordedEdits());
        c.end(hands);
        settle(state);
        EXPECT_NE(script(state).find(c.written), std::string::npos) << script(state);
        auditor.rebaseline();
        auditor.auditAfterModelSettled();
        EXPECT_FALSE(logger(state).hasUnrecordedEdits());
        states_.clear();
    }
}

}  // namespace

namespace {

// A section at the sketch plane a body was extruded from repeats the
// profile's lines. The profile's region still bounds the body: later runs,
// the one after an edit of a dimension included, warn of nothing, the sketch
// keeps its area and the body has the edited size.
TEST_F(WindowScriptRecordingTest, ASectionAtItsBodysOwnSketchPlaneLeavesTheRegionResolving) {
    // The four corners are drawn askew, and the constraints pull them into a rectangle of 75 × 30.
    // The sizes checked later are thus the solved ones, and the body has to follow the solve.
    const std::string text = kPreamble +
                             "cad.with_sketch(\"xy\")\n"
                             "a = cad.point2d(0, 0)\nb = cad.point2d(77, 2)\nc = cad.point2d(76, 31)\n"
                             "d = cad.point2d(1, 29)\n"
                             "bottom = cad.line2d(a, b)\nright = cad.line2d(b, c)\ntop = cad.line2d(c, d)\n"
                             "left = cad.line2d(d, a)\n"
                             "cad.horizontal(bottom)\ncad.horizontal(top)\ncad.vertical(left)\ncad.vertical(right)\n"
                             "cad.length(bottom, 75)\ncad.length(left, 30)\n"
                             "bar = cad.extrude(\"xy\", region(loop=[bottom, right, top, left]), 10)\n";
    auto& state = open(text);
    run(state);
    state.session()->sceneModel()->toggleBodySelection("bar");
    // Index 0 is the XY plane, the one the bar was extruded from, as the expected line with "xy"
    // confirms.
    WindowBodyOperations::pickPlane(state, SectionProjectionUseCases::OperationKind::section, 0);
    ASSERT_TRUE(MainQueue::runUntil(
        [&] { return occurrences(script(state), " = cad.section(bar, \"xy\")") == 1; }, std::chrono::seconds(30)))
        << script(state);
    settle(state);

    // The same checks serve for a new window and for the edited one after a further run. The
    // sketch is made current and settled before its areas are counted. A single area means that
    // the section's lines, lying on the profile's, do not divide it.
    const auto expectResolving = [&](DocumentWindowState& window, double volume) {
        const auto& executor = *window.session()->scriptExecutor();
        EXPECT_FALSE(executor.lastWarning()) << *executor.lastWarning();
        const auto bodies = shownBodies(window);
        ASSERT_EQ(bodies.size(), 1u);
        ASSERT_TRUE(bodies.front().volume);
        // The tolerance is a millionth of the volume, 0.0225 for 75 · 30 · 10 = 22500. A body
        // still at its old size after the edit to 50 would be off by 7500.
        EXPECT_NEAR(*bodies.front().volume, volume, 1e-6 * volume);
        EXPECT_FALSE(window.session()->design()->bodies().allBodies().front()->isStale());
        window.session()->sketchModel()->planes().setCurrentSketchIndex(0);
        settle(window);
        EXPECT_EQ(window.session()->sketchModel()->areas().size(), 1u);
        // The profile's four lines and the section's four, each once.
        EXPECT_EQ(window.session()->sketchModel()->lines().size(), 8u);
    };
    const std::string saved = script(state);
    expectResolving(rerun(saved), 75 * 30 * 10);

    // The length edited in the window's script: the run that follows.
    std::string edited = saved;
    const std::string length = "cad.length(bottom, 75)";
    ASSERT_NE(edited.find(length), std::string::npos);
    edited.replace(edited.find(length), length.size(), "cad.length(bottom, 50)");
    const auto& executor = *state.session()->scriptExecutor();
    // The edited text runs in the window that already holds the bar and its section, so the new
    // length must reach a region whose lines the section repeats. The last check runs the same
    // text in a new window and expects the same 15000.
    state.session()->scriptExecutor()->executeScript(edited, false);
    ASSERT_TRUE(MainQueue::runUntil([&] { return !executor.isExecutingScript(); }, std::chrono::seconds(30)));
    settle(state);
    expectResolving(state, 50 * 30 * 10);
    expectResolving(rerun(edited), 50 * 30 * 10);
}

}  // namespace
