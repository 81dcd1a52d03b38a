#pragma once

#include <filesystem>
#include <string>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// The failure of a library module scan.
class ComponentLibraryCatalogError : public BrenmoorError {
public:
    enum class Kind { unreadableModule, scanFailed };

    // "Cannot read library module <file name>"
    static ComponentLibraryCatalogError unreadableModule(const std::filesystem::path& moduleURL);
    // "Library module scan failed: <detail>"
    static ComponentLibraryCatalogError scanFailed(const std::string& detail);

    Kind kind() const { return kind_; }

private:
    ComponentLibraryCatalogError(Kind kind, const std::string& description) : BrenmoorError(description), kind_(kind) {}

    Kind kind_;
};

}  // namespace brenmoor
