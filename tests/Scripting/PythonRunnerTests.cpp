/*
 * Runs real Python scripts through PythonRunner and checks how a run ends, what it leaves behind
 * and what the interpreter sees. Tests start a run from a request, then mostly read it through a
 * helper that turns a thrown PythonRunnerError into plain values, so success and failure compare
 * alike. Scripts and tests keep in step through files in the working directory, such as "ready"
 * and "go", which must be removed before a loop reuses them. Lower time bounds come from the
 * limits and the grace, while upper bounds are loose so that a busy machine does not fail them.
 * The fixture's teardown adds a check that the temporary folder is empty.
 */
#include <signal.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <utility>

#include "Commands/PythonRun.hpp"
#include "Commands/PythonRunnerError.hpp"
#include "LogCapture.hpp"
#include "Platform/SubprocessError.hpp"
#include "ProcessTable.hpp"
#include "PythonRunFixture.hpp"
#include "RunTreeScripts.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// What a run ended with: its output, or its error's description and status.
struct Outcome {
    // Empty when the run failed. A present but empty string is a success that printed nothing, or
    // output that was not UTF-8.
    std::optional<std::string> output{};
    std::string error{};
    // For a script killed by a signal this is the signal's number: signal 9 gives 9.
    int exitCode = 0;
    std::string standardError{};
};

// Handles PythonRunnerError alone; another exception type passes through and fails the calling
// test.
Outcome outcomeOf(PythonRun& run) {
    try {
        // Fills in the output alone. The other fields keep their defaults, so a success has an
        // empty error and exit code 0.
        return {run.takeResult()};
    } catch (const PythonRunnerError& error) {
        return {std::nullopt, error.description(), error.exitCode(), error.standardError()};
    }
}

// Uses the steady clock, so a change of the system time cannot distort the bounds checked with it.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A script that cannot be stopped by signal 15 and says so once it is ready.
const std::string ignoresTermination = "import signal, time\n"
                                       "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                                       "open('ready', 'w').close()\n";

// The names of this process's threads.
std::multiset<std::string> threadNames() {
    // A multiset, since several threads may carry the same name.
    std::multiset<std::string> names;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream file(task.path() / "comm");
        std::string name;
        // A thread may end between the listing and this read; the read then fails and the thread
        // is left out.
        if (std::getline(file, name)) names.insert(name);
    }
    return names;
}

class PythonRunnerTest : public PythonRunTest {};

}  // namespace

TEST_F(PythonRunnerTest, OutcomesOfAScript) {
    // No output means a failure is expected. Signals 2 and 15 count as a cancellation by default,
    // with exit code 0 here, while signal 9 is an error with exit code 9. The SIGINT script first
    // restores the default action, because Python would otherwise turn the signal into a
    // KeyboardInterrupt.
    struct Case {
        const char* script;
        std::optional<std::string> output;
        std::string error{};
        int exitCode = 0;
    } cases[] = {
        {"print('hi')", "hi\n"},
        {"import sys\nsys.stderr.write('dropped')\nprint('kept')", "kept\n"},
        {"import sys\nsys.stderr.write('boom\\n')\nsys.exit(1)", std::nullopt, "Python error (exit 1): boom", 1},
        {"import sys\nsys.exit(3)", std::nullopt, "Python error (exit 3): ", 3},
        {"import os\nos.kill(os.getpid(), 9)", std::nullopt, "Python error (exit 9): ", 9},
        {"import os, signal\nsignal.signal(signal.SIGINT, signal.SIG_DFL)\nos.kill(os.getpid(), signal.SIGINT)",
         std::nullopt, "Python script execution was cancelled."},
        {"import os\nos.kill(os.getpid(), 15)", std::nullopt, "Python script execution was cancelled."},
        {"import sys\nsys.stdout.buffer.write(b'ok \\xff')", ""},           // not UTF-8: the empty text
        {"import sys\nsys.stdout.write(sys.stdin.read() + 'end')", "end"},  // standard input is empty
    };
    std::vector<std::shared_ptr<PythonRun>> runs;  // all at once: independent runs
    for (const auto& c : cases) runs.push_back(PythonRunner::start(request(c.script)));
    // The runs were pushed in the order of the cases, so one index pairs a run with its
    // expectation.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& c = cases[i];
        const auto outcome = outcomeOf(*runs[i]);
        EXPECT_EQ(outcome.output, c.output) << c.script;
        EXPECT_EQ(outcome.error, c.error) << c.script;
        EXPECT_EQ(outcome.exitCode, c.exitCode) << c.script;
    }
}

