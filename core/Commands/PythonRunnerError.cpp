/*
 * Builds the typed failures of a Python run, each with its finished user-facing message. A factory
 * composes the text, passes it with the kind to the constructor, then fills in the fields that
 * belong to that kind; the other fields keep their defaults, so a caller checks the kind before
 * reading them.
 */
#include "Commands/PythonRunnerError.hpp"

#include <cmath>

#include "Utilities/CommandText.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

PythonRunnerError::PythonRunnerError(Kind kind, const std::string& description)
    : BrenmoorError(description), kind_(kind) {}

PythonRunnerError PythonRunnerError::executionFailed(std::string standardError, int exitCode, bool signaled) {
    // The message is composed before the text is moved into the error below; it holds a trimmed
    // copy, while standardError_ keeps the white space.
    PythonRunnerError error(
        Kind::executionFailed, "Python error (exit " + std::to_string(exitCode) +
                                   "): " + std::string(CommandText::trimWhitespaceAndNewlines(standardError)));
    error.standardError_ = std::move(standardError);
    error.exitCode_ = exitCode;
    error.signaled_ = signaled;
    return error;
}

PythonRunnerError PythonRunnerError::timedOut(double seconds) {
    // Whole seconds, the fraction cut off toward zero: a limit of 2.5 reads "2".
    const std::string whole = NumericFormatting::fixed(std::trunc(seconds), 0);
    PythonRunnerError error(Kind::timedOut, "Python script execution timed out after " + whole + " seconds.");
    // Keeps the limit uncut, so 2.5 stays 2.5 here.
    error.seconds_ = seconds;
    return error;
}

PythonRunnerError PythonRunnerError::outputLimitExceeded(std::size_t limitBytes) {
    // The division drops a remainder: 67108864 bytes read "64 MB", and a limit under 1048576 bytes
    // would read "0 MB".
    PythonRunnerError error(
        Kind::outputLimitExceeded,
        "Python script produced more than " + std::to_string(limitBytes / 1048576) + " MB of output and was aborted.");
    error.limitBytes_ = limitBytes;
    return error;
}

PythonRunnerError PythonRunnerError::pythonNotFound() {
    return {Kind::pythonNotFound, "Python 3 not found. Install Python 3 to use Python scripting."};
}

PythonRunnerError PythonRunnerError::cancelled() { return {Kind::cancelled, "Python script execution was cancelled."}; }

}  // namespace brenmoor
