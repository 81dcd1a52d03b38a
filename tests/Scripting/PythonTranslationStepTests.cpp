/*
 * These tests run real Python scripts through PythonTranslationStep and check the text or failure
 * that comes back, how often Python ran, and which process served the run. A script goes in with a
 * working folder and a path; the answer comes later through the main queue, so a test has to serve
 * that queue before it can look at the result. The first fixture covers caching, errors,
 * cancelling and runs started ahead. The second adds a step that keeps a Python waiting and
 * compares it with a plain one. Both work in the fixture's temporary folder, whose files decide
 * what a script can import.
 */
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <memory>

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

// Compared with the whole captured message, so a change to the wording of this log line has to be
// made here too.
const std::string skipped = "[PROFILE] python subprocess skipped (unchanged script + imports)";

// The script counts its runs in the working directory; it imports a.py,
// which imports b.py.
const std::string countingScript = "from brenmoorcad import *\n"
                                   "import a\n"
                                   "with open('runs.txt', 'a') as f: f.write('x')\n"
                                   "print('BMCAD1 {}')\n";

// Sets up the import chain a to b, plus c, which nothing imports at first, so tests can change a
// module inside or outside the chain.
class PythonTranslationStepTest : public PythonRunTest {
protected:
    void SetUp() override {
        PythonRunTest::SetUp();
        write("a.py", "import b\n");
        write("b.py", "value = 1\n");
        write("c.py", "value = 1\n");
        // The level override belongs to AppLogSettings, not to this object, so TearDown takes it
        // back; otherwise it would carry over into later tests.
        AppLogSettings::setOverride(AppLogLevel::debug);
    }
    void TearDown() override {
        AppLogSettings::setOverride(std::nullopt);
        PythonRunTest::TearDown();
    }
    // Binary mode keeps the text byte for byte. The stream is a temporary that closes at the end
    // of the statement, so the file is complete before the next Python starts.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(work_ / name, std::ios::binary) << text;
    }
    // Each run of countingScript appends one x and no newline, so the length of the first line is
    // the number of runs: "xxx" means 3. Without the file the text stays empty and the count is 0.
    // Scripts that don't write runs.txt are not counted.
    std::size_t pythonRuns() const {
        std::ifstream file(work_ / "runs.txt");
        std::string text;
        std::getline(file, text);
        return text.size();
    }
    // The command text, or the translation's failure thrown.
    std::string translate(const std::string& script) { return translated(step_, script, "/p/main.py"); }
    // Starts the run and blocks until its answer is in. The step is a parameter so that tests can
    // pass one they configured themselves.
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
        // The callback holds a bare pointer to this Answer, so the object must stay where it is
        // and live until the callback has run.
        PythonTranslationStep::Completion callback() {
            return [this](std::string commandText, std::exception_ptr error) {
                done = true;
                text = std::move(commandText);
                failure = error;
                // Recorded inside the callback, since the thread can't be told afterwards.
                onMainThread = MainQueue::isMainThread();
            };
        }
        // Serves the main queue until the callback has run, then rethrows the failure with its
        // original type, so that tests can tell a CADRuntimeError from a PythonRunnerError.
        std::string await() {
            // An EXPECT, because ASSERT macros return without a value and can't be used in a
            // function that returns a string.
            EXPECT_TRUE(serveMainQueueUntil([this] { return done; }));
            if (failure) std::rethrow_exception(failure);
            return text;
        }
    };

    PythonTranslationStep step_{[] { return std::optional<fs::path>(modules()); }};
    LogCapture log_;
};

}  // namespace

