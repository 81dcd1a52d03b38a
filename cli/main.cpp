#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "CLIArgumentParser.hpp"
#include "HeadlessRunner.hpp"
#include "Interrupts.hpp"
#include "Utilities/MainQueue.hpp"

// One executable, two modes: "render" as the first argument is the command
// line, decided before any window object exists; anything else is the
// desktop application, which this build does not hold.
int main(int argc, char** argv) {
    using namespace brenmoor;
    MainQueue::markCurrentThreadAsMain();
    if (argc >= 2 && std::string_view(argv[1]) == "render") {
        // Freed memory stays with the process until it ends: handing it back
        // (shrinking the heap) makes every core drop its address translations,
        // which cost about a millisecond each time on a virtual machine, a few
        // times per small render. The heap also grows in larger steps; pages
        // never touched cost nothing, and the peak stays the same.
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
        mallopt(M_TOP_PAD, 16 << 20);
        Interrupts::install();
        const int code = HeadlessRunner::main(std::vector<std::string>(argv + 2, argv + argc));
        // Everything the render writes is written by now (files committed,
        // lines written whole, Python runs over): the process ends without
        // the static destructors, whose joins of idle worker threads and
        // freeing of what the system takes back anyway cost a small render
        // a millisecond or two.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    HeadlessRunnerEnvironment::process().standardOutput(std::string(CLIArgumentParser::usageText) + "\n");
    return 1;
}
