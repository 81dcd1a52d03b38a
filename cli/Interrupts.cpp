#include "Interrupts.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "Commands/PythonRunner.hpp"
#include "Platform/AtomicFile.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

namespace {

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

}  // namespace

void Interrupts::install() {
    sigset_t set = interruptSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    programStop();
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (::sigwait(&set, &signal) != 0) continue;
            int none = 0;
            if (!firstSignal.compare_exchange_strong(none, signal)) {
                // The second one ends the process at once, leaving nothing
                // behind: no script running, no run folder, no partial file.
                stoppingSignal.store(signal);
                PythonRunner::killAllRuns();
                AtomicFileWriter::removeTemporaryFiles();
                std::_Exit(128 + signal);
            }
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
