#pragma once

#include <cstddef>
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

}  // namespace LargeBuffers

}  // namespace brenmoor
