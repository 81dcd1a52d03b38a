#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CADScriptExecutor.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/SketchPlanes.hpp"
#include "Sketch/SketchStore.hpp"
#include "SketchView/SolverStatusBadgeModel.hpp"
#include "Utilities/AsciiText.hpp"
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

namespace {

// Sketches on three planes; each plane's freedoms counted by hand: a free
// point keeps its two coordinates in its plane, the origin is held.
std::string threePlanes(const std::string& xy, const std::string& yz) {
    return std::string("from brenmoorcad import *\ncad = ZurizireVEZ()\n") + "cad.with_sketch(\"xy\")\n" + xy +
           "cad.with_sketch(\"yz\")\n" + yz;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The badge speaks of the sketch being edited: another sketch's freedom
// neither adds to its count nor keeps it from being fully constrained.
TEST_F(SolverVerdictTest, EachPlaneShowsTheFreedomsOfItsOwnSketchOnly) {
    const std::string plate = fileText(std::filesystem::path(BRENMOOR_SOURCE_DIR) / "examples/plate_with_holes.py");
    const std::string freeLine = "p = cad.point2d(1, 2)\nq = cad.point2d(30, 7)\nl = cad.line2d(p, q)\n";
    const std::string lineAndPoint = "r = cad.point2d(3, 4)\ns = cad.point2d(9, 1)\nm = cad.line2d(r, s)\n"
                                     "t = cad.point2d(-5, 6)\n";
    std::string heldBar = bar("cad.merge_points(a, \"origin_xy\")\n");
    heldBar += "cad.with_sketch(\"yz\")\n" + freeLine;
    struct Case {
        std::string what;
        std::string script;
        std::string plane;
        std::string verdict;
    };
    const std::vector<Case> cases{
        // 4 corners and 60 hole centres: 64 points.
        {"plate", plate, "xy", "128 DOFs free"},
        // The block's 4 corners.
        {"plate", plate, "top", "8 DOFs free"},
        {"plate", plate, "yz", "No constraints"},
        {"a line on xy, a line and a point on yz", threePlanes(freeLine, lineAndPoint), "xy", "4 DOFs free"},
        {"a line on xy, a line and a point on yz", threePlanes(freeLine, lineAndPoint), "yz", "6 DOFs free"},
        {"a line on xy, a line and a point on yz", threePlanes(freeLine, lineAndPoint), "zx", "No constraints"},
        {"a held bar on xy, a free line on yz", heldBar, "xy", "Fully constrained"},
        {"a held bar on xy, a free line on yz", heldBar, "yz", "4 DOFs free"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what + ", plane " + c.plane);
        const auto state = window(c.script);
        const auto model = state->session()->sketchModel();
        const auto& names = model->sketchStore().sketchNames();
        const auto found = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
            return AsciiText::lowercased(name) == c.plane;
        });
        ASSERT_NE(found, names.end());
        model->planes().setCurrentSketchIndex(static_cast<int>(found - names.begin()));
        const auto& diagnostics = model->sketchDiagnostics();
        ASSERT_TRUE(diagnostics.has_value());
        EXPECT_EQ(SolverStatusBadgeModel::titleFor(*diagnostics), c.verdict);
    }
}
