#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "EnvironmentOverride.hpp"
#include "FileSizeLimit.hpp"
#include "LogCapture.hpp"
#include "Platform/AtomicFile.hpp"
#include "SettingsFixture.hpp"
#include "Utilities/UserDefaults.hpp"

using namespace brenmoor;

namespace {
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
class FileTest : public SettingsFixture {};
}  // namespace

TEST_F(FileTest, AtomicWriteReplacesWholeAndFailsWithoutDamage) {
    auto target = folder_ / "out.bin";
    AtomicFile::write(target, "first version, longer");
    AtomicFile::write(target, "second");
    EXPECT_EQ(readAll(target), "second");

    // A write that fails (a folder the user may not write to; for root, who
    // ignores folder permissions, a file-size limit that cuts the write short)
    // keeps the old file whole and leaves no temporary beside it.
    auto locked = folder_ / "locked";
    std::filesystem::create_directories(locked);
    auto kept = locked / "kept.txt";
    AtomicFile::write(kept, "old");
    if (::geteuid() == 0) {
        FileSizeLimit limit(8);
        ASSERT_TRUE(limit.ok());
        EXPECT_THROW(AtomicFile::write(kept, "a new version longer than the limit"), AtomicFileError);
    } else {
        ::chmod(locked.c_str(), 0555);
        EXPECT_THROW(AtomicFile::write(kept, "new"), AtomicFileError);
        ::chmod(locked.c_str(), 0755);
    }
    EXPECT_EQ(readAll(kept), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(locked), {}), 1);
}

TEST_F(FileTest, AtomicWriterAppendsPatchesAndAppearsOnlyOnCommit) {
    auto target = folder_ / "pieces.bin";
    AtomicFile::write(target, "old");
    {
        AtomicFileWriter writer(target);
        writer.append("header:????;");
        writer.append("body that will be cut");
        writer.truncate(16);
        writer.overwrite(7, "done");
        EXPECT_EQ(writer.size(), 16u);
        EXPECT_THROW(writer.overwrite(14, "past end"), AtomicFileError);
        // Abandoned: the old file stays and the temporary file goes.
    }
    EXPECT_EQ(readAll(target), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1);

    AtomicFileWriter writer(target);
    writer.append("header:????;");
    writer.append("body");
    writer.overwrite(7, "done");
    writer.commit();
    EXPECT_EQ(readAll(target), "header:done;body");
    EXPECT_THROW(AtomicFileWriter(folder_ / "missing" / "x.bin"), AtomicFileError);
}

TEST_F(FileTest, UserDefaultsAreTypedAndSeenByASecondStore) {
    auto& defaults = UserDefaults::standard();
    defaults.set("count", 3);
    defaults.set("ratio", 2.5);
    defaults.set("name", "a\"b");
    EXPECT_EQ(defaults.integer("count"), 3);
    EXPECT_FALSE(defaults.integer("ratio").has_value());
    EXPECT_EQ(defaults.number("ratio"), 2.5);
    EXPECT_EQ(defaults.string("name"), "a\"b");

    // Another process (here: another store on the same file) sees and changes it.
    UserDefaults other(defaults.file());
    EXPECT_EQ(other.integer("count"), 3);
    other.set("count", 4);
    EXPECT_EQ(defaults.integer("count"), 4);
    defaults.remove("count");
    EXPECT_FALSE(other.object("count").has_value());
}

// A write replaces the file (a new inode); a value already held writes nothing.
TEST_F(FileTest, UserDefaultsWriteOnlyWhatChanges) {
    auto& defaults = UserDefaults::standard();
    const auto inode = [&] {
        struct stat info {};
        return ::stat(defaults.file().c_str(), &info) == 0 ? info.st_ino : 0;
    };
    defaults.set("count", 3);
    const auto written = inode();
    defaults.set("count", 3);
    EXPECT_EQ(inode(), written);
    // Same number, other type: written, and read back typed.
    defaults.set("count", 3.0);
    EXPECT_NE(inode(), written);
    EXPECT_FALSE(defaults.integer("count").has_value());
    // Changed by another store meanwhile: the old value is written again.
    UserDefaults other(defaults.file());
    other.set("count", 4);
    defaults.set("count", 3.0);
    EXPECT_EQ(other.number("count"), 3.0);
    // The file removed: the value held is written again.
    std::filesystem::remove(defaults.file());
    defaults.set("count", 3.0);
    EXPECT_EQ(UserDefaults(defaults.file()).number("count"), 3.0);
}

namespace {
unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}
std::size_t settingsWarnings(const LogCapture& log) {
    std::size_t count = 0;
    for (const auto& message : log.messages()) count += message.starts_with("Settings are not saved") ? 1 : 0;
    return count;
}
}  // namespace

TEST_F(FileTest, UserDefaultsAreTheUsersAlone) {
    auto& defaults = UserDefaults::standard();
    const auto fresh = folder_ / "config" / "brenmoorcad" / "settings.json";
    defaults.setFile(fresh);
    defaults.set("count", 1);
    EXPECT_EQ(modeOf(fresh), 0600u);
    EXPECT_EQ(modeOf(fresh.parent_path()), 0700u);
    EXPECT_EQ(modeOf(fresh.parent_path().parent_path()), 0700u) << "a missing folder above is made private too";

    // Files an older version left open to others are closed at the next write.
    ::chmod(fresh.parent_path().c_str(), 0755);
    ::chmod(fresh.c_str(), 0644);
    defaults.set("count", 2);
    EXPECT_EQ(modeOf(fresh), 0600u);
    EXPECT_EQ(modeOf(fresh.parent_path()), 0700u);
}

