#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "EnvironmentOverride.hpp"
#include "LogCapture.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/ProjectFileActions.hpp"
#include "WindowActionFixture.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// Holds one window at a time; the log capture spans all the windows a test opens, so messages are
// collected per step and not per window.
class ProjectFileActionsTest : public WindowActionFixture {
protected:
    // A script run may still be going when a test ends, so it is served to its end before anything
    // is released. The actions go before the window state they were created over, and the base
    // fixture comes last.
    void TearDown() override {
        if (state_) serveUntil([this] { return !session().scriptExecutor()->isExecutingScript(); });
        actions_.reset();
        state_.reset();
        WindowActionFixture::TearDown();
    }
    // With a URL, the script is first written to that document's main script file, made relative
    // to the test folder because writeFile takes such paths. Without one, nothing is written and
    // the window is an unsaved document. Calling it again replaces the previous window and its
    // actions.
    void openWindow(const std::string& script, std::optional<fs::path> url) {
        if (url) writeFile(fs::relative(ZurizireVEZV3Document::mainScriptURL(*url), folder_), script);
        state_ = window(script, url);
        actions_ = ProjectFileActions::create(state_);
    }
    WindowDocumentSession& session() const { return *state_->session(); }
    CADCommandLogger& logger() const { return *session().documentSession().commandLogger(); }
    // Taking the messages also removes them from the capture, so each call returns just what was
    // logged since the last one. Lines without ": " and lines starting with "Execut" are dropped,
    // which keeps the script runs' own output out of the exact comparisons.
    std::vector<std::string> actionMessages() {
        std::vector<std::string> out;
        for (auto& message : log_.take(AppLogCategory::script)) {
            if (message.find(": ") != std::string::npos && !message.starts_with("Execut")) out.push_back(message);
        }
        return out;
    }

    LogCapture log_;
    std::shared_ptr<DocumentWindowState> state_;
    std::shared_ptr<ProjectFileActions> actions_;
};

TEST_F(ProjectFileActionsTest, ConvertingWritesTheLoggersScriptApprovesAndOpensTheBundle) {
    writeFile("helper.py", "X = 1\n");
    openWindow(std::string(preamble) + "import helper\n", folder_ / "design.py");
    // The logger is now one line ahead of design.py, so the comparison of main.py further down
    // fails if the conversion copies the file from disk.
    logger().appendRawCommand("y = helper.X");  // not saved yet
    const fs::path bundle = folder_ / "design.bmcad";
    // Each save panel uses up one queued answer; a panel that finds the queue empty counts as
    // cancelled, as the second conversion here relies on.
    platform_->saveAnswers.push_back(bundle);
    actions_->runBundleConversionPanel();

    ASSERT_EQ(platform_->saveRequests.size(), 1u);
    const auto& asked = platform_->saveRequests[0];
    EXPECT_EQ(asked.title, "Convert to Project Bundle");
    EXPECT_EQ(asked.button, "Convert");
    EXPECT_EQ(asked.proposedName, "design");
    EXPECT_EQ(asked.startFolder, folder_);
    EXPECT_EQ(asked.filters, std::vector<std::string>{"*.bmcad"});
    EXPECT_EQ(readFile(bundle / "main.py"), logger().scriptText());
    // The script imports helper, so its module has to come along or the bundle would not run.
    EXPECT_TRUE(fs::exists(bundle / "helper.py"));
    EXPECT_TRUE(DocumentSession::isScriptPathApproved(bundle));
    EXPECT_TRUE(platform_->openedDocuments.empty());  // on the next turn
    // Without unsaved changes the missing close question below would prove nothing.
    ASSERT_TRUE(session().isModified());
    platform_->runDeferred();
    EXPECT_EQ(platform_->openedDocuments, std::vector<fs::path>{bundle});
    // The bundle's window takes this one's place, which closes without
    // asking: its unsaved line is in the bundle.
    EXPECT_EQ(platform_->openedInPlace, std::vector<fs::path>{bundle});
    EXPECT_EQ(platform_->closeRequests, 1);
    EXPECT_FALSE(state_->prompts().pendingCloseQuestion);
    // The old window keeps its own document; the conversion does not point it at the bundle.
    EXPECT_EQ(session().fileURL(), folder_ / "design.py");

    // Cancelled: nothing at all; a failed opening is reported.
    actions_->runBundleConversionPanel();
    // A count of zero shows that the cancelled panel did not even queue an opening.
    EXPECT_EQ(platform_->runDeferred(), 0);
    platform_->openDocumentFailure = "The file could not be opened.";
    platform_->saveAnswers.push_back(bundle);
    actions_->runBundleConversionPanel();
    platform_->runDeferred();
    EXPECT_EQ(actionMessages(), std::vector<std::string>{"Convert to Project Bundle: The file could not be opened."});
    EXPECT_EQ(platform_->closeRequests, 1) << "no bundle window: this one stays";
}

