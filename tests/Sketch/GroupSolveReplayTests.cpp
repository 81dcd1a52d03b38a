// A replay whose constraint commands solve only the groups they join ends
// where whole-design solves put every coordinate, and its sketch points read
// back exactly what their twins hold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "RecordingSketchModel.hpp"
#include "RectangleSketch.hpp"
#include "Sketch/Elements/Point2D.hpp"

using namespace brenmoor;

namespace {

using C = CADCommand;

// A replay into a document's sketch model, line by line.
struct Replay {
    explicit Replay(bool wholeDesign) {
        design->solveChangedGroupsOnly = !wholeDesign;
        model->replay().setExecutingScript(true);
        run(C::WithSketch{"xy"});
    }

    void run(C command) {
        command.setScriptLine(++line);
        executor.execute(command);
    }

    // `top` other than 20 makes the rectangle a contradiction.
    void rectangle(int r, double top = 20) {
        std::vector<C> commands;
        RectangleSketch::appendCommands(commands, r, 10, top);
        for (auto& command : commands) run(std::move(command));
    }

    std::shared_ptr<Point2D> point(const char* name, int r) const {
        return executor.context().variable<Point2D>(RectangleSketch::name(name, r));
    }

    // The corners a b c d of rectangle r form the 20 × 12 rectangle, axis
    // aligned, and every sketch point stands where its twin does.
    void expectTrueRectangle(int r) const {
        const auto a = point("a", r)->p, b = point("b", r)->p, c = point("c", r)->p, d = point("d", r)->p;
        EXPECT_NEAR(b.x() - a.x(), 20, 1e-9) << r;
        EXPECT_NEAR(b.y() - a.y(), 0, 1e-9) << r;
        EXPECT_NEAR(c.x() - b.x(), 0, 1e-9) << r;
        EXPECT_NEAR(c.y() - b.y(), 12, 1e-9) << r;
        EXPECT_NEAR(d.x() - a.x(), 0, 1e-9) << r;
        EXPECT_NEAR(d.y() - c.y(), 0, 1e-9) << r;
        for (const char* name : {"a", "b", "c", "d"}) {
            const auto twin = point(name, r)->point3D.lock();
            ASSERT_TRUE(twin);
            EXPECT_NEAR(point(name, r)->p.x(), twin->x(), 1e-12) << name << r;
            EXPECT_NEAR(point(name, r)->p.y(), twin->y(), 1e-12) << name << r;
        }
    }

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<RecordingSketchModel> model = RecordingSketchModel::create(design);
    CADCommandExecutor executor{design, model};
    std::int64_t line = 0;
};

}  // namespace

TEST(GroupSolveReplay, RectanglesEndWhereWholeDesignSolvesPutThem) {
    constexpr int count = 40;
    Replay grouped(false), whole(true);
    for (int r = 0; r < count; ++r) {
        grouped.rectangle(r);
        whole.rectangle(r);
    }
    for (int r = 0; r < count; ++r) grouped.expectTrueRectangle(r);
    std::scoped_lock locks(grouped.design->stateLock(), whole.design->stateLock());
    ASSERT_EQ(grouped.design->variables().vars().keys(), whole.design->variables().vars().keys());
    for (auto ref : grouped.design->variables().vars().keys()) {
        EXPECT_NEAR(grouped.design->variables().vars().valueOrZero(ref),
                    whole.design->variables().vars().valueOrZero(ref), 1e-9)
            << ref;
    }
    EXPECT_TRUE(grouped.executor.execution().solverWarnings().empty());
}

TEST(GroupSolveReplay, AContradictionWarnsWithItsLinesAndLeavesTheOtherGroupsSolved) {
    Replay replay(false);
    replay.rectangle(0);
    const auto firstLine = replay.line + 1;
    replay.rectangle(1, 30);  // bottom 20 and top 30, both horizontal
    replay.rectangle(2);
    ASSERT_EQ(replay.executor.execution().solverWarnings().size(), 1u);
    const std::string warning = replay.executor.execution().solverWarnings().front();
    EXPECT_NE(warning.find("did not converge while applying constraint length"), std::string::npos) << warning;
    EXPECT_NE(warning.find("script line"), std::string::npos) << warning;
    // The conflict lies within the second rectangle's constraints.
    EXPECT_EQ(warning.find("script line " + std::to_string(firstLine - 1)), std::string::npos) << warning;
    replay.expectTrueRectangle(0);
    replay.expectTrueRectangle(2);
    EXPECT_TRUE(replay.design->hasUnsettledGroups());

    // Convergence asked for takes the whole design, the contradiction with
    // it: the same conflict, already told by the command that met it.
    replay.run(C::EnsureConvergence{});
    EXPECT_EQ(replay.executor.execution().solverWarnings(), std::vector<std::string>{warning});
    replay.expectTrueRectangle(0);
    replay.expectTrueRectangle(2);
}
