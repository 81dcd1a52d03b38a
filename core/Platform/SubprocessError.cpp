#include "Platform/SubprocessError.hpp"

#include <cstring>

namespace brenmoor {

SubprocessError SubprocessError::fromErrno(const std::string& what, int errorNumber) {
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be the buffer.
    const char* text = ::strerror_r(errorNumber, buffer, sizeof buffer);
    return SubprocessError(what + ": " + text, errorNumber);
}

}  // namespace brenmoor