TEST_F(ProjectFileActionsTest, AConversionCarriesTheWaitingLibraryPartToTheEndOfMain) {
    // writeFile returns the path it wrote, so its parent is the library's folder.
    const auto library = writeFile("libs/widgets/gear.py", "def gear(cad):\n    return None\n").parent_path();
    // The block uses the number 6, so the next free names are part7 and inst8. There is no URL,
    // which makes the insertion go through a save first.
    openWindow(std::string(preamble) + blockLines("body6"), std::nullopt);
    LibraryInsertionRequest request;
    request.library = {"widgets", library, false, {}};
    request.module.moduleName = "gear";
    request.factory.name = "gear";
    platform_->saveAnswers.push_back(folder_ / "Untitled.bmcad");
    actions_->insertLibraryPart(request);
    ASSERT_EQ(platform_->saveRequests.size(), 1u);
    EXPECT_EQ(platform_->saveRequests[0].title, "Save Project");
    EXPECT_EQ(platform_->saveRequests[0].proposedName, "Untitled");
    // The bundle's main.py is the logger's text followed by the import, the factory call and the
    // instance: the part takes 7 and its instance 8, from one running count.
    EXPECT_EQ(readFile(folder_ / "Untitled.bmcad/main.py"),
              logger().scriptText() + "from lib.widgets.gear import gear\npart7 = gear(cad)\ninst8 = "
                                      "cad.instance(part7)\n");
    EXPECT_TRUE(fs::exists(folder_ / "Untitled.bmcad/lib/widgets/gear.py"));
    EXPECT_EQ(logger().scriptText().find("gear"), std::string::npos);  // this window is unchanged
}

