/*
 * Checks how the module copies in a project's lib folder are classified against the libraries, and
 * which of them an update rewrites. Each test writes modules into temporary library folders,
 * copies them into the project, then changes one side and compares the reported states and file
 * texts. A copy is matched through the library and module named in its header, not through the
 * folder it lies in. Copying has to come before the library changes, because the header records
 * the version at that moment.
 */
#include <gtest/gtest.h>

#include "ComponentLibrary/LibraryUpdateService.hpp"
#include "ComponentLibrary/LibraryVendoringService.hpp"
#include "LibraryTestSupport.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;
using Status = VendoredFileStatus;

namespace {

class LibraryUpdateTest : public TempFolderTest {
protected:
    fs::path document() const { return folder_ / "project"; }
    // Name and folder are separate, so that two libraries can share one name.
    ComponentLibrary library(const std::string& name, const std::string& folder) const {
        return {name, folder_ / "libraries" / folder, false, {}};
    }
    static void addModule(const ComponentLibrary& library, const std::string& module, const std::string& text) {
        writeLibraryFile(library.url / (module + ".py"), text);
    }
    // Forced, so an existing copy is replaced, and without dependencies, so just the named module
    // arrives.
    void copy(const ComponentLibrary& library, const std::string& module) const {
        LibraryVendoringService::vendor(module, library.url, library.name, document(), true, false);
    }
    fs::path copyPath(const std::string& folder, const std::string& module) const {
        return document() / "lib" / folder / (module + ".py");
    }
};

TEST_F(LibraryUpdateTest, EveryCopyIsClassifiedAgainstTheModuleItsHeaderNames) {
    const auto shapes = library("shapes", "shapes");
    const auto spare = library("spare", "spare");
    const std::string v10 = "__library_version__ = '1.0'\n";
    for (const auto* module : {"_shared", "current", "edited", "moved", "gone"})
        addModule(shapes, module, v10 + "# " + module + "\n");
    addModule(shapes, "nover", "# no version\n");
    addModule(spare, "moved", v10 + "# spare\n");
    // All six copies are taken before the library changes, so each starts out equal to its module.
    for (const auto* module : {"_shared", "current", "edited", "moved", "gone", "nover"}) copy(shapes, module);

    // A copy of shapes/moved in the folders of another library and of none.
    const auto movedCopy = readLibraryFile(copyPath("shapes", "moved"));
    // The header still says shapes/moved, so this copy is measured against that module although
    // spare has a moved.py of its own.
    writeLibraryFile(copyPath("spare", "moved"), movedCopy);
    writeLibraryFile(copyPath("other", "moved"), movedCopy);
    // No library in the list is called nolib, which leaves this copy orphaned.
    writeLibraryFile(copyPath("unknown", "x"), LibraryVendoringService::stamp("x\n", "nolib", "x", "2025-01-01"));
    writeLibraryFile(copyPath("shapes", "plain"), "# written by hand\n");
    // The header names an existing module, but the byte FF is not valid UTF-8, and such a copy is
    // expected to be orphaned.
    writeLibraryFile(copyPath("shapes", "bad"), "# brenmoorcad-library: shapes/current 1.0\n\xFF\n");
    // Neither this file nor the one in deep appears in the expected list: copies are looked for
    // exactly one folder below lib.
    writeLibraryFile(document() / "lib" / "direct.py", movedCopy);
    writeLibraryFile(document() / "lib" / "shapes" / "deep" / "moved.py", movedCopy);

    // The text now differs while both versions stay 1.0, which is what marks a copy as locally
    // edited rather than outdated.
    writeLibraryFile(copyPath("shapes", "edited"), readLibraryFile(copyPath("shapes", "edited")) + "# edit\n");
    addModule(shapes, "moved", "__library_version__ = '1.1'\n# moved on\n");
    // Without a version the header holds a question mark, and changed text then counts as
    // outdated, with no newer version to report.
    addModule(shapes, "nover", "# no version, changed\n");
    fs::remove(shapes.url / "gone.py");

    const std::vector<ComponentLibrary> libraries{shapes, spare};
    // Entries are ordered by relative path, with the underscore of _shared sorting before the
    // lowercase letters.
    EXPECT_EQ(LibraryUpdateService::status(document(), libraries),
              (std::vector<Status>{{"lib/other/moved.py", Status::Outdated{"1.0", "1.1"}},
                                   {"lib/shapes/_shared.py", Status::UpToDate{}},
                                   {"lib/shapes/bad.py", Status::Orphaned{}},
                                   {"lib/shapes/current.py", Status::UpToDate{}},
                                   {"lib/shapes/edited.py", Status::LocallyEdited{}},
                                   {"lib/shapes/gone.py", Status::Orphaned{}},
                                   {"lib/shapes/moved.py", Status::Outdated{"1.0", "1.1"}},
                                   {"lib/shapes/nover.py", Status::Outdated{"?", std::nullopt}},
                                   {"lib/shapes/plain.py", Status::Orphaned{}},
                                   {"lib/spare/moved.py", Status::Outdated{"1.0", "1.1"}},
                                   {"lib/unknown/x.py", Status::Orphaned{}}}));
    // Without libraries the same eleven files are still listed, but no header can be resolved, so
    // each is orphaned.
    EXPECT_EQ(LibraryUpdateService::status(document(), {}).size(), 11u);
    for (const auto& status : LibraryUpdateService::status(document(), {})) {
        EXPECT_EQ(status.state, Status::State{Status::Orphaned{}}) << status.relativePath;
    }

    const auto edited = readLibraryFile(copyPath("shapes", "edited"));
    // Four copies are outdated. The two lying in the folder of the library their header names are
    // rewritten; the two in other and spare go into the second list and keep their text, as the
    // last checks confirm.
    EXPECT_EQ(LibraryUpdateService::updateOutdated(document(), libraries),
              (LibraryUpdateResult{
                  {"lib/shapes/moved.py", "lib/shapes/nover.py"}, {"lib/other/moved.py", "lib/spare/moved.py"}}));
    // The new copy gets a fresh header with version 1.1 and today's date, not the old header over
    // new text.
    EXPECT_EQ(readLibraryFile(copyPath("shapes", "moved")),
              LibraryVendoringService::stamp("__library_version__ = '1.1'\n# moved on\n", "shapes", "moved",
                                             LibraryVendoringService::currentDate()));
    EXPECT_EQ(
        LibraryVendoringService::stripHeader(readLibraryFile(copyPath("shapes", "nover"))), "# no version, changed\n");
    EXPECT_EQ(readLibraryFile(copyPath("shapes", "edited")), edited);
    EXPECT_EQ(readLibraryFile(copyPath("spare", "moved")), movedCopy);
    EXPECT_EQ(readLibraryFile(copyPath("other", "moved")), movedCopy);
}

TEST_F(LibraryUpdateTest, EditedCopyIsOverwrittenOnceItsLibraryMovesOn) {
    const auto shapes = library("shapes", "shapes");
    addModule(shapes, "gear", "__library_version__ = '1.0'\n");
    copy(shapes, "gear");
    writeLibraryFile(copyPath("shapes", "gear"), readLibraryFile(copyPath("shapes", "gear")) + "# edit\n");
    // At equal versions the edit is respected: the copy is neither rewritten nor reported in the
    // result.
    EXPECT_EQ(LibraryUpdateService::updateOutdated(document(), {shapes}), LibraryUpdateResult{});
    addModule(shapes, "gear", "__library_version__ = '1.1'\n");
    // Once the library says 1.1 and the header 1.0, the copy counts as outdated in spite of the
    // edit, and the added line is lost.
    EXPECT_EQ(LibraryUpdateService::updateOutdated(document(), {shapes}).rewritten,
              std::vector<std::string>{"lib/shapes/gear.py"});
    EXPECT_EQ(LibraryUpdateService::status(document(), {shapes}),
              (std::vector<Status>{{"lib/shapes/gear.py", Status::UpToDate{}}}));
}

TEST_F(LibraryUpdateTest, TwoLibrariesOfOneNameUseTheFirst) {
    auto standard = library("standard", "resources");
    standard.isStandard = true;
    const auto custom = library("standard", "custom");
    addModule(standard, "boss", "__library_version__ = '1.0'\n# standard\n");
    addModule(custom, "boss", "__library_version__ = '7.0'\n# custom\n");
    copy(standard, "boss");
    // The first library of that name in the list decides. Measured against the custom one, the
    // copy would be outdated, with 1.0 against 7.0.
    EXPECT_EQ(LibraryUpdateService::status(document(), {standard, custom}),
              (std::vector<Status>{{"lib/standard/boss.py", Status::UpToDate{}}}));

    addModule(standard, "boss", "__library_version__ = '1.1'\n# standard\n");
    EXPECT_EQ(LibraryUpdateService::updateOutdated(document(), {standard, custom}).rewritten,
              std::vector<std::string>{"lib/standard/boss.py"});
    // The text shows which library the update read, since the path is the same for both.
    EXPECT_EQ(LibraryVendoringService::stripHeader(readLibraryFile(copyPath("standard", "boss"))),
              "__library_version__ = '1.1'\n# standard\n");
}

TEST_F(LibraryUpdateTest, NoLibFolderGivesNothing) {
    const auto shapes = library("shapes", "shapes");
    addModule(shapes, "gear", "x = 1\n");
    // Nothing was copied, so the project has no lib folder; both calls must return empty results
    // instead of throwing.
    EXPECT_TRUE(LibraryUpdateService::status(document(), {shapes}).empty());
    EXPECT_EQ(LibraryUpdateService::updateOutdated(document(), {shapes}), LibraryUpdateResult{});
}

}  // namespace
