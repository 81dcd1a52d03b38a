#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace brenmoor {

// Buffers of many megabytes (mesh grids, vertex and index arrays). Touching
// fresh memory a small page at a time costs more than filling it, so such
// buffers ask the kernel for huge pages where it offers them on request.
namespace LargeBuffers {

// Advises the kernel to back the whole huge pages inside [data, data + bytes)
// with huge pages; nothing happens for small ranges or where the kernel
// declines.
void adviseHugePages(const void* data, std::size_t bytes);

// The whole small pages that hold [begin, begin + bytes), as addresses
// [first, last); empty for an empty range.
struct PageRange {
    std::uintptr_t first = 0;
    std::uintptr_t last = 0;
};
PageRange pagesHolding(std::uintptr_t begin, std::size_t bytes, std::size_t pageBytes);

// Ranges below this size are left to fault page by page: one call to the
// kernel costs about as much as the few faults it would spare.
inline constexpr std::size_t prefaultFrom = std::size_t{64} << 10;

// Backs [data, data + bytes), about to be written whole, with memory in one
// call (MADV_POPULATE_WRITE, Linux 5.14 on) instead of one page fault per
// small page as it is first written: on a virtual machine each fault costs
// more than writing its page. Contents stay as they are. False where the
// range is small or the kernel cannot; its pages then come on first write.
bool prefault(const void* data, std::size_t bytes);

// Reserves room for `count` elements and advises it before it is first written.
template <class T>
void reserve(std::vector<T>& buffer, std::size_t count) {
    buffer.reserve(count);
    adviseHugePages(buffer.data(), buffer.capacity() * sizeof(T));
}

// A vector of `count` value-initialised elements, advised before they are
// first written.
template <class T>
std::vector<T> makeVector(std::size_t count) {
    std::vector<T> buffer;
    reserve(buffer, count);
    buffer.resize(count);
    return buffer;
}

inline constexpr std::size_t hugePageBytes = std::size_t{2} << 20;

// Blocks from this size on start on a huge page: a block of a few
// megabytes placed anywhere holds few whole huge pages, or none, and
// touching it a small page at a time costs more than clearing the huge
// pages it would round up to (on a virtual machine many times more).
// Smaller blocks stay on the ordinary heap: placed on a huge page of their
// own, each would hold one that is backed whole however little of it is
// written.
inline constexpr std::size_t wholeHugePagesFrom = hugePageBytes;

constexpr bool onWholeHugePages(std::size_t bytes) { return bytes >= wholeHugePagesFrom; }

// `bytes` rounded up to whole huge pages.
constexpr std::size_t roundedToHugePages(std::size_t bytes) {
    return (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
}

// The bytes such a block takes: rounded up to whole huge pages where that
// adds at most a sixty-fourth, so that its last one is a huge page too;
// otherwise its tail stays on small pages: a body's dozens of blocks each
// rounded up raised the meshing's peak memory by a fifth, and even an
// eighth added to the extraction's few large tables raised it by nearly 3 MB.
constexpr std::size_t wholeHugePageBytes(std::size_t bytes) {
    const std::size_t whole = roundedToHugePages(bytes);
    return whole - bytes <= bytes / 64 ? whole : bytes;
}

// A block of `bytes`, released with std::free (so that a C library may take
// it for its malloc): from the ordinary heap below wholeHugePagesFrom,
// otherwise starting on a huge page and advised; null when memory runs out.
void* allocateBlock(std::size_t bytes);

// An allocator whose new elements start unwritten (default-initialised)
// and whose blocks are advised for huge pages: a buffer that is written
// whole anyway, or filled on several threads, is then first touched by the
// threads that write it, not cleared on the calling thread beforehand.
template <class T>
struct UnclearedAllocator {
    using value_type = T;

    UnclearedAllocator() = default;
    template <class U>
    UnclearedAllocator(const UnclearedAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (!onWholeHugePages(count * sizeof(T))) {
            T* data = std::allocator<T>().allocate(count);
            adviseHugePages(data, count * sizeof(T));
            return data;
        }
        if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        void* data = allocateBlock(count * sizeof(T));
        if (data == nullptr) throw std::bad_alloc();
        return static_cast<T*>(data);
    }
    void deallocate(T* data, std::size_t count) noexcept {
        if (!onWholeHugePages(count * sizeof(T))) {
            std::allocator<T>().deallocate(data, count);
            return;
        }
        std::free(data);
    }

    // Without arguments an element is default-initialised: left unwritten
    // where T is a plain value.
    template <class U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Args>
    void construct(U* place, Args&&... args) {
        ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const UnclearedAllocator<U>&) const noexcept {
        return true;
    }
};

// A large buffer whose `resize` leaves plain values unwritten.
template <class T>
using Buffer = std::vector<T, UnclearedAllocator<T>>;

// Reserves room for at least `room` elements of a vector whose first `count`
// are about to be written: where the room is fresh, those are backed at once.
template <class Vector>
void reserveToFill(Vector& buffer, std::size_t count, std::size_t room = 0) {
    room = std::max(room, count);
    if (room <= buffer.capacity()) return;
    buffer.reserve(room);
    if (count > buffer.size()) {
        prefault(buffer.data() + buffer.size(), (count - buffer.size()) * sizeof(typename Vector::value_type));
    }
}

// A vector of `count` copies of `value`, its room backed at once.
template <class T>
std::vector<T> filledVector(std::size_t count, const T& value) {
    std::vector<T> buffer;
    reserveToFill(buffer, count);
    buffer.assign(count, value);
    return buffer;
}

// Reserves room for at least `count` elements, about to be written. A block
// on huge pages is rounded up to whole ones: a buffer that lives long and is
// written whole then has no tail touched a small page at a time.
template <class T>
void reserveWhole(Buffer<T>& buffer, std::size_t count) {
    std::size_t bytes = count * sizeof(T);
    if (onWholeHugePages(bytes)) bytes = roundedToHugePages(bytes);
    reserveToFill(buffer, count, (bytes + sizeof(T) - 1) / sizeof(T));
}

// Makes `buffer` a copy of `from`, in room reserved as reserveWhole does.
template <class T>
void assignWhole(Buffer<T>& buffer, const Buffer<T>& from) {
    reserveWhole(buffer, from.size());
    buffer.assign(from.begin(), from.end());
}

// A buffer of `count` elements, unwritten where T is a plain value.
template <class T>
Buffer<T> makeUncleared(std::size_t count) {
    Buffer<T> buffer;
    buffer.resize(count);
    return buffer;
}

}  // namespace LargeBuffers

}  // namespace brenmoor
