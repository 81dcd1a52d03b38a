#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace brenmoor {

// The user defaults: one typed JSON store shared by the app and the command
// line, at $XDG_CONFIG_HOME/brenmoorcad/settings.json (~/.config when unset).
// Reads see changes another process wrote, since the file is reloaded when it
// changed on disk. Integers stay integers.
//
// The file is the user's alone (0600 in a 0700 folder). With neither
// XDG_CONFIG_HOME nor HOME there is no file: nothing is written anywhere (a
// shared folder would let others read or plant settings) and values hold
// for this process only. A write that fails (a read-only folder, a full
// disk) logs a warning, once, and the value holds for this process.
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

    // Points the store at another file (tests use a temporary folder); an
    // empty path keeps values in memory only.
    void setFile(std::filesystem::path file);
    std::filesystem::path file() const;

    // Empty when neither XDG_CONFIG_HOME nor HOME names a folder.
    static std::filesystem::path defaultFile();

private:
    void reloadIfChanged();
    // The reason the values could not be written, if they could not.
    std::optional<std::string> save();
    void warnOnce(const std::string& reason);

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    // Values set (or removed, as none) that the file does not hold yet.
    std::map<std::string, std::optional<nlohmann::json>> unsaved_;
    bool warned_ = false;
    nlohmann::json values_ = nlohmann::json::object();
    std::optional<std::filesystem::file_time_type> loadedTime_;
    std::uintmax_t loadedSize_ = 0;
};

}  // namespace brenmoor
