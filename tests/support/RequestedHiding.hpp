#pragma once

#include <set>
#include <string>

#include "Design/Design.hpp"

// The bodies a view following a design's requests would hide, without a view:
// the hidden set the 3D view keeps, and how many requests reached it.
class RequestedHiding {
public:
    explicit RequestedHiding(brenmoor::Design& design) : requests_(design.bodyVisibilityRequests()) {
        connection_ = requests_.requested.connect([this](const std::string& name, bool hidden) {
            if (hidden) {
                names.insert(name);
            } else {
                names.erase(name);
            }
            ++requestCount;
        });
    }
    ~RequestedHiding() { requests_.requested.disconnect(connection_); }
    RequestedHiding(const RequestedHiding&) = delete;
    RequestedHiding& operator=(const RequestedHiding&) = delete;

    std::set<std::string> names;
    int requestCount = 0;

private:
    brenmoor::BodyVisibilityRequests& requests_;
    decltype(brenmoor::BodyVisibilityRequests::requested)::ConnectionId connection_ = 0;
};
