#include "Shell/ProgramSignals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "Commands/PythonRun.hpp"
#include "Commands/PythonRunner.hpp"
#include "Platform/AtomicFile.hpp"

namespace brenmoor {

namespace {

int signalPipe[2] = {-1, -1};
std::atomic<int> firstSignal{0};
std::atomic<int> signalsTaken{0};

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void takeSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &number, 1);
    // From the second one on, a loop that does not answer still ends: the
    // next signal has its default action.
    if (signalsTaken.fetch_add(1) >= 1) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        ::sigaction(signal, &standard, nullptr);
    }
    errno = saved;
}

// How often the loop looks whether the ended runs are gone.
constexpr int kPollMilliseconds = 20;

}  // namespace

void ProgramSignals::install() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
        struct sigaction action {};
        action.sa_handler = takeSignal;
        action.sa_flags = SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
    });
}

ProgramSignals::ProgramSignals(QObject* parent) : QObject(parent) {
    install();
    if (signalPipe[0] < 0) return;
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &ProgramSignals::readSignals);
    // What arrived before the loop ran.
    QTimer::singleShot(0, this, &ProgramSignals::readSignals);
}

ProgramSignals::~ProgramSignals() = default;

int ProgramSignals::receivedSignal() { return firstSignal.load(); }

void ProgramSignals::readSignals() {
    unsigned char number = 0;
    while (::read(signalPipe[0], &number, 1) == 1) {
        int none = 0;
        if (firstSignal.compare_exchange_strong(none, number)) {
            // Every run ends as a stop ends it; the program quits once all are gone.
            PythonRunner::endAllRuns();
            quitOnceRunsEnded();
            continue;
        }
        // The second one: nothing is waited for any more.
        PythonRunner::killAllRuns();
        AtomicFileWriter::removeTemporaryFiles();
        std::_Exit(128 + number);
    }
}

void ProgramSignals::quitOnceRunsEnded() {
    if (PythonRun::anyRunning()) {
        QTimer::singleShot(kPollMilliseconds, this, &ProgramSignals::quitOnceRunsEnded);
        return;
    }
    QCoreApplication::exit(128 + firstSignal.load());
}

}  // namespace brenmoor