TEST_F(PythonRunnerTest, ASignalNobodySentFailsWhenOwnSignalsDoNotCancel) {
    struct Case {
        const char* script;
        std::string error;
        int exitCode;
    } cases[] = {
        {"import os, signal\nsignal.signal(signal.SIGINT, signal.SIG_DFL)\nos.kill(os.getpid(), signal.SIGINT)",
         "Python error (exit 2): ", 2},
        {"import os, sys\nsys.stderr.write('why')\nsys.stderr.flush()\nos.kill(os.getpid(), 15)",
         "Python error (exit 15): why", 15},
    };
    for (const auto& c : cases) {
        auto failing = request(c.script);
        // With this off, the same two signals that read as a cancellation in the test above become
        // ordinary failures carrying the signal's number.
        failing.ownSignalsCancel = false;
        const auto run = PythonRunner::start(failing);
        try {
            run->result();
            // Reached only if result() returned instead of throwing.
            ADD_FAILURE() << c.script;
        } catch (const PythonRunnerError& error) {
            EXPECT_EQ(error.description(), c.error) << c.script;
            EXPECT_EQ(error.exitCode(), c.exitCode) << c.script;
            // Tells death by a signal from a plain exit with the same number: signal 2 and
            // sys.exit(2) would both give exit code 2.
            EXPECT_TRUE(error.signaled()) << c.script;
        }
    }
    // A stop of ours still cancels.
    auto stopped = request("import time\ntime.sleep(30)");
    // The flag concerns signals the runner did not send. A run stopped through cancel() must still
    // report the cancellation, though the same setting is off.
    stopped.ownSignalsCancel = false;
    const auto run = PythonRunner::start(stopped);
    run->cancel();
    EXPECT_EQ(outcomeOf(*run).error, "Python script execution was cancelled.");
}

TEST_F(PythonRunnerTest, EachStreamMayHoldExactly64MiB) {
    // 64 KiB pieces: the script never holds the whole output in memory.
    const auto writing = [](const char* stream, const char* extra) {
        // 1024 pieces of 65536 bytes make 67108864 bytes, exactly 64 MiB. `extra` is appended
        // once, so "x" goes one byte over the limit and "" stays on it.
        return std::string("import sys\npiece = b'x' * 65536\nwrite = sys.") + stream +
               ".buffer.write\nfor _ in range(1024): write(piece)\nwrite(b'" + extra + "')\n";
    };
    // The three runs at once, since each moves 64 MiB.
    const auto exact = PythonRunner::start(request(writing("stdout", "")));
    const auto overOutput = PythonRunner::start(request(writing("stdout", "x")));
    // The same single byte too many, this time on standard error, which has the limit as well.
    const auto overErrors = PythonRunner::start(request(writing("stderr", "x")));
    const auto exactOutcome = outcomeOf(*exact);
    // An assertion and not an expectation, because the next line dereferences the output.
    ASSERT_TRUE(exactOutcome.output) << exactOutcome.error;
    EXPECT_EQ(exactOutcome.output->size(), PythonRunner::outputLimitBytes);
    const std::string exceeded = "Python script produced more than 64 MB of output and was aborted.";
    EXPECT_EQ(outcomeOf(*overOutput).error, exceeded);
    EXPECT_EQ(outcomeOf(*overErrors).error, exceeded);
}

