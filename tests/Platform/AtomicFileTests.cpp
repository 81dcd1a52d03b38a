#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <string>

#include "Platform/AtomicFile.hpp"
#include "Platform/FileDescriptor.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;

namespace {

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
    auto reader = std::async(std::launch::async, [&] { return readAll(fifo); });
    {
        AtomicFileWriter writer(fifo);
        writer.append(std::string(4, '?'));
        writer.append(expected.substr(4));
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

TEST_F(AtomicFileTest, ASocketTargetFailsAndIsLeftAlone) {
    const auto socketPath = folder_ / "s";
    FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    try {
        AtomicFile::write(socketPath, "bytes");
        ADD_FAILURE() << "a socket cannot be opened for writing";
    } catch (const AtomicFileError& error) {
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
    EXPECT_EQ(entryCount(folder_), 2u);
    AtomicFileWriter::removeTemporaryFiles();
    EXPECT_EQ(entryCount(folder_), 1u);
    EXPECT_EQ(readAll(folder_ / "done.3mf"), "whole");
    EXPECT_FALSE(std::filesystem::exists(target));
}
