#pragma once

#include <string>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// Why topology points could not be made for a body.
class BodyTopologyServiceError : public BrenmoorError {
public:
    enum class Kind { emptyBoundary };

    // The body's profile gave no vertex.
    static BodyTopologyServiceError emptyBoundary(const std::string& bodyName) {
        return {Kind::emptyBoundary, bodyName,
                "Body topology generation failed for '" + bodyName + "': boundary produced no vertices."};
    }

    Kind kind() const { return kind_; }
    const std::string& bodyName() const { return bodyName_; }

private:
    BodyTopologyServiceError(Kind kind, std::string bodyName, const std::string& description)
        : BrenmoorError(description), kind_(kind), bodyName_(std::move(bodyName)) {}
    Kind kind_;
    std::string bodyName_;
};

}  // namespace brenmoor