TEST_F(PythonRunnerTest, TimeLimitsTerminateThenKill) {
    // Both runs at once, to keep the suite short: a script that ends on
    // signal 15, and one that ignores it and is killed 2.0 s later (2.5 and
    // 3.0 s in all). A limit that never acted would leave them their 60 s of
    // sleep, so each must end within half of that.
    auto sleeping = request("import time\ntime.sleep(60)");
    // Not a whole number, so the message expected below also shows that the seconds are cut off:
    // 2.5 reads as 2.
    sleeping.timeoutSeconds = 2.5;
    auto stubborn = request(ignoresTermination + "time.sleep(60)");
    stubborn.timeoutSeconds = 1;
    const auto start = std::chrono::steady_clock::now();
    const std::shared_ptr<PythonRun> runs[] = {PythonRunner::start(sleeping), PythonRunner::start(stubborn)};
    constexpr double bound = 30.0;
    // Zero stands for "not ended yet"; the loop stores the first moment at which a run is seen
    // finished.
    double ended[] = {0, 0};
    // Polls both runs rather than waiting for one after the other, so that each end time is
    // measured independently of the other run.
    while ((ended[0] == 0 || ended[1] == 0) && secondsSince(start) < bound) {
        for (int i = 0; i < 2; ++i) {
            if (ended[i] == 0 && runs[i]->isFinished()) ended[i] = secondsSince(start);
        }
        std::this_thread::sleep_for(5ms);
    }
    // Checked before the outcomes are fetched, since fetching waits for a run and would hide one
    // that ignored its limit.
    ASSERT_GT(ended[0], 0) << "the run that ends on signal 15 was still running after " << bound << " s";
    ASSERT_GT(ended[1], 0) << "the run that ignores signal 15 was still running after " << bound << " s";
    EXPECT_EQ(outcomeOf(*runs[0]).error, "Python script execution timed out after 2 seconds.");
    EXPECT_GE(ended[0], 2.5);
    EXPECT_EQ(outcomeOf(*runs[1]).error, "Python script execution timed out after 1 seconds.");
    // On a very busy machine Python may not have started ignoring signal 15
    // within the limit; it then ends on it, and never says it is ready.
    if (fs::exists(work_ / "ready")) {
        // One second of limit plus the 2.0 s grace: ending before 3.0 s would mean the kill came
        // early.
        EXPECT_GE(ended[1], 1 + 2.0) << "killed 2.0 s after the termination";
    }
    // Looks at the whole process group, so a child left behind by the interpreter would be noticed
    // too.
    for (const auto& run : runs) EXPECT_TRUE(ProcessTable::groupEnds(run->processGroup(), 30s));
}

TEST_F(PythonRunnerTest, CancellingSendsOnlyTheTermination) {
    // The script ignores signal 15 and goes on to its end once the test lets
    // it (right after the cancel, so that its end never races the grace), and
    // leaves its mark there; a kill would leave none.
    const auto run = PythonRunner::start(request(ignoresTermination + "import os\n"
                                                                      "while not os.path.exists('go'):\n"
                                                                      "    time.sleep(0.01)\n"
                                                                      "open('finished', 'w').close()\nprint('done')"));
    // Without this wait the signal could arrive before the script ignores it, and the script would
    // end at once.
    ASSERT_TRUE(waitForFile("ready"));
    run->cancel();
    std::ofstream(work_ / "go").close();
    // The script ran to its end and printed "done", yet the run reports the cancellation: a stop
    // that was asked for outweighs a normal exit.
    EXPECT_EQ(outcomeOf(*run).error, "Python script execution was cancelled.");
    EXPECT_TRUE(fs::exists(work_ / "finished")) << "the script was killed before its end";
    run->cancel();  // after the end: nothing happens
}

TEST_F(PythonRunnerTest, CancellingTerminatesThenKillsAfterTheGrace) {
    // The script ignores signal 15: signal 9 ends it once the grace is over.
    const auto run = PythonRunner::start(request(ignoresTermination + "time.sleep(60)\nprint('done')"));
    ASSERT_TRUE(waitForFile("ready"));
    // Read before the cancel, so the measured time cannot come out shorter than the grace itself.
    const auto cancelled = std::chrono::steady_clock::now();
    run->cancel();
    EXPECT_EQ(outcomeOf(*run).error, "Python script execution was cancelled.");
    EXPECT_GE(secondsSince(cancelled), 2.0) << "killed only after the grace";
    // Half the script's 60 s: a run left to its end takes all of them.
    EXPECT_LT(secondsSince(cancelled), 30.0) << "killed, not run to its end";
    run->cancel();  // after the end: nothing happens
}

