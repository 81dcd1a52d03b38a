#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Platform/FileContents.hpp"
#include "Platform/Pipe.hpp"
#include "Platform/ProcessTree.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/SubprocessError.hpp"
#include "ProcessTable.hpp"

using namespace brenmoor;

namespace {

struct Finished {
    ExitStatus status;
    std::string output;
};

Subprocess::Options shell(const std::string& command) {
    return {.executable = "/bin/sh", .arguments = {"-c", command}};
}

Finished runToEnd(const Subprocess::Options& options) {
    Subprocess child(options);
    const auto output = child.takeStandardOutput();
    auto drained = Pipe::drain(output.get(), 1 << 20, {});
    return {child.wait(), std::move(drained.bytes)};
}

}  // namespace

TEST(Subprocess, ExitStatusesAndOutput) {
    struct Case {
        const char* command;
        ExitStatus status;
        const char* output;
    } cases[] = {
        {"echo hello", {false, 0}, "hello\n"},  {"exit 3", {false, 3}, ""},
        {"kill -9 $$", {true, SIGKILL}, ""},    {"kill -TERM $$", {true, SIGTERM}, ""},
        {"cat; echo end", {false, 0}, "end\n"},  // standard input is /dev/null: cat ends at once
        {"echo to-errors >&2", {false, 0}, ""},
    };
    for (const auto& c : cases) {
        const auto finished = runToEnd(shell(c.command));
        EXPECT_EQ(finished.status, c.status) << c.command;
        EXPECT_EQ(finished.output, c.output) << c.command;
    }
}

TEST(Subprocess, EnvironmentAndWorkingDirectoryAreExactlyTheGivenOnes) {
    auto options = shell("pwd; env");
    options.workingDirectory = "/";
    options.environment = std::map<std::string, std::string>{{"ONLY", "this"}, {"PATH", "/usr/bin:/bin"}};
    const auto finished = runToEnd(options);
    EXPECT_TRUE(finished.status.succeeded());
    EXPECT_TRUE(finished.output.starts_with("/\n")) << finished.output;
    EXPECT_NE(finished.output.find("ONLY=this\n"), std::string::npos) << finished.output;
    EXPECT_EQ(finished.output.find("HOME="), std::string::npos) << finished.output;
}

TEST(Subprocess, LaunchFailuresThrowTheSystemsError) {
    struct Case {
        Subprocess::Options options;
        const char* text;
    } cases[] = {
        {{.executable = "/nonexistent/program"}, "Could not start /nonexistent/program: No such file or directory"},
        {{.executable = "/bin/sh", .arguments = {"-c", "true"}, .workingDirectory = "/nonexistent/folder"},
         "Could not start /bin/sh in /nonexistent/folder: No such file or directory"},
    };
    for (const auto& c : cases) {
        try {
            Subprocess child(c.options);
            ADD_FAILURE() << "started " << c.options.executable;
        } catch (const SubprocessError& error) {
            EXPECT_EQ(error.description(), c.text);
            EXPECT_EQ(error.errorNumber(), ENOENT);
        }
    }
}

TEST(Subprocess, LeadsItsOwnGroupAndLeavesNoMemberBehind) {
    // The child starts a background sleeper holding its output pipe: the wait
    // must end at once, and the sleeper with it. A wait held by the sleeper
    // would last its 60 s; the bounds are half that.
    Subprocess child(shell("cut -d' ' -f5 /proc/$$/stat; sleep 60 & echo $!"));
    const auto output = child.takeStandardOutput();
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    std::thread drain([&] { text = Pipe::drain(output.get(), 4096, {}).bytes; });
    const auto status = child.wait();
    drain.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(status.succeeded());
    const auto newline = text.find('\n');
    ASSERT_NE(newline, std::string::npos) << text;
    EXPECT_EQ(std::stoi(text.substr(0, newline)), child.pid()) << "group id";
    EXPECT_TRUE(ProcessTable::groupEnds(child.pid(), std::chrono::seconds(30)));
    EXPECT_FALSE(child.signalGroup(SIGTERM)) << "a reaped leader's group is never signalled";
    EXPECT_FALSE(child.isRunning());
}

