#include "Platform/TemporaryDirectory.hpp"
#include "Shell/WindowApplication.hpp"
#include "Utilities/MainQueue.hpp"

// The window program, which brenmoorcad starts in its own place with its own
// arguments (checked already: every one after the program's path is a
// document to open).
int main(int argc, char** argv) {
    brenmoor::MainQueue::markCurrentThreadAsMain();
    brenmoor::TemporaryDirectory::makeEnvironmentAbsolute();
    return brenmoor::WindowApplication::run(argc, argv);
}
