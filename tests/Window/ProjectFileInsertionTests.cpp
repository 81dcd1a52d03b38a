/*
 * Checks how library parts and standalone component files are inserted into a project and how
 * vendored library copies are updated. An insertion copies the module into the project folder and
 * then appends an import and instance lines to the command logger's script. The tests therefore
 * compare the files on disk with the end of the script text. Where the user has to decide, the
 * request waits in the window's prompts until the test presses a button or takes the prompt.
 * Component files are classified asynchronously, so those tests serve the loop until a result
 * shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Commands/CADScriptExecutor.hpp"
#include "ComponentLibrary/LibraryVendoringService.hpp"
#include "LogCapture.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Window/ProjectFileActions.hpp"
#include "WindowActionFixture.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// The teeth parameter has a default, so both gear(cad) and gear(cad, teeth=12) are valid calls.
// The version line matters to the update test, which compares it with the version in the project's
// copy.
const std::string kGearModule = "__library_version__ = \"1.0\"\n\n"
                                "def gear(cad, teeth=10):\n"
                                "    \"\"\"A gear.\"\"\"\n"
                                "    return None\n";

// Keeps one installed library, "widgets", on disk in the test folder, so that a test can add
// modules to it or let a project copy drift away from it.
class ProjectFileInsertionTest : public WindowActionFixture {
protected:
    // The base fixture is set up first, as the library is written into its test folder.
    void SetUp() override {
        WindowActionFixture::SetUp();
        library_ = {"widgets", writeFile("libs/widgets/gear.py", kGearModule).parent_path(), false, {}};
    }
    // Waits for a running script before the actions, the session and the window state are released
    // in that order. The check on session_ covers a test that never opened a window.
    void TearDown() override {
        if (session_) serveUntil([this] { return !session_->scriptExecutor()->isExecutingScript(); });
        actions_.reset();
        session_.reset();
        state_.reset();
        WindowActionFixture::TearDown();
    }
    // A saved project bundle over the script; not approved, so it does not run on opening.
    void openBundle(const std::string& script) {
        writeFile("plate.bmcad/main.py", script);
        state_ = window(script, folder_ / "plate.bmcad");
        session_ = state_->session();
        // The library list is built anew at each call from library_, so the actions see the
        // fixture's library as it is when they ask. The lambda holds the fixture itself, which
        // outlives the actions.
        actions_ = ProjectFileActions::create(state_, [this] { return std::vector{library_}; });
    }
    // Stands for the user's choice of gear from "widgets". Each argument is written as a keyword
    // argument after cad, with its value taken as text: {"teeth", "12"} gives gear(cad, teeth=12).
    LibraryInsertionRequest gearRequest(std::vector<LibraryFactoryArgument> arguments = {}) const {
        LibraryInsertionRequest request;
        request.library = library_;
        request.module.libraryName = "widgets";
        request.module.moduleName = "gear";
        request.factory.name = "gear";
        request.arguments = std::move(arguments);
        return request;
    }
    std::string script() const { return session_->documentSession().commandLogger()->scriptText(); }
    // The actions' own messages, without the runs'.
    std::vector<std::string> scriptMessages() {
        // Collects and removes what was logged so far, keeping just the insert and update
        // messages, so each call covers the steps since the last one.
        std::vector<std::string> out;
        for (auto& message : log_.take(AppLogCategory::script)) {
            if (message.starts_with("Insert ") || message.starts_with("Update ")) out.push_back(std::move(message));
        }
        return out;
    }

    LogCapture log_;
    ComponentLibrary library_;
    const WindowPrompts& prompts() const { return state_->prompts(); }

    std::shared_ptr<DocumentWindowState> state_;
    std::shared_ptr<WindowDocumentSession> session_;
    std::shared_ptr<ProjectFileActions> actions_;
};

TEST_F(ProjectFileInsertionTest, ABundleGetsTheModuleAndThreeLinesWithFreshNamesAndOneImport) {
    // The highest number in use is 6, so the first insertion takes part7 and inst8.
    openBundle(std::string(preamble) + blockLines("body6"));
    actions_->insertLibraryPart(gearRequest({{"teeth", "12"}}));
    EXPECT_TRUE(fs::exists(folder_ / "plate.bmcad/lib/widgets/gear.py"));
    // Left without a final newline so that the second check can go on from it and prove that the
    // first insertion's lines stayed as they were.
    const std::string first = "from lib.widgets.gear import gear\npart7 = gear(cad, teeth=12)\n"
                              "inst8 = cad.instance(part7)";
    EXPECT_TRUE(script().ends_with(first + "\n")) << script();

    // The import is already in the script, so this time two lines are added and not three, with
    // the next numbers, 9 and 10.
    actions_->insertLibraryPart(gearRequest());
    EXPECT_TRUE(script().ends_with(first + "\npart9 = gear(cad)\ninst10 = cad.instance(part9)\n")) << script();
    EXPECT_TRUE(scriptMessages().empty());

    // An edited copy is kept and named; the lines are written all the same.
    writeFile("plate.bmcad/lib/widgets/gear.py", "# mine\n");
    // The project's copy is never overwritten by an insertion, even when it no longer defines gear
    // as here; the new lines still take part11 and inst12.
    actions_->insertLibraryPart(gearRequest());
    EXPECT_EQ(scriptMessages(),
              std::vector<std::string>{"Insert from Library: kept existing lib/widgets/gear.py (differs from the "
                                       "library \u2014 use Update from Library to review)."});
    EXPECT_TRUE(script().ends_with("inst12 = cad.instance(part11)\n")) << script();
}

TEST_F(ProjectFileInsertionTest, NamesTheScriptAlreadyUsesAreSkipped) {
    // The count would give part7, which is taken, so the part becomes part8; inst9 is taken as
    // well, so the instance becomes inst10.
    openBundle(std::string(preamble) + blockLines("body6") + "part7 = 0\ninst9 = 1\n");
    actions_->performLibraryInsert(gearRequest());
    EXPECT_TRUE(script().ends_with("part8 = gear(cad)\ninst10 = cad.instance(part8)\n")) << script();
}

TEST_F(ProjectFileInsertionTest, AFlatScriptAsksAndAnUnsavedOneConverts) {
    writeFile("design.py", preamble);
    state_ = window(preamble, folder_ / "design.py");
    session_ = state_->session();
    actions_ = ProjectFileActions::create(state_, [this] { return std::vector{library_}; });
    actions_->insertLibraryPart(gearRequest());
    // The request is kept whole in the prompt, and the script must stay as it was until the user
    // has chosen.
    ASSERT_TRUE(prompts().pendingLibraryInsertRequest);
    EXPECT_EQ(script(), preamble);
    // "Keep Flat File": the module goes under "lib" beside the script.
    press(state_, "convertToBundle", "Keep Flat File");
    EXPECT_FALSE(prompts().pendingLibraryInsertRequest);
    EXPECT_TRUE(fs::exists(folder_ / "lib/widgets/gear.py"));
    // The preamble uses no numbered names, so the count starts at 1 for the part and 2 for the
    // instance.
    EXPECT_TRUE(script().ends_with("inst2 = cad.instance(part1)\n")) << script();
    // Keeping the flat file must not lead to a save panel; the insertion goes into the document's
    // own folder.
    EXPECT_TRUE(platform_->saveRequests.empty());

    const auto untitled = window(preamble);
    // No library list is passed here: the request already carries the library it comes from.
    const auto untitledActions = ProjectFileActions::create(untitled);
    // No save answer is queued, so the panel counts as cancelled and the window stays unsaved for
    // the next step.
    untitledActions->insertLibraryPart(gearRequest());
    ASSERT_EQ(platform_->saveRequests.size(), 1u);  // straight to the conversion
    EXPECT_EQ(platform_->saveRequests[0].title, "Save Project");
    // Goes past the question and the conversion straight to the insertion, which has to check for
    // a document folder by itself and report that it is missing.
    untitledActions->performLibraryInsert(gearRequest());
    EXPECT_EQ(scriptMessages(), std::vector<std::string>{"Insert from Library: save the document first (vendoring "
                                                         "needs the document folder)."});
}

TEST_F(ProjectFileInsertionTest, UpdateReportsInOrderAndNeverCallsALeftCopyUpToDate) {
    // This bundle holds nothing but its main script, so there is no copy to compare and the action
    // says so instead of claiming success.
    openBundle(preamble);
    actions_->updateFromLibrary();
    EXPECT_EQ(
        scriptMessages(), std::vector<std::string>{"Update from Library: no vendored library files in this document."});

    // Gives a text the header of a vendored copy, naming its library and module. The date is fixed
    // so that the files do not depend on the day of the run.
    const auto stamped = [](const std::string& text, const std::string& library, const std::string& module) {
        return LibraryVendoringService::stamp(text, library, module, "2026-01-01");
    };
    // The library has version 2.0 of cam and pin, while the project's copies below are stamped
    // from 1.0, so both count as outdated and get refreshed.
    writeFile("libs/widgets/cam.py", "__library_version__ = \"2.0\"\ndef cam(cad):\n    return None\n");
    writeFile("libs/widgets/pin.py", "__library_version__ = \"2.0\"\ndef pin(cad):\n    return None\n");
    writeFile("plate.bmcad/lib/widgets/cam.py",
              stamped("__library_version__ = \"1.0\"\ndef cam(cad):\n    return 1\n", "widgets", "cam"));
    // This copy has the library's own version, 1.0, but one line more. The difference cannot come
    // from a newer release, so it counts as a local edit and is kept.
    writeFile("plate.bmcad/lib/widgets/gear.py", stamped(kGearModule + "# edited\n", "widgets", "gear"));
    writeFile("plate.bmcad/lib/widgets/pin.py",
              stamped("__library_version__ = \"1.0\"\ndef pin(cad):\n    return 1\n", "widgets", "pin"));
    // No installed library is called "gone", so there is nothing to refresh this copy from.
    writeFile("plate.bmcad/lib/gone/old.py", stamped("def old(cad):\n    return 1\n", "gone", "old"));
    actions_->updateFromLibrary();
    // The refreshed files share one message, in name order; then come the edited copy and the one
    // without a source. The order is fixed, so the list is compared whole.
    EXPECT_EQ(scriptMessages(),
              (std::vector<std::string>{
                  "Update from Library: refreshed lib/widgets/cam.py, lib/widgets/pin.py.",
                  "Update from Library: lib/widgets/gear.py has local edits \u2014 left untouched.",
                  "Update from Library: lib/gone/old.py has no installed source library \u2014 left untouched.",
              }));
    EXPECT_NE(readFile(folder_ / "plate.bmcad/lib/widgets/cam.py").find("2.0"), std::string::npos);

    // An outdated copy whose header names another module is not rewritten: no "up to date" over it.
    writeFile("plate.bmcad/lib/widgets/cam.py",
              stamped("__library_version__ = \"1.0\"\ndef cam(cad):\n    return 1\n", "widgets", "pin"));
    actions_->updateFromLibrary();
    const auto messages = scriptMessages();
    // The other copies still produce messages of their own, so this searches the list for the two
    // facts that matter instead of comparing all of it.
    EXPECT_TRUE(std::none_of(messages.begin(), messages.end(),
                             [](const std::string& m) { return m.find("up to date") != std::string::npos; }));
    EXPECT_NE(std::find(messages.begin(), messages.end(),
                        "Update from Library: lib/widgets/cam.py has no installed source library \u2014 left "
                        "untouched."),
              messages.end());
}

TEST_F(ProjectFileInsertionTest, AComponentFileIsImportedOnceAndPlacedByName) {
    openBundle(std::string(preamble) + blockLines("body1"));
    // A component block and no factory function: such a file is placed by the component's name,
    // "Bracket", and not by calling anything.
    const auto bracket = writeFile("elsewhere/bracket.py", "from brenmoorcad import *\ncad = ZurizireVEZ()\n\n"
                                                           "with cad.component(\"Bracket\"):\n"
                                                           "    cad.with_sketch(\"xy\")\n"
                                                           "    p1 = cad.point2d(0, 0)\n"
                                                           "    cad.export_point(\"origin\", p1)\n");
    // These actions get no library list but a classifier that reads the file with the Python
    // package from the source tree.
    actions_ = ProjectFileActions::create(state_, {}, [](const fs::path& file) {
        return StandaloneComponentInsertService::classify(file, fs::path(BRENMOOR_SOURCE_DIR) / "python");
    });
    actions_->insertComponentFile(bracket, folder_ / "plate.bmcad");
    // The classification ends in a later turn, so the test waits for the script's new last line.
    // body1 uses up the number 1, which makes the instance inst2.
    ASSERT_TRUE(serveUntil([this] { return script().ends_with("inst2 = cad.instance(\"Bracket\")\n"); })) << script();
    EXPECT_TRUE(script().ends_with("import bracket\ninst2 = cad.instance(\"Bracket\")\n"));
    EXPECT_EQ(scriptMessages(),
              std::vector<std::string>{"Insert Component from File: placed \u201cBracket\u201d from bracket.py."});
    EXPECT_TRUE(fs::exists(folder_ / "plate.bmcad/bracket.py"));

    // The project's own copy: placed without copying or asking, the import not repeated.
    actions_->placeStandaloneFixedInstance(
        folder_ / "plate.bmcad/bracket.py", folder_ / "plate.bmcad", "Bracket", false);
    EXPECT_FALSE(prompts().pendingReplaceFile);
    EXPECT_TRUE(script().ends_with("import bracket\ninst2 = cad.instance(\"Bracket\")\ninst3 = "
                                   "cad.instance(\"Bracket\")\n"))
        << script();

    // Another file of that name: asked first, placed only on "Replace".
    const auto other = writeFile("other/bracket.py", "# another\n");
    const auto before = script();
    actions_->placeStandaloneFixedInstance(other, folder_ / "plate.bmcad", "Bracket", false);
    ASSERT_TRUE(prompts().pendingReplaceFile);
    EXPECT_EQ(prompts().pendingReplaceFile->fileName, "bracket.py");
    EXPECT_EQ(script(), before);
    press(state_, "replaceFile", "Cancel");
    EXPECT_FALSE(prompts().pendingReplaceFile);
    EXPECT_EQ(script(), before);
    // The cancelled request is gone, so it is made again to reach "Replace".
    actions_->placeStandaloneFixedInstance(other, folder_ / "plate.bmcad", "Bracket", false);
    press(state_, "replaceFile", "Replace");
    EXPECT_EQ(readFile(folder_ / "plate.bmcad/bracket.py"), "# another\n");
    // inst4 follows inst3 directly: the cancelled attempt used up no number.
    EXPECT_TRUE(script().ends_with("inst4 = cad.instance(\"Bracket\")\n")) << script();
}

TEST_F(ProjectFileInsertionTest, AHelperIsRefusedAndAFactoryModuleWaitsForItsSheet) {
    using namespace StandaloneComponentInsertService;
    openBundle(preamble);
    ScannedLibraryModule scanned;
    scanned.libraryName = "local";
    // A module name cannot begin with a digit or contain a space, so this one has to be changed
    // before it can be imported.
    scanned.moduleName = "2 gears";
    scanned.factories.push_back(LibraryFactory{"gear", std::nullopt, {}});
    // The classifier picks its result by file name, so one window can go through all three
    // outcomes: a helper, a failure and a factory module. It refers to the local scanned module,
    // so it must not be called after the test body ends; each insertion below is waited for.
    actions_ = ProjectFileActions::create(state_, {}, [&](const fs::path& file) -> Classification {
        if (file.filename() == "util.py") return PlainHelper{""};
        if (file.filename() == "broken.py") throw std::runtime_error("no such file");
        return FactoryModule{scanned};
    });
    const auto helper = writeFile("util.py", "x = 1\n");
    actions_->insertComponentFile(helper, folder_ / "plate.bmcad");
    ASSERT_TRUE(serveUntil([this] { return state_->editorState().actionErrorMessage().has_value(); }));
    EXPECT_EQ(state_->editorState().actionErrorMessage(),
              "\u201cutil.py\u201d isn\u2019t a component (no factory function and no component block). Use File "
              "\u25b8 Add File to Project\u2026 to add it as a helper module.");
    // The refusal comes before any copying, so the helper is not left in the project.
    EXPECT_FALSE(fs::exists(folder_ / "plate.bmcad/util.py"));

    // The old message has to be cleared, or the next wait would end at once on it.
    state_->editorState().setActionErrorMessage(std::nullopt);
    // The file is never written; the classifier throws for this name, and its text has to reach
    // the user.
    actions_->insertComponentFile(folder_ / "broken.py", folder_ / "plate.bmcad");
    ASSERT_TRUE(serveUntil([this] { return state_->editorState().actionErrorMessage().has_value(); }));
    EXPECT_EQ(state_->editorState().actionErrorMessage(), "Couldn\u2019t read that component file: no such file");
    // The alert puts its own words before the error, while the log has the action's name. The
    // helper's refusal logged no insert message, or it would be in this list too.
    EXPECT_EQ(scriptMessages(), std::vector<std::string>{"Insert Component from File: no such file"});

    const auto gears = writeFile("2 gears.py", kGearModule);
    actions_->insertComponentFile(gears, folder_ / "plate.bmcad");
    // Nothing is placed yet: a factory may need arguments, so the module waits here for the user
    // to pick them.
    ASSERT_TRUE(serveUntil([this] { return prompts().pendingStandaloneFactory.has_value(); }));
    // Takes the request out of the prompts, as the sheet would, and goes on with the copy.
    const auto pending = *state_->takePrompt(&WindowPrompts::pendingStandaloneFactory);
    // "2 gears" loses its leading digit and space; the copied file and the import both use the
    // result.
    EXPECT_EQ(pending.moduleName, "gears");
    // The second half of the insertion, with the chosen factory and its arguments. It copies the
    // file under the pending module name and writes the import, part1 and inst2.
    actions_->placeStandaloneFactory(pending, scanned.factories.front(), {{"teeth", "9"}}, false);
    EXPECT_TRUE(fs::exists(folder_ / "plate.bmcad/gears.py"));
    EXPECT_TRUE(script().ends_with("from gears import gear\npart1 = gear(cad, teeth=9)\ninst2 = cad.instance(part1)\n"))
        << script();
    EXPECT_EQ(scriptMessages(), std::vector<std::string>{"Insert Component from File: placed gear() from gears.py."});
}

}  // namespace
