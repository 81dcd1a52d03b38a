#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "Platform/AtomicFile.hpp"
#include "SettingsFixture.hpp"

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

    auto locked = folder_ / "locked";
    std::filesystem::create_directories(locked);
    auto kept = locked / "kept.txt";
    AtomicFile::write(kept, "old");
    ::chmod(locked.c_str(), 0555);
    if (::geteuid() == 0) {
        // root ignores folder permissions; nothing to prove here
        ::chmod(locked.c_str(), 0755);
        GTEST_SKIP();
    }
    EXPECT_THROW(AtomicFile::write(kept, "new"), AtomicFileError);
    ::chmod(locked.c_str(), 0755);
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
