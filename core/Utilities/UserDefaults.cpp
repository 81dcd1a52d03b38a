#include "Utilities/UserDefaults.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Platform/AtomicFile.hpp"
#include "Platform/PrivateFolder.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

constexpr unsigned settingsFileMode = 0600;

// The settings folder, made when missing (0700, as the folders above it
// that are missing) and closed to others when it is this user's.
bool prepareSettingsFolder(const fs::path& folder) {
    if (!PrivateCacheFolder::makeMissing(folder)) return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & 077) != 0) {
        ::chmod(folder.c_str(), 0700);
    }
    return true;
}

}  // namespace

fs::path UserDefaults::defaultFile() {
    fs::path base;
    // The base directory rules: a relative XDG_CONFIG_HOME is ignored.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        base = fs::path(home) / ".config";
    } else {
        return {};
    }
    return base / "brenmoorcad" / "settings.json";
}

UserDefaults& UserDefaults::standard() {
    static UserDefaults defaults(defaultFile());
    return defaults;
}

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {}

void UserDefaults::setFile(fs::path file) {
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
    values_ = nlohmann::json::object();
    unsaved_.clear();
    warned_ = false;
    loadedTime_.reset();
    loadedSize_ = 0;
}

fs::path UserDefaults::file() const {
    std::lock_guard lock(mutex_);
    return file_;
}

void UserDefaults::reloadIfChanged() {
    if (file_.empty()) return;
    std::error_code ec;
    auto time = fs::last_write_time(file_, ec);
    if (ec) {
        // No file (yet): keep what this process set.
        return;
    }
    auto size = fs::file_size(file_, ec);
    if (!ec && loadedTime_ && *loadedTime_ == time && loadedSize_ == size) return;
    std::ifstream in(file_, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    auto parsed = nlohmann::json::parse(buffer.str(), nullptr, false);
    // A damaged file reads as empty; it is replaced at the next write.
    values_ = parsed.is_object() ? std::move(parsed) : nlohmann::json::object();
    // What this process set but could not write still holds.
    for (const auto& [key, value] : unsaved_) {
        if (value) {
            values_[key] = *value;
        } else {
            values_.erase(key);
        }
    }
    loadedTime_ = time;
    loadedSize_ = ec ? 0 : size;
}

std::optional<std::string> UserDefaults::save() {
    if (file_.empty()) return "neither XDG_CONFIG_HOME nor HOME names a folder to keep them in";
    if (!prepareSettingsFolder(file_.parent_path())) {
        return "cannot make the folder " + file_.parent_path().string();
    }
    try {
        // A settings file that is a link (kept with the user's other
        // settings elsewhere) stays one: the file it leads to is written.
        AtomicFile::write(AtomicFile::finalLinkTarget(file_), values_.dump(2) + "\n", settingsFileMode);
    } catch (const AtomicFileError& failure) {
        return failure.description();
    }
    unsaved_.clear();
    std::error_code ec;
    loadedTime_ = fs::last_write_time(file_, ec);
    loadedSize_ = fs::file_size(file_, ec);
    return std::nullopt;
}

void UserDefaults::warnOnce(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        if (warned_) return;
        warned_ = true;
    }
    // Outside the lock: the logger reads its level from these settings.
    AppLogger::warning(
        AppLogCategory::ui, "Settings are not saved (" + reason + "); changes hold until the program ends.");
}

std::optional<nlohmann::json> UserDefaults::object(const std::string& key) {
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return *it;
}

std::optional<long long> UserDefaults::integer(const std::string& key) {
    auto value = object(key);
    if (!value || !value->is_number_integer()) return std::nullopt;
    if (value->is_number_unsigned()) {
        auto u = value->get<unsigned long long>();
        if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
        return static_cast<long long>(u);
    }
    return value->get<long long>();
}

std::optional<double> UserDefaults::number(const std::string& key) {
    auto value = object(key);
    if (!value || !value->is_number()) return std::nullopt;
    return value->get<double>();
}

std::optional<bool> UserDefaults::boolean(const std::string& key) {
    auto value = object(key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string> UserDefaults::string(const std::string& key) {
    auto value = object(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
    std::optional<std::string> failure;
    {
        std::lock_guard lock(mutex_);
        reloadIfChanged();
        // A value the file already holds (of the same type) is not written
        // again: each write waits for the disk, and every window's start notes
        // its document among the recent ones.
        const auto held = values_.find(key);
        std::error_code ec;
        if (held != values_.end() && held->dump() == value.dump() && !unsaved_.contains(key) && fs::exists(file_, ec)) {
            return;
        }
        values_[key] = value;
        unsaved_[key] = std::move(value);
        failure = save();
    }
    if (failure) warnOnce(*failure);
}

void UserDefaults::remove(const std::string& key) {
    std::optional<std::string> failure;
    {
        std::lock_guard lock(mutex_);
        reloadIfChanged();
        if (values_.erase(key) == 0) return;
        unsaved_[key] = std::nullopt;
        failure = save();
    }
    if (failure) warnOnce(*failure);
}

}  // namespace brenmoor
