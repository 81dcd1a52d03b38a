#pragma once

namespace brenmoor {

class Design;
class LoftedBody;

// Whether a two-profile loft can be built at all, checked before its field
// is made.
namespace LoftValidation {

// Returns normally when the loft is buildable, after a warning when its
// planes are steeply angled; otherwise throws the first LoftError met:
// unusable or coincident planes, unequal hole counts, a side without profile.
void validate(const LoftedBody& body, const Design& design);

}  // namespace LoftValidation

}  // namespace brenmoor
