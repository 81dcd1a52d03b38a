#pragma once

#include <vector>

namespace brenmoor {

class CADCommand;

// Checks a run's command list before anything touches the model: every sketch
// is declared before a command enters it, and every constraint names a known
// constraint kind. Holds no state, so it may run on any thread.
class CADScriptValidator {
public:
    // Walks the commands in order and throws CADRuntimeError (validation) at
    // the first problem. Lines are the commands' positions, counted from 1.
    static void validate(const std::vector<CADCommand>& commands);
};

}  // namespace brenmoor
