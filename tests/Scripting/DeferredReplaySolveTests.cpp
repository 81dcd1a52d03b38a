// A full replay leaves constraint commands unsolved until something reads the
// geometry, then solves them together: the design ends where a solve after
// every constraint command puts it, warns the same way, and whatever reads
// the sketch midway reads it solved.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "Commands/CADScriptExecutor.hpp"
#include "ConnectedStripSketch.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace {

// A document's design, sketch model and script executor.
struct Document {
    // Members are initialised before this body runs, so the executor already exists here. The
    // solve mode is therefore fixed before the first script is run.
    explicit Document(bool defers) { executor->setDefersConstraintSolves(defers); }
    bool run(const std::string& text) { return runSucceeds(*executor, text); }

    // The order of these four members matters: they are initialised from top to bottom, and the
    // model takes the design and the coordinator, while the executor takes all three. Moving one
    // above what it needs would pass on an empty pointer.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator = BodyMeshGenerationCoordinator::create("test.mesh", 1);
    std::shared_ptr<SketchModel> model = SketchModel::create(design, nullptr, coordinator);
    std::shared_ptr<CADScriptExecutor> executor = CADScriptExecutor::create(design, model, coordinator);
};

// A rectangle from the origin drawn askew at about 77 × 12, held 80 × 12.
const std::string kRectangle = "with_sketch(xy)\n"
                               "b = point2d(77, 2)\nc = point2d(79, 14)\nd = point2d(1, 11)\n"
                               "ab = line2d(origin_xy, b)\nbc = line2d(b, c)\ncd = line2d(c, d)\n"
                               "da = line2d(d, origin_xy)\n"
                               "horizontal(line=ab)\nhorizontal(line=cd)\nvertical(line=da)\nvertical(line=bc)\n"
                               "length(line=ab, length=80)\nlength(line=da, length=12)\n";

struct Case {
    const char* what;
    std::string text;
};

// Apart from the strip, each script puts something between constraint commands: an extrude, a
// value update or a tangent. In the update case d is set to x = 3 after vertical(line=da) has tied
// it to the origin's x of 0, so the later constraints start from a disturbed sketch.
const Case kCases[] = {
    {"a rectangle from the origin", kRectangle},
    {"a connected strip with a driving width", ConnectedStripSketch::commandText(6)},
    {"a body between two sketches",
     kRectangle + "bar = extrude(xy, region=region(loop=[ab, bc, cd, da]), distance=6)\n" +
         "e = point2d(90, 20)\nce = line2d(c, e)\nhorizontal(line=ce)\nlength(line=ce, length=15)\n"},
    {"a value set between constraints", kRectangle + "update(d: {x: 3})\n" +
                                            "e = point2d(90, 20)\nce = line2d(c, e)\nhorizontal(line=ce)\n" +
                                            "length(line=ce, length=15)\nensure_convergence()\n"},
    {"a tangent between dimensions", kRectangle +
                                         "k = point2d(40, 30)\nring = circle2d(k, 5)\nradius(circle=ring, radius=6)\n"
                                         "circletangentline(circle=ring, line=cd)\ndistance(d, k, 45)\n"},
};

}  // namespace

TEST(DeferredReplaySolve, EndsWhereASolvePerConstraintCommandEnds) {
    AppLogger::setSink(nullptr);
    for (const auto& [what, text] : kCases) {
        SCOPED_TRACE(what);
        // A new pair for each case, so no geometry, error or warning carries over from the script
        // before.
        Document deferred(true), eachCommand(false);
        // Only agreement is required here: a script that fails in both modes passes this check,
        // and the next line then compares the two errors.
        const bool ran = deferred.run(text);
        ASSERT_EQ(ran, eachCommand.run(text)) << deferred.executor->lastError().value_or("");
        EXPECT_EQ(deferred.executor->lastError(), eachCommand.executor->lastError());
        EXPECT_EQ(deferred.executor->executor().execution().solverWarnings(),
                  eachCommand.executor->executor().execution().solverWarnings());
        // Locks both designs in one step without risk of deadlock, and holds them to the end of
        // this case while variables and bodies are read.
        std::scoped_lock locks(deferred.design->stateLock(), eachCommand.design->stateLock());
        // Has to stop the case on a difference: the loop below takes its keys from the deferred
        // design alone and would miss a variable that only the other one has.
        ASSERT_EQ(deferred.design->variables().vars().keys(), eachCommand.design->variables().vars().keys());
        for (auto ref : deferred.design->variables().vars().keys()) {
            // The tolerance is absolute: 80 against 80.0000000005 passes, 80 against 80.00000001
            // does not.
            EXPECT_NEAR(deferred.design->variables().vars().valueOrZero(ref),
                        eachCommand.design->variables().vars().valueOrZero(ref), 1e-9)
                << ref;
        }
        // Compares the number of bodies, not their shapes.
        EXPECT_EQ(deferred.design->bodies().allBodies().size(), eachCommand.design->bodies().allBodies().size());
    }
}

TEST(DeferredReplaySolve, ConflictingConstraintsNameTheSameScriptLines) {
    AppLogger::setSink(nullptr);
    // The top held at 70 against the bottom's 80: lines 9 to 14 and 15.
    const std::string text = kRectangle + "length(line=cd, length=70)\n";
    Document deferred(true), eachCommand(false);
    // The results of both runs are dropped on purpose of scope: this test looks at the warnings
    // alone, not at whether a conflict fails the run.
    deferred.run(text);
    eachCommand.run(text);
    const auto& warnings = deferred.executor->executor().execution().solverWarnings();
    ASSERT_EQ(warnings, eachCommand.executor->executor().execution().solverWarnings());
    ASSERT_EQ(warnings.size(), 1u);
    // The match keeps iterators into warnings[0], so that string must stay unchanged until the
    // last use of lines; running the executor again in between could break this.
    std::smatch lines;
    ASSERT_TRUE(
        std::regex_search(warnings[0], lines, std::regex("Conflicting constraints at script lines ([0-9, ]+)\\.")))
        << warnings[0];
    EXPECT_NE(lines[1].str().find("15"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("while applying constraint length"), std::string::npos) << warnings[0];
}

TEST(DeferredReplaySolve, ARegionChosenByAPointFindsTheSolvedOutline) {
    AppLogger::setSink(nullptr);
    // Drawn 10 × 6, held 20 × 12: the point (15, 9) lies only in the solved rectangle.
    const std::string text = "with_sketch(xy)\n"
                             "b = point2d(10, 0)\nc = point2d(10, 6)\nd = point2d(0, 6)\n"
                             "ab = line2d(origin_xy, b)\nbc = line2d(b, c)\ncd = line2d(c, d)\n"
                             "da = line2d(d, origin_xy)\n"
                             "horizontal(line=ab)\nhorizontal(line=cd)\nvertical(line=da)\nvertical(line=bc)\n"
                             "length(line=ab, length=20)\nlength(line=da, length=12)\n"
                             "bar = extrude(xy, region=region(loop=[ab, bc, cd, da], inside=(15, 9)), distance=6)\n";
    // No second document is needed: the expected outcome follows from the script, whose extrude
    // directly after the constraints is what forces the solve.
    Document deferred(true);
    ASSERT_TRUE(deferred.run(text)) << deferred.executor->lastError().value_or("");
    EXPECT_EQ(deferred.design->bodies().allBodies().size(), 1u);
}