// Every way a run is ended takes down its whole tree, whatever its members
// do to escape: once the run has finished, none of them is left (not even
// as a zombie nobody reaped), and neither is its folder.
TEST_F(PythonRunnerTest, EndingARunLeavesNoProcessOfItsTree) {
    // Pairs a way of ending runs with whether its outcome is compared. The first acts on the given
    // run; the other two take no run and reach it as one of those in progress.
    struct End {
        const char* name;
        std::function<void(PythonRun&)> end;
        bool reportsCancelled;  // killing all is the way out of a process that does not wait
    } const ends[] = {
        {"cancel", [](PythonRun& run) { run.cancel(); }, true},
        {"end all", [](PythonRun&) { PythonRunner::endAllRuns(); }, true},
        {"kill all", [](PythonRun&) { PythonRunner::killAllRuns(); }, false},
    };
    for (const auto& [endName, end, reportsCancelled] : ends) {
        for (const auto& script : RunTreeScripts::all()) {
            SCOPED_TRACE(std::string(endName) + ", " + script.name);
            // Both files survive from the previous script. A stale "ready" would end the wait at
            // once, and a stale "pids" would name processes already gone.
            fs::remove(work_ / "ready");
            fs::remove(work_ / "pids");
            const auto run = PythonRunner::start(request(script.text));
            ASSERT_TRUE(waitForFile("ready"));
            // Read while the tree is still alive, so the ids are known before the end is asked
            // for.
            const auto members = RunTreeScripts::readIds(work_ / "pids");
            // An empty list would make the check for remaining processes pass without looking at
            // anything.
            EXPECT_GE(members.size(), 1u);
            end(*run);
            EXPECT_TRUE(run->waitFor(RunTreeScripts::endBound));
            if (reportsCancelled) {
                EXPECT_EQ(outcomeOf(*run).error, "Python script execution was cancelled.");
            }
            // No waiting time is allowed: the members must be gone by the moment the run counts as
            // finished, not soon after.
            EXPECT_EQ(RunTreeScripts::remaining(members, 0ms), std::vector<pid_t>{});
            // Checked for each run here, so a leftover is reported with the script and the way of
            // ending that caused it, which teardown could not tell.
            EXPECT_EQ(temporaryEntries(), std::vector<std::string>{});
        }
    }
}

// A run that ends by itself takes down what it left running too, also a
// daemon in a session of its own, before it counts as finished.
TEST_F(PythonRunnerTest, ARunThatEndsLeavesNoDaemon) {
    // The forked child calls setsid, which puts it in a session and process group of its own, out
    // of reach of a signal sent to the run's group, and it also ignores signal 15. The parent
    // records the child's id and ends normally.
    const std::string daemon = RunTreeScripts::header() + "pid = os.fork()\n"
                                                          "if pid == 0:\n"
                                                          "    os.setsid()\n"
                                                          "    signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                                                          "    time.sleep(60)\n"
                                                          "    os._exit(0)\n"
                                                          "note(pid)\nprint('made')\n";
    const auto run = PythonRunner::start(request(daemon));
    // A run that waited for the daemon would last its minute.
    ASSERT_TRUE(run->waitFor(30s)) << "the run waited for its daemon";
    // Taking down the daemon must not turn the script's own success into a failure or lose its
    // output.
    EXPECT_EQ(outcomeOf(*run).output, "made\n");
    EXPECT_FALSE(run->outputLeftOpen());
    EXPECT_EQ(RunTreeScripts::remaining(RunTreeScripts::readIds(work_ / "pids"), 0ms), std::vector<pid_t>{});
}

TEST_F(PythonRunnerTest, NoMemberOfTheGroupOutlivesTheRun) {
    // The script leaves a sleeper behind that holds both pipes open. A run
    // that waited for it would last its 60 s; the bounds are half that.
    const std::string leaveSleeper = "import subprocess, sys, time\n"
                                     "subprocess.Popen(['sleep', '60'])\n"
                                     "open('ready', 'w').close()\n";
    struct Case {
        std::string script;
        bool cancel;
        const char* error;
    } cases[] = {
        {leaveSleeper + "print('out')", false, ""},
        {leaveSleeper + "sys.exit(1)", false, "Python error (exit 1): "},
        {leaveSleeper + "time.sleep(30)", true, "Python script execution was cancelled."},
    };
    for (const auto& c : cases) {
        // Removes the mark of the previous case, or the wait below would return before this script
        // has started its sleeper.
        fs::remove(work_ / "ready");
        const auto start = std::chrono::steady_clock::now();
        const auto run = PythonRunner::start(request(c.script));
        // The first two scripts end by themselves, with success and with exit code 1; the third is
        // still sleeping and needs the cancel.
        if (c.cancel) {
            ASSERT_TRUE(waitForFile("ready"));
            run->cancel();
        }
        // An empty expected error stands for success.
        EXPECT_EQ(outcomeOf(*run).error, c.error) << c.script;
        EXPECT_LT(secondsSince(start), 30.0) << c.script;
        EXPECT_TRUE(ProcessTable::groupEnds(run->processGroup(), 30s)) << c.script;
    }
}

