#include <fstream>

#include "Commands/CADRuntimeError.hpp"
#include "Commands/PythonResources.hpp"
#include "Commands/PythonRun.hpp"
#include "Commands/PythonRunnerError.hpp"
#include "Commands/PythonTranslationStep.hpp"
#include "LogCapture.hpp"
#include "PythonRunFixture.hpp"
#include "ScriptRunLoop.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

const std::string skipped = "[PROFILE] python subprocess skipped (unchanged script + imports)";

// The script counts its runs in the working directory; it imports a.py,
// which imports b.py.
const std::string countingScript = "from brenmoorcad import *\n"
                                   "import a\n"
                                   "with open('runs.txt', 'a') as f: f.write('x')\n"
                                   "print('BMCAD1 {}')\n";

class PythonTranslationStepTest : public PythonRunTest {
protected:
    void SetUp() override {
        PythonRunTest::SetUp();
        write("a.py", "import b\n");
        write("b.py", "value = 1\n");
        write("c.py", "value = 1\n");
        AppLogSettings::setOverride(AppLogLevel::debug);
    }
    void TearDown() override {
        AppLogSettings::setOverride(std::nullopt);
        PythonRunTest::TearDown();
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(work_ / name, std::ios::binary) << text;
    }
    std::size_t pythonRuns() const {
        std::ifstream file(work_ / "runs.txt");
        std::string text;
        std::getline(file, text);
        return text.size();
    }
    // The command text, or the translation's failure thrown.
    std::string translate(const std::string& script) { return translated(step_, script, "/p/main.py"); }
    std::string translated(PythonTranslationStep& step, const std::string& script,
                           const std::string& scriptPath = "<untitled>") {
        Answer answer;
        step.runPythonScript(script, work_, scriptPath, answer.callback());
        return answer.await();
    }

    // A translation's answer, waited for through the main queue.
    struct Answer {
        bool done = false;
        std::string text;
        std::exception_ptr failure;
        bool onMainThread = false;
        PythonTranslationStep::Completion callback() {
            return [this](std::string commandText, std::exception_ptr error) {
                done = true;
                text = std::move(commandText);
                failure = error;
                onMainThread = MainQueue::isMainThread();
            };
        }
        std::string await() {
            EXPECT_TRUE(serveMainQueueUntil([this] { return done; }));
            if (failure) std::rethrow_exception(failure);
            return text;
        }
    };

    PythonTranslationStep step_{[] { return std::optional<fs::path>(modules()); }};
    LogCapture log_;
};

}  // namespace

TEST_F(PythonTranslationStepTest, PythonRunsOnlyWhenTheScriptOrAnImportedModuleChanged) {
    EXPECT_EQ(translate(countingScript), "BMCAD1 {}\n");
    EXPECT_EQ(translate(countingScript), "BMCAD1 {}\n");
    EXPECT_EQ(pythonRuns(), 1u);
    EXPECT_EQ(log_.take(AppLogCategory::script), std::vector<std::string>{skipped});

    struct Step {
        const char* what;
        std::function<void()> change;
        std::size_t runs;
    } steps[] = {
        {"a module imported through another", [&] { write("b.py", "value = 2\n"); }, 2},
        {"a module not imported", [&] { write("c.py", "value = 2\n"); }, 2},
        {"nothing", [] {}, 2},
        {"a module the script comes to import", [&] { write("a.py", "import b, c\n"); }, 3},
        {"the imported module's contents again", [&] { write("c.py", "value = 3\n"); }, 4},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(translate(countingScript), "BMCAD1 {}\n") << step.what;
        EXPECT_EQ(pythonRuns(), step.runs) << step.what;
    }
    step_.clearCache();
    translate(countingScript);
    EXPECT_EQ(pythonRuns(), 5u) << "after the cache was cleared";
}

TEST_F(PythonTranslationStepTest, WithTheCacheOffPythonRunsEveryTime) {
    step_.setPythonTranslationCacheEnabled(false);
    translate(countingScript);
    translate(countingScript);
    EXPECT_EQ(pythonRuns(), 2u);
    EXPECT_FALSE(step_.pythonTranslationCache());
    EXPECT_TRUE(log_.take(AppLogCategory::script).empty());
}