TEST_F(ProjectFileActionsTest, AddedFilesGetAnImportableNameAndACollisionAsksFirst) {
    // No URL means there is no project folder to copy into, so the action stops with a message
    // before it shows any open panel.
    openWindow(preamble, std::nullopt);
    actions_->addFileToProject();
    EXPECT_TRUE(platform_->openRequests.empty());
    EXPECT_EQ(actionMessages(), std::vector<std::string>{"Add File to Project: save the document first (the file is "
                                                         "copied into the project folder)."});

    // This replaces the unsaved window with one over a saved bundle, and the same action now gets
    // as far as the panel.
    openWindow(preamble, folder_ / "plate.bmcad");
    const auto part = writeFile("picked/My Part.py", "A = 1\n");
    platform_->openAnswers.push_back(part);
    actions_->addFileToProject();
    ASSERT_EQ(platform_->openRequests.size(), 1u);
    EXPECT_EQ(platform_->openRequests[0].message,
              "Choose a Python file to copy into this project. It becomes importable by name.");
    EXPECT_EQ(platform_->openRequests[0].filters, std::vector<std::string>{"*.py"});
    // performAddFile is the step after the panel. It checks the extension itself, so a file that
    // gets past the panel's *.py filter is still refused.
    actions_->performAddFile(writeFile("picked/notes.txt", "n\n"), folder_ / "plate.bmcad", false);
    actions_->performAddFile(writeFile("picked/gear.py", "G = 1\n"), folder_ / "plate.bmcad", false);
    // A space cannot stand in a Python module name, so "My Part.py" becomes My_Part.py and the
    // message says so. gear.py is importable as it is and gets no such note.
    EXPECT_EQ(actionMessages(),
              (std::vector<std::string>{"Add File: copied My_Part.py into the project (renamed to My_Part.py so it "
                                        "imports cleanly) \u2014 `import My_Part` is now available.",
                                        "Add File to Project: Only Python (.py) files can be added to a project.",
                                        "Add File: copied gear.py into the project \u2014 `import gear` is now "
                                        "available."}));

    // The new contents differ from the copy in the project, so reading the file back tells which
    // of the two survived.
    writeFile("picked/gear.py", "G = 2\n");
    actions_->performAddFile(folder_ / "picked/gear.py", folder_ / "plate.bmcad", false);
    ASSERT_TRUE(state_->prompts().pendingReplaceFile);
    EXPECT_EQ(state_->prompts().pendingReplaceFile->fileName, "gear.py");
    press(state_, "replaceFile", "Cancel");  // Escape: the file stays
    EXPECT_EQ(readFile(folder_ / "plate.bmcad/gear.py"), "G = 1\n");
    // Cancel dropped the pending request, so the action has to be started again before "Replace"
    // has anything to answer.
    actions_->performAddFile(folder_ / "picked/gear.py", folder_ / "plate.bmcad", false);
    press(state_, "replaceFile", "Replace");
    EXPECT_FALSE(state_->prompts().pendingReplaceFile);
    EXPECT_EQ(readFile(folder_ / "plate.bmcad/gear.py"), "G = 2\n");
    EXPECT_EQ(actionMessages(), std::vector<std::string>{"Add File: replaced gear.py into the project \u2014 `import "
                                                         "gear` is now available."});
}

TEST_F(ProjectFileActionsTest, ANewComponentKeepsTheChosenFileNameAndOpens) {
    openWindow(preamble, std::nullopt);
    // The file keeps this name, but the component inside needs a Python-style one: "2 My Comp"
    // loses its leading digit and space, and the inner space becomes an underscore, giving
    // My_Comp.
    const fs::path file = folder_ / "2 My Comp.py";
    platform_->saveAnswers.push_back(file);
    actions_->newComponentFile();
    EXPECT_EQ(platform_->saveRequests.at(0).proposedName, "MyComponent");
    EXPECT_NE(readFile(file).find("cad.component(\"My_Comp\")"), std::string::npos) << readFile(file);
    // The opening is queued rather than done at once; before this call openedDocuments would not
    // hold the file.
    platform_->runDeferred();
    EXPECT_EQ(platform_->openedDocuments, std::vector<fs::path>{file});
    // Written at the user's word, it runs in its window without a question.
    EXPECT_TRUE(DocumentSession::isScriptPathApproved(file));
}