// Checks cache hits by counting runs, since the printed text is the same whether Python ran or the
// cache answered.
TEST_F(PythonTranslationStepTest, PythonRunsOnlyWhenTheScriptOrAnImportedModuleChanged) {
    EXPECT_EQ(translate(countingScript), "BMCAD1 {}\n");
    EXPECT_EQ(translate(countingScript), "BMCAD1 {}\n");
    EXPECT_EQ(pythonRuns(), 1u);
    // Two translations give one line: the first ran Python, and the second logged that it was
    // skipped.
    EXPECT_EQ(log_.take(AppLogCategory::script), std::vector<std::string>{skipped});

    struct Step {
        const char* what;
        std::function<void()> change;
        // The total since the test began, not the runs of this step. It starts at 1: changing b
        // gives 2, c and nothing leave it at 2, importing c gives 3, and changing c gives 4 now
        // that it is imported.
        std::size_t runs;
    } steps[] = {
        {"a module imported through another", [&] { write("b.py", "value = 2\n"); }, 2},
        {"a module not imported", [&] { write("c.py", "value = 2\n"); }, 2},
        {"nothing", [] {}, 2},
        {"a module the script comes to import", [&] { write("a.py", "import b, c\n"); }, 3},
        {"the imported module's contents again", [&] { write("c.py", "value = 3\n"); }, 4},
    };
    // The order matters, because each step builds on the files the earlier ones left. The same
    // edit to c.py counts only after a.py has come to import it.
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(translate(countingScript), "BMCAD1 {}\n") << step.what;
        EXPECT_EQ(pythonRuns(), step.runs) << step.what;
    }
    // Nothing on disk changed since the last translation, so the fifth run can only come from the
    // emptied cache.
    step_.clearCache();
    translate(countingScript);
    EXPECT_EQ(pythonRuns(), 5u) << "after the cache was cleared";
}

// With the cache off, the second identical call runs Python again, no entry is stored and no skip
// is logged.
TEST_F(PythonTranslationStepTest, WithTheCacheOffPythonRunsEveryTime) {
    step_.setPythonTranslationCacheEnabled(false);
    translate(countingScript);
    translate(countingScript);
    EXPECT_EQ(pythonRuns(), 2u);
    EXPECT_FALSE(step_.pythonTranslationCache());
    EXPECT_TRUE(log_.take(AppLogCategory::script).empty());
}

// An error in one script must not cost the user the stored result of another.
TEST_F(PythonTranslationStepTest, AFailedRunReportsPythonsErrorAndKeepsTheEntry) {
    translate(countingScript);
    const auto kept = step_.pythonTranslationCache();
    ASSERT_TRUE(kept);
    try {
        // The raise stands on the script's third line, which is the line number the traceback has
        // to give.
        translate("x = 1\ny = 2\nraise ValueError('boom')\n");
        ADD_FAILURE() << "the script raised";
    } catch (const CADRuntimeError& error) {
        EXPECT_EQ(error.kind(), CADRuntimeError::Kind::execution);
        // Standard error exactly as Python wrote it, naming the user's file.
        EXPECT_TRUE(error.message().starts_with("Traceback (most recent call last):\n")) << error.message();
        EXPECT_NE(error.message().find("File \"/p/main.py\", line 3"), std::string::npos) << error.message();
        EXPECT_TRUE(error.message().ends_with("ValueError: boom\n")) << error.message();
        // The traceback must show the path the caller passed, with no file name carrying this
        // prefix in its place.
        EXPECT_EQ(error.message().find("zurizirevez_script_"), std::string::npos);
    }
    ASSERT_TRUE(step_.pythonTranslationCache());
    EXPECT_EQ(step_.pythonTranslationCache()->key, kept->key);
    translate(countingScript);
    // The failing script never writes runs.txt, so the count is still the 1 of the first
    // translation; a 2 would mean the stored entry was lost.
    EXPECT_EQ(pythonRuns(), 1u) << "the earlier entry still serves";
}

