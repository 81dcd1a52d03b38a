/*
 * Adds picked Python files to a project folder and checks the returned result, the copied text and
 * the refusals. A picked file's name is first turned into a module name, and the file is then
 * copied under that name unless a rule forbids it. The modules it imports are brought over by a
 * separate call, which looks beside the picked file and not beside its copy. Existing project
 * files are the main concern, so tests read them back after a refusal or a skipped copy.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Commands/ComponentFactoring.hpp"
#include "Document/ProjectFileImportService.hpp"
#include "LogCapture.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileContents.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;
using ProjectFileImportService::ImportError;

namespace {

// A project folder holding its flat script part.py, and a folder of picked files.
class ProjectFileImportTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        project_ = folder_ / "project";
        picked_ = folder_ / "picked";
        write(project_ / "part.py", "import gear\n");
    }
    static void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        AtomicFile::write(path, text);
    }
    static std::string read(const fs::path& path) { return readFileContents(path).value_or("<missing>"); }
    // Passes part.py as the document's own script, which stays protected even when overwriting is
    // allowed.
    ProjectFileImportService::Result add(const std::string& name, bool overwrite = false) {
        return ProjectFileImportService::addFile(picked_ / name, project_, overwrite, project_ / "part.py");
    }
    // Gives the text of an import error, or a marker when the file was added after all. Other
    // exceptions pass through and fail the test.
    std::string refusal(const std::string& name, bool overwrite) {
        try {
            add(name, overwrite);
        } catch (const ImportError& error) {
            return error.description();
        }
        return "<no error>";
    }

    fs::path project_;
    fs::path picked_;
};

TEST_F(ProjectFileImportTest, ModuleNamesAreMadeFromTheFileName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"My Part", "My_Part"}, {"2gear", "gear"},
        {"gear", "gear"},       {"---", "component"},
        {" a_ b ", "a__b"},     {"_x__y_", "x__y"},
        {"Größe", "Gr_e"},      {"42", "component"},
        {"a.b-c", "a_b_c"},     {"\n\tplate 3\n", "plate_3"},
        {"_9lives", "9lives"},
    };
    // A run of characters that do not fit becomes one underscore, so the two letters between r and
    // e in the seventh name leave a single one. Underscores already there are kept, which gives
    // a__b two. Leading digits and outer underscores are dropped, and if nothing is left, as with
    // 42 or ---, the name is component.
    for (const auto& [text, name] : cases) EXPECT_EQ(ComponentFactoring::sanitizedName(text), name) << text;
}

TEST_F(ProjectFileImportTest, APickedFileIsCopiedUnderItsModuleName) {
    struct Case {
        std::string picked;
        std::string module;
        bool renamed;
    };
    // The extension is accepted in capitals and written in lower case, so My Part.PY arrives as
    // My_Part.py.
    for (const auto& c : std::vector<Case>{{"My Part.PY", "My_Part", true},
                                           {"2gear.py", "gear", true},
                                           {"bolt.py", "bolt", false},
                                           {"---.py", "component", true}}) {
        SCOPED_TRACE(c.picked);
        // The text carries the picked name, so reading the copy back proves which file it came
        // from.
        write(picked_ / c.picked, "# " + c.picked + "\n");
        const auto result = add(c.picked);
        EXPECT_EQ(
            result, (ProjectFileImportService::Result{project_ / (c.module + ".py"), c.module, false, c.renamed}));
        EXPECT_EQ(read(project_ / (c.module + ".py")), "# " + c.picked + "\n");
    }
    write(picked_ / "notes.txt", "text\n");
    // Overwriting is allowed here, so the refusal can only come from the file type.
    EXPECT_EQ(refusal("notes.txt", true), "Only Python (.py) files can be added to a project.");
}

TEST_F(ProjectFileImportTest, AnExistingFileIsReplacedOnlyWhenAskedAndNeverTheDocumentsOwnScript) {
    write(project_ / "gear.py", "old\n");
    write(picked_ / "gear.py", "new\n");
    EXPECT_EQ(refusal("gear.py", false), "A file named gear.py already exists in the project.");
    EXPECT_EQ(read(project_ / "gear.py"), "old\n");
    EXPECT_TRUE(add("gear.py", true).didOverwrite);
    EXPECT_EQ(read(project_ / "gear.py"), "new\n");

    // A picked file named like the document's own script.
    write(picked_ / "part.py", "replacement\n");
    // Permission to overwrite does not reach the document's own script; replacing it would swap
    // the text under the open document.
    EXPECT_EQ(refusal("part.py", true), "part.py is the document's own script and cannot be replaced.");
    EXPECT_EQ(read(project_ / "part.py"), "import gear\n");
    // The same for a bundle's main.py.
    const auto bundle = folder_ / "Box.bmcad";
    write(bundle / "main.py", "box = 1\n");
    write(picked_ / "main.py", "replacement\n");
    EXPECT_THROW(ProjectFileImportService::addFile(picked_ / "main.py", bundle, true, bundle / "main.py"), ImportError);
    EXPECT_EQ(read(bundle / "main.py"), "box = 1\n");
}

TEST_F(ProjectFileImportTest, AFileAlreadyInTheProjectIsLeftAlone) {
    write(project_ / "gear.py", "mine\n");
    // Source and destination are the same file, so this must neither be refused as an existing
    // name, although overwriting is off, nor count as an overwrite.
    const auto result = ProjectFileImportService::addFile(project_ / "gear.py", project_, false, project_ / "part.py");
    EXPECT_EQ(result, (ProjectFileImportService::Result{project_ / "gear.py", "gear", false, false}));
    EXPECT_EQ(read(project_ / "gear.py"), "mine\n");
}

TEST_F(ProjectFileImportTest, SiblingsAreCopiedOnlyWhenTheProjectLacksThem) {
    write(picked_ / "bracket.py", "import util\nfrom lib.standard.gear import Gear\n");
    write(picked_ / "util.py", "U = 1\n");
    write(picked_ / "lib/standard/gear.py", "class Gear: pass\n");
    add("bracket.py");
    // Of the two imports only util is copied. The dotted library module also exists beside the
    // picked file, yet it is neither reported nor given a lib folder.
    EXPECT_EQ(ProjectFileImportService::copyMissingSiblings(picked_ / "bracket.py", project_),
              std::vector<std::string>{"util"});
    EXPECT_EQ(read(project_ / "util.py"), "U = 1\n");
    EXPECT_FALSE(fs::exists(project_ / "lib"));
    write(project_ / "util.py", "project's own\n");
    EXPECT_TRUE(ProjectFileImportService::copyMissingSiblings(picked_ / "bracket.py", project_).empty());
    EXPECT_EQ(read(project_ / "util.py"), "project's own\n");

    // The byte ff occurs nowhere in UTF-8, so the file is not valid text even though its first
    // line is a proper import.
    write(picked_ / "bad.py", std::string("import util\n\xff\n"));
    // With util.py gone from the project, an empty result can no longer mean that the module was
    // already there.
    fs::remove(project_ / "util.py");
    EXPECT_TRUE(ProjectFileImportService::copyMissingSiblings(picked_ / "bad.py", project_).empty());
    // A picked file that does not exist gives an empty list, not an exception.
    EXPECT_TRUE(ProjectFileImportService::copyMissingSiblings(picked_ / "missing.py", project_).empty());
}

}  // namespace