// A settings file kept elsewhere (with the user's other settings) through a
// symbolic link stays a link: the file it leads to takes the settings, and
// another store reading the link sees them.
TEST_F(FileTest, ASettingsFileThatIsALinkIsWrittenThroughIt) {
    const auto dotfiles = folder_ / "dotfiles";
    const auto kept = dotfiles / "brenmoorcad.json";
    const auto link = folder_ / "config" / "brenmoorcad" / "settings.json";
    struct Case {
        const char* name;
        std::vector<std::pair<std::filesystem::path, std::filesystem::path>> links;  // (link, its text)
        bool fileExists;
    } cases[] = {
        {"absolute link", {{link, kept}}, true},
        {"relative link", {{link, "../../dotfiles/brenmoorcad.json"}}, true},
        {"chain of links", {{link, "middle.json"}, {link.parent_path() / "middle.json", kept}}, true},
        {"link to a file not made yet", {{link, kept}}, false},
    };
    auto& defaults = UserDefaults::standard();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder_ / "config");
        std::filesystem::remove_all(dotfiles);
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_directories(dotfiles);
        if (c.fileExists) std::ofstream(kept) << R"({"kept": "from before"})";
        for (const auto& [from, text] : c.links) std::filesystem::create_symlink(text, from);
        defaults.setFile(link);
        defaults.set("count", 5);
        for (const auto& [from, text] : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(from));
            EXPECT_EQ(std::filesystem::read_symlink(from), text);
        }
        const auto written = nlohmann::json::parse(readAll(kept), nullptr, false);
        ASSERT_TRUE(written.is_object()) << readAll(kept);
        EXPECT_EQ(written.value("count", 0), 5);
        EXPECT_EQ(written.contains("kept"), c.fileExists);
        EXPECT_EQ(modeOf(kept), 0600u);
        EXPECT_EQ(UserDefaults(link).integer("count"), 5);
        // Nothing is left beside the link or the file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dotfiles), {}), 1);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(link.parent_path()), {}), c.links.size());
    }
}

TEST_F(FileTest, ASettingsWriteThatFailsWarnsOnceAndTheValuesHold) {
    std::ofstream(folder_ / "plain") << "a file, no folder";
    auto& defaults = UserDefaults::standard();
    struct Case {
        const char* name;
        std::filesystem::path file;
        std::uint64_t sizeLimit;  // 0: none
    } cases[] = {
        // Root writes into a folder of mode 0500: a folder no one can write into stands in.
        {"read-only folder",
         ::geteuid() == 0 ? std::filesystem::path("/proc/self/brenmoorcad/settings.json")
                          : folder_ / "readonly" / "settings.json",
         0},
        {"a file where the folder should be", folder_ / "plain" / "brenmoorcad" / "settings.json", 0},
        {"a full disk", folder_ / "full" / "settings.json", 1},
    };
    std::filesystem::create_directories(folder_ / "readonly");
    ::chmod((folder_ / "readonly").c_str(), 0500);
    for (const auto& c : cases) {
        LogCapture log;
        defaults.setFile(c.file);
        {
            std::optional<FileSizeLimit> limit;
            if (c.sizeLimit) limit.emplace(c.sizeLimit);
            EXPECT_NO_THROW(defaults.set("first", 1)) << c.name;
            EXPECT_NO_THROW(defaults.set("second", 2)) << c.name;
            EXPECT_NO_THROW(defaults.remove("first")) << c.name;
        }
        EXPECT_FALSE(defaults.object("first")) << c.name;
        EXPECT_EQ(defaults.integer("second"), 2) << c.name;
        EXPECT_EQ(settingsWarnings(log), 1u) << c.name;
        EXPECT_FALSE(std::filesystem::exists(c.file)) << c.name;
    }
    ::chmod((folder_ / "readonly").c_str(), 0700);
}

TEST_F(FileTest, WithoutAHomeSettingsAreKeptNowhere) {
    const auto temporary = folder_ / "tmp";
    std::filesystem::create_directories(temporary);
    EnvironmentOverride environment{
        {"HOME", std::nullopt}, {"XDG_CONFIG_HOME", std::nullopt}, {"TMPDIR", temporary.string()}};
    EXPECT_EQ(UserDefaults::defaultFile(), std::filesystem::path());
    // Where an earlier version kept them.
    const std::filesystem::path shared = "/tmp/brenmoorcad/settings.json";
    const bool sharedExisted = std::filesystem::exists(shared);
    LogCapture log;
    UserDefaults defaults(UserDefaults::defaultFile());
    defaults.set("ZurizireVEZ.approvedScriptDocumentPaths", std::vector<std::string>{"/w/part.py"});
    EXPECT_EQ(defaults.object("ZurizireVEZ.approvedScriptDocumentPaths"), nlohmann::json({"/w/part.py"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temporary), {}), 0);
    if (!sharedExisted) {
        EXPECT_FALSE(std::filesystem::exists(shared));
    }
    EXPECT_EQ(settingsWarnings(log), 1u);
}
