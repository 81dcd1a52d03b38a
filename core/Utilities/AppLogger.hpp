#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utilities/EnumText.hpp"

namespace brenmoor {

enum class AppLogLevel : int { error = 0, warning = 1, info = 2, debug = 3 };

std::optional<AppLogLevel> appLogLevelFromRaw(long long raw);
std::string displayName(AppLogLevel level);
const std::vector<AppLogLevel>& allAppLogLevels();

enum class AppLogCategory { script, command, constraint, solver, area, sketch, design, mesh, ui };

template <>
struct EnumTextTable<AppLogCategory> {
    static constexpr EnumText<AppLogCategory> entries[] = {
        {AppLogCategory::script, "script"},
        {AppLogCategory::command, "command"},
        {AppLogCategory::constraint, "constraint"},
        {AppLogCategory::solver, "solver"},
        {AppLogCategory::area, "area"},
        {AppLogCategory::sketch, "sketch"},
        {AppLogCategory::design, "design"},
        {AppLogCategory::mesh, "mesh"},
        {AppLogCategory::ui, "ui"},
    };
};

// The threshold under the user default "appLogMinimumLevel"; read on every
// use so a change takes effect with the next message.
namespace AppLogSettings {
AppLogLevel minimumLevel();
void setMinimumLevel(AppLogLevel level);
// An in-process override (the command line's verbose switch) that never
// rewrites the stored setting. nullopt removes it.
void setOverride(std::optional<AppLogLevel> level);
}  // namespace AppLogSettings

using AppLogSink =
    std::function<void(AppLogLevel, AppLogCategory, const std::string& message, std::chrono::system_clock::time_point)>;

namespace AppLogger {
// Whether an entry of this level passes the threshold now: a caller whose
// text is costly to build asks first.
bool passes(AppLogLevel level);
void log(AppLogLevel level, AppLogCategory category, const std::string& message);
void error(AppLogCategory category, const std::string& message);
void warning(AppLogCategory category, const std::string& message);
void info(AppLogCategory category, const std::string& message);
void debug(AppLogCategory category, const std::string& message);
// Replaces the one installed sink (an empty function removes it) and returns
// the one it replaced, so a temporary sink can give the log back.
AppLogSink setSink(AppLogSink sink);
}  // namespace AppLogger

}  // namespace brenmoor