TEST_F(PythonRunnerTest, BothStreamsDrainAtOnce) {
    // 8 MB in small pieces, alternating between the streams: a runner that
    // read one stream to its end first would never see this finish.
    const auto outcome = outcomeOf(*PythonRunner::start(request("import sys\n"
                                                                "for i in range(1024):\n"
                                                                "    sys.stdout.write('o' * 4096)\n"
                                                                "    sys.stdout.flush()\n"
                                                                "    sys.stderr.write('e' * 4096)\n"
                                                                "    sys.stderr.flush()\n")));
    ASSERT_TRUE(outcome.output) << outcome.error;
    // 1024 writes of 4096 characters give 4194304, which is 4 << 20. Standard error carries as
    // much again and is not part of the output.
    EXPECT_EQ(outcome.output->size(), 4u << 20);
}

TEST_F(PythonRunnerTest, ConcurrentRunsAreIndependent) {
    const auto longRun = PythonRunner::start(request("import time\ntime.sleep(30)"));
    // Atomic because the callback may run on a thread other than the test's. It is declared before
    // the run that refers to it, so it outlives the callback's use.
    std::atomic<int> finishedCalls = 0;
    auto shortRequest = request("print('short')");
    shortRequest.onFinished = [&finishedCalls] { ++finishedCalls; };
    const auto shortRun = PythonRunner::start(shortRequest);

    EXPECT_EQ(outcomeOf(*shortRun).output, "short\n");
    // The long script sleeps 30 s, so finishing here would mean that one run's end had ended the
    // other.
    EXPECT_FALSE(longRun->isFinished()) << "the short run ended while the long one runs";
    const auto threads = threadNames();
    // Looked up while the long run is still in progress, so at least one waiting thread has to
    // exist.
    EXPECT_GE(threads.count("py.wait"), 1u);
    longRun->cancel();
    EXPECT_EQ(outcomeOf(*longRun).error, "Python script execution was cancelled.");
    // Read after the long run's end as well, so a second call caused by that run would show up.
    EXPECT_EQ(finishedCalls, 1) << "told once, right after the end";

    // Cancelling one of two runs leaves the other to succeed.
    const auto cancelled = PythonRunner::start(request("import time\ntime.sleep(30)"));
    // The short sleep makes it likely that this run is still in progress when its neighbour is
    // cancelled.
    const auto kept = PythonRunner::start(request("import time\ntime.sleep(0.3)\nprint('kept')"));
    cancelled->cancel();
    EXPECT_EQ(outcomeOf(*cancelled).error, "Python script execution was cancelled.");
    EXPECT_EQ(outcomeOf(*kept).output, "kept\n");
}

TEST_F(PythonRunnerTest, EndAllRunsEndsEveryRun) {
    const auto first = PythonRunner::start(request("import time\ntime.sleep(30)"));
    const auto second = PythonRunner::start(request("import time\ntime.sleep(30)"));
    // Shows that the first run does not end by itself, so that its end below is due to the call
    // that follows.
    EXPECT_FALSE(first->waitFor(50ms));
    PythonRunner::endAllRuns();
    EXPECT_EQ(outcomeOf(*first).error, "Python script execution was cancelled.");
    EXPECT_EQ(outcomeOf(*second).error, "Python script execution was cancelled.");
}

