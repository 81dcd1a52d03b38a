#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brenmoor {

// The user defaults: one typed JSON store shared by the app and the command
// line, at $XDG_CONFIG_HOME/brenmoorcad/settings.json (~/.config when unset).
// Reads see changes another process wrote, since the file is reloaded when it
// changed on disk. Integers stay integers.
class UserDefaults {
public:
    static UserDefaults& standard();

    explicit UserDefaults(std::filesystem::path file);

    std::optional<nlohmann::json> object(const std::string& key);
    // Only a stored integer (not a boolean, double or text).
    std::optional<long long> integer(const std::string& key);
    std::optional<double> number(const std::string& key);
    std::optional<bool> boolean(const std::string& key);
    std::optional<std::string> string(const std::string& key);

    void set(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);

    // Points the store at another file (tests use a temporary folder).
    void setFile(std::filesystem::path file);
    std::filesystem::path file() const;

    static std::filesystem::path defaultFile();

private:
    void reloadIfChanged();
    void save();

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
    std::optional<std::filesystem::file_time_type> loadedTime_;
    std::uintmax_t loadedSize_ = 0;
};

}  // namespace brenmoor
