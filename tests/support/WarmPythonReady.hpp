#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "Commands/PythonRun.hpp"

// Waits until a Python kept ready has imported the module and opened its
// start pipe, which it does last: what a run given to it then costs is the
// script's own work. Answers whether it came to that within `bound`.
inline bool waitUntilWarmPythonIsReady(const brenmoor::PythonRun& run,
                                       std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto descriptors = std::filesystem::path("/proc") / std::to_string(run.processGroup()) / "fd";
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            std::error_code unreadable;
            if (std::filesystem::read_symlink(entry.path(), unreadable).filename() == "start") return true;
        }
        if (run.isFinished()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}
