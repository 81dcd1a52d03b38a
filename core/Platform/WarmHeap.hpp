#pragma once

#include <cstddef>
#include <future>

namespace brenmoor {

// A thread's heap with room already written. The first write of a fresh
// page costs a fault, and on some virtual machines a fault costs as much as
// writing the page dozens of times: a window's first frame, whose buffers
// (the window's image, textures, the driver's render targets) are tens of
// megabytes made at once, spends most of its time there. Here that room is
// taken from the calling thread's heap, written on a thread of its own while
// the caller goes on, and given back, so that the caller's later large
// blocks reuse written pages.
namespace WarmHeap {

// The most room prepared. The room is reused only while blocks below this
// size come from the heap and this much freed room at its end stays there
// (ProcessTuning sets the allocator so while the window starts): a mapping
// is fresh every time, and a trimmed heap is fresh again.
inline constexpr std::size_t keptBytes = std::size_t{64} << 20;

// Takes `bytes` of the calling thread's heap, writes them on another thread
// and frees them there; the future is ready once they are back in the heap.
// Larger than keptBytes is clamped to it.
std::shared_future<void> prepare(std::size_t bytes);

}  // namespace WarmHeap

}  // namespace brenmoor
