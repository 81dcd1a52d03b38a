#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Design.hpp"
#include "ProfileBodies.hpp"
#include "RequestedHiding.hpp"

using namespace brenmoor;

namespace {

using Names = std::set<std::string>;

// A boolean that goes shows again the inputs that stay: not those deleted
// with it, not those already gone from the design, and nothing for a name
// that is no boolean.
TEST(BodyVisibilityRequests, ABooleanThatGoesShowsOnlyItsInputsThatStay) {
    const struct {
        const char* boolean;
        std::vector<std::string> deleted;
        Names hiddenAfter;
    } cases[] = {
        {"u", {"u"}, {"gone"}},
        {"u", {"u", "b"}, {"b", "gone"}},
        {"b", {"b"}, {"b", "c", "gone"}},
        {"nosuch", {}, {"b", "c", "gone"}},
    };
    for (const auto& c : cases) {
        const auto design = Design::create();
        for (const auto* name : {"b", "c"}) {
            design->bodies().addBody(profilebodies::extrusion(
                design, profilebodies::rectangle(0, 0, 1, 1), 1, ExtrusionDirection::positive, 0, name));
        }
        design->bodies().addBody(
            BooleanBody::create(Uuid(), "u", CSGOperation::union_, std::vector<std::string>{"b", "c", "gone"}));
        RequestedHiding hidden(*design);
        hidden.names = {"b", "c", "gone"};
        design->bodyVisibilityRequests().showInputsLeftBy(design->bodies(), c.boolean, c.deleted);
        EXPECT_EQ(hidden.names, c.hiddenAfter) << c.boolean << " with " << c.deleted.size() << " deleted";
    }
}

}  // namespace
