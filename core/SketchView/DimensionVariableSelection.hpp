#pragma once

#include <optional>
#include <string>

#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

// The dimension variable the user picked, shared by the variables panel,
// the sketch editor's labels and the dimension editor of one window: the
// annotations bound to it are highlighted. Main thread only.
class DimensionVariableSelection {
public:
    ChangeSignal didChange;

    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name) { didChange.assign(name_, std::move(name)); }

private:
    std::optional<std::string> name_;
};

}  // namespace brenmoor
