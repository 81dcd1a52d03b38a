#include <cstdio>

#include "Platform/TemporaryDirectory.hpp"
#include "Shell/WindowApplication.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/OwnedThreads.hpp"
#include "Window/WindowStartMemory.hpp"

// The window program, which brenmoorcad starts in its own place with its own
// arguments (checked already: every one after the program's path is a
// document to open).
int main(int argc, char** argv) {
    // Started on its own under a limit too small for it: the same answer as
    // brenmoorcad's, before a thread exists.
    if (const auto refusal = brenmoor::WindowStartMemory::ofThisProcess().refusal()) {
        std::fputs(refusal->c_str(), stderr);
        return 1;
    }
    brenmoor::MainQueue::markCurrentThreadAsMain();
    brenmoor::TemporaryDirectory::makeEnvironmentAbsolute();
    const int code = brenmoor::WindowApplication::run(argc, argv);
    // Threads the windows let go (run supervisors, queues) end before the
    // static objects they use.
    brenmoor::OwnedThreads::joinAll();
    return code;
}
