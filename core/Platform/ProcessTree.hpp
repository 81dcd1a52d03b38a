#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brenmoor {

// A process as it was seen: its id and the time it started (clock ticks
// after boot), so that a signal never reaches a process that took the id
// after the one seen had ended.
struct ProcessIdentity {
    pid_t pid = 0;
    std::uint64_t startTime = 0;
    // The process group when it was seen (not part of the identity).
    pid_t group = 0;
    friend bool operator==(const ProcessIdentity& a, const ProcessIdentity& b) {
        return a.pid == b.pid && a.startTime == b.startTime;
    }
};

// The parent links between processes, read from /proc: what a child of
// this program started stays findable when it leaves its group or session.
namespace ProcessTree {

// Makes this process the reaper of orphans among its descendants (once):
// a process whose parent ends then becomes this process's child instead of
// init's, and remains within reach.
void adoptOrphans();
// Makes the calling process keep its own descendants' orphans in the same
// way; async-signal-safe (for a child before it executes its program).
void keepOrphansOfCallingProcess();

// The process as it is now; none once it is gone.
std::optional<ProcessIdentity> identify(pid_t pid);
// Whether the process is still the one seen and has not ended (a zombie
// has ended, and so has one on its way out of the system).
bool isRunning(const ProcessIdentity& process);
// Every process below `root` now, children before their own children.
std::vector<ProcessIdentity> descendantsOf(pid_t root);
// This process's children now (orphans it adopted among them).
std::vector<ProcessIdentity> children();

// Whether the process's environment (as it was when the process started
// its program) holds `entry` ("NAME=value") whole; false when it cannot be
// read. An empty environment is read again for up to about 0.2 s while the
// process runs: one caught in its exec shows none for a moment.
bool environmentHolds(const ProcessIdentity& process, const std::string& entry);

// Sends `signal` to the process when it is still the one seen.
void signal(const ProcessIdentity& process, int signal);

}  // namespace ProcessTree

}  // namespace brenmoor
