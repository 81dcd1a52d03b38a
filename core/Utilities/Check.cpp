#include "Utilities/Check.hpp"

#include <cstdio>
#include <cstdlib>

namespace brenmoor::detail {

void checkFailed(const char* file, int line, const char* condition, const char* message) {
    // stdio rather than the logger: the check must work from any layer and
    // while the logger itself may be the broken part.
    std::fprintf(stderr, "%s:%d: check failed: %s (%s)\n", file, line, message, condition);
    std::fflush(stderr);
    std::abort();
}

}  // namespace brenmoor::detail
