/*
 * Changes process-wide environment variables for the length of a scope. Each set() notes the
 * current value before applying the new one, and the destructor plays those notes back.
 */
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

// Environment variables set (or, with nothing, removed) while it lives;
// the earlier values come back afterwards.
class EnvironmentOverride {
public:
    EnvironmentOverride() = default;
    EnvironmentOverride(std::initializer_list<std::pair<std::string, std::optional<std::string>>> values) {
        for (const auto& [name, value] : values) set(name, value);
    }
    ~EnvironmentOverride() {
        // Newest first, so a variable set twice ends at its first value: "1" set to "2" and then
        // "3" saves "1", "2" and restores "2", then "1".
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) apply(it->first, it->second);
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* previous = ::getenv(name.c_str());
        // Copied at once, as a later setenv may invalidate the pointer; nullopt marks a variable
        // to unset again.
        saved_.emplace_back(name, previous ? std::optional<std::string>(previous) : std::nullopt);
        apply(name, value);
    }

private:
    static void apply(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
