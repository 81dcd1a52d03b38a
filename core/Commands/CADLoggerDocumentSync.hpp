#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brenmoor {

// The command logger's link to its document's script text: a two-way
// binding, absent until the logger is connected to a document.
class CADLoggerDocumentSync {
public:
    struct Binding {
        std::function<std::string()> get;
        std::function<void(const std::string&)> set;
    };

    std::optional<Binding> documentTextBinding;
};

}  // namespace brenmoor
