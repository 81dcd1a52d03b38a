#pragma once

#include <cstddef>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brenmoor {

// The settings that hold for a whole process, both programs' in one place:
// the allocator's (glibc's mallopt, which every thread's heap obeys, not
// only the calling thread's) and the environment the window program starts
// with. Each program's main calls its own once; docs/process-tuning.md gives
// each setting with the figures it was kept for and what it costs.
namespace ProcessTuning {

// The render, before its first thread starts.
void startRender();

// The window, before its first thread starts. `arenaLimit`: how many heaps
// malloc may make for threads, where a limit on the address space asks for
// fewer than glibc makes by itself. `warmHeapBytes`: how much of the main
// thread's heap to write ahead for the first frame (none where such a limit
// leaves too little room). The future is ready once that room is written.
std::shared_future<void> startWindow(std::optional<int> arenaLimit, std::size_t warmHeapBytes);

// Once the window's first frame is shown: glibc's own thresholds again, so
// that what the heaps kept meanwhile is handed back (the main thread's now,
// a worker's at its next large block). Only the first call does anything.
void endWindowStart();

// The variables the window program starts with besides its environment,
// given whether the environment sets a variable.
std::vector<std::pair<std::string, std::string>> windowVariables(const std::function<bool(const char* name)>& isSet);

// The OpenMP runtime's settings: its teams held to the calling thread
// (OMP_THREAD_LIMIT), unless the environment sizes teams itself.
std::vector<std::pair<std::string, std::string>> openMPVariables(const std::function<bool(const char* name)>& isSet);

// The processors the calling thread may run on (its affinity mask), at least 1.
std::size_t allowedProcessorCount();

// The render's allocator setting, given the environment's value of a
// variable (null where unset): glibc's heaps advised for huge pages
// (GLIBC_TUNABLES), added to the tunables the user set, unless the user
// chose that tunable. Empty where nothing is to add.
using Variables = std::vector<std::pair<std::string, std::string>>;

Variables renderVariables(const std::function<const char*(const char* name)>& valueOf);

// For a program's very start, before any library has started (its
// .preinit_array, given the program's arguments and environment): where the
// OpenMP settings above are missing, the program is run again in place with
// them, since the runtime reads them once, as it loads, before any code of
// the program runs. Returns where nothing is missing or the program cannot
// be run again.
void restartWithOpenMPSettings(char** argv, char** envp);

// The same for the render ("render" as the first argument) and its
// allocator setting, which the C library reads as it starts.
void restartForRender(char** argv, char** envp);

}  // namespace ProcessTuning

}  // namespace brenmoor
