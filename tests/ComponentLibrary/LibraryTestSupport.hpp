/*
 * Gives the component library tests whole-file reading and writing, the source tree's Python
 * folder, and a guard that changes an environment variable and puts it back. Files are opened in
 * binary, so bytes and line ends compare exactly.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

// Writes a whole file, making its folders.
inline void writeLibraryFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readLibraryFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The program's Python modules in the source tree: the scanner's module path.
inline std::filesystem::path sourcePythonFolder() { return std::filesystem::path(BRENMOOR_SOURCE_DIR) / "python"; }

// Sets an environment variable for its lifetime.
class ScopedEnvironment {
public:
    // The old value is copied before the change, since setenv may invalidate the pointer from
    // getenv. No value means the variable is unset.
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the guard; a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};