// Both failures come from the setup, before a script can start, and each has its own message for
// the user.
TEST_F(PythonTranslationStepTest, FailuresBeforePythonRuns) {
    struct Case {
        const char* what;
        PythonTranslationStep step;
        const char* description;
    };
    Case cases[] = {
        {"no resources", PythonTranslationStep([] { return std::optional<fs::path>(); }),
         "Execution error: Cannot locate app bundle resources for Python module."},
        {"no interpreter", PythonTranslationStep([] { return std::optional<fs::path>(modules()); }),
         "Execution error: Python 3 not found. Install Python 3 to use Python scripting."},
    };
    // Neither candidate can pass for Python 3: the first path does not exist, and /bin/false does
    // nothing but exit with failure.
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

// Cancelling must reach the caller as PythonRunnerError, not be turned into the CADRuntimeError
// that a failing script gives.
TEST_F(PythonTranslationStepTest, ACancelledRunStaysACancellation) {
    Answer answer;
    const auto run = step_.runPythonScript("import time\ntime.sleep(30)", work_, "<untitled>", answer.callback());
    ASSERT_TRUE(run);
    // The callback is delivered through the main queue, which nobody has served yet, so the answer
    // can't be in at this point.
    EXPECT_FALSE(answer.done) << "Python works while the caller goes on";
    run->cancel();
    try {
        answer.await();
        ADD_FAILURE() << "not cancelled";
    } catch (const PythonRunnerError& error) {
        EXPECT_EQ(error.kind(), PythonRunnerError::Kind::cancelled);
    }
    EXPECT_TRUE(answer.onMainThread);
    // A cancelled run has no complete output, so it must leave no entry that a later call could be
    // served from.
    EXPECT_FALSE(step_.pythonTranslationCache());
}

TEST_F(PythonTranslationStepTest, TheAnswerOfAStepThatIsGoneStillArrives) {
    // Declared outside the block so that it outlives the step; the callback writes into it after
    // the step is destroyed.
    Answer answer;
    {
        PythonTranslationStep gone{[] { return std::optional<fs::path>(modules()); }};
        gone.runPythonScript("print('BMCAD1 {}')", work_, "<untitled>", answer.callback());
    }
    EXPECT_EQ(answer.await(), "BMCAD1 {}\n");
    EXPECT_TRUE(answer.onMainThread);
}

// Changes one input of the key at a time and expects a different key each time, while equal inputs
// give equal keys.
TEST_F(PythonTranslationStepTest, TheKeyCoversScriptFolderAndModules) {
    const auto key = step_.pythonTranslationKey(countingScript, work_);
    EXPECT_EQ(step_.pythonTranslationKey(countingScript, work_), key);
    // One trailing space is enough: the script's text counts exactly, even where Python would
    // behave the same.
    EXPECT_NE(step_.pythonTranslationKey(countingScript + " ", work_), key);
    EXPECT_NE(step_.pythonTranslationKey(countingScript, std::nullopt), key);
    EXPECT_NE(step_.pythonTranslationKey(countingScript, folder_), key);
    // The newline becomes a space, so the file keeps its 10 bytes; a key built from file sizes
    // would miss this change.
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
    // Makes sure the run started ahead is really under way before the same script is asked for.
    ASSERT_TRUE(waitForFile("pid.txt"));
    std::string pid;
    std::getline(std::ifstream(work_ / "pid.txt"), pid);
    // The process id proves which run answered: a second Python would print an id other than the
    // one in pid.txt.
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
    // A traceback names the script's path, so a failing script shows whether the run for the old
    // path or for the new one answered.
    const std::string failing = "raise ValueError('boom')\n";
    const std::string folderScript = "import os\nprint('BMCAD1', os.getcwd())\n";
    const Case cases[] = {
        {"text", "print('BMCAD1 ahead')", work_, "/p/main.py", "print('BMCAD1 now')", "BMCAD1 now\n"},
        {"folder", folderScript, folder_, "/p/main.py", folderScript, "BMCAD1 " + work_.string() + "\n"},
        {"path", failing, work_, "/p/other.py", failing, "File \"/p/main.py\", line 1"},
    };
    // Without the cache each case has to be answered by a run, either the adopted one or a new
    // one.
    step_.setPythonTranslationCacheEnabled(false);
    for (const auto& c : cases) {
        // Script, folder and path each differ in just one case, so a mismatch in any one of them
        // must be enough to reject the adopted run.
        step_.adopt(step_.startAhead(c.aheadScript, c.aheadFolder, c.aheadPath));
        std::string outcome;
        try {
            outcome = translate(c.script);
        } catch (const CADRuntimeError& error) {
            outcome = error.message();
        }
        // Searches for a part, because in the path case the outcome is a whole traceback and only
        // its file line matters.
        EXPECT_NE(outcome.find(c.expected), std::string::npos) << c.what << ": " << outcome;
    }
}

TEST_F(PythonTranslationStepTest, ARunStartedAheadThatNobodyTakesIsCancelled) {
    const auto start = std::chrono::steady_clock::now();
    { auto ahead = step_.startAhead("import time\ntime.sleep(30)\n", work_, "/p/main.py"); }
    // Dropping it waits for its end, which removes the run's folder; a run
    // left to its end would take its 30 s.
    EXPECT_EQ(temporaryEntries(), std::vector<std::string>{});
    // Half of the script's 30 s sleep: generous for a slow machine, yet out of reach for a run
    // that was left to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// Goes from no folder to the installed one to the one beside the executable. The executable itself
// is never created, so the lookup must work from its path alone.
TEST(PythonResources, ModulesBesideTheExecutableOrInstalled) {
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto root = fs::temp_directory_path() / ("brenmoor-resources-" + std::to_string(::getpid()));
    fs::create_directories(root / "bin");
    EXPECT_EQ(PythonResources::folderFor(root / "bin" / "brenmoorcad"), std::nullopt);
    fs::create_directories(root / "share" / "brenmoorcad" / "python");
    EXPECT_EQ(PythonResources::folderFor(root / "bin" / "brenmoorcad"), root / "share" / "brenmoorcad" / "python");
    // The installed folder still exists here, so this also shows that the one beside the
    // executable is preferred.
    fs::create_directories(root / "bin" / "python");
    EXPECT_EQ(PythonResources::folderFor(root / "bin" / "brenmoorcad"), root / "bin" / "python");
    fs::remove_all(root);
}

// The design's folder holds files named like modules that Python loads by itself. They must not
// run, while the design's own modules must still import.
TEST_F(PythonTranslationStepTest, OnlyWhatTheDesignImportsRunsFromItsFolder) {
    // Each would leave a mark beside itself if it ever ran.
    const std::string mark = "open(__file__ + '.ran', 'w').close()\n";
    // Python imports encodings while starting, and its site setup tries sitecustomize and
    // usercustomize, so these names would be picked up without the script asking for them.
    for (const char* name : {"opcode.py", "encodings.py", "sitecustomize.py", "usercustomize.py"}) write(name, mark);
    write("helper.py", "X = 1\n");
    // No __init__.py is written, so lib and lib.std have to work as namespace packages.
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
    // A module that ran leaves a file such as opcode.py.ran, whose extension is .ran.
    for (const auto& entry : fs::directory_iterator(work_)) {
        EXPECT_NE(entry.path().extension(), ".ran") << entry.path().filename() << " ran";
    }
    std::vector<std::string> warnings;
    for (const auto& entry : log.entries()) {
        if (entry.level == AppLogLevel::warning) warnings.push_back(entry.message);
    }
    // Six scripts ran through the same step with the same files, yet the user should be warned
    // once, not on each run.
    ASSERT_EQ(warnings.size(), 1u) << "once for the same files";
    // The names come in alphabetical order, although opcode.py was written first. The two
    // customize files and helper.py are not part of the list.
    EXPECT_TRUE(warnings[0].starts_with("The design's folder holds encodings.py, opcode.py, named like standard "
                                        "Python modules"))
        << warnings[0];
}

namespace {

// A step that keeps a Python ready for each next run, as the window's does,
// beside the plain one.
class WarmPythonTest : public PythonTranslationStepTest {
protected:
    void SetUp() override {
        PythonTranslationStepTest::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to stop by
        // itself.
        if (IsSkipped()) return;
        // Both steps run without a cache, so each call really runs Python and the comparisons are
        // between processes, not stored text.
        step_.setPythonTranslationCacheEnabled(false);
        warm_ = std::make_unique<PythonTranslationStep>([] { return std::optional<fs::path>(modules()); });
        warm_->setPythonTranslationCacheEnabled(false);
        warm_->setKeepsInterpreterWarm(true, work_);
    }
    void TearDown() override {
        // The Python kept ready goes with its step, before the folder check.
        warm_.reset();
        PythonTranslationStepTest::TearDown();
    }

    struct Outcome {
        std::string text;  // what Python printed, or the failure's message
        bool servedWarm = false;
        // Held so that a test can ask about the process after the run has ended.
        std::shared_ptr<PythonRun> run;
    };
    // Turns a failure into its text, so that warm and cold runs can be compared as plain strings
    // whether they succeed or fail. Other exception types pass through.
    static std::string outcomeOf(Answer& answer) {
        try {
            return answer.await();
        } catch (const CADRuntimeError& error) {
            return error.message();
        } catch (const PythonRunnerError& error) {
            return error.description();
        }
    }
    Outcome runWarm(const std::string& script, const std::optional<fs::path>& folder = std::nullopt) {
        // Read before the run starts, because the step may have replaced the waiting Python by the
        // time the call returns.
        const auto waiting = warm_->warmInterpreter();
        Answer answer;
        auto run = warm_->runPythonScript(script, folder.value_or(work_), "/p/main.py", answer.callback());
        // The run counts as warm only if it is the very object that was waiting. The null check
        // matters when nothing waited: two null pointers would compare equal.
        const bool servedWarm = run && run == waiting;
        return {outcomeOf(answer), servedWarm, std::move(run)};
    }
    std::string runCold(const std::string& script, const std::optional<fs::path>& folder = std::nullopt) {
        Answer answer;
        step_.runPythonScript(script, folder.value_or(work_), "/p/main.py", answer.callback());
        return outcomeOf(answer);
    }
    // Signal 0 sends nothing and only checks that the process exists. ESRCH means there is none;
    // EPERM would mean it exists but belongs to someone else. A process that ended but was not yet
    // reaped still counts as there.
    static bool isGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

    std::unique_ptr<PythonTranslationStep> warm_;
};

}  // namespace

// The cold run supplies the expected text, so the cases need no written results. They cover where
// a reused setup could show: visible names, traceback lines, exit codes and what happens at the
// end of a script.
TEST_F(WarmPythonTest, AWarmRunPrintsAndFailsExactlyAsAColdRun) {
    struct Case {
        std::string what;
        std::string script;
    };
    std::vector<Case> cases{
        {"the names a script sees",
         "from brenmoorcad import *\nimport sys\nprint(sorted(globals()), sys.argv == [__file__], __name__)\n"},
        {"the names a script sees without the import first",
         "import sys\nprint(sorted(globals()), sys.argv == [__file__], __name__, __loader__.name)\n"},
        {"a traceback",
         "from brenmoorcad import *\ncad = ZurizireVEZ()\n\ndef f():\n    raise ValueError('boom')\nf()\n"},
        {"a traceback without the import first", "x = 1\nraise KeyError(x)\n"},
        {"an exit code", "import sys\nprint('BMCAD1 {}')\nsys.exit(3)\n"},
        {"a usage error of the module", "from brenmoorcad import *\ncad = ZurizireVEZ()\ncad.point2d('a', 2)\n"},
        {"the end of a script: its threads, its exit functions, its objects' finalizers",
         "import atexit, threading\n"
         "class Noted:\n    def __del__(self):\n        print('BMCAD1 finalized')\n"
         "kept = Noted()\n"
         "atexit.register(print, 'BMCAD1 at exit')\n"
         "threading.Thread(target=print, args=('BMCAD1 thread',)).start()\n"},
    };
    const fs::path examples = fs::path(BRENMOOR_SOURCE_DIR) / "examples";
    // Examples are picked up from the folder, so a new .py file there is compared without a change
    // here.
    for (const auto& entry : fs::directory_iterator(examples)) {
        if (entry.path().extension() == ".py")
            cases.push_back({entry.path().filename().string(), fileText(entry.path())});
    }
    for (const auto& c : cases) {
        const auto cold = runCold(c.script);
        const auto warm = runWarm(c.script);
        EXPECT_TRUE(warm.servedWarm) << c.what;
        EXPECT_EQ(warm.text, cold) << c.what;
        // Two empty strings would be equal and prove nothing.
        EXPECT_FALSE(cold.empty()) << c.what;
    }
}

// A waiting Python must not load local modules early, or it would answer with what they held when
// it started.
TEST_F(WarmPythonTest, ARunSeesItsLocalModulesAsTheyAreWhenItRuns) {
    const std::string script = "import a, b\nprint('BMCAD1', b.value)\n";
    EXPECT_EQ(runWarm(script).text, "BMCAD1 1\n");
    // The next Python is already waiting when the module changes.
    ASSERT_TRUE(warm_->warmInterpreter());
    // The new text is as long as the old and written soon after it. Python normally checks
    // compiled modules by size and whole-second time, so a stale copy could pass for current here.
    write("b.py", "value = 2\n");
    const auto changed = runWarm(script);
    EXPECT_TRUE(changed.servedWarm);
    EXPECT_EQ(changed.text, "BMCAD1 2\n");
}

// Each pair changes something in one run and looks for it in the next. Both must be served warm,
// or the check would only show that a new cold process starts clean.
TEST_F(WarmPythonTest, NothingARunChangesReachesTheNextRun) {
    struct Case {
        const char* what;
        std::string change;
        std::string check;
    } cases[] = {
        {"the package's state", "import brenmoorcad\nbrenmoorcad.leaked = 1\n",
         "import brenmoorcad\nprint(hasattr(brenmoorcad, 'leaked'))\n"},
        {"the builtins", "import builtins\nbuiltins.leaked = 1\n",
         "import builtins\nprint(hasattr(builtins, 'leaked'))\n"},
        {"the search path", "import sys\nsys.path.insert(0, '/leaked')\n",
         "import sys\nprint('/leaked' in sys.path)\n"},
        {"a local module's state", "import b\nb.value = 5\n", "import b\nprint(b.value == 5)\n"},
        {"the main namespace", "leaked = 1\n", "print('leaked' in globals())\n"},
    };
    for (const auto& c : cases) {
        const auto changed = runWarm(c.change);
        EXPECT_TRUE(changed.servedWarm) << c.what;
        const auto checked = runWarm(c.check);
        EXPECT_TRUE(checked.servedWarm) << c.what;
        // Each check prints True if the change leaked through, so False is the good answer in all
        // the cases.
        EXPECT_EQ(checked.text, "False\n") << c.what;
    }
    // Names are given once per run: the same script names its objects alike each time.
    const auto script = fileText(fs::path(BRENMOOR_SOURCE_DIR) / "examples" / "plate_with_holes.py");
    const auto first = runWarm(script).text;
    EXPECT_EQ(runWarm(script).text, first);
}

// The waiting Python was prepared for work_, so a run in folder_ has to start its own, and the
// step then prepares the next for folder_.
TEST_F(WarmPythonTest, APythonKeptReadyServesRunsLikeItsOwnOnly) {
    const std::string script = "import os\nprint('BMCAD1', os.getcwd())\n";
    const auto elsewhere = runWarm(script, folder_);
    EXPECT_FALSE(elsewhere.servedWarm) << "made ready for another folder";
    EXPECT_EQ(elsewhere.text, "BMCAD1 " + folder_.string() + "\n");
    // The run made a Python ready for its own folder.
    const auto again = runWarm(script, folder_);
    EXPECT_TRUE(again.servedWarm);
    EXPECT_EQ(again.text, elsewhere.text);
}

TEST_F(WarmPythonTest, StopAndCloseLeaveNoProcessAndNoFolder) {
    const auto first = warm_->warmInterpreter();
    ASSERT_TRUE(first);
    Answer answer;
    const auto run = warm_->runPythonScript("import time\ntime.sleep(30)\n", work_, "/p/main.py", answer.callback());
    // The waiting process takes the script itself, so first can be used below to check on the
    // process that was cancelled.
    ASSERT_EQ(run, first);
    run->cancel();
    EXPECT_EQ(outcomeOf(answer), PythonRunnerError::cancelled().description());
    EXPECT_TRUE(isGone(first->processGroup()));

    const auto next = warm_->warmInterpreter();
    ASSERT_TRUE(next) << "a fresh one is ready after the stop";
    EXPECT_TRUE(next->isWaiting());
    EXPECT_FALSE(PythonRun::anyRunning()) << "a signal's quit does not wait for it";
    // Taken while the process is still waiting, to look it up after the step is gone. The pointer
    // in next keeps the run object usable past the reset.
    const pid_t waiting = next->processGroup();
    warm_.reset();
    EXPECT_TRUE(next->isFinished());
    EXPECT_TRUE(isGone(waiting));
    EXPECT_EQ(temporaryEntries(), std::vector<std::string>{});
}

// Holds add up: the replacement starts only when the last one is released, not at the first
// release.
TEST_F(WarmPythonTest, WhileHeldTheNextPythonWaitsForTheHoldsToGo) {
    auto outer = warm_->holdWarmStart();
    auto inner = warm_->holdWarmStart();
    // A hold does not keep back the Python already waiting; it only puts off starting its
    // successor.
    const auto served = runWarm("print('BMCAD1 {}')\n");
    EXPECT_TRUE(served.servedWarm);
    EXPECT_EQ(served.text, "BMCAD1 {}\n");
    EXPECT_FALSE(warm_->warmInterpreter()) << "none started while the run goes on";
    inner.reset();
    // Gives work already queued a turn without waiting. The condition is never true, so the result
    // is of no interest.
    serveMainQueueUntil([] { return false; }, std::chrono::milliseconds(0));
    EXPECT_FALSE(warm_->warmInterpreter()) << "one hold is left";
    outer.reset();
    // The start follows the last release through the main queue, so the queue has to be served
    // before the new Python shows up.
    ASSERT_TRUE(serveMainQueueUntil([this] { return warm_->warmInterpreter() != nullptr; }));
    // Started for the runs the held one was asked for.
    const auto next = runWarm("print('BMCAD1 {}')\n");
    EXPECT_TRUE(next.servedWarm);
}

// Turning the option off must end the process already waiting as well as stop new ones, while
// scripts still run cold.
TEST_F(WarmPythonTest, TurnedOffNothingWaits) {
    const auto waiting = warm_->warmInterpreter();
    ASSERT_TRUE(waiting);
    warm_->setKeepsInterpreterWarm(false, work_);
    EXPECT_FALSE(warm_->warmInterpreter());
    // The step no longer offers this run, but the pointer kept above still lets the test wait for
    // its end.
    EXPECT_TRUE(waiting->waitFor(std::chrono::seconds(20)));
    const auto cold = runWarm("print('BMCAD1 {}')\n");
    EXPECT_FALSE(cold.servedWarm);
    EXPECT_EQ(cold.text, "BMCAD1 {}\n");
    EXPECT_FALSE(warm_->warmInterpreter()) << "none made ready after the run";
}

TEST_F(WarmPythonTest, ACrashedRunsPythonIsReplaced) {
    // The script kills its own process, which has no chance to report an error, so the message
    // must come from how the process ended.
    const auto crashed = runWarm("import os, signal\nos.kill(os.getpid(), signal.SIGSEGV)\n");
    EXPECT_TRUE(crashed.servedWarm);
    EXPECT_EQ(crashed.text, "Python was killed by signal 11 (SIGSEGV).");
    EXPECT_TRUE(isGone(crashed.run->processGroup()));
    const auto next = runWarm("print('BMCAD1 {}')\n");
    EXPECT_TRUE(next.servedWarm);
    // The crashed run is still held in its Outcome, so its address can't have been reused and
    // different pointers do mean different runs.
    EXPECT_NE(next.run, crashed.run);
    EXPECT_EQ(next.text, "BMCAD1 {}\n");
}
