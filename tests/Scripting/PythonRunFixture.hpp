#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Commands/PythonRunner.hpp"
#include "TempFolderTest.hpp"

// Runs Python as the program does, inside a folder of the test's own: the
// user's temporary folder (TMPDIR), the cache base (XDG_CACHE_HOME) and the
// working directory all lie there, and the module path is the source tree's
// python/. Afterwards no run may have left a temporary file behind.
class PythonRunTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        temporary_ = folder_ / "tmp";
        cache_ = folder_ / "cache";
        work_ = folder_ / "work";
        for (const auto& folder : {temporary_, cache_, work_}) std::filesystem::create_directories(folder);
        setVariable("TMPDIR", temporary_.string());
        setVariable("XDG_CACHE_HOME", cache_.string());
        // A UTF-8 locale keeps Python from adding LC_CTYPE to its environment.
        setVariable("LANG", "C.UTF-8");
        setVariable("LC_ALL", std::nullopt);
        setVariable("PYTHONPATH", std::nullopt);
        if (!brenmoor::PythonRunner::findPython3()) GTEST_SKIP() << "python3 is not installed";
    }

    void TearDown() override {
        EXPECT_EQ(temporaryEntries(), std::vector<std::string>{}) << "left in the temporary folder";
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
        TempFolderTest::TearDown();
    }

    // Sets (or, with nothing, removes) an environment variable until the test ends.
    void setVariable(const std::string& name, const std::optional<std::string>& value) {
        const char* previous = ::getenv(name.c_str());
        saved_.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
        apply(name, value);
    }

    static std::filesystem::path modules() { return std::filesystem::path(BRENMOOR_SOURCE_DIR) / "python"; }

    brenmoor::PythonRunRequest request(std::string script) const {
        return {.script = std::move(script), .modulePath = modules(), .workingDirectory = work_};
    }

    std::vector<std::string> temporaryEntries() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(temporary_, ignored)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Waits until the script has made `name` in the working directory, or
    // `over` answers true (the run ended without making it). Python took
    // over 10 s to start on a machine loaded several times over: a minute.
    bool waitForFile(const std::string& name, const std::function<bool()>& over = {}) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!std::filesystem::exists(work_ / name)) {
            if (std::chrono::steady_clock::now() > deadline || (over && over())) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // What the script wrote into `name` in the working directory (nothing when absent).
    std::string fileText(const std::string& name) const {
        std::ifstream file(work_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    std::filesystem::path temporary_;
    std::filesystem::path cache_;
    std::filesystem::path work_;

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