TEST_F(PythonTranslationStepTest, AFailedRunReportsPythonsErrorAndKeepsTheEntry) {
    translate(countingScript);
    const auto kept = step_.pythonTranslationCache();
    ASSERT_TRUE(kept);
    try {
        translate("x = 1\ny = 2\nraise ValueError('boom')\n");
        ADD_FAILURE() << "the script raised";
    } catch (const CADRuntimeError& error) {
        EXPECT_EQ(error.kind(), CADRuntimeError::Kind::execution);
        // Standard error exactly as Python wrote it, naming the user's file.
        EXPECT_TRUE(error.message().starts_with("Traceback (most recent call last):\n")) << error.message();
        EXPECT_NE(error.message().find("File \"/p/main.py\", line 3"), std::string::npos) << error.message();
        EXPECT_TRUE(error.message().ends_with("ValueError: boom\n")) << error.message();
        EXPECT_EQ(error.message().find("zurizirevez_script_"), std::string::npos);
    }
    ASSERT_TRUE(step_.pythonTranslationCache());
    EXPECT_EQ(step_.pythonTranslationCache()->key, kept->key);
    translate(countingScript);
    EXPECT_EQ(pythonRuns(), 1u) << "the earlier entry still serves";
}

TEST_F(PythonTranslationStepTest, FailuresBeforePythonRuns) {
    struct Case {
        const char* what;
        PythonTranslationStep step;
        const char* description;
    };
    Case cases[] = {
        {"no resources", PythonTranslationStep([] { return std::optional<fs::path>(); }),
         "Execution error: Cannot locate app bundle resources for Python module."},
        {"no interpreter", step_, "Execution error: Python 3 not found. Install Python 3 to use Python scripting."},
    };
    cases[1].step.setInterpreterSearch({{"/nonexistent/python3"}, {"/bin/false"}});
    for (auto& c : cases) {
        try {
            translated(c.step, "print('hi')");
            ADD_FAILURE() << c.what;
        } catch (const CADRuntimeError& error) {
            EXPECT_EQ(error.description(), c.description) << c.what;
        }
    }
    EXPECT_EQ(pythonRuns(), 0u);
}

TEST_F(PythonTranslationStepTest, ACancelledRunStaysACancellation) {
    Answer answer;
    const auto run = step_.runPythonScript("import time\ntime.sleep(30)", work_, "<untitled>", answer.callback());
    ASSERT_TRUE(run);
    EXPECT_FALSE(answer.done) << "Python works while the caller goes on";
    run->cancel();
    try {
        answer.await();
        ADD_FAILURE() << "not cancelled";
    } catch (const PythonRunnerError& error) {
        EXPECT_EQ(error.kind(), PythonRunnerError::Kind::cancelled);
    }
    EXPECT_TRUE(answer.onMainThread);
    EXPECT_FALSE(step_.pythonTranslationCache());
}

TEST_F(PythonTranslationStepTest, TheAnswerOfAStepThatIsGoneStillArrives) {
    Answer answer;
    {
        PythonTranslationStep gone{[] { return std::optional<fs::path>(modules()); }};
        gone.runPythonScript("print('BMCAD1 {}')", work_, "<untitled>", answer.callback());
    }
    EXPECT_EQ(answer.await(), "BMCAD1 {}\n");
    EXPECT_TRUE(answer.onMainThread);
}

TEST_F(PythonTranslationStepTest, TheKeyCoversScriptFolderAndModules) {
    const auto key = step_.pythonTranslationKey(countingScript, work_);
    EXPECT_EQ(step_.pythonTranslationKey(countingScript, work_), key);
    EXPECT_NE(step_.pythonTranslationKey(countingScript + " ", work_), key);
    EXPECT_NE(step_.pythonTranslationKey(countingScript, std::nullopt), key);
    EXPECT_NE(step_.pythonTranslationKey(countingScript, folder_), key);
    write("b.py", "value = 1 ");
    EXPECT_NE(step_.pythonTranslationKey(countingScript, work_), key) << "a module imported through another";
}

