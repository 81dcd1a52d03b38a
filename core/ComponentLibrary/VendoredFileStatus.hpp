#pragma once

#include <optional>
#include <string>
#include <variant>

namespace brenmoor {

// How a module copied into a project stands against its library.
struct VendoredFileStatus {
    // The copy differs from the library module and the versions differ.
    struct Outdated {
        std::optional<std::string> vendored;   // the copy's header
        std::optional<std::string> available;  // the library module's text
        friend bool operator==(const Outdated&, const Outdated&) = default;
    };
    // The copy without its header equals the library module.
    struct UpToDate {
        friend bool operator==(const UpToDate&, const UpToDate&) = default;
    };
    // The copy differs while the versions are equal: edited in the project.
    struct LocallyEdited {
        friend bool operator==(const LocallyEdited&, const LocallyEdited&) = default;
    };
    // Unreadable, without a readable header, or naming a library or module
    // that cannot be found or read.
    struct Orphaned {
        friend bool operator==(const Orphaned&, const Orphaned&) = default;
    };
    using State = std::variant<Outdated, UpToDate, LocallyEdited, Orphaned>;

    // "lib/<folder>/<file>"
    std::string relativePath;
    State state;

    friend bool operator==(const VendoredFileStatus&, const VendoredFileStatus&) = default;
};

}  // namespace brenmoor
