/*
 * Drives point drags through a sketch editor and checks where the solver leaves the points, which
 * warnings are logged and what cad.update line reaches the command log. Each test first draws its
 * document by running a script, then starts a drag, feeds it pointer positions and ends it, in
 * that order. Updates take screen positions, so targets given in sketch coordinates pass through
 * the editor's transform. One test also runs the logged script in a second session to compare the
 * replayed shape with the dragged one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "LogCapture.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"

using namespace brenmoor;

namespace {

const std::string dragScriptHeader = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n";

// One document drawn by a Python script, then edited in one editor as a user
// drags with the pointer.
struct DragSession {
    // The members below are built before this body runs, so the editor already has its model when
    // the script draws into it. The signal is connected last, so detections leaves out whatever
    // the script run itself sent.
    explicit DragSession(const std::string& body) {
        executor = CADScriptExecutor::create(design, model, coordinator, nullptr, [] {
            return std::optional(std::filesystem::path(BRENMOOR_SOURCE_DIR) / "python");
        });
        ran = runSucceeds(*executor, dragScriptHeader + body, true, true);
        editor.setViewSize({800, 600});
        editor.centerOriginOnFirstAppear();
        areasConnection = model->areasDetected.connect([this](const auto&) { ++detections; });
    }
    // The slot captures this and the model is shared, so the connection must end before the
    // session's memory goes.
    ~DragSession() { model->areasDetected.disconnect(areasConnection); }

    std::shared_ptr<Point2D> point(const std::string& name) const {
        return executor->executor().context().variable<Point2D>(name);
    }
    Point2 screenOf(const Point2& sketch) const { return editor.transform().applySketchToScreen(sketch); }
    // Performs a whole drag. The path is in sketch coordinates and each position becomes one
    // update; an empty path would start and end the drag without a move.
    void drag(const std::shared_ptr<Point2D>& p, std::initializer_list<Point2> path) {
        editor.startPointDrag(p);
        for (const auto& to : path) editor.updatePointDrag(p, screenOf(to));
        editor.endPointDrag(p);
    }
    // Filters the whole log by prefix, so the lines that drew the geometry stay out and an empty
    // result means no drag was written.
    std::vector<std::string> updateLines() const {
        std::vector<std::string> found;
        for (const auto& line : model->commandLogger()->commands()) {
            if (line.starts_with("cad.update(")) found.push_back(line);
        }
        return found;
    }
    // Needs a point whose 3D twin is still alive. A point counts as free only if none of the
    // twin's three coordinates is fixed in the design's variables.
    bool isFree(const Point2D& p) const {
        const auto twin = p.point3D.lock();
        return !design->variables().isVariableFixed(twin->refX) && !design->variables().isVariableFixed(twin->refY) &&
               !design->variables().isVariableFixed(twin->refZ);
    }

    // The declaration order matters: the model is created from the design and the coordinator, and
    // the editor from the model, so each has to stand after what it uses.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator = BodyMeshGenerationCoordinator::create("drag.mesh");
    std::shared_ptr<SketchModel> model = SketchModel::create(design, nullptr, coordinator);
    std::shared_ptr<CADScriptExecutor> executor;
    SketchEditorState editor{model};
    bool ran = false;
    int detections = 0;
    Signal<>::ConnectionId areasConnection = 0;
};

const std::string lineScript = "cad.with_sketch(\"xy\")\na = cad.point2d(0, 0)\nb = cad.point2d(10, 0)\n"
                               "ab = cad.line2d(a, b)\n";

TEST(PointDragTest, TheDraggedEndFollowsThePointerAndTheReleaseWritesOneLine) {
    DragSession session(lineScript);
    ASSERT_TRUE(session.ran) << session.executor->lastError().value_or("");
    const auto b = session.point("b");
    const auto line = session.model->lines().front();
    session.editor.startPointDrag(b);
    ASSERT_EQ(session.editor.draggedPoint(), b);
    // Leaves out any detection sent while the drag started, so the checks below count those of the
    // updates and the release.
    session.detections = 0;
    // Positions snap to 0.01: 13.004 * 100 = 1300.4 rounds to 1300, so x becomes 13.00, which the
    // logged line further down writes as 13.
    for (const Point2& to : {Point2(12.3, 1.1), Point2(13.004, 4.0)}) {
        session.editor.updatePointDrag(b, session.screenOf(to));
        EXPECT_NEAR(b->p.x(), std::round(to.x() * 100) / 100, 1e-9);
        EXPECT_NEAR(b->p.y(), std::round(to.y() * 100) / 100, 1e-9);
        EXPECT_EQ(line->point2, b);
        EXPECT_TRUE(session.isFree(*b)) << "the pinned solve frees the point again";
    }
    EXPECT_EQ(session.detections, 0) << "areas wait for the release";
    session.editor.endPointDrag(b);
    EXPECT_EQ(session.detections, 1);
    EXPECT_FALSE(session.editor.isDraggingPoint());
    // Two updates still give a single line, and it holds the last position.
    EXPECT_EQ(session.updateLines(), std::vector<std::string>{"cad.update({b: {\"x\": 13, \"y\": 4}})"});
    EXPECT_FALSE(b->dragStartPosition().has_value());
}

// A length held while b is dragged off its circle pulls a along; a replay
// from before the drag would share the move between a and b, so a is
// recorded with b, and the written script replays the dragged shape.
TEST(PointDragTest, ADragThatAReplayWouldSettleElsewhereRecordsItsAnchors) {
    DragSession session(lineScript + "cad.distance(a, b, 10)\n");
    ASSERT_TRUE(session.ran) << session.executor->lastError().value_or("");
    const auto a = session.point("a"), b = session.point("b");
    // The pointer ends sqrt(16 * 16 + 6 * 6), about 17.1, away from the origin where a was drawn,
    // so the length of 10 can hold only if a moves too.
    session.drag(b, {{14, 3}, {16, 6}});
    ASSERT_EQ(session.updateLines().size(), 1u);
    EXPECT_NE(session.updateLines().front().find("a: {"), std::string::npos) << session.updateLines().front();
    // Rounded to the written 0.01 the length is still met within the
    // solver's tolerance, so neither the window nor a replay solves again.
    EXPECT_NEAR((b->p - a->p).norm(), 10, 1e-5);

    // The line carries the coordinates rounded to 0.01; the window settles
    // on them as a replay does, so the written script gives the shape the
    // user sees.
    DragSession replay("");
    // This session began with the bare header, so a and b exist in it only through the logged
    // script.
    ASSERT_TRUE(runSucceeds(*replay.executor, session.model->commandLogger()->scriptText(), true, true))
        << replay.executor->lastError().value_or("");
    for (const auto& [name, dragged] : {std::pair{"a", a}, std::pair{"b", b}}) {
        const Point2 written(std::round(dragged->p.x() * 100) / 100, std::round(dragged->p.y() * 100) / 100);
        EXPECT_NEAR((dragged->p - written).norm(), 0, 1e-6) << name;
        EXPECT_NEAR((replay.point(name)->p - dragged->p).norm(), 0, 1e-6) << name;
    }
}

TEST(PointDragTest, TheStartIsWhereThePreDragSolveLeavesThePoint) {
    // Drawn 10 long under a length of 12: the first solve moves the ends.
    DragSession session(lineScript + "cad.distance(a, b, 12)\n");
    ASSERT_TRUE(session.ran) << session.executor->lastError().value_or("");
    const auto b = session.point("b");
    session.editor.startPointDrag(b);
    ASSERT_TRUE(b->dragStartPosition().has_value());
    // Compared with the point's own position instead of fixed numbers, which leaves open how the
    // two ends share the 2 units the line has to grow.
    EXPECT_EQ(*b->dragStartPosition(), b->p);
    EXPECT_NEAR((b->p - session.point("a")->p).norm(), 12, 1e-6);
    session.editor.endPointDrag(b);
}

TEST(PointDragTest, AReleaseThePinnedSolveCannotMeetFallsBackToAFreeSolve) {
    // Held 10 from the fixed origin, b cannot stay at a pointer 30 away.
    DragSession session(lineScript + "cad.distance(origin_xy, b, 10)\n");
    ASSERT_TRUE(session.ran) << session.executor->lastError().value_or("");
    // Capturing starts after the script has run, so a message found here comes from the drag.
    LogCapture log;
    session.drag(session.point("b"), {{30, 0}});
    const auto messages = log.messages();
    // The error value inside the message is not predicted, so only the text before and after it is
    // matched.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.starts_with("Drag intent solve did not converge (error=") &&
               m.ends_with("); running free convergence fallback.");
    }));
    EXPECT_NEAR(session.point("b")->p.norm(), 10, 1e-6);
}

TEST(PointDragTest, PointsThatCannotBeDraggedAreNotEdited) {
    DragSession session(lineScript);
    ASSERT_TRUE(session.ran);
    const auto origin = session.model->naming().originPoint("origin_xy");
    const auto inferred = Point2D::create(3, 3);
    inferred->pointKind = Point2DKind::inferred;
    struct Case {
        std::shared_ptr<Point2D> point;
        bool warns;
    };
    for (const auto& [point, warns] : {Case{origin, true}, Case{inferred, false}}) {
        // A new capture for each case keeps the origin's warnings out of the inferred point's
        // count. With two positions in the path the origin gives two warnings, while the inferred
        // point is passed over silently.
        LogCapture log;
        const Point2 before = point->p;
        session.drag(point, {{5, 5}, {6, 6}});
        EXPECT_FALSE(session.editor.isDraggingPoint());
        EXPECT_EQ(point->p, before);
        const auto messages = log.messages();
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "Attempted to drag a fixed point; update ignored."),
                  warns ? 2 : 0);
    }
    EXPECT_TRUE(session.updateLines().empty());
}

TEST(PointDragTest, AnUnnamedPointIsDraggedButNotWritten) {
    DragSession session(lineScript);
    ASSERT_TRUE(session.ran);
    // Stored directly instead of by a script command, so no script name leads to this point. The
    // move itself needs no name; only the log line does.
    const auto loose = Point2D::create(20, 20);
    session.model->sketchStore().addPointToStorage(loose);
    LogCapture log;
    session.drag(loose, {{25, 21}});
    EXPECT_EQ(loose->p, Point2(25, 21));
    EXPECT_TRUE(log.contains("Dragged point has no script identity; update not logged"));
    EXPECT_TRUE(session.updateLines().empty());
}

}  // namespace
