/*
 * Lays out small library folders on disk and checks which folders count as libraries, which files
 * count as modules and in what order both are listed. There are two sources: the Library folder
 * inside the resources, which is the standard library, and the subfolders of a custom root. The
 * fixture's helpers write files below a temporary folder, and discover() hands both places to the
 * catalog. Names, paths and flags are compared, not what the modules contain.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "ComponentLibrary/ComponentLibraryCatalog.hpp"
#include "LibraryTestSupport.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

class LibraryDiscoveryTest : public TempFolderTest {
protected:
    // These are paths and nothing more; the folders come into being when a test writes below them,
    // so a test can also leave them missing.
    fs::path resources() const { return folder_ / "resources"; }
    fs::path root() const { return folder_ / "custom"; }

    void addStandardModule(const std::string& name) { writeLibraryFile(resources() / "Library" / name, "x = 1\n"); }
    void addCustomModule(const std::string& library, const std::string& name) {
        writeLibraryFile(root() / library / name, "x = 1\n");
    }

    std::vector<ComponentLibrary> discover() const {
        return ComponentLibraryCatalog::discoverLibraries(root(), resources());
    }

    static std::vector<std::string> names(const std::vector<ComponentLibrary>& libraries) {
        std::vector<std::string> out;
        for (const auto& library : libraries) out.push_back(library.name);
        return out;
    }
    // Cuts paths down to their last part, so expectations do not depend on where the temporary
    // folder lies.
    static std::vector<std::string> fileNames(const std::vector<fs::path>& paths) {
        std::vector<std::string> out;
        for (const auto& path : paths) out.push_back(path.filename().string());
        return out;
    }
};

TEST_F(LibraryDiscoveryTest, NothingToFindGivesNoLibrary) {
    // The resources folder exists without a Library in it, and the custom root does not exist at
    // all. Neither is an error.
    fs::create_directories(resources());
    EXPECT_TRUE(discover().empty());
    EXPECT_FALSE(ComponentLibraryCatalog::standardLibraryURL(resources()));
    EXPECT_FALSE(ComponentLibraryCatalog::standardLibraryURL(std::nullopt));
}

TEST_F(LibraryDiscoveryTest, StandardFolderWithoutModulesIsNoLibrary) {
    // A leading underscore or another extension rules a file out as a module. standardLibraryURL
    // still reports the folder, so having the folder and having a library are separate questions.
    writeLibraryFile(resources() / "Library" / "_private.py", "x = 1\n");
    writeLibraryFile(resources() / "Library" / "notes.txt", "notes\n");
    EXPECT_EQ(ComponentLibraryCatalog::standardLibraryURL(resources()), resources() / "Library");
    EXPECT_TRUE(discover().empty());
}

TEST_F(LibraryDiscoveryTest, StandardFirstThenCustomFoldersInCodePointOrder) {
    addStandardModule("gear.py");
    // A custom folder may be called standard too. The name then no longer tells the two apart,
    // which is why isStandard and url are checked further down.
    for (const auto* library : {"b", "A", "a", "standard"}) addCustomModule(library, "m.py");
    // Three things that must not be listed: a folder holding nothing but __init__.py, one without
    // Python files, and a module lying directly in the root.
    writeLibraryFile(root() / "only_init" / "__init__.py", "");
    writeLibraryFile(root() / "empty" / "notes.txt", "");
    writeLibraryFile(root() / "plain.py", "x = 1\n");

    const auto libraries = discover();
    // The standard library leads whatever its name. The custom ones follow by code point, which
    // puts the capital A before a.
    EXPECT_EQ(names(libraries), (std::vector<std::string>{"standard", "A", "a", "b", "standard"}));
    // ASSERT ends the test here, since indexing into a shorter list below would be undefined.
    ASSERT_EQ(libraries.size(), 5u);
    EXPECT_TRUE(libraries[0].isStandard);
    EXPECT_EQ(libraries[0].url, resources() / "Library");
    EXPECT_FALSE(libraries[4].isStandard);
    EXPECT_EQ(libraries[4].url, root() / "standard");
    EXPECT_EQ(fileNames(libraries[1].moduleURLs), std::vector<std::string>{"m.py"});
}

TEST_F(LibraryDiscoveryTest, NamesSortByNormalizedCodePointsWithoutFolding) {
    // "é" decomposed in one folder name and precomposed in the other: by
    // their normalized forms "éa" comes before "éx".
    for (const auto* library : {"e\xcc\x81x",
                                "\xc3\xa9"
                                "a",
                                "alpha", "Zeta"})
        addCustomModule(library, "m.py");
    // Z is U+005A, a is U+0061 and the accented letter U+00E9, hence this order. Compared
    // unnormalized, the decomposed name would begin with a plain e, U+0065, and come before the
    // precomposed one. The names themselves are returned in the spelling found on disk.
    EXPECT_EQ(names(discover()), (std::vector<std::string>{"Zeta", "alpha",
                                                           "\xc3\xa9"
                                                           "a",
                                                           "e\xcc\x81x"}));
}

TEST_F(LibraryDiscoveryTest, ModulesAreListedByNameWithoutNumericOrdering) {
    const auto library = folder_ / "lib";
    // part.PY drops out because the extension is matched with its case, and two more because of
    // their leading underscore.
    for (const auto* name : {"9_gear.py", "Base.py", "10_gear.py", "part.PY", "_util.py", "__init__.py", "notes.txt"}) {
        writeLibraryFile(library / name, "x = 1\n");
    }
    // Only regular files are modules: a folder would fail the scan and a
    // FIFO stall it; a link to a module counts.
    fs::create_directories(library / "pkg.py");
    ASSERT_EQ(::mkfifo((library / "pipe.py").c_str(), 0600), 0);
    // Link targets are relative to the folder holding the link. linked.py therefore reaches
    // Base.py, while dangling.py leads nowhere and is left out.
    fs::create_symlink("Base.py", library / "linked.py");
    fs::create_symlink("missing.py", library / "dangling.py");
    // Names are compared character by character: 1 sorts before 9, so 10_gear.py comes first, and
    // digits sort before capitals.
    EXPECT_EQ(fileNames(ComponentLibraryCatalog::componentModules(library)),
              (std::vector<std::string>{"10_gear.py", "9_gear.py", "Base.py", "linked.py"}));
    // A missing folder, or a file given in place of one, yields an empty list and no exception.
    EXPECT_TRUE(ComponentLibraryCatalog::componentModules(folder_ / "missing").empty());
    EXPECT_TRUE(ComponentLibraryCatalog::componentModules(library / "Base.py").empty());
}

TEST_F(LibraryDiscoveryTest, MissingGivenRootGivesTheStandardLibraryAloneAndNeverTheDefault) {
    addStandardModule("gear.py");
    // Both variables point into the temporary folder, so the default root lands there and the
    // libraries of whoever runs the tests stay out of the result.
    const ScopedEnvironment home("HOME", folder_.string());
    const ScopedEnvironment config("XDG_CONFIG_HOME", (folder_ / "config").string());
    writeLibraryFile(folder_ / "Documents" / "ZurizireVEZ" / "Libraries" / "mine" / "m.py", "x = 1\n");

    // A root given explicitly is not replaced by the default when it is absent, although a library
    // waits there. Passing nullopt is what asks for the default.
    EXPECT_EQ(names(ComponentLibraryCatalog::discoverLibraries(folder_ / "absent", resources())),
              std::vector<std::string>{"standard"});
    EXPECT_EQ(names(ComponentLibraryCatalog::discoverLibraries(std::nullopt, resources())),
              (std::vector<std::string>{"standard", "mine"}));
}

TEST_F(LibraryDiscoveryTest, DefaultRootFollowsTheDocumentsFolder) {
    const ScopedEnvironment home("HOME", folder_.string());
    const ScopedEnvironment config("XDG_CONFIG_HOME", (folder_ / "config").string());
    const fs::path tail = fs::path("ZurizireVEZ") / "Libraries";
    struct Case {
        const char* userDirs;  // none: no user-dirs.dirs
        fs::path documents;
    };
    // The cases are no file, a path starting with $HOME, an absolute path, and a file that lacks
    // the documents entry, which falls back just as having no file does.
    const Case cases[] = {
        {nullptr, folder_ / "Documents"},
        {"# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n", folder_ / "Papers"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n", "/srv/docs"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", folder_ / "Documents"},
    };
    for (const auto& c : cases) {
        // Removing the folder first keeps one case's user-dirs.dirs from reaching the next, so the
        // case without a file does not depend on its place in the list.
        fs::remove_all(folder_ / "config");
        if (c.userDirs) writeLibraryFile(folder_ / "config" / "user-dirs.dirs", c.userDirs);
        EXPECT_EQ(ComponentLibraryCatalog::defaultCustomLibrariesRoot(), c.documents / tail)
            << (c.userDirs ? c.userDirs : "no file");
    }
    // Working out the default root must not create it.
    EXPECT_FALSE(fs::exists(folder_ / "Documents"));
}

}  // namespace
