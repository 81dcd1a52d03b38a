/*
 * Builds the errors parse throws, each factory pairing a kind and the text at fault with a
 * finished message. Arguments go in as typed; HeadlessRunner::main escapes control characters when
 * printing.
 */
#include "CLIParseError.hpp"

#include <utility>

namespace brenmoor {

// Must stay non-explicit: the factories return braced lists, which cannot select an explicit
// constructor. Being private, it leaves pairing kind and wording to them.
CLIParseError::CLIParseError(Kind kind, std::string payload, const std::string& description)
    : BrenmoorError(description), kind_(kind), payload_(std::move(payload)) {}

CLIParseError CLIParseError::fileNotFound(const std::string& argument) {
    return {Kind::fileNotFound, argument, "File not found: " + argument};
}

CLIParseError CLIParseError::invalidQuality(const std::string& value) {
    return {Kind::invalidQuality, value, "Invalid quality '" + value + "'. Use: preview, standard, high, ultra."};
}

CLIParseError CLIParseError::noScriptFiles() { return {Kind::noScriptFiles, "", "No script files specified."}; }

CLIParseError CLIParseError::outputWithMultipleFiles() {
    return {
        Kind::outputWithMultipleFiles, "", "Cannot use -o with multiple input files. Each file produces its own .3mf."};
}

CLIParseError CLIParseError::unknownOption(const std::string& argument) {
    return {Kind::unknownOption, argument, "Unknown option '" + argument + "'."};
}

}  // namespace brenmoor
