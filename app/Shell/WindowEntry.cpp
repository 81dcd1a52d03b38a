#include "Shell/WindowApplication.hpp"

// What the executable calls after loading this module, with its own
// arguments (checked already: every one after the program's path is a
// document to open).
extern "C" __attribute__((visibility("default"))) int brenmoorcadWindowMain(int argc, char** argv) {
    return brenmoor::WindowApplication::run(argc, argv);
}
