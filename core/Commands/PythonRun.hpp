#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/FileDescriptor.hpp"

namespace brenmoor {

class PrivateTemporaryFolder;
class Subprocess;
struct PipeDrainResult;
struct ExitStatus;

// One Python run under way: its child process (leader of its own process
// group), its private temporary folder and the thread that serves it
// ("py.wait" reads both pipes at once, so that a chatty script never blocks,
// then collects the exit and decides the outcome). PythonRunner::start hands it to the caller, who waits for it and
// may cancel it; cancelling one run never touches another. A run whose
// handle is dropped goes on to its end, and still cleans up after itself.
class PythonRun : public std::enable_shared_from_this<PythonRun> {
public:
    struct Setup {
        std::unique_ptr<PrivateTemporaryFolder> folder;
        std::shared_ptr<Subprocess> process;
        std::string temporaryScriptPath;
        std::string displayPath;  // put in place of the temporary path in standard error
        std::optional<double> timeoutSeconds;
        std::function<void()> onFinished;
        bool ownSignalsCancel = true;
        // Open for a run started ahead of its script (PythonRunner::startWaiting):
        // the writing end of the pipe Python waits on until `deliver`.
        FileDescriptor startPipe{};
    };

    // Use PythonRunner::start.
    explicit PythonRun(Setup setup);
    ~PythonRun();
    PythonRun(const PythonRun&) = delete;
    PythonRun& operator=(const PythonRun&) = delete;

    // Asks the script to stop: signal 15 to its whole process tree (also
    // members that left its group or session), signal 9 2.0 s later to what
    // is still there. The run then reports PythonRunnerError::cancelled
    // unless an exceeded limit or an expired time limit came first; it
    // finishes once nothing of its tree is left. Does nothing once the run
    // is over.
    void cancel();

    bool isFinished() const;

    // Whether the run was started ahead of its script and has not been given
    // one yet (nor ended).
    bool isWaiting() const;
    // Gives a waiting run its script: writes it where Python expects it and
    // lets Python go on; `displayPath` and the time limit then hold as for a
    // run started with them. Answers false, giving nothing, when the run is
    // not waiting any more (it ended, or was cancelled or given a script);
    // throws PrivateFolderError when the script cannot be written.
    bool deliver(const std::string& script, std::string displayPath, std::optional<double> timeoutSeconds);
    // Calls `callback` once the run has finished: on the run's own thread,
    // or at once on the caller's when it already has.
    void whenFinished(std::function<void()> callback);
    void waitUntilFinished() const;
    // Answers whether the run finished within the time.
    bool waitFor(std::chrono::milliseconds timeout) const;

    // Waits for the end; the script's standard output as UTF-8 text (empty
    // when it is not valid UTF-8), or throws PythonRunnerError.
    const std::string& result() const;
    // The same, moved out of the run (output may be large): call once.
    std::string takeResult();

    // Whether a process the script started kept its output open after
    // Python had exited (what it wrote after that was not read). Valid once finished.
    bool outputLeftOpen() const;

    // The child's process id, which is also the id of its process group.
    pid_t processGroup() const;

    // Ends every run under way as cancel does; each such run reports cancelled.
    static void endAll();
    // endAll, then waits for every run to finish, up to `bound`; answers
    // whether they all did.
    static bool endAllAndWait(std::chrono::milliseconds bound);
    // Whether any run is under way; one waiting for its script is not (the
    // program's end kills it).
    static bool anyRunning();
    // Kills every run's process tree at once (signal 9) and removes its
    // folder, for a process about to end without waiting for them.
    static void killAll();

    // Starts the serving threads; called once by PythonRunner::start.
    void begin();

private:
    void supervise();
    // The timer that ends the run at its time limit, if it has one.
    std::optional<std::uint64_t> scheduleTimeLimit();
    void finish(std::string output, std::exception_ptr failure);
    std::exception_ptr outcome(const ExitStatus& status, PipeDrainResult& output, PipeDrainResult& errors,
                               std::string& text);

    Setup setup_;
    // The folder's path, for killAll on another thread.
    std::filesystem::path folderPath_;
    mutable std::mutex mutex_;
    mutable std::condition_variable finishedCondition_;
    bool finished_ = false;
    bool cancelRequested_ = false;
    bool timedOut_ = false;
    bool outputLeftOpen_ = false;
    bool waiting_ = false;
    std::optional<std::uint64_t> timeLimit_;
    std::string output_;
    std::exception_ptr failure_;
    std::vector<std::function<void()>> finishedCallbacks_;
};

}  // namespace brenmoor
