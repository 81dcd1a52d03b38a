/*
 * Turns script text into project bundles and flat exports inside a temporary folder, then compares
 * the returned module list, the files on disk, the error text and the log. The script is passed as
 * text together with the folder its imports are looked up in, or with no folder for an untitled
 * script. Conversion writes the text as main.py in a bundle folder, while export writes it under
 * the chosen file name with the modules beside it. The refusal tests also read the files back, to
 * show that a failed call left them as they were.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Document/DocumentFileError.hpp"
#include "Document/ProjectBundleConversionService.hpp"
#include "EnvironmentOverride.hpp"
#include "LogCapture.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileContents.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// The modules found in the source folder are expected back in import order: util.py, then
// lib/standard/gear.py. The first import has no file there and must not appear in the list.
const std::string closureScript = "from brenmoorcad import *\nimport util\nfrom lib.standard.gear import Gear\n";
using Paths = std::vector<std::string>;

// A flat script in "src" importing util.py and the library module lib/standard/gear.py.
class ProjectConversionTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        source_ = folder_ / "src";
        write(source_ / "part.py", closureScript);
        write(source_ / "util.py", "U = 1\n");
        write(source_ / "lib/standard/gear.py", "class Gear: pass\n");
    }
    static void write(const fs::path& path, const std::string& text) {
        // Parents are created first so that a test can name a nested path such as
        // lib/standard/gear.py directly.
        fs::create_directories(path.parent_path());
        AtomicFile::write(path, text);
    }
    // A file that cannot be read yields a marker, so a comparison fails with a readable text
    // instead of touching an empty optional.
    static std::string read(const fs::path& path) { return readFileContents(path).value_or("<missing>"); }
    // Every entry below `folder`, relative, sorted.
    static Paths tree(const fs::path& folder) {
        Paths entries;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            entries.push_back(fs::relative(entry.path(), folder).string());
        }
        // Directory iteration has no fixed order, so the list is sorted before it is compared.
        // Folders are entries too: lib/standard/gear.py adds three.
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    // Turns the outcome into text to compare: the description of a document error, or a marker if
    // the action succeeds. Other exceptions pass through and fail the test.
    static std::string failure(const std::function<void()>& action) {
        try {
            action();
        } catch (const DocumentFileError& error) {
            return error.description();
        }
        return "<no error>";
    }

    fs::path source_;
};

TEST_F(ProjectConversionTest, ConvertingCopiesTheImportClosureAndReplacesAnOldBundleWhole) {
    // Sends the trash into the temporary folder, so replaced bundles do not land in the user's
    // own. It has to stay in force for both conversions, as each one replaces a bundle.
    EnvironmentOverride trash{{"XDG_DATA_HOME", (folder_ / "data").string()}};
    const auto bundle = folder_ / "out" / "Part.bmcad";
    write(bundle / "stale.py", "old\n");
    EXPECT_EQ(ProjectBundleConversionService::convert(closureScript, source_, bundle),
              (Paths{"util.py", "lib/standard/gear.py"}));
    EXPECT_EQ(tree(bundle), (Paths{"lib", "lib/standard", "lib/standard/gear.py", "main.py", "util.py"}));
    EXPECT_EQ(read(bundle / "main.py"), closureScript);
    EXPECT_EQ(read(bundle / "lib/standard/gear.py"), "class Gear: pass\n");
    // Listing the parent folder as well shows that no temporary folder or old copy stays beside
    // the bundle.
    EXPECT_EQ(
        tree(folder_ / "out"), (Paths{"Part.bmcad", "Part.bmcad/lib", "Part.bmcad/lib/standard",
                                      "Part.bmcad/lib/standard/gear.py", "Part.bmcad/main.py", "Part.bmcad/util.py"}));
    // The bundle it replaced is in the trash, whole.
    EXPECT_EQ(read(folder_ / "data" / "Trash" / "files" / "Part.bmcad" / "stale.py"), "old\n");
    // An untitled script carries no modules.
    EXPECT_EQ(ProjectBundleConversionService::convert("x = 1\n", std::nullopt, bundle), Paths{});
    // Replacing is not merging: util.py and lib from the first conversion must be gone.
    EXPECT_EQ(tree(bundle), Paths{"main.py"});
}

TEST_F(ProjectConversionTest, TheWrittenScriptEndsWithItsNewlineAsASavedDocumentDoes) {
    // A line another program appends then starts a line of its own.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"x = 1", "x = 1\n"}, {"x = 1\n", "x = 1\n"}, {"x = 1\n\n\n", "x = 1\n"}, {"", ""}};
    int index = 0;
    for (const auto& [script, written] : cases) {
        SCOPED_TRACE(script);
        const auto bundle = folder_ / ("B" + std::to_string(index) + ".bmcad");
        ProjectBundleConversionService::convert(script, std::nullopt, bundle);
        EXPECT_EQ(read(bundle / "main.py"), written);
        // The index advances here, after the bundle name has used it, so both outputs of a pass
        // share a number: B0.bmcad and f0.py, then B1.bmcad and f1.py.
        const auto flat = folder_ / ("f" + std::to_string(index++) + ".py");
        ProjectBundleConversionService::exportFlatScript(script, std::nullopt, flat);
        EXPECT_EQ(read(flat), written);
    }
}

TEST_F(ProjectConversionTest, AFailedConversionLeavesTheOldBundleAndNothingHalfWritten) {
    const auto bundle = folder_ / "out" / "Part.bmcad";
    write(bundle / "main.py", "keep = 1\n");
    write(source_ / "main.py", "M = 1\n");
    // The module main would need the name main.py, which the bundle uses for the script itself.
    // Importing util first puts a valid module ahead of the clash, so a copy made too early would
    // show up in the listing below.
    EXPECT_EQ(failure([&] { ProjectBundleConversionService::convert("import util\nimport main\n", source_, bundle); }),
              "The module main (main.py) has the name of a file the bundle already holds.");
    EXPECT_EQ(tree(folder_ / "out"), (Paths{"Part.bmcad", "Part.bmcad/main.py"}));
    EXPECT_EQ(read(bundle / "main.py"), "keep = 1\n");
}

TEST_F(ProjectConversionTest, ConvertingOntoTheProjectsOwnFolderIsRefused) {
    const auto bundle = folder_ / "Own.bmcad";
    write(bundle / "main.py", "import util\n");
    write(bundle / "util.py", "U = 2\n");
    const std::string refusal = "Convert to Project Bundle: the destination holds the project's own files.";
    // The bundle itself, through another spelling, and a folder holding the working directory.
    EXPECT_EQ(failure([&] { ProjectBundleConversionService::convert("import util\n", bundle, bundle); }), refusal);
    // The path goes into src and back out, so it names the same Own.bmcad although its text
    // differs. Comparing the spellings alone would miss that.
    EXPECT_EQ(failure([&] {
                  ProjectBundleConversionService::convert(
                      "import util\n", bundle, folder_ / "src" / ".." / "Own.bmcad");
              }),
              refusal);
    // The destination here is the parent of the source folder; replacing it whole would take the
    // script's own modules along.
    EXPECT_EQ(failure([&] { ProjectBundleConversionService::convert(closureScript, source_, folder_); }), refusal);
    EXPECT_EQ(read(bundle / "util.py"), "U = 2\n");
    EXPECT_EQ(read(source_ / "util.py"), "U = 1\n");
}

TEST_F(ProjectConversionTest, AModuleLinkedFromOutsideIsSkippedWithAWarning) {
    write(folder_ / "elsewhere" / "far.py", "F = 1\n");
    // The link itself lies in the source folder but its target does not, and the resolved location
    // decides.
    fs::create_symlink(folder_ / "elsewhere" / "far.py", source_ / "far.py");
    LogCapture log;
    const auto bundle = folder_ / "Linked.bmcad";
    const auto copied = ProjectBundleConversionService::convert("import far\nimport util\n", source_, bundle);
    // Skipping one module does not fail the conversion; it is left out of both the returned list
    // and the bundle.
    EXPECT_EQ(copied, Paths{"util.py"});
    EXPECT_EQ(tree(bundle), (Paths{"main.py", "util.py"}));
    EXPECT_EQ(log.messages(), Paths{"Convert to Project Bundle: far (" + (source_ / "far.py").string() +
                                    ") does not resolve under the working directory — skipped"});
}

TEST_F(ProjectConversionTest, ExportingWritesTheScriptBesideItsModules) {
    const auto target = folder_ / "flat" / "part.py";
    fs::create_directories(target.parent_path());
    EXPECT_EQ(ProjectBundleConversionService::exportFlatScript(closureScript, source_, target),
              (Paths{"util.py", "lib/standard/gear.py"}));
    // Unlike a bundle, the export keeps the chosen name part.py for the script, and there is no
    // main.py.
    EXPECT_EQ(tree(folder_ / "flat"), (Paths{"lib", "lib/standard", "lib/standard/gear.py", "part.py", "util.py"}));
    // Into the working directory itself: every module is in place already.
    EXPECT_EQ(ProjectBundleConversionService::exportFlatScript(closureScript, source_, source_ / "copy.py"),
              (Paths{"util.py", "lib/standard/gear.py"}));
    // Modules already in place are still listed in the result, though source and destination are
    // the same files.
    EXPECT_EQ(read(source_ / "copy.py"), closureScript);
    EXPECT_EQ(read(source_ / "util.py"), "U = 1\n");
}

TEST_F(ProjectConversionTest, ExportingNeverReplacesAFileTheUserDidNotChoose) {
    const auto flat = folder_ / "flat";
    // The same content counts as present.
    write(flat / "util.py", "U = 1\n");
    EXPECT_EQ(ProjectBundleConversionService::exportFlatScript(closureScript, source_, flat / "a.py"),
              (Paths{"util.py", "lib/standard/gear.py"}));
    // Other content stops the export before anything is written.
    write(flat / "util.py", "theirs = 1\n");
    EXPECT_EQ(failure([&] { ProjectBundleConversionService::exportFlatScript(closureScript, source_, flat / "b.py"); }),
              "Export as Flat Script: util.py already exists in the destination folder with other content.");
    // The script is missing too, so the conflict is found before the first write and not halfway
    // through.
    EXPECT_FALSE(fs::exists(flat / "b.py"));
    EXPECT_EQ(read(flat / "util.py"), "theirs = 1\n");
    // The chosen file is one of the script's own modules, at its source or where its copy goes.
    for (const auto& chosen : {source_ / "util.py", flat / "util.py"}) {
        // For the copy in flat, util.py also holds other content, which would give the message
        // about an existing file. Expecting this message instead fixes the order: the chosen name
        // is compared with the modules first.
        EXPECT_EQ(failure([&] { ProjectBundleConversionService::exportFlatScript(closureScript, source_, chosen); }),
                  "Export as Flat Script: " + chosen.filename().string() + " is one of the script's own modules.");
    }
    EXPECT_EQ(read(source_ / "util.py"), "U = 1\n");
    EXPECT_EQ(read(flat / "util.py"), "theirs = 1\n");
}

}  // namespace
