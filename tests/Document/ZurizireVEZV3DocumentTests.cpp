/*
 * Checks how a document tells bundles from flat scripts, reads its text, and packs or saves it
 * again. Opening takes the text from the script itself or from main.py inside a bundle. Saving
 * goes the other way: the text, or the script of an attached command logger, is normalised to end
 * in one newline and written, while a bundle's other files are kept. Those other files come from
 * the package location if it is a folder, and otherwise from the wrapper handed in.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentFileError.hpp"
#include "Document/FileWrapper.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "Platform/FileContents.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

class DocumentTest : public TempFolderTest {
protected:
    // Creates missing parents, so naming a file inside a bundle also creates the bundle.
    void put(const fs::path& relative, const std::string& text) {
        fs::path path = folder_ / relative;
        fs::create_directories(path.parent_path());
        // Binary mode writes the bytes as given, which the invalid text below relies on. The
        // temporary stream closes at the end of the statement, so the file is complete before the
        // next step.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string contents(const fs::path& relative) { return readFileContents(folder_ / relative).value_or("<none>"); }
};

using Doc = ZurizireVEZV3Document;

}  // namespace

TEST(DocumentPaths, BundlesAreToldFromScriptsByTheirExtension) {
    EXPECT_TRUE(Doc::isBundleURL(fs::path("/w/Project.BMCAD")));
    EXPECT_TRUE(Doc::isBundleURL(fs::path("/w/p.bmcad")));
    EXPECT_TRUE(Doc::isBundleURL(fs::path("/w/p.BmCaD")));
    EXPECT_FALSE(Doc::isBundleURL(fs::path("/w/p.py")));
    // A name without a dot has no extension, so it is not a bundle even though it spells one.
    EXPECT_FALSE(Doc::isBundleURL(fs::path("/w/bmcad")));
    EXPECT_FALSE(Doc::isBundleURL(std::nullopt));

    EXPECT_EQ(Doc::mainScriptURL("/w/Project.BMCAD"), fs::path("/w/Project.BMCAD/main.py"));
    EXPECT_EQ(Doc::contentRoot(fs::path("/w/Project.BMCAD")), fs::path("/w/Project.BMCAD"));
    // A flat script is its own main script, and its content root is the folder around it. A bundle
    // is its own content root, with main.py inside.
    EXPECT_EQ(Doc::mainScriptURL("/work/part.py"), fs::path("/work/part.py"));
    EXPECT_EQ(Doc::contentRoot(fs::path("/work/part.py")), fs::path("/work"));
    EXPECT_EQ(Doc::contentRoot(std::nullopt), std::nullopt);

    // The size is asserted, not just expected, because the next lines index both elements.
    ASSERT_EQ(Doc::readableContentTypes().size(), 2u);
    EXPECT_EQ(contentTypeIdentifier(Doc::readableContentTypes()[0]), "com.harbrook.zurizirevez.project");
    EXPECT_EQ(contentTypeIdentifier(Doc::readableContentTypes()[1]), "public.python-script");
}

TEST_F(DocumentTest, ReadingTakesAFlatScriptOrABundlesMainScript) {
    put("part.py", "print(1)\n");
    put("gear.bmcad/main.py", "main\n");
    put("gear.bmcad/gear.py", "module\n");
    auto flat = Doc::open(folder_ / "part.py");
    EXPECT_EQ(flat.text, "print(1)\n");
    EXPECT_FALSE(flat.isBundle);
    ASSERT_TRUE(flat.design);
    auto bundle = Doc::open(folder_ / "gear.bmcad");
    EXPECT_EQ(bundle.text, "main\n");
    EXPECT_TRUE(bundle.isBundle);
    // Opening does not record the location. A caller that wants a save to keep the bundle's other
    // files sets it, as the saving test does.
    EXPECT_FALSE(bundle.packageURL);
    EXPECT_NE(bundle.design, flat.design);  // every document gets its own design
}

TEST_F(DocumentTest, ReadingRefusesWhatIsNoUTF8Script) {
    // In UTF-8 the byte e9 opens a three-byte sequence, but the file ends there.
    put("latin1.py", "caf\xe9");
    put("Caps.bmcad/Main.py", "main\n");
    put("dir.bmcad/main.py/inner", "x");
    fs::create_directories(folder_ / "empty.bmcad");
    // Each name fails for its own reason: bytes that are not UTF-8, a main script spelled with a
    // capital, a folder in the place of main.py, and no main.py at all. All of them must give the
    // same kind of error.
    for (const char* name : {"latin1.py", "Caps.bmcad", "dir.bmcad", "empty.bmcad"}) {
        try {
            Doc::open(folder_ / name);
            // Records a failure without leaving the loop, so the remaining names are still tried.
            ADD_FAILURE() << name << " was read";
        } catch (const DocumentFileError& error) {
            EXPECT_EQ(error.kind(), DocumentFileError::Kind::fileReadCorruptFile) << name;
        }
    }
}

TEST_F(DocumentTest, SavingABundleRewritesOnlyMainPy) {
    put("gear.bmcad/main.py", "old\n");
    put("gear.bmcad/gear.py", "module\n");
    put("gear.bmcad/lib/standard/bolt.py", "bolt\n");
    auto document = Doc::open(folder_ / "gear.bmcad");
    document.packageURL = folder_ / "gear.bmcad";
    // Taken before the save, because equal contents alone could not tell an untouched module from
    // one rewritten with the same text.
    auto moduleTime = fs::last_write_time(folder_ / "gear.bmcad/gear.py");
    // Added on disk after opening: part of the saved package.
    put("gear.bmcad/added.py", "added\n");
    document.text = "new\n";
    document.save(folder_ / "gear.bmcad");
    EXPECT_EQ(contents("gear.bmcad/main.py"), "new\n");
    EXPECT_EQ(contents("gear.bmcad/gear.py"), "module\n");
    EXPECT_EQ(contents("gear.bmcad/lib/standard/bolt.py"), "bolt\n");
    EXPECT_EQ(contents("gear.bmcad/added.py"), "added\n");
    EXPECT_EQ(fs::last_write_time(folder_ / "gear.bmcad/gear.py"), moduleTime);
}

TEST_F(DocumentTest, FileWrappersFollowTheRequestedType) {
    Doc document("text\n");
    auto flat = document.makeFileWrapper(DocumentContentType::pythonScript);
    EXPECT_TRUE(flat.isRegularFile());
    EXPECT_EQ(flat.regularFileContents(), "text\n");

    // A project without location or existing folder holds only main.py.
    auto fresh = document.makeFileWrapper(DocumentContentType::projectBundle);
    ASSERT_TRUE(fresh.isDirectory());
    ASSERT_EQ(fresh.fileWrappers().size(), 1u);
    EXPECT_EQ(fresh.fileWrappers().at("main.py").regularFileContents(), "text\n");

    // An existing folder keeps its other entries; its old main.py goes.
    auto existing = FileWrapper::directory();
    existing.addFileWrapper(FileWrapper::regularFile("old", "main.py"));
    existing.addFileWrapper(FileWrapper::regularFile("m", "gear.py"));
    auto kept = document.makeFileWrapper(DocumentContentType::projectBundle, &existing);
    // Two entries and not three: the new main.py takes the place of the old one, and gear.py is
    // carried over.
    EXPECT_EQ(kept.fileWrappers().size(), 2u);
    EXPECT_EQ(kept.fileWrappers().at("main.py").regularFileContents(), "text\n");
    EXPECT_EQ(kept.fileWrappers().at("gear.py").regularFileContents(), "m");

    // A location that is no folder falls back to the existing wrapper.
    document.packageURL = folder_ / "nowhere.bmcad";
    // The two entries can only come from the existing wrapper; without it the result would hold
    // main.py alone, as in the fresh case.
    EXPECT_EQ(document.makeFileWrapper(DocumentContentType::projectBundle, &existing).fileWrappers().size(), 2u);
}

TEST_F(DocumentTest, AnAttachedLoggerSuppliesTheSavedText) {
    Doc document("stale\n");
    document.commandLogger = CADCommandLogger::create();
    // With a logger attached, the document's own text is ignored, both here and in the save below.
    auto saved = document.makeFileWrapper(DocumentContentType::pythonScript);
    EXPECT_EQ(saved.regularFileContents(), document.commandLogger->scriptText());
    EXPECT_NE(saved.regularFileContents(), "stale\n");

    document.save(folder_ / "out.py");
    EXPECT_EQ(contents("out.py"), document.commandLogger->scriptText());
}

TEST_F(DocumentTest, SavedScriptsEndWithOneNewline) {
    struct Case {
        const char* text;
        const char* saved;
    };
    const Case cases[] = {{"a = 1", "a = 1\n"}, {"a = 1\n", "a = 1\n"}, {"a = 1\n\n\n", "a = 1\n"}, {"", ""},
                          {"\n", ""},           {"a\n\nb", "a\n\nb\n"}};
    // Trailing newlines are removed first and one is added only if text remains, so a lone newline
    // becomes an empty file. The blank line inside the last case is kept.
    for (const Case& c : cases) EXPECT_EQ(Doc::savedScriptText(c.text), c.saved) << '"' << c.text << '"';

    // A line appended by hand to a saved script starts a line of its own.
    Doc document("");
    document.commandLogger = CADCommandLogger::create();
    // The script is loaded without a final newline, so the one in the saved file must come from
    // saving.
    document.commandLogger->loadFromScript("from brenmoorcad import *\ncad = ZurizireVEZ()\np1 = cad.point2d(1, 2)");
    document.save(folder_ / "out.py");
    EXPECT_EQ(contents("out.py"), "from brenmoorcad import *\ncad = ZurizireVEZ()\np1 = cad.point2d(1, 2)\n");
}
