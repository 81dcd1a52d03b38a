#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace brenmoor {

// One factory row of the library browser: the library's name, the module
// name (its file name without the extension) and the factory's name.
struct FactoryRowID {
    std::string library;
    std::string moduleName;
    std::string factoryName;

    // The key of the module's scan: "<library>/<module>".
    std::string moduleKey() const { return library + "/" + moduleName; }

    friend bool operator==(const FactoryRowID&, const FactoryRowID&) = default;
};

}  // namespace brenmoor

template <>
struct std::hash<brenmoor::FactoryRowID> {
    std::size_t operator()(const brenmoor::FactoryRowID& row) const noexcept {
        const std::hash<std::string> text;
        std::size_t h = text(row.library);
        h = h * 1000003u ^ text(row.moduleName);
        return h * 1000003u ^ text(row.factoryName);
    }
};
