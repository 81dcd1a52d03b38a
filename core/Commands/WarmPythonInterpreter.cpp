/*
 * Keeps at most one Python process waiting and hands it over to a run whose launch settings match.
 * Preparing starts it, or only remembers the request while holds are open; taking delivers the
 * script and gives up ownership, so the next run needs a new prepare. Failures to start or deliver
 * are logged and not passed on.
 */
#include "Commands/WarmPythonInterpreter.hpp"

#include <exception>
#include <utility>

#include "Commands/PythonRun.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

WarmPythonInterpreter::~WarmPythonInterpreter() {
    if (!run_) return;
    const auto run = std::exchange(run_, nullptr);
    run->cancel();
    run->waitUntilFinished();
}

void WarmPythonInterpreter::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (enabled) return;
    held_.reset();
    end();
}

void WarmPythonInterpreter::release() {
    if (holds_ > 0) --holds_;
    // Only the latest request made during the holds survives. With two holds open, the first
    // release does nothing and the second starts it.
    if (holds_ == 0 && held_) prepare(*std::exchange(held_, std::nullopt));
}

void WarmPythonInterpreter::prepare(const PythonRunRequest& request) {
    if (!enabled_) return;
    if (holds_ > 0) {
        held_ = request;
        return;
    }
    try {
        // Worked out before the old process is ended, so a failure here leaves that one waiting.
        auto settings = PythonRunner::launchSettings(request);
        if (run_ && run_->isWaiting() && settings == settings_) return;
        end();
        run_ = PythonRunner::startWaiting(request);
        settings_ = std::move(settings);
    } catch (const std::exception& error) {
        AppLogger::debug(AppLogCategory::script, std::string("No Python kept ready: ") + error.what());
    }
}

std::shared_ptr<PythonRun> WarmPythonInterpreter::take(const PythonRunRequest& request) {
    if (!run_) return nullptr;
    try {
        // Deliver stands last because it hands over the script: the cheaper conditions must
        // already hold. If it returns false, the process is ended below and the caller gets null.
        if (!request.onFinished && run_->isWaiting() && PythonRunner::launchSettings(request) == settings_ &&
            run_->deliver(request.script, request.scriptPath, request.timeoutSeconds)) {
            return std::exchange(run_, nullptr);
        }
    } catch (const std::exception& error) {
        AppLogger::debug(AppLogCategory::script, std::string("The Python kept ready was not used: ") + error.what());
    }
    end();
    return nullptr;
}

void WarmPythonInterpreter::end() {
    if (const auto run = std::exchange(run_, nullptr)) run->cancel();
}

}  // namespace brenmoor
