// Compiled by the kind_switch tests and never linked. A switch over a kind
// must handle every kind, with no default: built as is, each kind has its
// case and the file compiles; with BRENMOOR_MISSING_CASE the switch forgets
// every kind but the first, and the build must fail on it.
#include "Design/Bodies/Body.hpp"

namespace brenmoor {

int kindSwitchCheck(BodyKind kind) {
    switch (kind) {
#ifdef BRENMOOR_MISSING_CASE
        case BodyKind::extruded: return 0;
#else
#define BRENMOOR_KIND_CASE(kind, Class)                                                                                \
    case BodyKind::kind:                                                                                               \
        return static_cast<int>(BodyKind::kind);
        BRENMOOR_BODY_KINDS(BRENMOOR_KIND_CASE)
#undef BRENMOOR_KIND_CASE
#endif
    }
    return -1;
}

}  // namespace brenmoor
