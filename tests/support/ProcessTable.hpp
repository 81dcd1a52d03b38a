#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// Looks at the processes of the machine through /proc.
namespace ProcessTable {

// The live (not zombie) processes whose process group is `group`.
inline int liveMembers(pid_t group) {
    int count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        std::ifstream file(entry.path() / "stat");
        std::string line;
        if (!std::getline(file, line)) continue;
        // "pid (comm) state ppid pgrp ..."; comm may hold blanks, so read after its ")".
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        long parent = 0;
        long processGroup = 0;
        rest >> state >> parent >> processGroup;
        if (processGroup == group && state != "Z" && state != "X") ++count;
    }
    return count;
}

// Whether the process exists and has not ended (a zombie has ended).
inline bool isLive(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line)) return false;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return false;
    const char state = line[close + 2];
    return state != 'Z' && state != 'X';
}

// Whether `gone` holds within `bound`, looked at every 10 ms.
template <typename Gone>
bool goneWithin(std::chrono::seconds bound, Gone gone) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!gone()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Whether the process has ended within `bound`: a kill is delivered at once,
// but the process dies when it next runs, which on a loaded machine is later.
inline bool ends(pid_t pid, std::chrono::seconds bound) {
    return goneWithin(bound, [pid] { return !isLive(pid); });
}

// Whether every member of the group is gone within `bound` (a killed process
// takes a moment to die). A member left behind lives as long as its script
// says, so callers pass half that: far from the moment a death takes, and a
// fault still shows before the member would have ended on its own.
inline bool groupEnds(pid_t group, std::chrono::seconds bound) {
    return goneWithin(bound, [group] { return liveMembers(group) == 0; });
}

}  // namespace ProcessTable
