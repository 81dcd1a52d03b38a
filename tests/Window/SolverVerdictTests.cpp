#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Commands/CADScriptExecutor.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SolverStatusBadgeModel.hpp"
#include "WindowActionFixture.hpp"

using namespace brenmoor;

namespace {

// A bar sketched roughly, held horizontal and vertical and 80 × 12 by
// constraints: of its four points' eight coordinates in the plane, four
// sides' directions and two lengths leave the two of its place.
std::string bar(const std::string& pinning = "") {
    return std::string("from brenmoorcad import *\ncad = ZurizireVEZ()\n") +
           "cad.with_sketch(\"xy\")\n"
           "a = cad.point2d(0, 0)\nb = cad.point2d(77, 2)\nc = cad.point2d(79, 14)\n"
           "d = cad.point2d(1, 11)\nbottom = cad.line2d(a, b)\nright = cad.line2d(b, c)\n"
           "top = cad.line2d(c, d)\nleft = cad.line2d(d, a)\n" +
           pinning +
           "cad.horizontal(bottom)\ncad.horizontal(top)\ncad.vertical(left)\ncad.vertical(right)\n"
           "cad.length(bottom, 80)\ncad.length(left, 12)\n";
}

class SolverVerdictTest : public WindowActionFixture {};

}  // namespace

// The window is made after its document's first run (as when a file is
// opened): the verdict is there without waiting for an edit, and a later run
// brings its own.
TEST_F(SolverVerdictTest, ASketchReadFromItsScriptShowsItsVerdictWithoutAnEdit) {
    const auto state = window(bar());
    const auto session = state->session();
    const auto verdict = [&]() -> std::optional<std::string> {
        const auto& diagnostics = session->sketchModel()->sketchDiagnostics();
        if (!diagnostics) return std::nullopt;
        return SolverStatusBadgeModel::titleFor(*diagnostics);
    };
    EXPECT_EQ(verdict(), "2 DOFs free");
    // Its corner on the origin takes the last two.
    const auto& executor = *session->scriptExecutor();
    session->scriptExecutor()->executeScript(bar("cad.merge_points(a, \"origin_xy\")\n"), true);
    ASSERT_TRUE(serveUntil([&] { return !executor.isExecutingScript(); }));
    ASSERT_FALSE(executor.lastError()) << *executor.lastError();
    EXPECT_EQ(verdict(), "Fully constrained");
}
