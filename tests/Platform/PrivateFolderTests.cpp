/*
 * Checks on a real folder that private folders and their files get owner-only modes, that
 * unsuitable paths are refused, and that file contents are read from regular files alone. The
 * temporary folder reports a refusal by throwing, the cache folder by returning false, and the
 * reader by an empty optional.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Platform/FileContents.hpp"
#include "Platform/PrivateFolder.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {
class PrivateFolderTest : public TempFolderTest {};

// Looks at a link itself, not at what it names. A failed lstat leaves the zeroed struct, so the
// answer is 0, which no test here expects.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}
}  // namespace

TEST_F(PrivateFolderTest, TemporaryFolderIsPrivateAndGoesWithItsFiles) {
    // Declared outside the block so that the path can still be checked after the folder's
    // destructor has run.
    fs::path made;
    {
        PrivateTemporaryFolder folder(folder_, "run_");
        made = folder.path();
        EXPECT_EQ(made.parent_path(), folder_);
        EXPECT_TRUE(made.filename().string().starts_with("run_"));
        EXPECT_EQ(modeOf(made), 0700u);
        const auto file = folder.createFile("script.py", "print('hi')\n");
        EXPECT_EQ(readFileContents(file), "print('hi')\n");
        EXPECT_EQ(modeOf(file), 0600u);
        EXPECT_THROW(folder.createFile("script.py", "again"), PrivateFolderError) << "an existing file is refused";
        // The link dangles: creating a file through it would make "elsewhere" outside the private
        // folder, which is checked below.
        fs::create_symlink(folder_ / "elsewhere", made / "link.py");
        EXPECT_THROW(folder.createFile("link.py", "x"), PrivateFolderError) << "a link is never followed";
        EXPECT_FALSE(fs::exists(folder_ / "elsewhere"));
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_THROW(PrivateTemporaryFolder(folder_ / "missing", "run_"), PrivateFolderError);
}

TEST_F(PrivateFolderTest, CacheFolderIsTrustedOnlyWhenNoOneElseCanWriteIt) {
    const auto cache = folder_ / "cache" / "app" / "bytecode";
    // None of the three levels exists yet, so prepare has to create the parents as well.
    EXPECT_TRUE(PrivateCacheFolder::prepare(cache));
    EXPECT_EQ(modeOf(cache), 0700u);
    EXPECT_EQ(modeOf(cache.parent_path()), 0700u);
    EXPECT_TRUE(PrivateCacheFolder::prepare(cache)) << "an existing private folder";

    ::chmod(cache.c_str(), 0777);
    EXPECT_FALSE(PrivateCacheFolder::prepare(cache)) << "writable by others";
    ::chmod(cache.c_str(), 0700);
    ::chmod(cache.parent_path().c_str(), 0775);
    // Whoever can write the parent can rename the cache folder away and put another in its place,
    // whatever the folder's own mode.
    EXPECT_FALSE(PrivateCacheFolder::prepare(cache)) << "parent writable by the group";
    ::chmod(cache.parent_path().c_str(), 0700);

    const auto linked = folder_ / "cache" / "app" / "linked";
    // The modes are back to 0700 here, so the link alone is the reason for the refusal.
    fs::create_symlink(cache, linked);
    EXPECT_FALSE(PrivateCacheFolder::prepare(linked)) << "a link";
    EXPECT_FALSE(PrivateCacheFolder::prepare("relative/folder"));
}

TEST_F(PrivateFolderTest, FileContentsOfRegularFilesOnly) {
    const auto file = folder_ / "module.py";
    std::string bytes(100000, 'x');
    // 0xff never occurs in UTF-8, so the 100002 bytes must come back without any text decoding.
    bytes += "\n\xff";
    {
        PrivateTemporaryFolder scratch(folder_, "s_");
        fs::copy_file(scratch.createFile("a", bytes), file);
    }
    EXPECT_EQ(readFileContents(file), bytes);
    EXPECT_EQ(readFileContents(folder_ / "missing.py"), std::nullopt);
    EXPECT_EQ(readFileContents(folder_), std::nullopt) << "a folder";
    const auto fifo = folder_ / "fifo.py";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO to read normally waits for a writer, and there is none here.
    EXPECT_EQ(readFileContents(fifo), std::nullopt) << "a named pipe, without blocking";
}
