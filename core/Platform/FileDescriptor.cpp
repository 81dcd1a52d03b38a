#include "Platform/FileDescriptor.hpp"

#include <unistd.h>

namespace brenmoor {

void FileDescriptor::reset() {
    // close() is not retried on EINTR: on Linux the descriptor is gone either way.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace brenmoor
