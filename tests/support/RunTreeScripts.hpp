#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Scripts whose process trees a run's end must take down, each in its own
// way of resisting: every process of the tree writes its id into "pids" (one
// a line) in the working directory before the script makes "ready".
namespace RunTreeScripts {

struct Script {
    const char* name;
    std::string text;
};

// The members that sleep do so for a minute: an end that waited for them
// instead of ending them would take that long. A wait for an end is bounded
// by half of it, far above the grace a kill waits for (two seconds).
inline constexpr std::chrono::seconds memberSleep{60};
inline constexpr std::chrono::seconds endBound = memberSleep / 2;

inline const std::string& header() {
    static const std::string text = "import os, signal, subprocess, sys, time\n"
                                    "def note(pid):\n"
                                    "    with open('pids', 'a') as f:\n"
                                    "        f.write('%d\\n' % pid)\n";
    return text;
}

inline const std::vector<Script>& all() {
    static const std::vector<Script> scripts{
        {"cooperating", header() + "note(os.getpid())\nopen('ready', 'w').close()\ntime.sleep(60)\n"},
        {"ignoring SIGTERM", header() + "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                                        "note(os.getpid())\nopen('ready', 'w').close()\n"
                                        "while True:\n    time.sleep(0.01)\n"},
        {"forking", header() + "child = os.fork()\n"
                               "if child == 0:\n"
                               "    signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                               "    time.sleep(60)\n"
                               "    os._exit(0)\n"
                               "note(child)\nnote(os.getpid())\nopen('ready', 'w').close()\ntime.sleep(60)\n"},
        // A daemon: a grandchild in a session of its own whose parent is gone.
        {"setsid grandchild", header() + "ready, told = os.pipe()\n"
                                         "middle = os.fork()\n"
                                         "if middle == 0:\n"
                                         "    os.setsid()\n"
                                         "    grandchild = os.fork()\n"
                                         "    if grandchild == 0:\n"
                                         "        signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                                         "        os.write(told, b'x')\n"
                                         "        time.sleep(60)\n"
                                         "        os._exit(0)\n"
                                         "    os.read(ready, 1)\n"
                                         "    note(grandchild)\n"
                                         "    os._exit(0)\n"
                                         "os.waitpid(middle, 0)\n"
                                         "note(os.getpid())\nopen('ready', 'w').close()\ntime.sleep(60)\n"},
        {"sleeping forever", header() + "sleeper = subprocess.Popen(['sleep', '100000'])\n"
                                        "note(sleeper.pid)\nnote(os.getpid())\nopen('ready', 'w').close()\n"
                                        "sleeper.wait()\n"},
    };
    return scripts;
}

inline std::vector<pid_t> readIds(const std::filesystem::path& file) {
    std::vector<pid_t> ids;
    std::ifstream in(file);
    long id = 0;
    while (in >> id) ids.push_back(static_cast<pid_t>(id));
    return ids;
}

// The processes of `ids` that still exist (a zombie nobody reaped counts)
// after waiting up to `bound` for them to go.
inline std::vector<pid_t> remaining(const std::vector<pid_t>& ids,
                                    std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        std::vector<pid_t> left;
        for (const pid_t id : ids) {
            if (std::filesystem::exists("/proc/" + std::to_string(id) + "/stat")) left.push_back(id);
        }
        if (left.empty() || std::chrono::steady_clock::now() > deadline) return left;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace RunTreeScripts
