/*
 * Checks that an edit made in the sketch editor is logged as script lines that rebuild the same
 * sketch. Most tests go through editAndReplay: one document runs a script and takes the edit, a
 * second runs the first one's full logged text, and both are reduced to a SketchPicture and
 * compared. The tests then check the wording of the lines the edit wrote. Trims, fillets and
 * mirrors are covered this way; the last test instead checks the warnings for selections that
 * cannot be mirrored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "LogCapture.hpp"
#include "PythonRunFixture.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"

using namespace brenmoor;

namespace sketch_edit_replay {

// One document run through Python: design, sketch model, script executor.
struct ReplaySession {
    // The initializer list uses design, coordinator and model, which works because executor is
    // declared after them. The lookup captures the path by value, as it is kept beyond this call
    // while the parameter is only a reference.
    explicit ReplaySession(const std::filesystem::path& modules)
        : executor(CADScriptExecutor::create(
              design, model, coordinator, nullptr, [modules] { return std::optional(modules); })) {}
    bool run(const std::string& script) { return runSucceeds(*executor, script, true, true); }
    template <typename Element>
    std::shared_ptr<Element> named(const std::string& name) const {
        return executor->executor().context().variable<Element>(name);
    }

    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator = BodyMeshGenerationCoordinator::create("test.mesh");
    std::shared_ptr<SketchModel> model = SketchModel::create(design, nullptr, coordinator);
    std::shared_ptr<CADScriptExecutor> executor;
};

// What a sketch is to its user: each element's name (or none), kind and
// defining positions, and each constraint's kind with its elements' names.
struct SketchPicture {
    // The label joins name and kind, with "-" for an unnamed element. The coordinates are x, y
    // pairs laid end to end, so elements of different kinds share one form.
    struct Entry {
        std::string label;
        std::vector<double> coordinates;
    };
    std::vector<Entry> elements;
    // A multiset ignores the order in which constraints were made but still counts repeats, so a
    // constraint written twice by the replay would show.
    std::multiset<std::string> constraints;
};

SketchPicture pictureOf(ReplaySession& session) {
    SketchPicture picture;
    auto& model = *session.model;
    auto& logger = *model.commandLogger();
    const auto add = [&](Element2D& element, std::vector<Point2> points) {
        SketchPicture::Entry entry{logger.existingVariableName(element).value_or("-") + " " + element.typeName(), {}};
        for (const auto& p : points) entry.coordinates.insert(entry.coordinates.end(), {p.x(), p.y()});
        picture.elements.push_back(std::move(entry));
    };
    for (const auto& p : model.points()) add(*p, {p->p});
    for (const auto& l : model.lines()) add(*l, {l->point1->p, l->point2->p});
    // The radius travels as the x of an extra point: centre (20, 20) with radius 3 gives 20, 20,
    // 3, 0.
    for (const auto& c : model.circles()) add(*c, {c->center->p, Point2(c->radius, 0)});
    // The same three points describe two different arcs, so the direction is added as 1 or 0.
    for (const auto& a : model.arcs()) {
        add(*a, {a->center->p, a->startPoint->p, a->endPoint->p, Point2(a->clockwise ? 1 : 0, 0)});
    }
    // A replay may create elements in another order, so both pictures are sorted. Unnamed elements
    // of one kind share a label, and their coordinates then decide.
    std::sort(picture.elements.begin(), picture.elements.end(), [](const auto& a, const auto& b) {
        return std::tie(a.label, a.coordinates) < std::tie(b.label, b.coordinates);
    });
    // Each constraint becomes text that lists its elements in their own order, so two match only
    // when the same names hold the same places. Positions are left to the element entries.
    for (const auto& constraint : session.design->constraints()) {
        std::string text = constraint->typeName() + "(";
        for (const auto* element : constraint->directElements()) {
            text += model.naming().symbolName(*element).value_or(element ? element->typeName() : "-") + ",";
        }
        picture.constraints.insert(text + ")");
    }
    return picture;
}

// The sizes are asserted because the loops index both sides. An assertion that fails returns from
// this function only, and the caller carries on.
void expectSameSketch(const SketchPicture& replayed, const SketchPicture& edited) {
    ASSERT_EQ(replayed.elements.size(), edited.elements.size());
    for (std::size_t i = 0; i < edited.elements.size(); ++i) {
        const auto& got = replayed.elements[i];
        const auto& want = edited.elements[i];
        EXPECT_EQ(got.label, want.label);
        ASSERT_EQ(got.coordinates.size(), want.coordinates.size()) << want.label;
        for (std::size_t k = 0; k < want.coordinates.size(); ++k) {
            // Positions get a tolerance, since the replay computes them afresh; labels and
            // constraints must match exactly.
            EXPECT_NEAR(got.coordinates[k], want.coordinates[k], 1e-6) << want.label;
        }
    }
    EXPECT_EQ(replayed.constraints, edited.constraints);
}

// In double quotes, the context line names a plane the logger reads back: an
// edit on XY after the run needs no context line of its own.
const std::string kHeader = "from brenmoorcad import *\ncad = ZurizireVEZ()\ncad.with_sketch(\"xy\")\n";

// The two documents share only the Python modules and the working folder, so the replay can
// rebuild the sketch from nothing but the logged text.
class SketchEditReplayTest : public PythonRunTest {
protected:
    void SetUp() override {
        PythonRunTest::SetUp();
        if (IsSkipped()) return;
        edited.design->setWorkingDirectory(work_);
        replayed.design->setWorkingDirectory(work_);
    }

    // Runs the script, makes the edit with UI logging on, then replays the
    // logged script in a fresh document and compares the two sketches.
    template <typename Edit>
    std::vector<std::string> editAndReplay(const std::string& script, Edit edit) {
        // This function returns a value, so it cannot use the ASSERT macros; a failed run is
        // recorded and the rest still executes.
        EXPECT_TRUE(edited.run(kHeader + script)) << edited.executor->lastError().value_or("");
        // Counted after the run and before the edit, so that everything past this index was
        // written by the edit.
        const auto before = edited.model->commandLogger()->commands().size();
        edit();
        // The edit may leave a computation under way that needs the main queue to finish. Reading
        // the logger or the positions earlier could catch the sketch half changed.
        serveMainQueueUntil([&] { return !edited.model->isComputing(); });
        const auto& all = edited.model->commandLogger()->commands();
        std::vector<std::string> written(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        // The whole script is replayed, the original lines as well as the edit's, because the
        // edit's lines refer to names defined earlier.
        const auto text = edited.model->commandLogger()->scriptText();
        EXPECT_TRUE(replayed.run(text)) << replayed.executor->lastError().value_or("") << "\n" << text;
        expectSameSketch(pictureOf(replayed), pictureOf(edited));
        return written;
    }

    ReplaySession edited{modules()};
    ReplaySession replayed{modules()};
};

// l3 runs from x = 0 to 30 along y = 0 and is crossed at x = 10 and x = 20, so a pick at x = 15
// falls on the middle piece.
const std::string kCrossedTwice = "a = cad.point2d(0, 0)\nb = cad.point2d(30, 0)\nl3 = cad.line2d(a, b)\n"
                                  "v1 = cad.line2d(cad.point2d(10, -5), cad.point2d(10, 5))\n"
                                  "v2 = cad.line2d(cad.point2d(20, -5), cad.point2d(20, 5))\n";

// The zoom is changed before and after the trim, and the replaying document has no editor at all.
// The logged pick point alone must therefore select the same piece; it is written as picked, half
// a unit off the line.
TEST_F(SketchEditReplayTest, ATrimOfTheMiddlePieceWritesOneLineAndReplaysAtAnyZoom) {
    SketchEditorState editor(edited.model);
    const auto written = editAndReplay(kCrossedTwice, [&] {
        editor.zoom(250);
        edited.model->edits().trimElement(edited.named<Line2D>("l3"), {15, 0.5});
        editor.zoom(0.001);
    });
    EXPECT_EQ(written, std::vector<std::string>{"cad.trim(l3, near=(15, 0.5))"});
}

// Both lines start at the shared point c, which makes the corner. Only the end of the logged line
// is compared, leaving the result names on its left open.
TEST_F(SketchEditReplayTest, AFilletWritesOneLineAndReplays) {
    SketchEditorState editor(edited.model);
    const auto written = editAndReplay(
        "c = cad.point2d(0, 0)\nl1 = cad.line2d(c, cad.point2d(10, 0))\nl2 = cad.line2d(c, cad.point2d(0, 10))\n", [&] {
            editor.toggleSelection(edited.named<Line2D>("l1"));
            editor.toggleSelection(edited.named<Line2D>("l2"));
            // A failed assertion leaves only this lambda; editAndReplay would still go on to
            // compare the sketches.
            ASSERT_TRUE(editor.filletFits(2));
            editor.filletSelectedCorner(2);
        });
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written[0].ends_with(" = cad.fillet(l1, l2, radius=2)")) << written[0];
    EXPECT_TRUE(editor.selectedElements().empty());
}

TEST_F(SketchEditReplayTest, ATrimPieceFilletedAfterwardsReplays) {
    SketchEditorState editor(edited.model);
    const auto written = editAndReplay(kCrossedTwice + "l4 = cad.line2d(b, cad.point2d(30, 10))\n", [&] {
        edited.model->edits().trimElement(edited.named<Line2D>("l3"), {15, 0});
        const auto& lines = edited.model->lines();
        // The trim leaves one piece from 0 to 10 and one from 20 to 30. The script has no variable
        // for the second, so it is found by its start at (20, 0); it meets l4 at b, where the
        // fillet goes.
        const auto piece = *std::find_if(
            lines.begin(), lines.end(), [](const auto& l) { return (l->point1->p - Point2(20, 0)).norm() < 1e-9; });
        editor.toggleSelection(piece);
        editor.toggleSelection(edited.named<Line2D>("l4"));
        editor.filletSelectedCorner(2);
    });
    // Other lines may stand between the trim and the fillet, so only the first and the last are
    // checked. The name l3_1 must come out the same in the replay, or the logged fillet would not
    // find its line.
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.front(), "cad.trim(l3, near=(15, 0))");
    EXPECT_TRUE(written.back().ends_with(" = cad.fillet(l3_1, l4, radius=2)")) << written.back();
}

TEST_F(SketchEditReplayTest, AMirrorWritesDefinitionsAndSymmetriesAndReplays) {
    SketchEditorState editor(edited.model);
    const auto written = editAndReplay("c = cad.point2d(10, 10)\ne = cad.point2d(20, 0)\nf = cad.point2d(20, 20)\n"
                                       "l1 = cad.line2d(e, c)\nl2 = cad.line2d(c, f)\n"
                                       "ax = cad.line2d(cad.point2d(0, -5), cad.point2d(0, 25))\n",
                                       [&] {
                                           // The order of the picks matters: the last one is taken
                                           // as the symmetry line.
                                           for (const auto* name : {"l1", "l2", "ax"})
                                               editor.toggleSelection(edited.named<Line2D>(name));
                                           ASSERT_TRUE(editor.canMirrorSelection());
                                           ASSERT_TRUE(editor.mirrorSelectedElements());
                                       });
    std::string all;
    for (const auto& line : written) all += line + "\n";
    // Five definitions come first, then three symmetries. That fits three points and two lines,
    // with the shared point c mirrored once and one symmetry for each point.
    ASSERT_EQ(written.size(), 8u) << all;
    for (std::size_t i = 5; i < 8; ++i) {
        EXPECT_TRUE(written[i].starts_with("cad.symmetryline(p1=")) << written[i];
        EXPECT_TRUE(written[i].ends_with(", symmetryLine=ax)")) << written[i];
    }
}

// The three selections are a line alone, a circle in the axis position, and a point as the only
// thing to mirror. Nothing is edited, so the script is run directly without a replay.
TEST_F(SketchEditReplayTest, MirrorSelectionsThatCannotWorkWarn) {
    ASSERT_TRUE(edited.run(kHeader + "p = cad.point2d(5, 5)\nl1 = cad.line2d(p, cad.point2d(9, 9))\n"
                                     "k = cad.circle2d(cad.point2d(20, 20), 3)\n"));
    SketchEditorState editor(edited.model);
    const auto line = edited.named<Line2D>("l1");
    struct Case {
        std::vector<std::shared_ptr<Element2D>> picks;
        std::string warning;
    };
    for (const auto& c :
         {Case{{line}, "Mirror requires at least one element and a symmetry line."},
          Case{{line, edited.named<Circle2D>("k")}, "Mirror requires the last selected element to be a line."},
          Case{{edited.named<Point2D>("p"), line},
               "Mirror requires at least one mirrorable element (line/circle/ellipse/arc)."}}) {
        // The same line is picked in every case, and toggling it while still selected would
        // deselect it.
        editor.clearSelection();
        for (const auto& pick : c.picks) editor.toggleSelection(pick);
        // A new capture for each case, opened after the picks, so a warning from an earlier case
        // cannot satisfy this one.
        LogCapture capture;
        EXPECT_FALSE(editor.canMirrorSelection());
        EXPECT_FALSE(editor.mirrorSelectedElements());
        EXPECT_TRUE(capture.contains(c.warning)) << c.warning;
    }
}

}  // namespace sketch_edit_replay