TEST_F(PythonRunnerTest, TheChildSeesAFreshEnvironment) {
    // Prints a JSON report of the environment, the working directory and the modes of two folders.
    // A path that is not a directory gives -1, which can never equal the mode expected below.
    const std::string script = "import json, os, stat, sys\n"
                               "mode = lambda p: stat.S_IMODE(os.stat(p).st_mode) if os.path.isdir(p) else -1\n"
                               "print(json.dumps({'env': dict(os.environ), 'cwd': os.getcwd(),\n"
                               "    'path0': sys.path[0], 'path0mode': mode(sys.path[0]),\n"
                               "    'prefixmode': mode(os.environ['PYTHONPYCACHEPREFIX'])}))\n";
    // Set in this process and absent from the allowed names below, so the check fails if the child
    // inherits it.
    setVariable("SECRET_TOKEN", "must-not-leak");
    // An unset variable and an empty one differ: unset gives the module path alone, empty gives it
    // followed by a colon.
    struct Case {
        std::optional<std::string> inherited;
        std::string pythonPath;
    } cases[] = {
        // The design's folder is never on it: it would come before the standard library.
        {std::nullopt, modules().string()},
        {"", modules().string() + ":"},
        {"/extra", modules().string() + ":/extra"},
    };
    for (const auto& c : cases) {
        // Each call saves the value it replaces. Teardown restores them in reverse, so the value
        // from before the loop is put back last.
        setVariable("PYTHONPATH", c.inherited);
        const auto outcome = outcomeOf(*PythonRunner::start(request(script)));
        ASSERT_TRUE(outcome.output) << outcome.error;
        const auto report = nlohmann::json::parse(*outcome.output);
        const std::set<std::string> allowed{"PATH", "HOME", "TMPDIR", "LANG", "LC_ALL", "PYTHONPATH",
                                            "PYTHONDONTWRITEBYTECODE", "PYTHONPYCACHEPREFIX", "BRENMOOR_DESIGN_FOLDER",
                                            // tells the run's leftovers from other orphans
                                            "BRENMOOR_RUN_TREE"};
        // Checks that no other name appears, not that each allowed one does; the expectations
        // below test several of them for presence and value.
        for (const auto& [name, value] : report["env"].items()) EXPECT_TRUE(allowed.contains(name)) << name;
        EXPECT_EQ(report["env"]["PYTHONPATH"], c.pythonPath);
        EXPECT_EQ(report["env"]["PYTHONDONTWRITEBYTECODE"], "1");
        EXPECT_EQ(report["env"]["BRENMOOR_DESIGN_FOLDER"], work_.string());
        EXPECT_EQ(report["env"]["TMPDIR"], temporary_.string());
        EXPECT_EQ(report["env"]["LANG"], "C.UTF-8");
        // PATH is passed on when this process has one, so the expectation follows the machine the
        // test runs on.
        EXPECT_EQ(report["env"].contains("PATH"), ::getenv("PATH") != nullptr);
        EXPECT_EQ(report["env"]["PYTHONPYCACHEPREFIX"], (cache_ / "brenmoorcad" / "zurizirevez-nopyc").string());
        // The script prints the mode in decimal, so the report holds 448, which is octal 0700.
        EXPECT_EQ(report["prefixmode"], 0700);
        // getcwd gives a path with symbolic links resolved, so the expected folder has to be
        // resolved too.
        EXPECT_EQ(report["cwd"], fs::canonical(work_).string());
        const fs::path path0 = report["path0"].get<std::string>();
        EXPECT_EQ(report["path0mode"], 0700) << "the folder Python imports from first";
        // The first import folder lies directly in the temporary folder, not in the working
        // directory, so files beside the design cannot shadow standard modules.
        EXPECT_EQ(path0.parent_path(), temporary_);
        EXPECT_TRUE(path0.filename().string().starts_with("zurizirevez_script_")) << path0;
    }
}

TEST_F(PythonRunnerTest, AnUntrustedBytecodeCacheIsNotUsed) {
    const auto shared = cache_ / "brenmoorcad" / "zurizirevez-nopyc";
    // Makes the cache folder before the run does. The chmod is needed because the umask may take
    // write permission away from a new folder, and 0777 must hold exactly.
    fs::create_directories(shared);
    ::chmod(shared.c_str(), 0777);
    // Prints True when the cache prefix lies directly in the folder that Python imports from
    // first, which is the run's own temporary one.
    const auto outcome = outcomeOf(*PythonRunner::start(
        request("import os, sys\nprint(os.path.dirname(os.environ['PYTHONPYCACHEPREFIX']) == sys.path[0])")));
    EXPECT_EQ(outcome.output, "True\n") << "the run's own folder instead";
}

TEST_F(PythonRunnerTest, TracebacksNameTheUsersFile) {
    auto failing = request("x = 1\ny = 2\nraise ValueError('boom')\n");
    failing.scriptPath = "/home/someone/design.py";
    const auto outcome = outcomeOf(*PythonRunner::start(failing));
    // The raise is the third line of the user's text, so the number shows no shift from lines run
    // before it.
    EXPECT_NE(outcome.standardError.find("File \"/home/someone/design.py\", line 3"), std::string::npos)
        << outcome.standardError;
    // The temporary script's name must not reach the user in the traceback.
    EXPECT_EQ(outcome.standardError.find("zurizirevez_script_"), std::string::npos) << outcome.standardError;
    EXPECT_NE(outcome.error.find("ValueError: boom"), std::string::npos);

    // Has no script path, so a placeholder name is expected. The text does not even compile, which
    // covers errors raised before any line runs.
    const auto untitled = outcomeOf(*PythonRunner::start(request("def f(:\n")));
    EXPECT_NE(untitled.standardError.find("File \"<untitled>\", line 1"), std::string::npos) << untitled.standardError;
}

