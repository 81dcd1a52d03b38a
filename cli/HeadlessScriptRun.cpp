#include "Commands/CADRuntimeError.hpp"
#include "HeadlessRunner.hpp"

namespace brenmoor {

ScriptRunOutcome HeadlessRunner::runScriptWithExecutor(HeadlessRenderModel&, const std::string&) {
    // The script executor is not part of this build yet.
    return {false, CADRuntimeError::execution("Not implemented: script runs").description()};
}

}  // namespace brenmoor
