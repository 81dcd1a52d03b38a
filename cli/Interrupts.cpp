#include "Interrupts.hpp"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>

#include "Commands/PythonRunner.hpp"
#include "Platform/AtomicFile.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

namespace {

// How long the work may take to stop after the first signal before the
// process ends as on a second one: a stop is asked to end the run within
// half a second, and the system still takes back the process's memory
// after (a tenth of a second or more for a run of gigabytes).
constexpr std::chrono::milliseconds kStopGrace{150};

std::atomic<int> firstSignal{0};
// Set before a second signal kills the script: the run may then end on the
// main thread before this thread exits, and must report that signal too.
std::atomic<int> stoppingSignal{0};
// Main thread only; the watcher reaches it through a task on the main queue.
std::function<void()>& stopHandler() {
    static std::function<void()> handler;
    return handler;
}

const std::shared_ptr<WorkStop>& programStop() {
    static const auto stop = std::make_shared<WorkStop>();
    return stop;
}

void runStopHandler() {
    if (auto handler = stopHandler()) handler();
}

sigset_t interruptSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A closed terminal asks the program to stop as SIGTERM does.
    sigaddset(&set, SIGHUP);
    return set;
}

// Ends the process at once, leaving nothing behind: no script running, no
// run folder, no partial file. What the run holds in memory is left to the
// system, which takes it back faster than freeing it piece by piece would.
[[noreturn]] void endNow(int signal) {
    stoppingSignal.store(signal);
    PythonRunner::killAllRuns();
    AtomicFileWriter::removeTemporaryFiles();
    std::_Exit(128 + signal);
}

// The next signal of the set; after the first one, only until the grace
// ends (0 then).
int nextSignal(const sigset_t& set, std::optional<std::chrono::steady_clock::time_point> graceEnd) {
    if (!graceEnd) {
        int signal = 0;
        return ::sigwait(&set, &signal) == 0 ? signal : -1;
    }
    const auto left = std::max(*graceEnd - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{});
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
    const timespec timeout{
        static_cast<time_t>(seconds.count()),
        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
    const int signal = ::sigtimedwait(&set, nullptr, &timeout);
    if (signal > 0) return signal;
    return errno == EAGAIN ? 0 : -1;
}

}  // namespace

void Interrupts::install() {
    sigset_t set = interruptSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    programStop();
    std::thread([set] {
        std::optional<std::chrono::steady_clock::time_point> graceEnd;
        for (;;) {
            const int signal = nextSignal(set, graceEnd);
            if (signal < 0) continue;
            // The work had its grace and is still going: a long step that
            // checks its stop too seldom, or a large run's memory being
            // freed. The process ends as on a second signal.
            if (signal == 0) endNow(firstSignal.load());
            int none = 0;
            if (!firstSignal.compare_exchange_strong(none, signal)) endNow(signal);
            graceEnd = std::chrono::steady_clock::now() + kStopGrace;
            programStop()->request();
            MainQueue::post(runStopHandler);
        }
    }).detach();
}

std::shared_ptr<const WorkStop> Interrupts::stop() { return programStop(); }

int Interrupts::receivedSignal() {
    const int stopping = stoppingSignal.load();
    return stopping != 0 ? stopping : firstSignal.load();
}

void Interrupts::setStopHandler(std::function<void()> handler) {
    stopHandler() = std::move(handler);
    if (receivedSignal() != 0) runStopHandler();
}

}  // namespace brenmoor