TEST(PythonRunner, AScriptStartingWithThePackageImportRunsWithoutTheBootstrap) {
    // The flag is true when the first statement, after blank lines and comments, is a star import
    // or a plain import of either module name, at the start of its line and followed by nothing
    // but spaces or a comment. A docstring, another import, an alias, an import of chosen names or
    // a continued line gives false, as does an empty script. The whole name must match, so
    // "brenmoorcad_extra" does not count.
    const std::pair<const char*, bool> cases[] = {
        {"from brenmoorcad import *\ncad = ZurizireVEZ()\n", true},
        {"# brenmoorcad-format: 1\n\n  # note\r\nfrom zurizirevez import *  \r\n", true},
        {"import brenmoorcad\n", true},
        {"import zurizirevez", true},
        {"import numpy\nfrom brenmoorcad import *\n", false},
        {"\"\"\"A docstring.\"\"\"\nfrom brenmoorcad import *\n", false},
        {"from __future__ import annotations\nfrom brenmoorcad import *\n", false},
        {"from brenmoorcad import *; import numpy\n", false},
        {"from brenmoorcad import *  # same line\n", true},
        {"from brenmoorcad import (\n    ZurizireVEZ)\n", false},
        {"import brenmoorcad \\\n    , numpy\n", false},
        {"import brenmoorcad as b\n", false},
        {"from brenmoorcad import ZurizireVEZ\n", false},
        {"'''note'''\nfrom brenmoorcad import *\n", false},
        {"  from brenmoorcad import *\n", false},
        {"import brenmoorcad_extra\n", false},
        {"", false},
    };
    for (const auto& [script, direct] : cases)
        EXPECT_EQ(PythonRunner::startsWithScriptingImport(script), direct) << script;
}

TEST_F(PythonRunnerTest, EveryWayOfStartingNamesTheUsersFileAndLine) {
    std::string longScript = "from brenmoorcad import *\n";
    for (int k = 0; k < 500; ++k) longScript += "x" + std::to_string(k) + " = " + std::to_string(k) + "\n";
    // Directly, through the bootstrap, and a long script, compiled in pieces.
    const std::pair<std::string, int> cases[] = {
        {"from brenmoorcad import *\n", 3}, {"import math\n", 3}, {longScript, 503}};
    for (const auto& [first, line] : cases) {
        auto failing = request(first + "x = 1\nraise ValueError('boom')\n");
        failing.scriptPath = "/home/someone/design.py";
        const auto outcome = outcomeOf(*PythonRunner::start(failing));
        // Compares the whole text, so an additional frame from the code that starts the script
        // would fail it, as would a missing source line.
        EXPECT_EQ(outcome.standardError, "Traceback (most recent call last):\n"
                                         "  File \"/home/someone/design.py\", line " +
                                             std::to_string(line) +
                                             ", in <module>\n"
                                             "    raise ValueError('boom')\n"
                                             "ValueError: boom\n")
            << line;
    }
}

TEST_F(PythonRunnerTest, WithoutAnInterpreterNothingIsCreated) {
    auto missing = request("print('hi')");
    // The candidate path and the file the bootstrap list names are no usable interpreters: one
    // does not exist and the other is not executable. The lookup command fails without an answer,
    // so both ways of finding Python are exhausted.
    missing.interpreters = {{"/nonexistent/python3", "/etc/passwd"}, {"/bin/false"}};
    try {
        PythonRunner::start(missing);
        ADD_FAILURE() << "started without an interpreter";
    } catch (const PythonRunnerError& error) {
        EXPECT_EQ(error.kind(), PythonRunnerError::Kind::pythonNotFound);
        EXPECT_EQ(error.description(), "Python 3 not found. Install Python 3 to use Python scripting.");
    }
    EXPECT_TRUE(temporaryEntries().empty());
    // The search has to come before any folder is made, so even the cache folder is absent after
    // this failure.
    EXPECT_FALSE(fs::exists(cache_ / "brenmoorcad"));
}