TEST_F(PythonTranslationStepTest, ARunStartedAheadServesTheSameScriptOnly) {
    // The run started ahead is the one whose output comes back. The id file
    // appears whole (renamed into place), never empty while being written.
    const std::string script =
        "import os\nopen('pid.part', 'w').write(str(os.getpid()))\nos.replace('pid.part', 'pid.txt')\n"
        "print('BMCAD1', os.getpid())\n";
    step_.adopt(step_.startAhead(script, work_, "/p/main.py"));
    ASSERT_TRUE(waitForFile("pid.txt"));
    std::string pid;
    std::getline(std::ifstream(work_ / "pid.txt"), pid);
    EXPECT_EQ(translate(script), "BMCAD1 " + pid + "\n");

    // Started on another text, folder or path, it is cancelled and the script runs anew.
    struct Case {
        const char* what;
        std::string aheadScript;
        fs::path aheadFolder;
        std::string aheadPath;
        std::string script;
        std::string expected;
    };
    const std::string failing = "raise ValueError('boom')\n";
    const std::string folderScript = "import os\nprint('BMCAD1', os.getcwd())\n";
    const Case cases[] = {
        {"text", "print('BMCAD1 ahead')", work_, "/p/main.py", "print('BMCAD1 now')", "BMCAD1 now\n"},
        {"folder", folderScript, folder_, "/p/main.py", folderScript, "BMCAD1 " + work_.string() + "\n"},
        {"path", failing, work_, "/p/other.py", failing, "File \"/p/main.py\", line 1"},
    };
    step_.setPythonTranslationCacheEnabled(false);
    for (const auto& c : cases) {
        step_.adopt(step_.startAhead(c.aheadScript, c.aheadFolder, c.aheadPath));
        std::string outcome;
        try {
            outcome = translate(c.script);
        } catch (const CADRuntimeError& error) {
            outcome = error.message();
        }
        EXPECT_NE(outcome.find(c.expected), std::string::npos) << c.what << ": " << outcome;
    }
}

TEST_F(PythonTranslationStepTest, ARunStartedAheadThatNobodyTakesIsCancelled) {
    const auto start = std::chrono::steady_clock::now();
    { auto ahead = step_.startAhead("import time\ntime.sleep(30)\n", work_, "/p/main.py"); }
    // Dropping it waits for its end, which removes the run's folder; a run
    // left to its end would take its 30 s.
    EXPECT_EQ(temporaryEntries(), std::vector<std::string>{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

TEST(PythonResources, ModulesBesideTheExecutableOrInstalled) {
    const auto root = fs::temp_directory_path() / ("brenmoor-resources-" + std::to_string(::getpid()));
    fs::create_directories(root / "bin");
    EXPECT_EQ(PythonResources::folderFor(root / "bin" / "brenmoorcad"), std::nullopt);
    fs::create_directories(root / "share" / "brenmoorcad" / "python");
    EXPECT_EQ(PythonResources::folderFor(root / "bin" / "brenmoorcad"), root / "share" / "brenmoorcad" / "python");
    fs::create_directories(root / "bin" / "python");
    EXPECT_EQ(PythonResources::folderFor(root / "bin" / "brenmoorcad"), root / "bin" / "python");
    fs::remove_all(root);
}

TEST_F(PythonTranslationStepTest, OnlyWhatTheDesignImportsRunsFromItsFolder) {
    // Each would leave a mark beside itself if it ever ran.
    const std::string mark = "open(__file__ + '.ran', 'w').close()\n";
    for (const char* name : {"opcode.py", "encodings.py", "sitecustomize.py", "usercustomize.py"}) write(name, mark);
    write("helper.py", "X = 1\n");
    fs::create_directories(work_ / "lib" / "std");
    write("lib/std/part.py", "SIZE = 2\n");
    LogCapture log;
    struct Case {
        const char* name;
        std::string script;
        std::string printed;
    } cases[] = {
        {"the program's import first", "from brenmoorcad import *\nprint('ok')\n", "ok\n"},
        {"another statement first", "import json\nprint('ok')\n", "ok\n"},
        {"its own modules",
         "from brenmoorcad import *\nimport helper\nfrom lib.std.part import SIZE\n"
         "print(helper.X + SIZE)\n",
         "3\n"},
        {"its own modules first", "import helper\nfrom lib.std.part import SIZE\nprint(helper.X + SIZE)\n", "3\n"},
        {"a standard module by name", "import opcode, os\nprint(os.path.dirname(opcode.__file__) == os.getcwd())\n",
         "False\n"},
        {"an import that wakes the site setup",
         "from brenmoorcad import *\ntry:\n    import no_such_module_here\nexcept ImportError:\n    pass\n"
         "print('ok')\n",
         "ok\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(translate(c.script), c.printed) << c.name;
    for (const auto& entry : fs::directory_iterator(work_)) {
        EXPECT_NE(entry.path().extension(), ".ran") << entry.path().filename() << " ran";
    }
    std::vector<std::string> warnings;
    for (const auto& entry : log.entries()) {
        if (entry.level == AppLogLevel::warning) warnings.push_back(entry.message);
    }
    ASSERT_EQ(warnings.size(), 1u) << "once for the same files";
    EXPECT_TRUE(warnings[0].starts_with("The design's folder holds encodings.py, opcode.py, named like standard "
                                        "Python modules"))
        << warnings[0];
}
