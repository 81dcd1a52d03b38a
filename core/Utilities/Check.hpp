#pragma once

// Invariants that run. BRENMOOR_CHECK is active in every build and is meant
// for cheap tests; BRENMOOR_EXPENSIVE_CHECK runs only in Debug builds (when
// NDEBUG is not defined). A failed check prints file, line and message to the
// standard error and aborts: an invariant that does not hold is a fault of
// the program, not of the user's input, which is reported with typed errors.

namespace brenmoor::detail {
[[noreturn]] void checkFailed(const char* file, int line, const char* condition, const char* message);
}  // namespace brenmoor::detail

#define BRENMOOR_CHECK(condition, message)                                                                             \
    do {                                                                                                               \
        if (!(condition)) [[unlikely]]                                                                                 \
            ::brenmoor::detail::checkFailed(__FILE__, __LINE__, #condition, message);                                  \
    } while (false)

#ifdef NDEBUG
#define BRENMOOR_EXPENSIVE_CHECK(condition, message)                                                                   \
    do {                                                                                                               \
    } while (false)
#else
#define BRENMOOR_EXPENSIVE_CHECK(condition, message) BRENMOOR_CHECK(condition, message)
#endif
