#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands/PythonRunner.hpp"
#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// Whether a script text has the shape of a component script, as the program's
// analyser module `component_shape` reports it. The analyser parses the text
// and never runs it, so unapproved documents may be analysed.
struct ComponentShape {
    class AnalyzeError : public BrenmoorError {
    public:
        enum class Kind { python, malformedOutput, bundleResourcesMissing };
        // "Component validator failed: " + the runner's description.
        static AnalyzeError python(const std::string& message);
        // "Component validator produced unexpected output: " + the whole output.
        static AnalyzeError malformedOutput(const std::string& output);
        static AnalyzeError bundleResourcesMissing();
        Kind kind() const { return kind_; }

    private:
        AnalyzeError(Kind kind, std::string description);
        Kind kind_;
    };

    bool canonical = false;
    std::optional<std::string> kind;
    std::optional<std::string> name;
    std::optional<std::int64_t> insertionLine;
    std::vector<std::int64_t> exportLines;
    std::string reason;

    bool operator==(const ComponentShape&) const = default;

    // Runs the analyser on the text, blocking until Python is done (call it
    // off the main thread). `modulePath`: the analyser's folder, by default
    // the program's Python resources. Throws AnalyzeError, or the platform's
    // error when the text cannot be written or Python cannot start.
    static ComponentShape analyze(std::string_view text,
                                  const std::optional<std::filesystem::path>& modulePath = std::nullopt,
                                  const PythonInterpreterSearch& interpreters = {});
    // The report on the last non-blank line of the analyser's output; a
    // missing or mistyped key takes its default. Throws malformedOutput.
    static ComponentShape parse(const std::string& output);
};

}  // namespace brenmoor
