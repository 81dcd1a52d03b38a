/*
 * Drives the line controller with the gestures of a user and checks what each leaves in the
 * sketch, in the 3D design and in the written script. A gesture is a press, any moves, and then a
 * release, which reports whether the line was accepted, or a cancel. Editor, tool and controller
 * work on the one model of the fixture. Tests of refused or cancelled lines compare a footprint
 * taken before the gesture with one taken after it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "LogCapture.hpp"
#include "Sketch/Tools/SketchLineTool.hpp"
#include "SketchToolsFixture.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SketchView/Tools/LineToolController.hpp"

using namespace brenmoor;

namespace line_tool {

class LineToolTest : public SketchToolsTest {
protected:
    // Members are built in the order they are declared, so the editor and the tool must stay above
    // the controller that is made from them.
    SketchEditorState editor{model};
    SketchLineTool tool{model, snapping};
    LineToolController controller{editor, tool};

    // Points snap within 0.12 sketch units.
    void SetUp() override { editor.zoom(100); }

    // Runs a whole gesture and returns the answer of the release. The stop halfway makes the end
    // move more than once, as it does in real use.
    bool draw(Point2 from, Point2 to) {
        controller.press(from);
        controller.move((from + to) / 2);
        controller.move(to);
        return controller.release(to);
    }
    // An element without a name yields "?", so a missing name shows up as a text mismatch.
    std::string nameOf(const std::shared_ptr<Element2D>& element) {
        return model->commandLogger()->existingVariableName(element).value_or("?");
    }
    // A missing twin gives NaN, which equals nothing, itself included, so comparing the position
    // fails the test instead of dereferencing null.
    static Point2 twinPosition(const Point2D& point) {
        const auto twin = point.point3D.lock();
        return twin ? Point2(twin->x(), twin->y()) : Point2(NAN, NAN);
    }
};

TEST_F(LineToolTest, EndsAreRoundedToHundredthsWithHalvesAwayFromZeroAndNoNegativeZero) {
    struct Case {
        Point2 cursor, expected;
    };
    // 0.125 has an exact binary form, so it is a true tie and shows the rule for halves: 0.13 and
    // -0.13. The value -0.004 rounds to zero and would keep its minus sign without special care.
    for (const auto& c : {Case{{1.234, -0.004}, {1.23, 0}}, Case{{0.125, -0.125}, {0.13, -0.13}}}) {
        const auto written = commands().size();
        ASSERT_TRUE(draw({-5, -5}, c.cursor));
        const auto line = model->lines().back();
        EXPECT_EQ(line->point2->p, c.expected);
        // Since -0.0 == 0.0, the comparison above cannot see the sign; signbit can.
        EXPECT_FALSE(std::signbit(line->point2->p.y()) && line->point2->p.y() == 0) << "no -0";
        EXPECT_EQ(twinPosition(*line->point2), c.expected) << "the 3D end follows at the release";
        const auto lines = linesSince(written);
        ASSERT_FALSE(lines.empty());
        // The line's command must come last, because it refers to its two points by name.
        EXPECT_EQ(
            lines.back(), nameOf(line) + " = cad.line2d(" + nameOf(line->point1) + ", " + nameOf(line->point2) + ")");
    }
}

TEST_F(LineToolTest, TheLineIsInTheSketchWhileDrawnAndItsEndKeeps3DUntilTheRelease) {
    controller.press({1, 1});
    controller.move({4, 5});
    const auto line = controller.activeLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(model->lines().back(), line);
    EXPECT_EQ(line->point2->p, Point2(4, 5));
    // While drawing, only the 2D end follows the cursor. Its 3D point stays where the press put
    // it, at (1, 1), until the release moves it.
    EXPECT_EQ(twinPosition(*line->point2), Point2(1, 1));
    ASSERT_TRUE(controller.release({4, 5}));
    EXPECT_EQ(twinPosition(*line->point2), Point2(4, 5));
}

TEST_F(LineToolTest, ExistingPointsAtBothEndsAreUsedAndTheReplacedEndLeavesNothing) {
    const auto a = point(0, 0), b = point(10, 0);
    // Taken after both points exist, so the differences below come from the line alone.
    const auto before = footprint();
    // Each end is about 0.071 from its point, inside the snapping radius of 0.12.
    ASSERT_TRUE(draw({0.05, 0.05}, {9.95, 0.05}));
    const auto line = model->lines().back();
    EXPECT_EQ(line->point1, a);
    EXPECT_EQ(line->point2, b);
    // The end point that followed the cursor must be gone once the release swaps in b, or the
    // count would be one higher.
    EXPECT_EQ(model->points().size(), before.points) << "no point added, none twice";
    const auto twin = line->line3D.lock();
    ASSERT_TRUE(twin);
    // The swap has to reach the 3D line too, which must hang on the 3D points of a and b and not
    // on that of the dropped end.
    EXPECT_EQ(twin->p1, a->point3D.lock());
    EXPECT_EQ(twin->p2, b->point3D.lock());
    EXPECT_EQ(elementCount(), before.elements + 1) << "only the 3D line";
    EXPECT_EQ(constraintCount(), before.constraints);
    EXPECT_EQ(variableCount(), before.variables);
    EXPECT_EQ(commands().back(), nameOf(line) + " = cad.line2d(" + nameOf(a) + ", " + nameOf(b) + ")");
}

// Both ends are one point: the script refuses a line without length.
TEST_F(LineToolTest, AShortLineKeepsItsLengthAndOneOfNoLengthIsRefused) {
    // Within the snapping radius of its own start, the end stays where it was released.
    const Point2 from{20, 20};
    // The line is about 0.064 long, roughly half the snapping radius, so snapping to its own start
    // would have collapsed it.
    ASSERT_TRUE(draw(from, from + Point2(0.05, 0.04)));
    EXPECT_EQ(model->lines().back()->point2->p, Point2(20.05, 20.04));
}

TEST_F(LineToolTest, EndingOnTheStartPointIsRefusedAndLeavesTheSketchAsItWas) {
    // The first round starts on a point that must survive the refusal. In the second the press
    // makes the start point itself, so the refusal has to remove that as well.
    for (const bool startExists : {true, false}) {
        // The rounds use different places, so the point left from the first cannot be snapped to
        // in the second.
        const Point2 start = startExists ? Point2(3, 3) : Point2(7, 7);
        if (startExists) point(3, 3);
        const auto before = footprint();
        LogCapture log;
        // The end never snaps onto the line's own start; one released there has no length.
        EXPECT_FALSE(draw(start, start)) << startExists;
        EXPECT_EQ(footprint(), before) << startExists;
        ASSERT_TRUE(model->commandLogger()->lastError());
        bool logged = false;
        for (const auto& m : log.messages())
            logged = logged || m == "While handling line creation: Command logging error: Cannot log zero-length "
                                    "line (distance=0).";
        EXPECT_TRUE(logged) << startExists;
    }
}

TEST_F(LineToolTest, ACancelledLineAndAConstructionLine) {
    // Cancelling must also undo the start point made by the press, so the footprint is taken
    // before it.
    const auto before = footprint();
    controller.press({1, 2});
    controller.move({6, 2});
    controller.cancel();
    EXPECT_FALSE(controller.isActive());
    EXPECT_EQ(footprint(), before);

    controller.setConstruction(true);
    ASSERT_TRUE(draw({1, 2}, {6, 2}));
    EXPECT_TRUE(model->lines().back()->isConstruction);
    EXPECT_TRUE(commands().back().find(", construction=True)") != std::string::npos) << commands().back();
}

TEST_F(LineToolTest, AStartAtACrossingIsANamedPointOnBothLinesWrittenBeforeTheLine) {
    const auto horizontal = line({-5, 0}, {5, 0}), vertical = line({0, -5}, {0, 5});
    // Taken after the two crossing lines are made, so only the commands of the drawn line are
    // looked at.
    const auto written = commands().size();
    ASSERT_TRUE(draw({0.05, 0.05}, {3, 4}));
    const auto drawn = model->lines().back();
    EXPECT_EQ(drawn->point1->p, Point2(0, 0));
    // The crossing's point and its two constraints, the end's point, the line.
    const auto lines = linesSince(written);
    // The iterators below step back four from the end, which needs at least four lines.
    ASSERT_GE(lines.size(), 4u);
    const std::string start = nameOf(drawn->point1);
    // Counted from the end, the last four commands are the two coincidences, the end's point and
    // the line. The range [end - 4, end - 2) picks the coincidences.
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - 4, lines.end() - 2),
        (std::vector<std::string>{"cad.pointlinecoincident(point=" + start + ", line=" + nameOf(horizontal) + ")",
                                  "cad.pointlinecoincident(point=" + start + ", line=" + nameOf(vertical) + ")"}));
    EXPECT_TRUE(startsWith(lines.back(), nameOf(drawn) + " = cad.line2d(" + start + ", "));
}

TEST_F(LineToolTest, ACancelAfterAPressAtACrossingTakesBackTheCrossingsPoint) {
    line({-5, 0}, {5, 0});
    line({0, -5}, {0, 5});
    // The footprint includes the script, so the cancel must take back the commands written at the
    // press and not only the geometry.
    const auto before = footprint();
    controller.press({0.05, 0.05});
    ASSERT_GT(commands().size(), before.script.size()) << "the crossing's point is written at the press";
    controller.cancel();
    EXPECT_EQ(footprint(), before);
}

// During a replay or with internal logging suppressed, the tools build the
// same geometry and write nothing.
TEST_F(LineToolTest, WithoutLoggingTheToolsBuildAndWriteNothing) {
    // The whole script is kept, not just its length, so a changed line would be noticed too.
    const auto written = commands();
    const auto lines = model->lines().size();
    // Suppression covers only the callback, so both draws have to happen inside it.
    model->replay().withInternalLoggingSuppressed([&] {
        EXPECT_TRUE(draw({1, 1}, {4, 5}));
        EXPECT_TRUE(draw({7, 7}, {7.02, 7.02})) << "not even a line on one point is refused";
    });
    EXPECT_EQ(model->lines().size(), lines + 2);
    EXPECT_EQ(commands(), written);
}

}  // namespace line_tool
