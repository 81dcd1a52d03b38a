/*
 * Drives the 3MF export of a document window from the menu action through alerts and the save
 * chooser to the written packages. A test runs a small CAD script in a window, waits until the
 * bodies to export have meshes, sets the selection and triggers the export; a fake platform
 * records the chooser requests and supplies the answers. Answers must be queued before the export
 * is triggered, and a chooser put off until an alert closes opens only when the test calls
 * runDeferred. Written packages are read back by a Python reader, so names, volumes and closedness
 * are checked on the files themselves.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "FileSizeLimit.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Window/CADMenuModel.hpp"
#include "Window/DocumentWindowMenuBridge.hpp"
#include "Window/MenuCommandModel.hpp"
#include "WindowActionFixture.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// Body ▸ Export to 3MF… in a window whose script has run and meshed, the
// save chooser answered by the fake desktop.
class WindowThreeMFExportTest : public WindowActionFixture {
protected:
    // Square blocks `size` wide at x, 4 high; `pairs` unions of two blocks
    // set apart, each a body in two pieces.
    static std::string script(const std::string& body) {
        // The four lines run round the square and share their corner points, so the loop closes. A
        // block's volume is size × size × 4: block(20, 4) gives 64 and block(0, 10) gives 400, the
        // numbers the export test expects.
        return std::string(preamble) +
               "cad.with_sketch(\"xy\")\n"
               "def block(x, size, export=True):\n"
               "    a, b = cad.point2d(x, 0), cad.point2d(x + size, 0)\n"
               "    c, d = cad.point2d(x + size, size), cad.point2d(x, size)\n"
               "    loop = [cad.line2d(a, b), cad.line2d(b, c), cad.line2d(c, d), cad.line2d(d, a)]\n"
               "    return cad.extrude(\"xy\", region(loop=loop), 4, export=export)\n" +
               body;
    }
    // Waits twice: first for the script's run to end, then for sketch and meshes. The checks here
    // are non-fatal, so the state is returned even after a failed wait and the test goes on to its
    // own assertions.
    std::shared_ptr<DocumentWindowState> meshedWindow(const std::string& body) {
        auto state = window(script(body));
        auto& session = *state->session();
        EXPECT_TRUE(serveUntil([&session] { return ended(session); }));
        EXPECT_EQ(session.runStatus(), WindowRunStatus::done) << session.statusText();
        EXPECT_TRUE(serveUntil([&session] {
            if (session.sketchModel()->isBusy() || session.sceneModel()->isGeneratingMesh()) return false;
            for (const auto& body : session.design()->bodies().allBodies()) {
                // A body not marked for export is not waited for, so only exported ones are sure
                // to have a mesh once the wait succeeds.
                if (body->shouldExport() && !body->mesh()) return false;
            }
            return true;
        }));
        return state;
    }
    static void exportFromMenu(const std::shared_ptr<DocumentWindowState>& state) {
        DocumentWindowMenuBridge::makeMenuModel(state).exportThreeMF();
    }
    // The pointer leads into the state's own optional, so it holds only until the prompt changes;
    // tests fetch it again after a press.
    static const PendingExportAlert* alert(const std::shared_ptr<DocumentWindowState>& state) {
        const auto& pending = state->prompts().pendingExportAlert;
        return pending ? &*pending : nullptr;
    }
    static void select(const std::shared_ptr<DocumentWindowState>& state, const std::vector<std::string>& names) {
        auto& scene = *state->session()->sceneModel();
        // Toggling flips a body's selection, so the old selection is cleared first; otherwise a
        // body left selected from the previous case would be dropped.
        scene.clearBodySelection();
        for (const auto& name : names) scene.toggleBodySelection(name);
    }
    std::vector<std::string> exportedNames(const std::shared_ptr<DocumentWindowState>& state) const {
        std::vector<std::string> names;
        for (const auto& entry : state->session()->design()->bodies().allMeshExports()) names.push_back(entry.name);
        return names;
    }
    // "file name volume edge-problems" per object of the packages, as a
    // slicer reads them (one reader for all: Python starts slowly).
    std::vector<std::string> objects(const std::vector<fs::path>& packages) {
        // Makes one shell word: the text goes in single quotes, and a quote inside closes them,
        // adds an escaped quote and opens them again. So a'b becomes 'a'\''b'.
        const auto quoted = [](const std::string& text) {
            std::string out = "'";
            for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
            return out + "'";
        };
        // The reader takes the folder of mesh3mf as its first argument and the packages after it.
        // Volumes are made absolute and rounded to one decimal, hence 64.0; the last number counts
        // edge problems, 0 for a closed mesh.
        const fs::path reader = writeFile("objects.py",
                                          "import os, sys; sys.path.insert(0, sys.argv[1]); import mesh3mf\n"
                                          "for p in sys.argv[2:]:\n"
                                          "    for n, v, t in mesh3mf.read_objects(p):\n"
                                          "        print(os.path.basename(p), n, round(abs(mesh3mf.volume(v, t)), 1),\n"
                                          "              len(mesh3mf.edge_problems(t)))\n");
        const fs::path out = folder_ / "objects.txt";
        std::string command =
            "python3 " + quoted(reader.string()) + " " + quoted(std::string(BRENMOOR_SOURCE_DIR) + "/tests/e2e");
        for (const auto& package : packages) command += " " + quoted(package.string());
        command += " > " + quoted(out.string());
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::vector<std::string> lines;
        std::istringstream text(readFile(out));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(WindowThreeMFExportTest, NothingMeshedToExportIsSaidAndNoChooserOpens) {
    const auto state = meshedWindow("");
    exportFromMenu(state);
    const auto* shown = alert(state);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->id, "nothingToExport");
    const auto alerts = WindowAlerts::current(state, {});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, "Nothing to Export");
    EXPECT_EQ(alerts[0].message,
              "No bodies have meshes to export yet. Run the script to build the model, or select specific bodies in "
              "the 3D view to export just those.");
    EXPECT_TRUE(alerts[0].warning);
    press(state, "nothingToExport", "OK");
    EXPECT_EQ(alert(state), nullptr);
    // Running the deferred work shows that closing this alert does not lead on to a chooser, as
    // closing the topology warning does.
    platform_->runDeferred();
    EXPECT_TRUE(platform_->saveRequests.empty());
}

// Bodies none of which is marked for export, nothing selected: Export stays
// in the menu and says why nothing is written instead of sitting greyed.
TEST_F(WindowThreeMFExportTest, BodiesNoneMarkedForExportAreSaidWhenNothingIsSelected) {
    const auto state = meshedWindow("plate = block(0, 10, export=False)\n");
    // Fixes the precondition: the script made the plate, yet the design offers no mesh export.
    ASSERT_TRUE(exportedNames(state).empty());
    const CADMenuModel model = DocumentWindowMenuBridge::makeMenuModel(state);
    // The menus are given the model's address and a lambda that holds it by reference, so the
    // model must outlive them.
    const auto menus = MenuCommandModel::build(&model, [&model] { return &model; }, {});
    const auto* item = MenuCommandModel::findItem(menus, "body.export");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->enabled);
    exportFromMenu(state);
    const auto* shown = alert(state);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->id, "nothingToExport");
    press(state, "nothingToExport", "OK");
    platform_->runDeferred();
    EXPECT_TRUE(platform_->saveRequests.empty());
}

TEST_F(WindowThreeMFExportTest, TheSelectionOrElseEveryExportedBodyGoesAndNamesTheProposedFile) {
    const auto state = meshedWindow("plate = block(0, 10)\nboss = block(20, 4)\n");
    ASSERT_EQ(exportedNames(state), (std::vector<std::string>{"plate", "boss"}));
    struct Case {
        std::vector<std::string> selected;
        std::string proposed;
    };
    const std::vector<Case> cases = {
        {{"boss"}, "boss.3mf"},
        {{"boss", "plate"}, "export.3mf"},
        // Nothing selected: every exported body, in the design's order.
        {{}, "export.3mf"},
    };
    std::vector<fs::path> written;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed + " " + std::to_string(c.selected.size()));
        select(state, c.selected);
        platform_->saveRequests.clear();
        // The index is taken before push_back grows the list, so the files are out0, out1 and out2
        // and no case overwrites another's.
        written.push_back(folder_ / ("out" + std::to_string(written.size()) + ".3mf"));
        platform_->saveAnswers.push_back(written.back());
        exportFromMenu(state);
        EXPECT_EQ(alert(state), nullptr);
        ASSERT_EQ(platform_->saveRequests.size(), 1u);
        EXPECT_EQ(platform_->saveRequests[0].proposedName, c.proposed);
        EXPECT_EQ(platform_->saveRequests[0].filters, (std::vector<std::string>{"*.3mf"}));
    }
    // Closed objects of the blocks' true volumes, in the order exported.
    EXPECT_EQ(objects(written),
              (std::vector<std::string>{"out0.3mf boss 64.0 0", "out1.3mf boss 64.0 0", "out1.3mf plate 400.0 0",
                                        "out2.3mf plate 400.0 0", "out2.3mf boss 64.0 0"}));
}

TEST_F(WindowThreeMFExportTest, BodiesInPiecesAreListedFirstThenTheChooserOpens) {
    // Seven unions of two blocks set apart: two pieces each.
    const auto state = meshedWindow("pairs = [cad.bool_union(block(30 * i, 4, False), block(30 * i + 10, 4, False)) "
                                    "for i in range(7)]\n");
    // Pair i covers x from 30i to 30i + 4 and from 30i + 10 to 30i + 14, a gap of 6. The blocks
    // are made with export False, so only the seven unions are listed.
    const auto names = exportedNames(state);
    ASSERT_EQ(names.size(), 7u);
    const auto line = [](const std::string& name) { return name + ": 2 disconnected components"; };
    struct Case {
        std::vector<std::string> selected;
        std::string text;
    };
    // With seven bodies selected the warning gives five of them a line and sums up the other 7 − 5
    // = 2 in a last one.
    const std::vector<Case> cases = {
        {{names[3]}, line(names[3])},
        {names, line(names[0]) + "\n" + line(names[1]) + "\n" + line(names[2]) + "\n" + line(names[3]) + "\n" +
                    line(names[4]) + "\n\u2026 and 2 more."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected.size());
        select(state, c.selected);
        platform_->saveRequests.clear();
        exportFromMenu(state);
        const auto alerts = WindowAlerts::current(state, {});
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0].id, "exportWarning");
        EXPECT_EQ(alerts[0].title, "Exporting bodies with topology warnings");
        EXPECT_EQ(alerts[0].message, c.text);
        // The chooser waits for the warning to close, however it closes.
        EXPECT_TRUE(platform_->saveRequests.empty());
        // One case closes through the button, the other through the alert's own dismiss call; both
        // must clear the prompt and defer the chooser.
        if (c.selected.size() == 1) {
            press(state, "exportWarning", "OK");
        } else {
            alerts[0].dismiss();
        }
        EXPECT_EQ(alert(state), nullptr);
        EXPECT_TRUE(platform_->saveRequests.empty());
        platform_->runDeferred();
        ASSERT_EQ(platform_->saveRequests.size(), 1u);
        EXPECT_EQ(
            platform_->saveRequests[0].proposedName, c.selected.size() == 1 ? c.selected[0] + ".3mf" : "export.3mf");
    }
    // The chooser was cancelled both times: nothing written, nothing more said.
    EXPECT_EQ(alert(state), nullptr);
    for (const auto& entry : fs::directory_iterator(folder_)) EXPECT_NE(entry.path().extension(), ".3mf");
}

TEST_F(WindowThreeMFExportTest, AFailedWriteSaysExportFailedAndKeepsTheOldFile) {
    const auto state = meshedWindow("plate = block(0, 10)\n");
    const fs::path target = folder_ / "kept.3mf";
    writeFile(target, "the previous export");

    // The write runs out of room half-way (a file-size limit holds for root too).
    platform_->saveAnswers.push_back(target);
    {
        // The limit's scope covers the export alone, so the test's own file work stays outside it.
        // Were no limit in force, the export could succeed and the test would prove nothing, hence
        // the fatal check.
        FileSizeLimit limit(64);
        ASSERT_TRUE(limit.ok());
        exportFromMenu(state);
    }

    EXPECT_EQ(readFile(target), "the previous export");
    const auto alerts = WindowAlerts::current(state, {});
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].id, "exportFailed");
    EXPECT_EQ(alerts[0].title, "Export Failed");
    EXPECT_FALSE(alerts[0].message.empty());
    press(state, "exportFailed", "OK");
    EXPECT_EQ(alert(state), nullptr);
    // Unlike the topology warning, this alert leaves nothing to run after it closes, so the count
    // of chooser requests stays at one.
    EXPECT_EQ(platform_->runDeferred(), 0);
    EXPECT_EQ(platform_->saveRequests.size(), 1u);

    // A chooser cancelled on the next try leaves the file as it was too.
    exportFromMenu(state);
    EXPECT_EQ(platform_->saveRequests.size(), 2u);
    EXPECT_EQ(readFile(target), "the previous export");
    EXPECT_EQ(alert(state), nullptr);
}

}  // namespace
