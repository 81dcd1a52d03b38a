#pragma once

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/CSGOperation.hpp"

namespace brenmoor {

// The union, difference or intersection of other bodies, named by their
// script names; its field is composed from theirs.
class BooleanBody : public Body {
public:
    static std::shared_ptr<BooleanBody> create(Uuid id, std::string name, CSGOperation operation,
                                               std::vector<std::string> inputBodyNames) {
        return std::shared_ptr<BooleanBody>(new BooleanBody(id, std::move(name), operation, std::move(inputBodyNames)));
    }

    std::string kindLabel() const override { return "Boolean (" + rawValue(operation) + ")"; }

    CSGOperation operation;
    // In operand order: the first is the minuend of a difference.
    std::vector<std::string> inputBodyNames;
    BlendMode blendMode = BlendMode::sharp;
    float blendRadius = 0;

protected:
    BooleanBody(Uuid id, std::string name, CSGOperation op, std::vector<std::string> inputs)
        : Body(id, std::move(name)), operation(op), inputBodyNames(std::move(inputs)) {}
};

}  // namespace brenmoor
