#include "Platform/ProcessTuning.hpp"

#include <malloc.h>
#include <sched.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <string_view>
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

// The program runs itself again by this name, which the second start sees
// as the name it was started by.
constexpr const char* restartPath = "/proc/self/exe";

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

Variables renderVariables(const std::function<const char*(const char* name)>& valueOf) {
    // A long outline's render writes gigabytes of fresh memory in small
    // blocks (its sketch, areas, mesh and package); on a virtual machine each
    // small page's first write costs 10-15 us, a huge page's one fault
    // serves 512 of them. glibc advises its heaps for huge pages only when
    // told so as it starts. A 100,000-point spline's render took 5.9-6.1 s
    // against 8.7-9.4 s, a small one the same time; kernels that give huge
    // pages only on advice are the common default. A user's own choice of
    // the tunable stands (under valgrind, choose it: the second start would
    // run outside valgrind).
    constexpr std::string_view tunable = "glibc.malloc.hugetlb";
    const char* current = valueOf("GLIBC_TUNABLES");
    const std::string_view set = current ? current : "";
    if (set.find(tunable) != std::string_view::npos) return {};
    std::string value(set);
    if (!value.empty()) value += ':';
    value += std::string(tunable) + "=1";
    return {{"GLIBC_TUNABLES", value}};
}

namespace {

// Whether an environment entry ("NAME=value") sets the variable `name`.
bool setsVariable(const char* entry, std::string_view name) {
    return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

using ValueOf = std::function<const char*(const char* name)>;

// Runs the program again in place with the variables `missing` names for
// its environment, if any.
void restartWith(char** argv, char** envp, const std::function<Variables(const ValueOf&)>& missing) {
    // Before the C library has started, `environ` is not set yet: the
    // environment is read from what the loader hands over. A program run
    // with raised privileges is left alone.
    if (!argv || !argv[0] || !envp || getauxval(AT_SECURE) != 0) return;
    // Started again already: a C library that drops or rewrites a variable
    // would otherwise have the program start over and over.
    const auto* startedAs = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    if (startedAs && std::strcmp(startedAs, restartPath) == 0) return;
    std::size_t count = 0;
    while (envp[count]) ++count;
    const auto valueOf = [envp, count](const char* name) -> const char* {
        for (std::size_t i = 0; i < count; ++i) {
            if (setsVariable(envp[i], name)) return envp[i] + std::strlen(name) + 1;
        }
        return nullptr;
    };
    const Variables variables = missing(valueOf);
    if (variables.empty()) return;
    std::vector<std::string> added;
    for (const auto& [name, value] : variables) added.push_back(name + "=" + value);
    // A variable given anew replaces the one the environment has.
    std::vector<char*> environment;
    for (std::size_t i = 0; i < count; ++i) {
        const bool replaced = std::any_of(variables.begin(), variables.end(),
                                          [&](const auto& variable) { return setsVariable(envp[i], variable.first); });
        if (!replaced) environment.push_back(envp[i]);
    }
    for (auto& entry : added) environment.push_back(entry.data());
    environment.push_back(nullptr);
    // The variables now set, the program's second start returns above. Where
    // it cannot be run again (no /proc), the program keeps the defaults.
    ::execve(restartPath, argv, environment.data());
}

}  // namespace

void restartWithOpenMPSettings(char** argv, char** envp) {
    restartWith(argv, envp, [](const ValueOf& valueOf) {
        return openMPVariables([&](const char* name) { return valueOf(name) != nullptr; });
    });
}

void restartForRender(char** argv, char** envp) {
    if (!argv || !argv[0] || !argv[1] || std::string_view(argv[1]) != "render") return;
    restartWith(argv, envp, renderVariables);
}

}  // namespace brenmoor::ProcessTuning
