/*
 * Writes files through the atomic writer in a real folder, then checks the bytes a reader gets,
 * the kind of entry left at the target and how many entries the folder holds. The counts rely on
 * folder_ starting empty, so a forgotten temporary file shows up as one entry too many. Special
 * targets (FIFOs, sockets, links) and writers that never finish are covered beside plain files.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Platform/AtomicFile.hpp"
#include "Platform/FileDescriptor.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;

namespace {

// A file that cannot be opened reads as an empty string, so a match with non-empty text also
// proves the file exists. On a FIFO this blocks until a writer opens it, and returns once the
// writing end is closed.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The empty braces become a default-constructed iterator, which is the end of a directory walk.
// Hidden names count too; "." and ".." do not.
std::size_t entryCount(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

class AtomicFileTest : public TempFolderTest {};

}  // namespace

TEST_F(AtomicFileTest, AFifoIsWrittenInPlaceAndStaysAFifo) {
    const auto fifo = folder_ / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Bytes written in pieces, an earlier one replaced, more than a pipe holds.
    std::string expected(300000, 'x');
    expected.replace(0, 4, "head");
    // The reader needs a thread of its own: opening a FIFO to read waits for a writer, and the
    // commit below needs someone to drain the pipe.
    auto reader = std::async(std::launch::async, [&] { return readAll(fifo); });
    {
        AtomicFileWriter writer(fifo);
        // Four placeholder bytes hold offsets 0 to 3, so the pieces come to 4 + 299996 = 300000
        // bytes.
        writer.append(std::string(4, '?'));
        writer.append(expected.substr(4));
        // A pipe cannot seek back, so this only works if the first bytes have not been sent before
        // the commit.
        writer.overwrite(0, "head");
        writer.commit();
    }
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reader.get(), expected);
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(entryCount(folder_), 1u);
}

// A FIFO nobody reads keeps the write waiting; the caller's check, called
// while it waits, can end the wait, and nothing reaches the FIFO.
TEST_F(AtomicFileTest, AWaitForAFifosReaderEndsWhenTheCallerGivesUp) {
    // A type known only to this test shows that the caller's own exception comes out of commit
    // unchanged.
    struct GaveUp {};
    const auto fifo = folder_ / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int checks = 0;
    {
        AtomicFileWriter writer(fifo);
        writer.append("bytes");
        EXPECT_THROW(writer.commit([&] {
            // The first two checks return and the wait goes on; the third throws. A single check
            // before waiting would not pass.
            if (++checks == 3) throw GaveUp{};
        }),
                     GaveUp);
    }
    EXPECT_EQ(checks, 3);
    struct stat info {};
    ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(entryCount(folder_), 1u);
}

// The temporary name beside a target is longer than the target's: a target
// whose name is as long as the folder allows is written all the same.
TEST_F(AtomicFileTest, NamesUpToTheLongestAFolderAllowsAreWritten) {
    const long longest = ::pathconf(folder_.c_str(), _PC_NAME_MAX);
    // pathconf answers -1 on an error or when there is no limit; this stops the test before that
    // is cast to a huge unsigned size.
    ASSERT_GT(longest, 16);
    const std::string ascii(static_cast<std::size_t>(longest), 'n');
    // Two-byte characters, so that a cut could fall inside one.
    std::string accented;
    while (accented.size() + 2 <= static_cast<std::size_t>(longest)) accented += "\xc3\xa9";
    // With a limit of 255 the names are 255, 254 (127 characters of two bytes) and 225 bytes long.
    for (const auto& name : {ascii, accented, std::string(static_cast<std::size_t>(longest) - 30, 'm')}) {
        SCOPED_TRACE(name.size());
        AtomicFile::write(folder_ / name, "bytes");
        EXPECT_EQ(readAll(folder_ / name), "bytes");
        // Removed in each round, so that the final count of zero speaks for temporary files alone.
        std::filesystem::remove(folder_ / name);
    }
    EXPECT_EQ(entryCount(folder_), 0u);
}

TEST_F(AtomicFileTest, ASocketTargetFailsAndIsLeftAlone) {
    const auto socketPath = folder_ / "s";
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is held back, so the path stays terminated. sun_path is
    // short, about a hundred bytes.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    // Binding is what creates the socket's entry in the folder.
    ASSERT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    try {
        AtomicFile::write(socketPath, "bytes");
        ADD_FAILURE() << "a socket cannot be opened for writing";
    } catch (const AtomicFileError& error) {
        // This is the system's text for ENXIO, which Linux gives when a socket file is opened.
        EXPECT_EQ(error.description(), "Could not write \"" + socketPath.string() + "\": No such device or address");
    }
    struct stat info {};
    ASSERT_EQ(::lstat(socketPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(entryCount(folder_), 1u);
}

TEST_F(AtomicFileTest, ALinkIsReplacedAndTheFileItNamesKept) {
    const auto file = folder_ / "real";
    const auto link = folder_ / "link";
    AtomicFile::write(file, "old");
    std::filesystem::create_symlink(file, link);
    // Plain write replaces the entry named link itself; writeFollowingLinks, tested below, goes on
    // to the file instead.
    AtomicFile::write(link, "new");
    EXPECT_EQ(readAll(file), "old");
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readAll(link), "new");
}

TEST_F(AtomicFileTest, TemporaryFilesOfWritersUnderWayCanBeRemovedBeforeAnAbruptExit) {
    const auto target = folder_ / "out.3mf";
    AtomicFileWriter unfinished(target);
    unfinished.append("partial");
    AtomicFileWriter done(folder_ / "done.3mf");
    done.append("whole");
    done.commit();
    // The two entries are done.3mf and the temporary file of the unfinished writer, whose target
    // does not exist yet.
    EXPECT_EQ(entryCount(folder_), 2u);
    // Called on the class, not on a writer: it has to find the files of writers still alive. The
    // committed file is no longer one of them.
    AtomicFileWriter::removeTemporaryFiles();
    EXPECT_EQ(entryCount(folder_), 1u);
    EXPECT_EQ(readAll(folder_ / "done.3mf"), "whole");
    EXPECT_FALSE(std::filesystem::exists(target));
}

// A render killed at its rename leaves its temporary file; the next write
// of any file into that folder removes it, whatever file it was meant for.
TEST_F(AtomicFileTest, TheLeftoverOfAWriterKilledBeforeItsRenameGoesAtTheNextWriteIntoItsFolder) {
    const auto target = folder_ / "out.3mf";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A render about to rename its finished file into place.
        AtomicFileWriter writer(target);
        writer.append("complete");
        // Sent only after the append, so the parent kills the child when its temporary file is
        // already there.
        if (::write(ready[1], "r", 1) != 1) ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    ::kill(child, SIGKILL);
    int status = 0;
    // A killed child keeps its process id until it is waited for; after this no process stands
    // behind the leftover.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(entryCount(folder_), 1u);
    const auto leftover = std::filesystem::directory_iterator(folder_)->path().filename().string();
    EXPECT_TRUE(AtomicFile::isTemporaryName(leftover)) << leftover;

    // A living process's file is left alone.
    AtomicFileWriter living(folder_ / "busy.3mf");
    living.append("under way");
    // Gone before the living writer commits: starting a write is enough to clear it.
    EXPECT_FALSE(std::filesystem::exists(folder_ / leftover));

    AtomicFile::write(folder_ / "other.3mf", "other");
    EXPECT_EQ(readAll(folder_ / "other.3mf"), "other");
    EXPECT_EQ(entryCount(folder_), 2u);  // other.3mf and the living writer's file
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(AtomicFileTest, WritingThroughLinksReplacesTheFileTheyLeadTo) {
    struct Case {
        const char* name;
        // The first link is the one opened; the others continue the chain.
        std::vector<std::pair<std::string, std::string>> links;  // link -> text of the link
        std::string file;                                        // what the last link leads to
    } cases[] = {
        {"no link", {}, "plain.py"},
        {"absolute link", {{"abs.py", (folder_ / "target1.py").string()}}, "target1.py"},
        {"relative link into a folder", {{"rel.py", "sub/target2.py"}}, "sub/target2.py"},
        {"chain", {{"first.py", "second.py"}, {"second.py", "sub/target3.py"}}, "sub/target3.py"},
    };
    std::filesystem::create_directories(folder_ / "sub");
    for (const auto& c : cases) {
        AtomicFile::write(folder_ / c.file, "old");
        // A relative text is resolved from the link's own folder, so "sub/target2.py" in rel.py
        // means folder_/sub/target2.py.
        for (const auto& [link, text] : c.links) std::filesystem::create_symlink(text, folder_ / link);
        // For the chain this opens first.py, which leads over second.py to sub/target3.py.
        const auto opened = folder_ / (c.links.empty() ? c.file : c.links.front().first);
        AtomicFile::writeFollowingLinks(opened, "new");
        EXPECT_EQ(readAll(folder_ / c.file), "new") << c.name;
        for (const auto& [link, text] : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(folder_ / link)) << c.name;
            EXPECT_EQ(std::filesystem::read_symlink(folder_ / link), text) << c.name;
        }
    }
    // Each link names the other, so following them never reaches a file and has to end in an
    // error.
    std::filesystem::create_symlink("loop-b", folder_ / "loop-a");
    std::filesystem::create_symlink("loop-a", folder_ / "loop-b");
    EXPECT_THROW(AtomicFile::writeFollowingLinks(folder_ / "loop-a", "x"), AtomicFileError);
}

TEST_F(AtomicFileTest, GivenPermissionsHoldWhateverTheReplacedFileHad) {
    const auto file = folder_ / "settings.json";
    AtomicFile::write(file, "{}");
    ::chmod(file.c_str(), 0644);
    AtomicFile::write(file, "{}", 0600);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // No mode is passed here, so 0600 has to come from the file being replaced.
    AtomicFile::write(file, "{1}");
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "kept when none is given";
}