TEST_F(ProjectFileActionsTest, MakeComponentNeverReplacesTheDocumentAndNeedsAnExportedBody) {
    // The preamble alone builds no body, so the action fails on that ground whatever name it is
    // given.
    openWindow(preamble, folder_ / "plate.bmcad");
    actions_->makeComponentFromDesign("wheel");
    EXPECT_EQ(actionMessages(), std::vector<std::string>{"Make Component: the design has no exportable body."});
    // The refusal is also the window's "Action Failed" alert.
    EXPECT_EQ(state_->editorState().actionErrorMessage(), "Make Component: the design has no exportable body.");

    // With a body in the design the action gets past the first refusal and reaches the check of
    // the name.
    const std::string script = std::string(preamble) + blockLines("body1");
    // A bundle's own script is main.py, while a flat document's is the file itself, so the
    // forbidden name is "main" for plate.bmcad and "flat" for flat.py.
    for (const auto& [document, name] : {std::pair{folder_ / "plate.bmcad", "main"}, {folder_ / "flat.py", "flat"}}) {
        openWindow(script, document);
        // The body exists only once the script has run; without this the earlier "no exportable
        // body" message would come instead.
        runToEnd(session());
        actions_->makeComponentFromDesign(name);
        EXPECT_EQ(actionMessages(), std::vector<std::string>{"Make Component: " + std::string(name) +
                                                             ".py is the document's own script and cannot be "
                                                             "replaced."});
        EXPECT_EQ(state_->editorState().actionErrorMessage(),
                  "Make Component: " + std::string(name) + ".py is the document's own script and cannot be replaced.");
        // The refusal must come before the script is touched, as the instance lines are added to
        // this same text.
        EXPECT_EQ(logger().scriptText(), script);
    }
    EXPECT_EQ(readFile(folder_ / "flat.py"), script);

    // This uses the flat.py window left by the loop's last pass. "My Wheel" becomes My_Wheel for
    // the file, the import and the component, and the instance is named My_Wheel_1.
    actions_->makeComponentFromDesign("My Wheel");
    EXPECT_NE(readFile(folder_ / "My_Wheel.py").find("cad.export(body1)"), std::string::npos);
    EXPECT_NE(logger().scriptText().find("import My_Wheel\nMy_Wheel_1 = cad.instance(\"My_Wheel\")"), std::string::npos)
        << logger().scriptText();
    EXPECT_TRUE(actionMessages().empty());
}

TEST_F(ProjectFileActionsTest, ConvertingOntoABundleMovesTheOldOneAsideWhole) {
    // Each case gives the data folder seen by the conversion and the place where the old bundle
    // must end up. With a data folder it goes to Trash/files under its own name; with none it
    // stays beside the new bundle with "~1" added.
    struct Case {
        const char* name;
        std::optional<std::string> dataHome;
        fs::path movedTo;
    } cases[] = {
        {"to the trash", (folder_ / "data").string(), folder_ / "data" / "Trash" / "files" / "design.bmcad"},
        {"beside it, without a trash", std::nullopt, folder_ / "design.bmcad~1"},
    };
    for (const auto& c : cases) {
        // HOME is unset in both cases because the data folder otherwise defaults to a place below
        // it, and the second case needs there to be no trash at all.
        EnvironmentOverride environment{{"XDG_DATA_HOME", c.dataHome}, {"HOME", std::nullopt}};
        // The old bundle has a main script, a loose file and a nested one, so a move that took
        // only the known files or only the top level would show.
        writeFile("design.bmcad/main.py", "old\n");
        writeFile("design.bmcad/notes.txt", "notes\n");
        writeFile("design.bmcad/lib/std/part.py", "part\n");
        openWindow(preamble, folder_ / "design.py");
        actions_->convertToBundle(folder_ / "design.bmcad", std::nullopt);
        EXPECT_EQ(readFile(folder_ / "design.bmcad/main.py"), logger().scriptText()) << c.name;
        // A file of the old bundle missing from the new one shows that the folder was replaced and
        // not merged into.
        EXPECT_FALSE(fs::exists(folder_ / "design.bmcad/notes.txt")) << c.name;
        EXPECT_EQ(readFile(c.movedTo / "main.py"), "old\n") << c.name;
        EXPECT_EQ(readFile(c.movedTo / "notes.txt"), "notes\n") << c.name;
        EXPECT_EQ(readFile(c.movedTo / "lib/std/part.py"), "part\n") << c.name;
        EXPECT_TRUE(actionMessages().empty()) << c.name;
        // Clears the converted bundle so that the next pass builds its old one from scratch.
        fs::remove_all(folder_ / "design.bmcad");
    }
}

