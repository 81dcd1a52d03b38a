#include "Platform/WarmHeap.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "Platform/LargeBuffers.hpp"

namespace brenmoor::WarmHeap {

std::shared_future<void> prepare(std::size_t bytes) {
    bytes = std::min(bytes, keptBytes);
    // Taken here, so that it comes from this thread's heap; freed on the
    // writer, which gives it back to the heap it came from.
    char* block = static_cast<char*>(std::malloc(bytes));
    std::promise<void> written;
    std::shared_future<void> ready = written.get_future().share();
    if (block == nullptr) {
        written.set_value();
        return ready;
    }
    LargeBuffers::adviseHugePages(block, bytes);
    std::thread([block, bytes, written = std::move(written)]() mutable {
        pthread_setname_np(pthread_self(), "heap.warm");
        if (!LargeBuffers::prefault(block, bytes)) {
            const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
            for (std::size_t offset = 0; offset < bytes; offset += page) static_cast<volatile char*>(block)[offset] = 0;
        }
        std::free(block);
        written.set_value();
    }).detach();
    return ready;
}

}  // namespace brenmoor::WarmHeap
