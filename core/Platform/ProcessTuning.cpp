#include "Platform/ProcessTuning.hpp"

#include <malloc.h>
#include <sched.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <thread>

#include "Platform/WarmHeap.hpp"

namespace brenmoor::ProcessTuning {

namespace {

struct AllocatorSetting {
    int option;
    int value;
};

// The render keeps what it frees until it ends: handing memory back
// (shrinking a heap) makes every core drop its address translations, about
// a millisecond each time on a virtual machine, a few times per small
// render. Its heaps also grow in larger steps. Pages never touched cost
// nothing, and the peak stays the same.
constexpr AllocatorSetting renderSettings[] = {
    {M_TRIM_THRESHOLD, 512 << 20},
    {M_TOP_PAD, 16 << 20},
};

// While the window starts, blocks below WarmHeap::keptBytes come from the
// heaps instead of mappings of their own, and that much freed room at a
// heap's end stays: a mapping is fresh every time, a trimmed heap is fresh
// again, and the first frame's buffers are to reuse the pages the warm heap
// wrote. Every thread's heap obeys them, so the meshing workers' freed
// blocks stay too (8 workers freeing 40 MB each keep 320 MB): they hold
// only until the first frame.
constexpr AllocatorSetting windowStartSettings[] = {
    {M_MMAP_THRESHOLD, static_cast<int>(WarmHeap::keptBytes)},
    {M_TRIM_THRESHOLD, static_cast<int>(WarmHeap::keptBytes)},
};

// Afterwards, glibc's own starting values, fixed: large blocks are mapped
// on their own, and a heap hands back freed room beyond 128 KiB at its end,
// a thread's heap at its thread's next free of a large block.
constexpr AllocatorSetting windowSettings[] = {
    {M_MMAP_THRESHOLD, 128 << 10},
    {M_TRIM_THRESHOLD, 128 << 10},
};

void apply(std::span<const AllocatorSetting> settings) {
    for (const auto& setting : settings) mallopt(setting.option, setting.value);
}

std::atomic<bool> windowStarting{false};

// The variables by which a user sizes the OpenMP runtime's teams; where one
// is set, the user's choice stands.
constexpr const char* teamSizeVariables[] = {"OMP_THREAD_LIMIT", "OMP_NUM_THREADS", "OMP_DYNAMIC"};

}  // namespace

void startRender() { apply(renderSettings); }

std::shared_future<void> startWindow(std::optional<int> arenaLimit, std::size_t warmHeapBytes) {
    // Each heap malloc makes for threads reserves 64 MiB of address space:
    // under a limit, they may take only the room the window leaves.
    if (arenaLimit) mallopt(M_ARENA_MAX, *arenaLimit);
    if (warmHeapBytes == 0) {
        std::promise<void> none;
        none.set_value();
        return none.get_future().share();
    }
    apply(windowStartSettings);
    windowStarting = true;
    return WarmHeap::prepare(warmHeapBytes);
}

void endWindowStart() {
    if (!windowStarting.exchange(false)) return;
    apply(windowSettings);
    // The main thread's heap, and the free pages inside every heap, now;
    // glibc trims the end of a thread's heap only on that thread's frees.
    malloc_trim(0);
}

std::vector<std::pair<std::string, std::string>> windowVariables(const std::function<bool(const char* name)>& isSet) {
    // The OpenMP runtime that the solver's factorisation brings reads its
    // settings once, as it starts, and they hold for every library in the
    // window. Its idle threads spin by default, taking a busy machine's
    // processors from the threads that have the work (a large grid's solve
    // took minutes instead of seconds): they sleep at once unless the user
    // chose a policy or a spin count.
    auto variables = openMPVariables(isSet);
    if (!isSet("OMP_WAIT_POLICY") && !isSet("GOMP_SPINCOUNT"))
        variables.insert(variables.begin(), {"OMP_WAIT_POLICY", "passive"});
    return variables;
}

std::vector<std::pair<std::string, std::string>> openMPVariables(const std::function<bool(const char* name)>& isSet) {
    // CHOLMOD's supernodal regions ask for teams of four whatever the
    // runtime's count of threads says (OMP_NUM_THREADS does not reach them),
    // about 100,000 short regions a large solve. A team wakes its sleeping
    // threads for each: the ~100,000-constraint grid took 2.5-3.1 s with the
    // team against 1.7-2.4 s with the calling thread alone, on four and on
    // eight free cores as on one (where the team also took turns on it), so
    // the regions run on the calling thread.
    for (const char* name : teamSizeVariables) {
        if (isSet(name)) return {};
    }
    return {{"OMP_THREAD_LIMIT", "1"}};
}

std::size_t allowedProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void restartWithOpenMPSettings(char** argv, char** envp) {
    // Before the C library has started, `environ` is not set yet: the
    // environment is read from what the loader hands over. A program run
    // with raised privileges is left alone.
    if (!argv || !argv[0] || !envp || getauxval(AT_SECURE) != 0) return;
    std::size_t count = 0;
    while (envp[count]) ++count;
    const auto isSet = [envp, count](const char* name) {
        const std::size_t length = std::strlen(name);
        return std::any_of(envp, envp + count, [&](const char* entry) {
            return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
        });
    };
    const auto variables = openMPVariables(isSet);
    if (variables.empty()) return;
    std::vector<std::string> added;
    for (const auto& [name, value] : variables) added.push_back(name + "=" + value);
    std::vector<char*> environment(envp, envp + count);
    for (auto& entry : added) environment.push_back(entry.data());
    environment.push_back(nullptr);
    // The variables now set, the program's second start returns above. Where
    // it cannot be run again (no /proc), the runtime keeps its own sizes.
    ::execve("/proc/self/exe", argv, environment.data());
}

}  // namespace brenmoor::ProcessTuning
