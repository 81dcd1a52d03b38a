/*
 * Carries a child process from its start to a reported outcome. begin lists the run and hands it
 * to a thread running supervise, which drains both pipes, collects the exit, lets outcome choose
 * between text and an error, and has finish publish the choice. cancel and the time limit set a
 * flag under mutex_ before they signal the process, and outcome reads those flags to tell why the
 * child ended. The static list of live runs serves the calls that end, kill or count them
 * together.
 */
#include "Commands/PythonRun.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "Commands/PythonRunner.hpp"
#include "Commands/PythonRunnerError.hpp"
#include "Platform/Pipe.hpp"
#include "Platform/PrivateFolder.hpp"
#include "Platform/Subprocess.hpp"
#include "Platform/TimerQueue.hpp"
#include "Utilities/OwnedThreads.hpp"
#include "Utilities/Utf8.hpp"

namespace brenmoor {
namespace {

// The runs under way, for endAll.
std::mutex liveRunsMutex;
// Weak entries, so that the list does not prolong a run; the reference held by its supervising
// thread does that until finish is over.
std::vector<std::weak_ptr<PythonRun>> liveRuns;

void addLiveRun(const std::shared_ptr<PythonRun>& run) {
    std::lock_guard lock(liveRunsMutex);
    liveRuns.push_back(run);
}

// Strong copies let the callers signal a run, wait for it or take its mutex_ without holding
// liveRunsMutex.
std::vector<std::shared_ptr<PythonRun>> currentLiveRuns() {
    std::vector<std::shared_ptr<PythonRun>> runs;
    std::lock_guard lock(liveRunsMutex);
    for (const auto& entry : liveRuns) {
        if (auto run = entry.lock()) runs.push_back(std::move(run));
    }
    return runs;
}

void removeLiveRun(const PythonRun* run) {
    std::lock_guard lock(liveRunsMutex);
    std::erase_if(liveRuns, [run](const std::weak_ptr<PythonRun>& entry) {
        const auto live = entry.lock();
        return !live || live.get() == run;
    });
}

// Signal 15 to the whole tree now, signal 9 after the grace to what is
// still there.
void terminateThenKill(const std::shared_ptr<Subprocess>& process) {
    if (!process->signalTree(SIGTERM)) return;
    // Held weakly, so that the pending timer does not keep the process object alive through the
    // grace.
    std::weak_ptr<Subprocess> weak = process;
    TimerQueue::shared().schedule(PythonRunner::killGrace, [weak] {
        if (const auto live = weak.lock()) live->signalTree(SIGKILL);
    });
}

void nameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

std::string utf8OrEmpty(std::string bytes) { return Utf8::isValid(bytes) ? std::move(bytes) : std::string(); }

std::string replacingAll(std::string text, const std::string& from, const std::string& to) {
    // An empty pattern matches at every position, so the loop below would not end.
    if (from.empty()) return text;
    // The search resumes behind the inserted text: with "a" replaced by "aa", "ba" becomes "baa"
    // and the search goes on at 3, so a replacement that contains the pattern is not replaced
    // again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

// An open start pipe is what marks a run as waiting for its script. folderPath_ is copied here
// because finish later moves the folder out of setup_; it may read setup_ because that member is
// declared first.
PythonRun::PythonRun(Setup setup)
    : setup_(std::move(setup)), folderPath_(setup_.folder ? setup_.folder->path() : std::filesystem::path()),
      waiting_(setup_.startPipe.isOpen()) {}

// Defined here, where PrivateTemporaryFolder is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
PythonRun::~PythonRun() = default;

// The run must already be owned by a shared_ptr, or shared_from_this throws. It is listed before
// its thread starts, so that endAll and killAll can find it from the first moment; a failed start
// takes it off the list again.
void PythonRun::begin() {
    addLiveRun(shared_from_this());
    try {
        // The supervisor is joined before the program's static objects go:
        // it uses the timer queue and the main queue to its end. At the end
        // every run still under way is killed, so that none holds it up.
        static std::once_flag killAtEnd;
        std::call_once(killAtEnd, [] { OwnedThreads::beforeJoining(&PythonRun::killAll); });
        OwnedThreads::start([self = shared_from_this()] { self->supervise(); });
    } catch (...) {
        removeLiveRun(this);
        throw;
    }
}

// Both callers hold mutex_. No limit means no timer; a negative limit counts as 0 and expires at
// once.
std::optional<std::uint64_t> PythonRun::scheduleTimeLimit() {
    if (!setup_.timeoutSeconds) return std::nullopt;
    const auto limit = std::chrono::duration_cast<TimerQueue::Clock::duration>(
        std::chrono::duration<double>(std::max(0.0, *setup_.timeoutSeconds)));
    std::weak_ptr<PythonRun> weak = weak_from_this();
    return TimerQueue::shared().schedule(limit, [weak] {
        const auto run = weak.lock();
        if (!run) return;
        {
            std::lock_guard lock(run->mutex_);
            // Set before the signal goes out, so that outcome finds the flag when the child dies
            // of it and reports a time limit, not a cancellation.
            run->timedOut_ = true;
        }
        terminateThenKill(run->setup_.process);
    });
}

void PythonRun::supervise() {
    nameThread("py.wait");
    const auto process = setup_.process;
    FileDescriptor outputPipe = process->takeStandardOutput();
    FileDescriptor errorPipe = process->takeStandardError();
    {
        // A waiting run's time starts when it is given its script.
        std::lock_guard lock(mutex_);
        if (!waiting_) timeLimit_ = scheduleTimeLimit();
    }
    // The exit is collected as soon as it happens: that ends whatever is left
    // of the group, which could otherwise hold the pipes open. Where the
    // system cannot tell through a descriptor, a thread waits for it.
    ExitStatus status;
    bool collected = false;
    const auto collect = [&] {
        status = process->wait();
        collected = true;
    };
    FileDescriptor exitNotice = process->exitNotice();
    std::thread waiter;
    if (!exitNotice.isOpen()) {
        try {
            waiter = std::thread(collect);
        } catch (const std::system_error&) {
            // Collected once the pipes end.
        }
    }
    bool leftOpen = false;
    auto [output, errors] = Pipe::drainTogether(
        outputPipe.get(), errorPipe.get(), PythonRunner::outputLimitBytes, [&process] { terminateThenKill(process); },
        exitNotice.get(), collect, PythonRunner::drainAfterExit, &leftOpen);
    // Joined before collected and status are read, since the waiter thread writes both without a
    // lock.
    if (waiter.joinable()) waiter.join();
    if (!collected) collect();
    std::optional<std::uint64_t> timer;
    {
        std::lock_guard lock(mutex_);
        outputLeftOpen_ = leftOpen;
        // Only the id is copied under the lock; the timer is cancelled outside it, because the
        // timer's own callback takes mutex_.
        timer = timeLimit_;
    }
    if (timer) TimerQueue::shared().cancel(*timer);
    std::string text;
    const auto failure = outcome(status, output, errors, text);
    finish(std::move(text), failure);
}

// Checks the causes in order: output limit, time limit, cancellation, failed exit, success. A
// script that catches signal 15 after cancel and exits with 0 is thus still reported as cancelled.
// Only success fills text and returns null.
std::exception_ptr PythonRun::outcome(const ExitStatus& status, PipeDrainResult& output, PipeDrainResult& errors,
                                      std::string& text) {
    bool timedOut;
    bool cancelRequested;
    std::optional<double> timeoutSeconds;
    std::string displayPath;
    {
        // Copied under the lock, since deliver may set the path and the limit from another thread.
        std::lock_guard lock(mutex_);
        timedOut = timedOut_;
        cancelRequested = cancelRequested_;
        timeoutSeconds = setup_.timeoutSeconds;
        displayPath = setup_.displayPath;
    }
    // Each cause wins over the signal it provoked: an exceeded limit or an
    // expired time limit ends the child with signal 15 and still reports itself.
    if (output.limitExceeded || errors.limitExceeded) {
        return std::make_exception_ptr(PythonRunnerError::outputLimitExceeded(PythonRunner::outputLimitBytes));
    }
    // Only a timer sets timedOut_, and a timer exists only where there is a limit, so the optional
    // holds a value here.
    if (timedOut) return std::make_exception_ptr(PythonRunnerError::timedOut(*timeoutSeconds));
    // Signals 15 and 2 count as a cancellation even when nobody called cancel, if ownSignalsCancel
    // is set; otherwise they end up as executionFailed with the signal's number.
    const bool endedBySignal = status.signaled && (status.code == SIGTERM || status.code == SIGINT);
    if (cancelRequested || (endedBySignal && setup_.ownSignalsCancel)) {
        return std::make_exception_ptr(PythonRunnerError::cancelled());
    }
    if (!status.succeeded()) {
        // Tracebacks name the user's file, not the temporary copy that ran.
        auto standardError =
            replacingAll(utf8OrEmpty(std::move(errors.bytes)), setup_.temporaryScriptPath, displayPath);
        return std::make_exception_ptr(
            PythonRunnerError::executionFailed(std::move(standardError), status.code, status.signaled));
    }
    text = utf8OrEmpty(std::move(output.bytes));
    return nullptr;
}

void PythonRun::finish(std::string output, std::exception_ptr failure) {
    // The folder goes before anyone learns of the end, so that no temporary
    // file is left once a caller sees the result.
    std::unique_ptr<PrivateTemporaryFolder> folder;
    {
        std::lock_guard lock(mutex_);
        folder = std::move(setup_.folder);
        // From here on deliver refuses, so the pipe can be closed below without the lock and no
        // script is written into a folder being removed.
        waiting_ = false;
    }
    folder.reset();
    setup_.startPipe.reset();
    removeLiveRun(this);
    std::function<void()> onFinished;
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex_);
        output_ = std::move(output);
        failure_ = std::move(failure);
        // The flag and the swap share one locked section: a callback passed to whenFinished is
        // either in the list taken here or sees finished_ and runs on its caller's thread, never
        // both and never neither.
        finished_ = true;
        onFinished = std::move(setup_.onFinished);
        callbacks.swap(finishedCallbacks_);
    }
    finishedCondition_.notify_all();
    // Called without the lock, so that a callback may itself call result or isFinished, which take
    // mutex_.
    if (onFinished) onFinished();
    for (const auto& callback : callbacks) callback();
}

bool PythonRun::isWaiting() const {
    std::lock_guard lock(mutex_);
    return waiting_ && !finished_ && !cancelRequested_;
}

// The lock is held throughout, so neither cancel nor finish can come between the check and the
// write of the start byte.
bool PythonRun::deliver(const std::string& script, std::string displayPath, std::optional<double> timeoutSeconds) {
    std::lock_guard lock(mutex_);
    if (!waiting_ || finished_ || cancelRequested_ || !setup_.folder) return false;
    const std::filesystem::path path = setup_.temporaryScriptPath;
    // Comes before any change to the run: if it throws, the run is still waiting and can be given
    // a script again.
    setup_.folder->createFile(path.filename().string(), script);
    setup_.displayPath = std::move(displayPath);
    setup_.timeoutSeconds = timeoutSeconds;
    waiting_ = false;
    // Python reads this one byte, then the script. The pipe stays open until
    // the run ends: closed before Python has opened it, it would lose the byte.
    const char start = '\n';
    if (::write(setup_.startPipe.get(), &start, 1) != 1) {
        // Without its byte the child would wait on, so the run is ended and reports itself as
        // cancelled.
        cancelRequested_ = true;
        terminateThenKill(setup_.process);
        return false;
    }
    timeLimit_ = scheduleTimeLimit();
    return true;
}

void PythonRun::whenFinished(std::function<void()> callback) {
    {
        std::lock_guard lock(mutex_);
        if (!finished_) {
            finishedCallbacks_.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

void PythonRun::cancel() {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        cancelRequested_ = true;
    }
    // Read without the lock: the process pointer is not changed after construction.
    terminateThenKill(setup_.process);
}

void PythonRun::endAll() {
    for (const auto& run : currentLiveRuns()) {
        {
            std::lock_guard lock(run->mutex_);
            if (run->finished_) continue;
            run->cancelRequested_ = true;
        }
        terminateThenKill(run->setup_.process);
    }
}

bool PythonRun::endAllAndWait(std::chrono::milliseconds bound) {
    endAll();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (const auto& run : currentLiveRuns()) {
        // All runs share one deadline: with a bound of 12 s, a first run that takes 5 s leaves 7 s
        // for the next. Once the time is used up, a wait of 0 still accepts a run that has
        // finished.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!run->waitFor(std::max(left, std::chrono::milliseconds(0)))) return false;
    }
    return true;
}

bool PythonRun::anyRunning() {
    const auto runs = currentLiveRuns();
    // A waiting run that was cancelled counts as running until it leaves the list, because
    // isWaiting is then false.
    return std::any_of(runs.begin(), runs.end(), [](const auto& run) { return !run->isWaiting(); });
}

void PythonRun::killAll() {
    for (const auto& run : currentLiveRuns()) {
        run->setup_.process->signalTree(SIGKILL);
        std::error_code ignored;
        // Errors are ignored, since finish may be removing the same folder on the run's own
        // thread.
        if (!run->folderPath_.empty()) std::filesystem::remove_all(run->folderPath_, ignored);
    }
}

bool PythonRun::outputLeftOpen() const {
    std::lock_guard lock(mutex_);
    return outputLeftOpen_;
}

bool PythonRun::isFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

void PythonRun::waitUntilFinished() const {
    std::unique_lock lock(mutex_);
    finishedCondition_.wait(lock, [this] { return finished_; });
}

bool PythonRun::waitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return finishedCondition_.wait_for(lock, timeout, [this] { return finished_; });
}

const std::string& PythonRun::result() const {
    std::unique_lock lock(mutex_);
    finishedCondition_.wait(lock, [this] { return finished_; });
    // The failure is kept, so every further call throws it again.
    if (failure_) std::rethrow_exception(failure_);
    return output_;
}

std::string PythonRun::takeResult() {
    // Waits for the end and throws any failure; it has released mutex_ on return, which the next
    // line needs, as the mutex is not recursive.
    result();
    std::lock_guard lock(mutex_);
    return std::move(output_);
}

pid_t PythonRun::processGroup() const { return setup_.process->pid(); }

}  // namespace brenmoor