// A program this process starts in a session of its own while a child runs
// (as the window opens a folder) comes to it as an orphan, like what is left
// of the child's tree: only the tree's leftovers end with the child.
TEST(Subprocess, LeftoversOfTheTreeEndButNotAProgramStartedBesideIt) {
    char folderTemplate[] = "/tmp/subprocess-leftovers-XXXXXX";
    ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
    const std::filesystem::path folder(folderTemplate);
    const auto go = folder / "go";
    Subprocess child(shell("setsid sleep 60 >/dev/null 2>&1 & echo $! > " + (folder / "left").string() +
                           "; while [ ! -e " + go.string() + " ]; do sleep 0.01; done"));
    // Bounded by half the sleepers' 60 s, as every wait here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string leftText;
    while (leftText.empty() && std::chrono::steady_clock::now() < deadline) {
        std::ifstream(folder / "left") >> leftText;
        if (leftText.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(leftText.empty()) << "the child's leftover never started";
    const pid_t leftover = std::stoi(leftText);

    // Started in its own session through a parent that ends at once, the
    // way a desktop launcher detaches a program.
    Pipe launched = Pipe::create();
    const pid_t launcher = ::fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        ::setsid();
        const pid_t program = ::fork();
        if (program == 0) {
            ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        (void)!::write(launched.writeEnd.get(), &program, sizeof program);
        ::_exit(0);
    }
    ::waitpid(launcher, nullptr, 0);
    pid_t outsider = 0;
    ASSERT_EQ(::read(launched.readEnd.get(), &outsider, sizeof outsider), static_cast<ssize_t>(sizeof outsider));
    const auto outsiderSeen = ProcessTree::identify(outsider);
    ASSERT_TRUE(outsiderSeen);

    std::ofstream{go};
    EXPECT_TRUE(child.wait().succeeded());
    EXPECT_TRUE(ProcessTable::ends(leftover, std::chrono::seconds(30))) << "the child's leftover outlived it";
    EXPECT_TRUE(ProcessTree::isRunning(*outsiderSeen)) << "a program started beside the child was ended with it";

    ::kill(outsider, SIGKILL);
    ::waitpid(outsider, nullptr, 0);
    std::filesystem::remove_all(folder);
}

TEST(Subprocess, SignalsStartWithTheirDefaultActionsAndNoParentDescriptorLeaks) {
    // What this process ignores, blocks or left open must not reach the child.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &previous);
    sigset_t term;
    sigset_t previousMask;
    ::sigemptyset(&term);
    ::sigaddset(&term, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &term, &previousMask);
    const int open = ::open("/dev/null", O_RDONLY);  // no close-on-exec
    ASSERT_GE(::dup2(open, 77), 0);

    const auto interrupted = runToEnd(shell("kill -INT $$; sleep 5"));
    const auto terminated = runToEnd(shell("kill -TERM $$; sleep 5"));
    const auto descriptors = runToEnd(shell("test -e /proc/$$/fd/77 && echo open || echo closed"));

    ::close(77);
    ::close(open);
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGINT, &previous, nullptr);
    EXPECT_EQ(interrupted.status, (ExitStatus{true, SIGINT}));
    EXPECT_EQ(terminated.status, (ExitStatus{true, SIGTERM}));
    EXPECT_EQ(descriptors.output, "closed\n");
}

TEST(Subprocess, DiscardedStreamsAndSignalsToTheGroup) {
    Subprocess child({.executable = "/bin/sh",
                      .arguments = {"-c", "echo lost; sleep 30"},
                      .standardOutput = Subprocess::Output::discard,
                      .standardError = Subprocess::Output::discard});
    EXPECT_FALSE(child.takeStandardOutput().isOpen());
    EXPECT_TRUE(child.isRunning());
    EXPECT_TRUE(child.signalGroup(SIGTERM));
    EXPECT_EQ(child.wait(), (ExitStatus{true, SIGTERM}));
}

TEST(Pipe, DrainKeepsExactlyTheLimitAndDropsWhatPassesIt) {
    struct Case {
        int bytes;
        bool exceeded;
    } cases[] = {{0, false}, {1000, false}, {1001, true}, {200000, true}};
    for (const auto& c : cases) {
        Subprocess child(shell("head -c " + std::to_string(c.bytes) + " /dev/zero"));
        const auto output = child.takeStandardOutput();
        int calls = 0;
        const auto result = Pipe::drain(output.get(), 1000, [&] { ++calls; });
        child.wait();
        EXPECT_EQ(result.limitExceeded, c.exceeded) << c.bytes;
        EXPECT_EQ(calls, c.exceeded ? 1 : 0) << c.bytes;
        EXPECT_EQ(result.bytes.size(), c.exceeded ? 0u : static_cast<std::size_t>(c.bytes)) << c.bytes;
    }
}

TEST(Pipe, DrainTogetherReadsBothStreamsEachUnderTheLimit) {
    struct Case {
        int outputBytes;
        int errorBytes;
    } cases[] = {{0, 0}, {1000, 7}, {1001, 0}, {3, 1001}, {200000, 200000}};
    for (const auto& c : cases) {
        // Standard output is written whole before standard error: both must be read as they come.
        Subprocess child(shell("head -c " + std::to_string(c.outputBytes) + " /dev/zero; head -c " +
                               std::to_string(c.errorBytes) + " /dev/zero >&2"));
        const auto output = child.takeStandardOutput();
        const auto errors = child.takeStandardError();
        int calls = 0;
        const auto [out, err] = Pipe::drainTogether(output.get(), errors.get(), 1000, [&] { ++calls; });
        EXPECT_EQ(child.wait(), (ExitStatus{false, 0})) << c.outputBytes << " " << c.errorBytes;
        for (const auto& [result, bytes] : {std::pair{&out, c.outputBytes}, std::pair{&err, c.errorBytes}}) {
            EXPECT_EQ(result->limitExceeded, bytes > 1000) << bytes;
            EXPECT_EQ(result->bytes.size(), bytes > 1000 ? 0u : static_cast<std::size_t>(bytes)) << bytes;
        }
        EXPECT_EQ(calls, (c.outputBytes > 1000) + (c.errorBytes > 1000));
    }
}

TEST(Pipe, StreamsStillOpenAfterTheNoticeAreReadOnlyForTheGivenTime) {
    // A writer that never closes its end (a detached process holding it) must
    // not keep the reader waiting once the notice has come.
    Pipe held = Pipe::create();
    Pipe closed = Pipe::create();
    Pipe notice = Pipe::create();
    ASSERT_EQ(::write(held.writeEnd.get(), "kept", 4), 4);
    closed.writeEnd.reset();
    ASSERT_EQ(::write(notice.writeEnd.get(), "x", 1), 1);
    bool noticed = false;
    bool leftOpen = false;
    const auto [first, second] = Pipe::drainTogether(
        held.readEnd.get(), closed.readEnd.get(), 100, {}, notice.readEnd.get(), [&] { noticed = true; },
        std::chrono::milliseconds(50), &leftOpen);
    EXPECT_TRUE(noticed);
    EXPECT_TRUE(leftOpen);
    EXPECT_EQ(first.bytes, "kept");
    EXPECT_EQ(second.bytes, "");

    // Streams that end in time are no such case.
    Pipe quick = Pipe::create();
    Pipe other = Pipe::create();
    quick.writeEnd.reset();
    other.writeEnd.reset();
    leftOpen = false;
    Pipe::drainTogether(quick.readEnd.get(), other.readEnd.get(), 100, {}, notice.readEnd.get(), {},
                        std::chrono::milliseconds(50), &leftOpen);
    EXPECT_FALSE(leftOpen);
}

#ifdef BRENMOOR_RUN_SUPERVISOR
// Under the supervisor the programs start their runs with, a child ends as
// its program ends, and whatever its program left behind ends with it by
// descent alone: in a session of its own, with its environment cleared.
TEST(Subprocess, ASupervisedChildEndsAsItsProgramDidAndTakesItsLeftoversAlong) {
    const auto supervised = [](Subprocess::Options options) {
        options.supervisor = BRENMOOR_RUN_SUPERVISOR;
        return options;
    };
    struct Case {
        const char* command;
        ExitStatus status;
        const char* output;
    } cases[] = {
        {"echo hello", {false, 0}, "hello\n"},
        {"exit 3", {false, 3}, ""},
        {"kill -TERM $$", {true, SIGTERM}, ""},
    };
    for (const auto& c : cases) {
        const auto finished = runToEnd(supervised(shell(c.command)));
        EXPECT_EQ(finished.status, c.status) << c.command;
        EXPECT_EQ(finished.output, c.output) << c.command;
    }
    EXPECT_THROW(Subprocess(supervised({.executable = "/nonexistent/program"})), SubprocessError);

    for (const std::string leftover : {"setsid sleep 60", "env -i /usr/bin/setsid /bin/sleep 60"}) {
        char folderTemplate[] = "/tmp/subprocess-supervised-XXXXXX";
        ASSERT_NE(::mkdtemp(folderTemplate), nullptr);
        const std::filesystem::path folder(folderTemplate);
        const auto finished =
            runToEnd(supervised(shell(leftover + " >/dev/null 2>&1 & echo $! > " + (folder / "left").string())));
        EXPECT_TRUE(finished.status.succeeded()) << leftover;
        pid_t left = 0;
        std::ifstream(folder / "left") >> left;
        ASSERT_GT(left, 0) << leftover;
        // Gone by the time the child has been waited for; the bound is half the sleep.
        EXPECT_TRUE(ProcessTable::ends(left, std::chrono::seconds(30))) << leftover;
        std::filesystem::remove_all(folder);
    }
}
#endif

// The orphans of a tree are told by the mark in their environment; a process
// caught in an exec shows an empty environment for a moment, and must still
// be told. The child carries the mark through 100 execs of itself, then
// sleeps; it is looked at all the while.
TEST(Subprocess, AProcessCaughtInItsExecIsStillToldByItsEnvironment) {
    char mark[] = "BRENMOOR_TEST_MARK=exec";
    char again[] = "AGAIN=if [ \"$1\" -gt 0 ]; then exec /bin/sh -c \"$AGAIN\" sh $(($1 - 1)); fi; exec sleep 5";
    char* const environment[] = {mark, again, nullptr};
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execle("/bin/sh", "sh", "-c", again + 6, "sh", "100", static_cast<char*>(nullptr), environment);
        ::_exit(127);
    }
    const auto seen = ProcessTree::identify(child);
    ASSERT_TRUE(seen);
    // Until its first exec the child shows this process's environment.
    const auto environ = "/proc/" + std::to_string(child) + "/environ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFileContents(environ).value_or("").find(mark) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    int missed = 0;
    for (int look = 0; look < 2000; ++look) {
        if (!ProcessTree::environmentHolds(*seen, mark)) ++missed;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(missed, 0);
}