TEST_F(PythonRunnerTest, InterpreterLookup) {
    const auto python = PythonRunner::findPython3();
    // The cases below dereference the path, so the test cannot go on without one.
    ASSERT_TRUE(python);
    // A search holds candidate paths, tried first in the opening case, and a lookup command whose
    // printed answer is used when no candidate is given. The command's answer must be a path to an
    // executable file.
    struct Case {
        PythonInterpreterSearch search;
        std::optional<std::string> found;
    } cases[] = {
        {{{"/nonexistent/python3", *python}, {"/bin/false"}}, *python},
        {{{}, {"/bin/echo", "  " + *python + "\n"}}, *python},  // the lookup's answer, trimmed
        {{{}, {"/bin/echo", "python3"}}, std::nullopt},         // not a path
        {{{}, {"/bin/echo", "/etc/passwd"}}, std::nullopt},     // not executable
        {{{}, {}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(PythonRunner::findPython3(c.search), c.found);

    // A version manager's shim is a script that runs the interpreter: the
    // interpreter itself is used, found or looked up. A script that answers
    // nothing is used as it is.
    const auto script = [&](const std::string& name, const std::string& body) {
        // The stream is a temporary, so the file is closed at the end of its statement, before it
        // is made executable and run.
        const auto path = work_ / name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    };
    // Passes its arguments on with "$@", so a question put to the shim is answered by the real
    // interpreter, whose path is then returned.
    const auto shim = script("python3-shim", "exec '" + *python + "' \"$@\"");
    // Runs successfully but prints nothing, so there is no better path to put in its place.
    const auto mute = script("python3-mute", "exit 0");
    EXPECT_EQ(PythonRunner::findPython3({{shim}, {}}), *python);
    EXPECT_EQ(PythonRunner::findPython3({{}, {"/bin/echo", shim}}), *python);
    EXPECT_EQ(PythonRunner::findPython3({{mute}, {}}), mute);

    // Lowers the log level to debug before the capture starts, so that the message about the
    // failed lookup is recorded.
    AppLogSettings::setOverride(AppLogLevel::debug);
    LogCapture log;
    EXPECT_EQ(PythonRunner::findPython3({{}, {"/nonexistent/env", "which", "python3"}}), std::nullopt);
    AppLogSettings::setOverride(std::nullopt);
    // The message names the usual lookup command as fixed text, while its second half names the
    // program that was really tried.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Failed to resolve python3 via /usr/bin/env which: Could not "
                                                        "start /nonexistent/env: No such file or directory"}));
}

TEST_F(PythonRunnerTest, ALaunchFailureLeavesNothingBehind) {
    // The local variable hides the fixture's function of the same name, so the call needs this->.
    auto request = this->request("print('hi')");
    // A folder that does not exist makes the launch itself fail. The error is then a
    // SubprocessError, not the PythonRunnerError that a failing script gives.
    request.workingDirectory = work_ / "missing";
    EXPECT_THROW(PythonRunner::start(request), SubprocessError);
    // TearDown checks the temporary folder.
}

TEST(PythonRunnerError, Descriptions) {
    // Descriptions trim white space at both ends of the error text but keep the indentation inside
    // it. Seconds are cut, not rounded: 2.5 gives 2 and 0.9 gives 0. Megabytes come from whole
    // division by 1048576, so 67108864 gives 64 and 1048575 gives 0.
    const std::pair<PythonRunnerError, const char*> cases[] = {
        {PythonRunnerError::executionFailed("\n Traceback\n  line\nValueError: boom\n\n", 1),
         "Python error (exit 1): Traceback\n  line\nValueError: boom"},
        {PythonRunnerError::executionFailed("", 9), "Python error (exit 9): "},
        {PythonRunnerError::timedOut(30), "Python script execution timed out after 30 seconds."},
        {PythonRunnerError::timedOut(2.5), "Python script execution timed out after 2 seconds."},
        {PythonRunnerError::timedOut(0.9), "Python script execution timed out after 0 seconds."},
        {PythonRunnerError::outputLimitExceeded(67108864),
         "Python script produced more than 64 MB of output and was aborted."},
        {PythonRunnerError::outputLimitExceeded(1048575),
         "Python script produced more than 0 MB of output and was aborted."},
        {PythonRunnerError::pythonNotFound(), "Python 3 not found. Install Python 3 to use Python scripting."},
        {PythonRunnerError::cancelled(), "Python script execution was cancelled."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.description(), text);
    // Trimming applies to the description alone; the stored text keeps its leading space and final
    // newline.
    EXPECT_EQ(PythonRunnerError::executionFailed(" raw\n", 2).standardError(), " raw\n") << "kept whole";
}
