/*
 * Exercises the decision made before the window opens: from the arguments and a description of the
 * environment comes either an exit code with its texts, or no exit code plus the files to open and
 * the variables to set. Each test hands the environment in as a value, so the process's own
 * DISPLAY or OpenMP settings are not what the lookup reads. The fixture writes real scripts into a
 * temporary folder, because missing, unreadable and incomplete inputs are among the cases.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TempFolderTest.hpp"
#include "WindowLaunch.hpp"

using namespace brenmoor;

namespace {

// The lookup holds its own copy of the map, so the returned environment stays usable after the
// argument is gone. A name that is not listed gives nullopt, while one listed with an empty text
// gives that empty text. The memory figures are not given here; a test that needs them assigns
// them afterwards.
WindowLaunchEnvironment launchEnvironment(std::map<std::string, std::string> variables, bool hasWindow = true) {
    return {[variables](const std::string& name) -> std::optional<std::string> {
                const auto found = variables.find(name);
                // The second branch must be spelled as an optional, since nullopt and a plain
                // string have no common type for the conditional.
                return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
            },
            hasWindow};
}

class WindowLaunchTest : public TempFolderTest {
protected:
    // The stream is a temporary, so the file is written and closed before the path is returned.
    std::string script(const std::string& name) {
        const auto path = folder_ / name;
        std::ofstream(path) << "x = 1\n";
        return path.string();
    }
};

}  // namespace

TEST_F(WindowLaunchTest, AnAddressSpaceTooSmallForTheWindowEndsWithItsMessage) {
    const std::string good = script("good.py");
    constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
    // 8 processors, stacks of 8 MiB: 48 threads (16 of the driver, 8 of the
    // worker pool, 8 of Qt's pool, 16 more), 512 + 48 × 8 = 896 MiB.
    const auto limited = [](std::optional<std::uint64_t> limit) {
        // A display is set so that memory is the only reason left to refuse.
        auto environment = launchEnvironment({{"DISPLAY", ":1"}});
        environment.memory = {limit, 8, 8 * mebibyte};
        return environment;
    };
    struct Case {
        std::optional<std::uint64_t> limit;
        std::optional<int> code;
    };
    // The limit is inclusive: exactly 896 MiB passes and one byte less is refused. An absent limit
    // passes as well.
    const std::vector<Case> cases = {
        {512 * mebibyte, 1}, {896 * mebibyte - 1, 1}, {896 * mebibyte, std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit.value_or(0));
        const auto decision = WindowLaunch::check({good}, limited(c.limit));
        EXPECT_EQ(decision.exitCode, c.code);
        if (c.code) {
            // The division rounds down, so the limit of 896 MiB less one byte is reported as 895
            // MiB. Reading the limit here relies on each row with an exit code also having one.
            EXPECT_EQ(decision.standardError,
                      "Error: Not enough memory for the window: its address space is limited to " +
                          std::to_string(*c.limit / mebibyte) +
                          " MiB (ulimit -v), and it needs at least 896 MiB. Raise the limit, or use 'brenmoorcad "
                          "render <script.py>' to render without a window.\n");
        }
    }
}

TEST_F(WindowLaunchTest, BadInputEndsBeforeAnyWindowWithItsMessage) {
    const std::string good = script("good.py");
    const std::string locked = script("locked.py");
    ::chmod(locked.c_str(), 0);
    // Root may read a file whatever its mode bits say, so mode 0 would refuse nothing there; the
    // locked case is added only when the file really cannot be read.
    const bool rootReadsAnything = ::access(locked.c_str(), R_OK) == 0;
    const auto display = launchEnvironment({{"DISPLAY", ":1"}});
    struct Case {
        std::vector<std::string> arguments;
        WindowLaunchEnvironment environment;
        int code;
        std::string errorStart;
    };
    // An empty DISPLAY counts as no display. The last row lacks both a window and a display and
    // expects the message about the build, so that reason takes precedence.
    std::vector<Case> cases = {
        {{"--bogus"}, display, 1, "Error: Unknown option '--bogus'.\n\nUsage: brenmoorcad [script.py"},
        {{good, "-x"}, display, 1, "Error: Unknown option '-x'."},
        {{(folder_ / "missing.py").string()}, display, 1, "Error: File not found: " + (folder_ / "missing.py").string()},
        {{good},
         launchEnvironment({}),
         1,
         "Error: No display. Use 'brenmoorcad render <script.py>' to render without a window.\n"},
        {{good}, launchEnvironment({{"DISPLAY", ""}}), 1, "Error: No display."},
        {{good},
         launchEnvironment({{"DISPLAY", ":1"}}, false),
         1,
         "Error: This build has no window (Qt 6 was not found when it was configured).\n\nUsage:"},
        {{}, launchEnvironment({}, false), 1, "Error: This build has no window"},
    };
    if (!rootReadsAnything) {
        cases.push_back({{locked}, display, 1, "Error: Cannot open '" + locked + "': Permission denied\n"});
    }
    for (const Case& c : cases) {
        const auto decision = WindowLaunch::check(c.arguments, c.environment);
        // The row without arguments needs a label of its own, as there is no first element to
        // read.
        const std::string first = c.arguments.empty() ? "(none)" : c.arguments[0];
        // This has to stop the test on failure, because the next check dereferences the exit code.
        ASSERT_TRUE(decision.exitCode.has_value()) << first;
        EXPECT_EQ(*decision.exitCode, c.code) << first;
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the text begins with the expected one and leaves room for the usage text after it.
        EXPECT_EQ(decision.standardError.rfind(c.errorStart, 0), 0u) << first << ": " << decision.standardError;
        EXPECT_TRUE(decision.standardOutput.empty()) << first;
    }
}

TEST_F(WindowLaunchTest, HelpAndGoodInput) {
    for (const char* help : {"-h", "--help"}) {
        // The environment has no display, so help has to be answered without needing one, on
        // standard output and with code 0.
        const auto decision = WindowLaunch::check({help}, launchEnvironment({}));
        EXPECT_EQ(decision.exitCode, 0);
        EXPECT_NE(decision.standardOutput.find("Usage: brenmoorcad [script.py"), std::string::npos);
        EXPECT_NE(decision.standardOutput.find("Usage: brenmoorcad render"), std::string::npos);
    }
    const std::string a = script("a.py");
    // A bundle is a folder, and it can be opened because it holds a main.py.
    std::filesystem::create_directory(folder_ / "p.bmcad");
    std::ofstream(folder_ / "p.bmcad" / "main.py") << "x = 1\n";
    // Each of the three variables is given alone, so any one of them is enough to count as a
    // display.
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const auto decision =
            WindowLaunch::check({a, (folder_ / "p.bmcad").string()}, launchEnvironment({{variable, "x"}}));
        EXPECT_FALSE(decision.exitCode) << variable << ": " << decision.standardError;
        EXPECT_EQ(decision.files.size(), 2u) << variable;
    }
    // No documents: a new one opens.
    const auto none = WindowLaunch::check({}, launchEnvironment({{"DISPLAY", ":0"}}));
    EXPECT_FALSE(none.exitCode);
    EXPECT_TRUE(none.files.empty());
    // A bundle without its script cannot be opened.
    std::filesystem::create_directory(folder_ / "empty.bmcad");
    const auto empty =
        WindowLaunch::check({(folder_ / "empty.bmcad").string()}, launchEnvironment({{"DISPLAY", ":0"}}));
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.standardError.rfind("Error: Cannot open '", 0), 0u) << empty.standardError;
}

// The window's OpenMP runtime lets its idle threads sleep at once unless the
// user chose how they wait, and runs CHOLMOD's regions on the calling thread
// unless the user sized its teams.
TEST_F(WindowLaunchTest, TheWindowsOpenMPThreadsSleepWhileIdleUnlessTheUserChose) {
    using Variables = std::vector<std::pair<std::string, std::string>>;
    // A wait policy or a spin count from the user keeps OMP_WAIT_POLICY from being set; a team
    // size or a thread limit does the same for OMP_THREAD_LIMIT. The lists are compared in order,
    // so the wait policy has to come first when both are set.
    const struct {
        std::map<std::string, std::string> given;
        Variables set;
    } cases[] = {
        {{{"DISPLAY", ":0"}}, {{"OMP_WAIT_POLICY", "passive"}, {"OMP_THREAD_LIMIT", "1"}}},
        {{{"DISPLAY", ":0"}, {"OMP_WAIT_POLICY", "active"}}, {{"OMP_THREAD_LIMIT", "1"}}},
        {{{"DISPLAY", ":0"}, {"GOMP_SPINCOUNT", "10000"}}, {{"OMP_THREAD_LIMIT", "1"}}},
        {{{"DISPLAY", ":0"}, {"OMP_NUM_THREADS", "4"}}, {{"OMP_WAIT_POLICY", "passive"}}},
        {{{"DISPLAY", ":0"}, {"OMP_THREAD_LIMIT", "4"}, {"OMP_WAIT_POLICY", "active"}}, {}},
    };
    for (const auto& c : cases) {
        const auto environment = launchEnvironment(c.given);
        const auto decision = WindowLaunch::check({}, environment);
        EXPECT_FALSE(decision.exitCode);
        EXPECT_EQ(decision.windowVariables, c.set) << c.given.size();
    }
}