TEST_F(ProjectFileActionsTest, AConversionCarryingAPartOfABadlyNamedLibraryWritesNothing) {
    // A hyphen is not allowed in a Python name, so "lib.my-widgets.gear" could never be imported.
    const auto library = writeFile("libs/my-widgets/gear.py", "def gear(cad):\n    return None\n").parent_path();
    openWindow(preamble, folder_ / "design.py");
    LibraryInsertionRequest request;
    request.library = {"my-widgets", library, false, {}};
    request.module.moduleName = "gear";
    request.factory.name = "gear";
    // The request travels with the conversion, so a part that cannot be inserted has to fail the
    // whole conversion and not leave a bundle without it.
    actions_->convertToBundle(folder_ / "design.bmcad", request);
    EXPECT_FALSE(fs::exists(folder_ / "design.bmcad"));
    const auto messages = actionMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].starts_with("Convert to Project Bundle: Library folder 'my-widgets' is not a Python name"))
        << messages[0];
    // Looks for a leftover working folder beside the target, whose name would start with a dot and
    // the bundle's name.
    for (const auto& entry : fs::directory_iterator(folder_)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with(".design.bmcad")) << entry.path();
    }
}

TEST_F(ProjectFileActionsTest, MakeComponentAsksBeforeReplacingAModuleAndRefusesStandardNames) {
    // A hand-written module that the design does not import; it may be lost only after an explicit
    // "Replace".
    writeFile("helper.py", "HAND = 'written'\n");
    const std::string script = std::string(preamble) + blockLines("body1");
    openWindow(script, folder_ / "plate.py");
    runToEnd(session());
    // opcode and encodings belong to Python's standard library, and brenmoorcad is the package the
    // scripts import. A file of that name beside the script could be picked up in their place, so
    // these are refused outright instead of asking.
    for (const char* name : {"opcode", "encodings", "brenmoorcad"}) {
        actions_->makeComponentFromDesign(name);
        EXPECT_EQ(actionMessages(), std::vector<std::string>{"Make Component: " + std::string(name) +
                                                             " is the name of a Python module the design cannot "
                                                             "replace; choose another name."});
        EXPECT_FALSE(fs::exists(folder_ / (std::string(name) + ".py")));
    }
    actions_->makeComponentFromDesign("helper");
    ASSERT_TRUE(state_->prompts().pendingReplaceFile);
    EXPECT_EQ(state_->prompts().pendingReplaceFile->fileName, "helper.py");
    press(state_, "replaceFile", "Cancel");
    EXPECT_EQ(readFile(folder_ / "helper.py"), "HAND = 'written'\n");
    // Cancelling leaves the script alone too, so no import of a component that was not written can
    // appear.
    EXPECT_EQ(logger().scriptText(), script);
    actions_->makeComponentFromDesign("helper");
    press(state_, "replaceFile", "Replace");
    EXPECT_NE(readFile(folder_ / "helper.py").find("cad.export(body1)"), std::string::npos);
    // The import is added along with the replaced file; the earlier cancelled attempt left no
    // second one behind.
    EXPECT_NE(logger().scriptText().find("import helper\n"), std::string::npos) << logger().scriptText();
}

TEST_F(ProjectFileActionsTest, AFlatExportCountsTheModulesItCopied) {
    // The module lies inside the bundle, so the flat script can import it only if it is copied
    // next to flat.py.
    writeFile("plate.bmcad/helper.py", "X = 1\n");
    openWindow(std::string(preamble) + "import helper\n", folder_ / "plate.bmcad");
    platform_->saveAnswers.push_back(folder_ / "out/flat.py");
    fs::create_directories(folder_ / "out");
    actions_->exportAsFlatScript();
    EXPECT_EQ(platform_->saveRequests.at(0).proposedName, "plate");
    // The count covers the copied modules and not flat.py itself: helper.py alone gives 1. The
    // path after the arrow is the folder, not the script.
    EXPECT_EQ(actionMessages(), std::vector<std::string>{"Export as Flat Script: wrote flat.py + 1 dependency "
                                                         "file(s) \u2192 " +
                                                         (folder_ / "out").string()});
    EXPECT_EQ(readFile(folder_ / "out/helper.py"), "X = 1\n");
}

}  // namespace
