#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Commands/CommandBackgroundPart.hpp"
#include "Commands/CommandExecutionContext.hpp"

namespace brenmoor {

// Sections and projections of a body onto a plane as sketch geometry:
// fixed points and lines for an untwisted, undrafted, sharp extrusion,
// closed splines of straight spans for everything else. A point projected
// onto a plane is a fixed copy of where its source is now.
class SectionCommands {
public:
    explicit SectionCommands(CommandExecutionContext& execution)
        : execution_(execution), context_(execution.symbols()) {}

    void executeSection(const std::string& name, const std::string& bodyName, const std::string& planeName,
                        std::optional<std::int64_t> resolution);
    void executeProject(const std::string& name, const std::string& bodyName, const std::string& planeName,
                        std::optional<std::int64_t> resolution, std::optional<std::int64_t> depthSamples);
    void executeProjectPoint(const std::string& name, const std::string& pointName, const std::string& planeName);
    // A section or projection in halves: the sampled road's grid for a
    // worker, then its placing; the exact road of an extrusion is placed at
    // once and leaves both halves empty.
    CommandBackgroundPart beginSampledSection(const std::string& name, const std::string& bodyName,
                                              const std::string& planeName, std::optional<std::int64_t> resolution,
                                              std::optional<std::int64_t> depthSamples, bool projection);

private:
    CommandExecutionContext& execution_;
    CADCommandContext& context_;
};

}  // namespace brenmoor
