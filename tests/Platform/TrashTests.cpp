/*
 * Moves small bundles aside through Trash::moveAside and checks on disk where they end up.
 * EnvironmentOverride steers the target: with a usable XDG_DATA_HOME the bundle lands in
 * Trash/files with a matching .trashinfo in Trash/info, otherwise beside its old place. Each test
 * builds its bundle below folder_, moves it, then reads files back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "EnvironmentOverride.hpp"
#include "Platform/Trash.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a missing file shows up as a
    // failed comparison.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TrashTest : public TempFolderTest {
protected:
    // A bundle with a module, a nested file and an empty folder.
    fs::path makeBundle(const std::string& name) {
        const auto bundle = folder_ / "work" / name;
        fs::create_directories(bundle / "lib" / "std");
        fs::create_directories(bundle / "empty");
        // Each temporary stream closes at the end of its statement, so the text is written out
        // before the bundle is moved.
        std::ofstream(bundle / "main.py") << "main\n";
        std::ofstream(bundle / "lib" / "std" / "part.py") << "part\n";
        return bundle;
    }
    static void expectIntact(const fs::path& moved) {
        EXPECT_EQ(readText(moved / "main.py"), "main\n") << moved;
        EXPECT_EQ(readText(moved / "lib" / "std" / "part.py"), "part\n") << moved;
        EXPECT_TRUE(fs::is_directory(moved / "empty")) << moved;
    }
};

}  // namespace

TEST_F(TrashTest, AnItemGoesToTheHomeTrashWithItsInfoElseBesideItself) {
    const auto data = folder_ / "data";
    struct Case {
        const char* name;
        std::optional<std::string> dataHome;
        std::optional<std::string> home;
        // Where the first and the second item of one name go, below folder_.
        fs::path first;
        fs::path second;
    } cases[] = {
        {"home trash", data.string(), std::nullopt, "data/Trash/files/p.bmcad", "data/Trash/files/p.bmcad.2"},
        {"no trash: beside", std::nullopt, std::nullopt, "work/p.bmcad~1", "work/p.bmcad~2"},
        {"a trash that cannot be made: beside", (folder_ / "file" / "data").string(), std::nullopt, "work/p.bmcad~1",
         "work/p.bmcad~2"},
    };
    // A regular file in the middle of the path makes folder_/file/data impossible to create.
    std::ofstream(folder_ / "file") << "a file, no folder";
    for (const auto& c : cases) {
        EnvironmentOverride environment{{"XDG_DATA_HOME", c.dataHome}, {"HOME", c.home}};
        const auto first = Trash::moveAside(makeBundle("p.bmcad"));
        const auto second = Trash::moveAside(makeBundle("p.bmcad"));
        EXPECT_EQ(first, folder_ / c.first) << c.name;
        EXPECT_EQ(second, folder_ / c.second) << c.name;
        EXPECT_FALSE(fs::exists(folder_ / "work" / "p.bmcad")) << c.name;
        expectIntact(first);
        expectIntact(second);
        // Without this the ~1 and ~2 copies of the second case would still hold those names in the
        // third.
        fs::remove_all(folder_ / "work");
    }
    // Still there after the loop, since data lies outside the removed work folder.
    const auto info = readText(data / "Trash" / "info" / "p.bmcad.trashinfo");
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + (folder_ / "work" / "p.bmcad").string() + "\nDeletionDate="))
        << info;
    EXPECT_TRUE(fs::exists(data / "Trash" / "info" / "p.bmcad.2.trashinfo"));
}

TEST_F(TrashTest, NamesAreEscapedInTheInfoFile) {
    EnvironmentOverride environment{{"XDG_DATA_HOME", (folder_ / "data").string()}};
    const auto moved = Trash::moveAside(makeBundle("my part%.bmcad"));
    EXPECT_EQ(moved.filename(), "my part%.bmcad");
    const auto info = readText(folder_ / "data" / "Trash" / "info" / "my part%.bmcad.trashinfo");
    // Only the recorded path is escaped, a space as %20 and a percent sign as %25; the names on
    // disk keep both characters.
    EXPECT_NE(info.find("/work/my%20part%25.bmcad\n"), std::string::npos) << info;
}
