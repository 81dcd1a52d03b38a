#pragma once

#include <cstddef>
#include <string>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// The typed failure of a Python run; description() is the user-facing text.
class PythonRunnerError : public BrenmoorError {
public:
    enum class Kind { executionFailed, timedOut, outputLimitExceeded, pythonNotFound, cancelled };

    // "Python error (exit <code>): <standard error without surrounding white space>";
    // `signaled`: the code is the number of the signal that ended Python.
    static PythonRunnerError executionFailed(std::string standardError, int exitCode, bool signaled = false);
    // "Python script execution timed out after <whole seconds> seconds."
    static PythonRunnerError timedOut(double seconds);
    // "Python script produced more than <limit in MiB> MB of output and was aborted."
    static PythonRunnerError outputLimitExceeded(std::size_t limitBytes);
    static PythonRunnerError pythonNotFound();
    static PythonRunnerError cancelled();

    Kind kind() const { return kind_; }
    // executionFailed: Python's whole standard error, and its exit status or the signal that ended it.
    const std::string& standardError() const { return standardError_; }
    int exitCode() const { return exitCode_; }
    bool signaled() const { return signaled_; }
    // timedOut: the limit that was given.
    double seconds() const { return seconds_; }
    // outputLimitExceeded: the limit per stream.
    std::size_t limitBytes() const { return limitBytes_; }

private:
    PythonRunnerError(Kind kind, const std::string& description);

    Kind kind_;
    std::string standardError_;
    int exitCode_ = 0;
    bool signaled_ = false;
    double seconds_ = 0;
    std::size_t limitBytes_ = 0;
};

}  // namespace brenmoor
